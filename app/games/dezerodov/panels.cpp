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

struct ButtonStyle {
    Color background, label, border;
    float pad_x, pad_y, size;
};

ButtonStyle button_style(int style) {
    switch (style) {
    case 0:
        return {Color::srgb8(76, 217, 138), Color::srgb8(14, 42, 26), Color::srgb8(76, 217, 138), 22, 12, 18};
    case 2:
        return {
            Color::srgb8(255, 107, 107), Color::srgb8(43, 12, 12), Color::srgb8(255, 107, 107), 12, 8, 15};
    default:
        return {Color{0, 0, 0, 0}, ui::MUTED_TEXT, Color{1, 1, 1, 0.14f}, 12, 8, 15};
    }
}

Entity text(World& w, Entity parent, std::string_view s, Handle<Font> font, float size, Color color) {
    ui::TextElement t = ui::text_bundle(s, font, size, color);
    t.font.line_height = LineHeight::RelativeToFont(1.0f);
    Entity e = w.spawn(std::move(t.text), std::move(t.font), t.color, t.pickable);
    w.set_parent(e, parent);
    return e;
}

Entity centred_text(World& w, Entity parent, std::string_view s, Handle<Font> font, float size, Color color,
                    float max_width) {
    Entity e = text(w, parent, s, font, size, color);
    w.insert(e, TextLayout{JustifyText::Center});
    Node node;
    node.max_width = px(max_width);
    w.insert(e, node);
    return e;
}

void queue_panel(World& w, PanelAction action) {
    w.resource_mut<Intents>().list.push_back(PanelIntent{action});
}

} // namespace

void spawn_action_button(World& w, Entity parent, PanelAction action, char32_t icon, const std::string& label,
                         int style) {
    ButtonStyle s = button_style(style);
    Node node;
    node.flex_direction = FlexDirection::Row;
    node.align_items = AlignItems::Center;
    node.column_gap = px(8);
    node.padding = UiRect::axes(px(s.pad_x), px(s.pad_y));
    node.border = UiRect::all(px(1));
    Entity b = w.spawn(Button{}, shell::Focusable{}, PanelButton{action}, std::move(node),
                       BorderRadius::all(px(12)), BackgroundColor{s.background}, BorderColor::all(s.border));
    if (action == PanelAction::PlayAgain || action == PanelAction::SecondChance ||
        action == PanelAction::RestartNo)
        w.insert(b, shell::AutoFocus{});
    w.set_parent(b, parent);
    w.observe<Click>(
        b, [action](Trigger<Click>& t) { queue_panel(t.world, action); }, "dezerodov::panel_click");
    w.observe<shell::KeyActivate>(
        b, [action](Trigger<shell::KeyActivate>& t) { queue_panel(t.world, action); },
        "dezerodov::panel_key");
    const auto& fonts = w.resource<shell::Fonts>();
    text(w, b, glyph(icon), w.resource<Icons>().font, s.size, s.label);
    text(w, b, label, fonts.bold, s.size, s.label);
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
    Node node;
    node.position_type = PositionType::Absolute;
    node.left = px(0);
    node.top = px(0);
    node.width = percent(100);
    node.height = percent(100);
    node.padding = UiRect::all(px(16));
    node.flex_direction = FlexDirection::Column;
    node.align_items = AlignItems::Center;
    node.justify_content = JustifyContent::Center;
    node.row_gap = px(8);
    Entity panel =
        w.spawn(std::move(node), BorderRadius::all(px(16)), BackgroundColor{Color::srgb8(14, 17, 32, 0.9f)},
                GlobalZIndex{10}, OverPanel{play.stage});
    w.set_parent(panel, std::get<0>(*wrap));
    const rules::State& s = play.state;
    const Color light = ui::LIGHT_TEXT, muted = ui::MUTED_TEXT;
    if (play.stage == OverStage::Offer) {
        text(w, panel, "No room for these shapes", fonts.bold, 22, light);
        text(w, panel, "Your score so far", fonts.regular, 15, muted);
        text(w, panel, grouped(s.score), fonts.bold, 46, light);
        spawn_action_button(w, panel, PanelAction::SecondChance, 0xE63A, "Use my second chance", 0);
        centred_text(w, panel, "Clears some space and gives you three new shapes. One per game.",
                     fonts.regular, 13, muted, 280);
        spawn_action_button(w, panel, PanelAction::EndGame, 0xEA38, "End the game", 1);
        return;
    }
    text(w, panel, "Game over", fonts.bold, 24, light);
    text(w, panel, "Your score", fonts.regular, 15, muted);
    text(w, panel, grouped(s.score), fonts.bold, 50, light);
    if (play.best_before < s.score) {
        Node row;
        row.column_gap = px(6);
        row.align_items = AlignItems::Center;
        Entity r = w.spawn(std::move(row));
        w.set_parent(r, panel);
        text(w, r, glyph(0xE614), w.resource<Icons>().font, 17, ui::ACCENT);
        text(w, r,
             play.best_before > 0 ? fmt::format("New best! (was {})", grouped(play.best_before))
                                  : "New best!",
             fonts.bold, 17, ui::ACCENT);
    } else {
        text(w, panel, fmt::format("Your best is {}", grouped(play.best)), fonts.regular, 15, muted);
    }
    text(w, panel, stats_line(s), fonts.regular, 14, muted);
    if (play.outcome)
        centred_text(w, panel, family::outcome_text(*play.outcome), fonts.regular, 13, muted, 300);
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
    for (Entity c : std::vector<Entity>(w.children(e)))
        w.despawn(c);
    if (mode == 0) {
        spawn_action_button(w, e, PanelAction::Restart, 0xE036, "Start a new game", 1);
        return;
    }
    text(w, e, "End this game? It won't count.", w.resource<shell::Fonts>().regular, 14, ui::LIGHT_TEXT);
    spawn_action_button(w, e, PanelAction::RestartYes, 0xE4F6, "Yes, start over", 2);
    spawn_action_button(w, e, PanelAction::RestartNo, 0xE08A, "Keep playing", 1);
}

} // namespace games::dezerodov
