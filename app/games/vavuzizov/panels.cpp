// The level-complete panel of the play screen: built hidden with the screen, shown by update_hud when
// the level is complete, with the "Next level" button that takes the focus and the way to the map.
#include "app/games/vavuzizov/vavuzizov.hpp"
#include "app/ui/ui.hpp"

namespace games::vavuzizov {

using namespace engine;
using shell::Fonts;

void build_done_panel(Commands& c, const Fonts& fonts, Handle<Font> icons, Entity root) {
    // Over the screen below the header row.
    Node n = ui::overlay(24, 14);
    n.top = px(72);
    n.height = Val::Auto();
    n.bottom = px(0);
    auto panel = c.spawn(Panel{}, std::move(n), BackgroundColor{ui::with_alpha(ui::DARK, 0.97f)}, ZIndex{5},
                         Visibility::Hidden);
    panel.set_parent(root);
    ui::text(c, panel.id(), "\uE81A", icons, 56, ui::ACCENT);
    ui::text(c, panel.id(), "", fonts.bold, 28, ui::LIGHT_TEXT)
        .insert(Txt::DoneTitle)
        .insert(TextLayout{JustifyText::Center, LineBreak::WordBoundary});
    ui::text(c, panel.id(), "", fonts.regular, 17, ui::MUTED_TEXT)
        .insert(Txt::DoneNote)
        .insert(TextLayout{JustifyText::Center, LineBreak::WordBoundary});

    Node nb = ui::row(8);
    nb.margin.top = px(6);
    nb.padding = UiRect::axes(px(22), px(12));
    auto next = c.spawn(Button{}, shell::Focusable{}, shell::AutoFocus{}, std::move(nb),
                        BorderRadius::all(px(12)), BackgroundColor{ui::GREEN});
    next.set_parent(panel.id());
    button_act(next, Act::next_level());
    ui::text(c, next.id(), "Next level", fonts.bold, 19, ui::GREEN_INK).insert(Txt::NextLabel);
    ui::text(c, next.id(), "\uE06C", icons, 20, ui::GREEN_INK);

    ui::ButtonOptions map;
    map.style = {ui::PANEL, ui::PANEL_EDGE, ui::LIGHT_TEXT, 18, 10, 17, 0, 12};
    map.label = "Level map";
    map.font = fonts.bold;
    map.icon = "\uE464";
    map.icon_font = icons;
    auto mapb = ui::button(c, panel.id(), map, std::function<void(World&)>());
    button_act(mapb, Act::open_map());
}

} // namespace games::vavuzizov
