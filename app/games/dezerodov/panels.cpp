// Dezerodov's panels: the end-of-game panel over the board (the second-chance offer, then the result)
// and the restart control beside the help line with its confirmation, built from one button kind.
#include "app/family/family.hpp"
#include "app/games/dezerodov/dezerodov.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/pieces.hpp"
#include "app/shell/screens.hpp"

#include <fmt/format.h>

namespace games::dezerodov {

using namespace engine;

namespace {

// The three looks of the panel buttons: 0 primary, 1 quiet, 2 danger.
ui::ButtonStyle button_style(int style) {
    ui::ButtonStyle look;
    switch (style) {
    case 0:
        look = ui::style(ui::Look::Primary);
        look.background = look.border = ui::BRIGHT_GREEN;
        look.ink = ui::BRIGHT_GREEN_INK;
        break;
    case 2:
        look = ui::style(ui::Look::Danger);
        break;
    default:
        look = ui::style(ui::Look::Quiet);
        look.border = Color{1, 1, 1, 0.14f};
        look.pad_x = 12;
        look.pad_y = 8;
    }
    look.line_height = 1.0f;
    return look;
}

void queue_panel(World& w, PanelAction action) {
    w.resource_mut<Intents>().list.push_back(PanelIntent{action});
}

} // namespace

void spawn_action_button(World& w, Entity parent, PanelAction action, char32_t icon, const std::string& label,
                         int style) {
    bool focus_first = action == PanelAction::PlayAgain || action == PanelAction::SecondChance ||
                       action == PanelAction::RestartNo;
    ui::button(w.commands(), parent,
               {.style = button_style(style),
                .label = label,
                .font = w.resource<shell::Fonts>().bold,
                .icon = ui::utf8(icon),
                .icon_font = w.resource<Icons>().font,
                .auto_focus = focus_first,
                .name = "dezerodov::panel_button"},
               [action](World& world) { queue_panel(world, action); })
        .insert(PanelButton{action});
}

void end_of_game_step(World& w, Play& play, float now) {
    if (!play.state.over || play.stage != OverStage::Playing || !play.panel_at || now < *play.panel_at)
        return;
    if (play.state.second_chance) {
        end_game(w, play);
        play.stage = OverStage::Ended;
    } else {
        play.stage = OverStage::Offer;
    }
}

std::string stats_line(const rules::State& s) {
    std::string out = fmt::format("{} line{} cleared", s.lines, s.lines == 1 ? "" : "s");
    if (s.best_combo >= 2) out += fmt::format("  \u00b7  Best combo x{}", s.best_combo);
    if (s.perfects >= 1) out += fmt::format("  \u00b7  {} Perfect{}", s.perfects, s.perfects == 1 ? "" : "s");
    return out;
}

void show_over_panel(World& w) {
    auto wrap = w.query<BoardWrap>().single();
    if (!wrap) return;
    const auto& play = w.resource<Play>();
    bool have = false;
    for (auto [e, panel] : w.query<OverPanel>()) {
        if (panel.stage != play.stage)
            w.despawn(e);
        else
            have = true;
    }
    if (have || play.stage == OverStage::Playing) return;
    const auto fonts = w.resource<shell::Fonts>();
    Commands& c = w.commands();
    // At least the board's size, and taller when a small board can't hold the texts and buttons: it then
    // grows down over the tray rather than up over the score.
    Node cover = ui::overlay(16, 8);
    cover.height = Val::Auto();
    cover.min_height = percent(100);
    Entity panel =
        ui::child(c, std::get<0>(*wrap), std::move(cover), BorderRadius::all(px(16)),
                  BackgroundColor{Color::srgb8(14, 17, 32, 0.9f)}, GlobalZIndex{10}, OverPanel{play.stage})
            .id();
    const rules::State& s = play.state;
    const Color light = ui::LIGHT_TEXT, muted = ui::MUTED_TEXT;
    if (play.stage == OverStage::Offer) {
        text(c, panel, "No room for these shapes", fonts.bold, 22, light,
             {.centred = true}); // two lines on a small board
        text(c, panel, "Your score so far", fonts.regular, 15, muted);
        text(c, panel, ui::group_digits(s.score), fonts.bold, 46, light);
        spawn_action_button(w, panel, PanelAction::SecondChance, 0xE63A, "Use my second chance", 0);
        text(c, panel, "Clears some space and gives you three new shapes. One per game.", fonts.regular, 13,
             muted, {.centred = true, .max_width = 280});
        spawn_action_button(w, panel, PanelAction::EndGame, 0xEA38, "End the game", 1);
        return;
    }
    text(c, panel, "Game over", fonts.bold, 24, light);
    text(c, panel, "Your score", fonts.regular, 15, muted);
    text(c, panel, ui::group_digits(s.score), fonts.bold, 50, light);
    if (play.best_before < s.score) {
        Entity r = ui::child(c, panel, ui::row(6)).id();
        text(c, r, ui::utf8(0xE614), w.resource<Icons>().font, 17, ui::ACCENT);
        text(c, r,
             play.best_before > 0 ? fmt::format("New best! (was {})", ui::group_digits(play.best_before))
                                  : "New best!",
             fonts.bold, 17, ui::ACCENT);
    } else {
        text(c, panel, fmt::format("Your best is {}", ui::group_digits(play.best)), fonts.regular, 15, muted);
    }
    text(c, panel, stats_line(s), fonts.regular, 14, muted);
    if (play.outcome)
        text(c, panel, family::outcome_text(*play.outcome), fonts.regular, 13, muted,
             {.centred = true, .max_width = 300});
    spawn_action_button(w, panel, PanelAction::PlayAgain, 0xE036, "Play again", 0);
}

void show_restart_area(World& w) {
    auto area = w.query<RestartArea>().single();
    if (!area) return;
    const auto& play = w.resource<Play>();
    std::uint8_t mode = play.confirm_restart && play.stage == OverStage::Playing ? 1 : 0;
    Entity e = std::get<0>(*area);
    if (std::get<1>(*area).mode == mode) return;
    w.get_mut<RestartArea>(e)->mode = mode;
    for (Entity old : std::vector<Entity>(w.children(e)))
        w.despawn(old);
    if (mode == 0) {
        spawn_action_button(w, e, PanelAction::Restart, 0xE036, "Start a new game", 1);
        return;
    }
    text(w.commands(), e, "End this game? It won't count.", w.resource<shell::Fonts>().regular, 14,
         ui::LIGHT_TEXT);
    spawn_action_button(w, e, PanelAction::RestartYes, 0xE4F6, "Yes, start over", 2);
    spawn_action_button(w, e, PanelAction::RestartNo, 0xE08A, "Keep playing", 1);
}

} // namespace games::dezerodov
