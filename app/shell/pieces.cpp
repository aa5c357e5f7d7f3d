// The shared screen pieces: the screen header and the back button.
#include "app/shell/pieces.hpp"

namespace shell {

using namespace engine;

Node screen_root_node() {
    Node n = ui::column(16);
    n.width = percent(100);
    n.height = percent(100);
    n.padding = UiRect::all(px(16));
    return n;
}

Entity screen_header(Commands& commands, const Fonts& fonts, std::string_view title) {
    Entity root = commands.spawn(StateScoped<Screen>{Screen::Game}, screen_root_node()).id();
    Entity row = ui::child(commands, root, ui::row(14)).id();
    back_button(commands, row, fonts);
    ui::text(commands, row, title, fonts.bold, 24, ui::LIGHT_TEXT);
    return root;
}

void back_button(Commands& commands, Entity parent, const Fonts& fonts) {
    ui::ButtonStyle look = ui::style(ui::Look::Secondary);
    look.background = ui::PANEL;
    look.pad_x = 14;
    look.pad_y = 8;
    look.size = 17;
    look.radius = 10;
    Node plain; // every layout property at its default, not the kit's row
    ui::button(commands, parent,
               {.style = look, .label = BACK_LABEL, .font = fonts.bold, .node = plain, .name = "back_button"},
               [](World& w) { set_next_state(w, Screen::Picker); });
}

} // namespace shell
