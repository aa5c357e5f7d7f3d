// The shared screen pieces: text element, screen header and back button.
#include "app/shell/pieces.hpp"

#include "app/shell/focus.hpp"

namespace shell {

using namespace engine;

TextElement text_bundle(std::string_view text, Handle<Font> font, float size, Color color) {
    TextElement out;
    out.text = Text{std::string(text)};
    out.font.font = font;
    out.font.size = size;
    out.color = TextColor{color};
    return out;
}

Entity spawn_text(Commands& commands, Entity parent, TextElement text) {
    auto child = commands.spawn(std::move(text.text), std::move(text.font), text.color, text.pickable);
    child.set_parent(parent);
    return child.id();
}

Node screen_root_node() {
    Node n;
    n.width = percent(100);
    n.height = percent(100);
    n.flex_direction = FlexDirection::Column;
    n.padding = UiRect::all(px(16));
    n.row_gap = px(16);
    n.column_gap = px(0);
    return n;
}

Entity screen_header(Commands& commands, const Fonts& fonts, std::string_view title) {
    Node root_node = screen_root_node();
    Entity root = commands.spawn(StateScoped<Screen>{Screen::Game}, std::move(root_node)).id();

    Node row_node;
    row_node.flex_direction = FlexDirection::Row;
    row_node.align_items = AlignItems::Center;
    row_node.column_gap = px(14);
    row_node.row_gap = px(0);
    auto row = commands.spawn(std::move(row_node));
    row.set_parent(root);

    back_button(commands, row.id(), fonts);
    spawn_text(commands, row.id(), text_bundle(title, fonts.bold, 24, LIGHT_TEXT));
    return root;
}

void back_button(Commands& commands, Entity parent, const Fonts& fonts) {
    Node node;
    node.padding = UiRect::axes(px(14), px(8));
    node.border = UiRect::all(px(1));
    auto button = commands.spawn(Button{}, Focusable{}, std::move(node), BorderRadius::all(px(10)),
                                 BackgroundColor{PANEL}, BorderColor::all(PANEL_EDGE));
    button.set_parent(parent);
    button.observe<KeyActivate>([](Trigger<KeyActivate>& t) { set_next_state(t.world, Screen::Picker); },
                                "back_button");
    button.observe<Click>([](Trigger<Click>& t) { set_next_state(t.world, Screen::Picker); }, "back_button");
    spawn_text(commands, button.id(), text_bundle(BACK_LABEL, fonts.bold, 17, LIGHT_TEXT));
}

} // namespace shell
