// Raviva Zuzav's overlays over the well: the start countdown, the popup of a row clear, and the pause
// and game-over panels with their one button each. All are built with the screen and shown or filled
// by draw.cpp.
#include "app/games/ravivazuzav/ravivazuzav.hpp"

#include <algorithm>
#include <cmath>

namespace games::ravivazuzav {

using namespace engine;

namespace {

// The button of the pause and game-over panels. Its sizes follow the well, so "Keep playing" stays on
// one line in the narrow well of a small window (the well is 10 cells wide).
void spawn_panel_button(Builder& b, Entity parent, std::uint8_t command, char32_t cp,
                        std::string_view label) {
    float k = std::min(b.sizes.cell / 20.0f, 1.0f);
    ui::ButtonStyle look = ui::style(ui::Look::Primary);
    look.pad_x = std::round(18 * k);
    look.pad_y = std::round(12 * k);
    look.size = std::round(19 * k);
    look.icon_size = std::round(22 * k);
    look.line_height = LINE_HEIGHT;
    look.border_width = 0;
    spawn_control(b, parent, command, cp, label, look, ui::row(std::round(8 * k)), true);
}

} // namespace

void spawn_overlays(Builder& b, Entity well) {
    Entity countdown = b.child(well, ui::overlay(10, 12), ZIndex{1}, Pickable::IGNORE()).id();
    b.text(countdown, "3", b.fonts.bold, 72, ui::LIGHT_TEXT, TxtRole::Countdown);

    Entity pop_layer = b.child(well, ui::overlay(10, 12), ZIndex{2}, Pickable::IGNORE()).id();
    Node pop = ui::column(0);
    pop.align_items = AlignItems::Center;
    pop.padding = UiRect::axes(px(14), px(8));
    pop.border = UiRect::all(px(1));
    pop.display = Display::None;
    Entity pop_box =
        b.child(pop_layer, PopBox{}, std::move(pop), BorderRadius::all(px(10)), BorderColor::all(ui::ACCENT),
                BackgroundColor{ui::with_alpha(colour::NIGHT, 0.85f)}, Pickable::IGNORE())
            .id();
    b.text(pop_box, "", b.fonts.bold, 22, ui::LIGHT_TEXT, TxtRole::PopTitle);
    b.text(pop_box, "", b.fonts.regular, 14, ui::MUTED_TEXT, TxtRole::PopDetail);

    Entity paused =
        b.child(well, PausedPanel{}, ui::overlay(10, 12),
                BackgroundColor{ui::with_alpha(colour::NIGHT, 0.97f)}, ZIndex{3}, Visibility::Hidden)
            .id();
    b.text(paused, "Paused", b.fonts.bold, 28, ui::LIGHT_TEXT);
    spawn_panel_button(b, paused, cmd::RESUME, icon::PLAY, "Keep playing");

    Entity over = b.child(well, OverPanel{}, ui::overlay(10, 12),
                          BackgroundColor{ui::with_alpha(colour::NIGHT, 0.9f)}, ZIndex{4}, Visibility::Hidden)
                      .id();
    b.icon_text(over, icon::OVER, 44, ui::ACCENT);
    b.text(over, "Topped out!", b.fonts.bold, 26, ui::LIGHT_TEXT);
    b.text(over, "", b.fonts.bold, 18, ui::LIGHT_TEXT, TxtRole::OverStats);
    b.text(over, "", b.fonts.regular, 15, ui::MUTED_TEXT, TxtRole::OverBest);
    Entity outcome = b.text(over, "", b.fonts.regular, 13, ui::MUTED_TEXT, TxtRole::OverOutcome);
    b.commands.entity(outcome).insert(TextLayout{JustifyText::Center, LineBreak::WordBoundary});
    spawn_panel_button(b, over, cmd::PLAY_AGAIN, icon::AGAIN, "Play again");
}

} // namespace games::ravivazuzav
