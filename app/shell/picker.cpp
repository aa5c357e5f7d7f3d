// The picker, the coming-soon screen and the camera.
#include "app/shell/picker.hpp"

#include "app/shell/focus.hpp"
#include "app/shell/pieces.hpp"
#include "engine/render/render.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"

#include <algorithm>
#include <cmath>

namespace shell {

using namespace engine;

std::uint16_t picker_columns(float logical_width) {
    // Halves round up (away from zero); negative widths give 0, then the clamp.
    double n = std::round(double(logical_width) / 340.0);
    if (!(n > 0)) n = 0;
    n = std::min(n, 65535.0);
    return static_cast<std::uint16_t>(std::clamp(n, 2.0, 6.0));
}

void spawn_camera(World& w) {
    w.commands().spawn(Camera2d{});
}

namespace {

// Both observers of a tile do this: the id first, so it is in place when
// the screen change runs the on-enter systems and logs the change.
void choose_game(World& w, GameId game) {
    w.resource_mut<OpenGame>().game = game;
    set_next_state(w, Screen::Game);
}

// A click that ends a drag of the screen scrolled it; it opens nothing.
bool dragged_the_screen(World& w) {
    for (auto [e, scroll] : w.query<PickerScroll>())
        if (scroll.dragged > PICKER_DRAG_SLOP) return true;
    return false;
}

void picker_press(Trigger<Press>& t) {
    t.world.set_if_neq(t.entity, PickerScroll{});
}

void picker_drag(Trigger<Drag>& t) {
    World& w = t.world;
    Vec2 d = t.event.delta;
    PickerScroll scroll = w.get<PickerScroll>(t.entity) ? *w.get<PickerScroll>(t.entity) : PickerScroll{};
    scroll.dragged += std::hypot(d.x, d.y);
    w.set_if_neq(t.entity, scroll);
    if (scroll_by(w, t.entity, Vec2{0, -d.y})) w.send(RequestRedraw{});
}

void spawn_tile(Commands& commands, Entity grid, const GameInfo& row, const Fonts& fonts,
                AssetServer& assets) {
    Node node;
    node.flex_direction = FlexDirection::Column;
    node.row_gap = px(6);
    node.column_gap = px(0);
    auto tile = commands.spawn(Button{}, Focusable{}, PickerTile{row.game}, std::move(node),
                               BorderRadius::all(px(12)));
    tile.set_parent(grid);
    GameId game = row.game;
    tile.observe<Click>(
        [game](Trigger<Click>& t) {
            if (!dragged_the_screen(t.world)) choose_game(t.world, game);
        },
        "picker_tile");
    tile.observe<KeyActivate>([game](Trigger<KeyActivate>& t) { choose_game(t.world, game); }, "picker_tile");

    Node poster_node;
    poster_node.width = percent(100);
    poster_node.aspect_ratio = POSTER_ASPECT;
    poster_node.border = UiRect::all(px(1));
    poster_node.justify_content = JustifyContent::Center;
    poster_node.align_items = AlignItems::Center;
    if (row.poster) {
        // The image fills the poster's box inside its border; its corners
        // follow the border's inner edge.
        auto poster = commands.spawn(std::move(poster_node), BorderRadius::all(px(12)),
                                     BorderColor::all(ui::PANEL_EDGE), Pickable::IGNORE());
        poster.set_parent(tile.id());
        Node image_node;
        image_node.width = percent(100);
        image_node.height = percent(100);
        commands
            .spawn(std::move(image_node), ImageNode{assets.load_image(std::string(*row.poster))},
                   BorderRadius::all(px(11)), Pickable::IGNORE())
            .set_parent(poster.id());
    } else {
        auto panel =
            commands.spawn(std::move(poster_node), BorderRadius::all(px(12)), BackgroundColor{ui::PANEL},
                           BorderColor::all(ui::PANEL_EDGE), Pickable::IGNORE());
        panel.set_parent(tile.id());
        ui::text(commands, panel.id(), "Coming soon", fonts.bold, 15, ui::ACCENT);
    }
    ui::text(commands, tile.id(), row.title, fonts.bold, 18, ui::LIGHT_TEXT);
    ui::text(commands, tile.id(), row.tagline, fonts.regular, 13, ui::MUTED_TEXT);
}

} // namespace

void spawn_picker(World& w) {
    const Fonts& fonts = w.resource<Fonts>();
    AssetServer& assets = w.resource_mut<AssetServer>();
    Commands& commands = w.commands();

    // The screen scrolls down when it does not fit the window (a small
    // window, the claim prompt): by the wheel, by a drag anywhere on it, and
    // to the button that takes the keyboard focus.
    Node root_node = screen_root_node();
    root_node.overflow = Overflow{OverflowAxis::Clip, OverflowAxis::Scroll};
    auto root_cmd = commands.spawn(StateScoped<Screen>{Screen::Picker}, std::move(root_node),
                                   ScrollPosition{}, PickerScroll{});
    root_cmd.observe<Press>(picker_press, "picker_press");
    root_cmd.observe<Drag>(picker_drag, "picker_drag");
    Entity root = root_cmd.id();

    ui::text(commands, root, PICKER_TITLE, fonts.bold, 34, ui::LIGHT_TEXT);

    // The family module fills this row; it stays empty until then.
    Node who_node;
    who_node.flex_direction = FlexDirection::Column;
    who_node.padding = UiRect::axes(px(14), px(12));
    who_node.border = UiRect::all(px(1));
    who_node.row_gap = px(8);
    who_node.column_gap = px(0);
    commands
        .spawn(WhoRow{0}, std::move(who_node), BorderRadius::all(px(12)), BackgroundColor{ui::PANEL},
               BorderColor::all(ui::PANEL_EDGE))
        .set_parent(root);

    ui::text(commands, root, PICKER_HINT, fonts.regular, 18, ui::MUTED_TEXT);

    Node grid_node;
    grid_node.display = Display::Grid;
    grid_node.grid_template_columns = GridTrack::repeat(2, GridTrack::Fr(1));
    grid_node.row_gap = px(16);
    grid_node.column_gap = px(12);
    Entity grid = commands.spawn(PickerGrid{2}, std::move(grid_node)).id();
    commands.entity(grid).set_parent(root);

    for (const GameInfo& row : CATALOGUE)
        spawn_tile(commands, grid, row, fonts, assets);
}

void layout_picker_grid(World& w) {
    const Window* win = w.try_resource<Window>();
    if (!win) return; // the one primary window is the Window resource
    std::uint16_t columns = picker_columns(win->physical_width() / win->scale_factor);
    bool wrote = false;
    for (Entity e : w.query<PickerGrid, Node>().entities()) {
        if (w.get<PickerGrid>(e)->columns == columns) continue;
        w.get_mut<PickerGrid>(e)->columns = columns;
        w.get_mut<Node>(e)->grid_template_columns = GridTrack::repeat(columns, GridTrack::Fr(1));
        wrote = true;
    }
    if (wrote) w.send(RequestRedraw{});
}

void spawn_coming_soon(World& w) {
    const Fonts& fonts = w.resource<Fonts>();
    Commands& commands = w.commands();
    Entity root = screen_header(commands, fonts, catalogue_row(w.resource<OpenGame>().game).title);
    ui::text(commands, root, COMING_SOON_TEXT, fonts.regular, 17, ui::MUTED_TEXT);
}

} // namespace shell
