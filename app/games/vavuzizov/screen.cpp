// The Vavuzizov play screen: one UI tree built in one pass (header, status row, crossword grid, word
// pill, letter wheel with its Shuffle and Hint buttons, keys help, the hidden level-complete panel and
// the "Levels" button), and the systems that build it on entry and rebuild it whole when its shape
// must change (a resize, a level start, opening or closing the level map).
#include "app/games/vavuzizov/vavuzizov.hpp"
#include "app/shell/pieces.hpp"
#include "app/ui/ui.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace games::vavuzizov {

using namespace engine;
using shell::Fonts;

namespace {} // namespace

// The shared path from a button to the game: the handler holds its own copy of the act and only
// appends it to Intents, so a tree is not rebuilt while one of its buttons is being handled.
void button_act(EntityCommands& button, Act act) {
    ui::on_activate(
        button, [act](World& w) { w.resource_mut<Intents>().list.push_back(act); }, "vavuzizov::button_act");
}

// Divides the window between grid and wheel. For 400 x 800 and a 7 x 7 grid: avail is 544, the
// wheel could be 244 and a cell at most 49.1 wide. Leaving room for 40-pixel cells cuts the wheel
// to 544 - 280 - 24 = 240, and the cells become (544 - 240 - 24) / 7 = 40. The disc is then 60 and
// the radius 81.6.
PlaySizes play_sizes(float w, float h, std::size_t grid_w, std::size_t grid_h) {
    // An empty grid is treated as one cell, which keeps the divisions below from dividing by zero.
    const float gw = float(std::max<std::size_t>(grid_w, 1));
    const float gh = float(std::max<std::size_t>(grid_h, 1));
    const float avail = h - 256.0f;
    const float w0 = std::floor(std::clamp(std::min(w - 120.0f, avail * 0.45f), 180.0f, 300.0f));
    // The widest cell that lets a row fit, with 4-pixel gaps between the cells. The same 4 is set
    // as the gap in build_play, and the two must agree.
    const float fit = (w - 32.0f - 4.0f * (gw - 1.0f)) / gw;
    // The wheel gives up height to the grid until the cells can reach 40 pixels, or less where the
    // width allows only less.
    const float w1 = std::min(w0, avail - std::min(fit, 40.0f) * gh - 4.0f * (gh - 1.0f));
    // The wheel does not shrink below 200 for the sake of the grid, or below w0 where that is
    // already smaller. From there on the cells shrink instead.
    const float wheel = std::floor(std::max(w1, std::min(w0, 200.0f)));
    // The lower bound of 16 wins even when the rows then need more height than is left.
    const float c = std::clamp(std::min(fit, (avail - wheel - 4.0f * (gh - 1.0f)) / gh), 16.0f, 56.0f);
    PlaySizes s;
    s.wheel = wheel;
    s.cell = std::floor(c);
    s.disc = std::floor(wheel * 0.25f);
    s.radius = wheel * 0.34f;
    return s;
}

Vec2 letter_centre(float m, std::size_t j, std::size_t n) {
    const float a = float(j) * 6.2831855f / float(n) - 1.5707964f;
    return Vec2{m * 0.5f + m * 0.34f * std::cos(a), m * 0.5f + m * 0.34f * std::sin(a)};
}

namespace {

// One round wheel button in a bottom corner of the wheel row.
void spawn_button(Commands& c, Entity parent, const Fonts& fonts, Handle<Font> icons, Act act,
                  std::string_view icon, std::string_view label, bool on_left) {
    Node n;
    // Absolute placement takes the button out of the row's flow, so the wheel stays centred
    // whatever stands in the corners.
    n.position_type = PositionType::Absolute;
    n.bottom = px(0);
    if (on_left)
        n.left = px(0);
    else
        n.right = px(0);
    n.width = px(64);
    n.height = px(64);
    n.flex_direction = FlexDirection::Column;
    n.row_gap = px(2);
    n.justify_content = JustifyContent::Center;
    n.align_items = AlignItems::Center;
    ui::ButtonOptions o;
    o.style = {ui::FACE, ui::PANEL_EDGE, ui::LIGHT_TEXT, 0, 0, 13, 24, 14};
    o.label = label;
    o.font = fonts.bold;
    o.icon = std::string(icon);
    o.icon_font = icons;
    o.node = n;
    auto b = ui::button(c, parent, o, std::function<void(World&)>());
    button_act(b, act);
}

// Builds the tree from the puzzle's shape and the window size. Most texts start empty and carry a
// Txt or CellLetter mark by which they can be found and filled later; letters and words are not
// written here.
void build_play(World& w, float width, float height) {
    Commands& c = w.commands();
    const Fonts fonts = w.resource<Fonts>();
    const Handle<Font> icons = w.resource<ui::IconFont>().font;
    const Play& play = w.resource<Play>();
    const std::size_t gw = play.puzzle.width, gh = play.puzzle.height;
    const PlaySizes s = play_sizes(width, height, gw, gh);

    // Arrow keys move the focus only on the map, so the resource that build_screen inserts for it
    // is removed when the play screen is built.
    c.remove_resource<shell::ArrowsMoveFocus>();
    Entity root = shell::screen_header(c, fonts, "Vavuzizov");
    // The header function makes the top entity, so the mark that rebuild_screen searches for is
    // added afterwards.
    c.entity(root).insert(Root{});

    // Status row.
    {
        Node n = ui::row();
        n.height = px(24);
        n.justify_content = JustifyContent::SpaceBetween;
        auto row = c.spawn(std::move(n));
        row.set_parent(root);
        ui::text(c, row.id(), "", fonts.bold, 17, ui::LIGHT_TEXT).insert(Txt::Level);
        ui::text(c, row.id(), "", fonts.regular, 15, ui::MUTED_TEXT).insert(Txt::Words);
        auto bonus = c.spawn(ui::row(6));
        bonus.set_parent(row.id());
        ui::text(c, bonus.id(), "\uE46A", icons, 16, ui::ACCENT);
        ui::text(c, bonus.id(), "", fonts.bold, 15, ui::LIGHT_TEXT).insert(Txt::Bonus);
    }

    // Grid area with the crossword.
    {
        Node area;
        area.flex_grow = 1;
        area.justify_content = JustifyContent::Center;
        area.align_items = AlignItems::Center;
        auto a = c.spawn(std::move(area));
        a.set_parent(root);
        Node g;
        g.display = Display::Grid;
        g.grid_template_rows = GridTrack::repeat(int(gh), GridTrack::Px(s.cell));
        g.grid_template_columns = GridTrack::repeat(int(gw), GridTrack::Px(s.cell));
        g.row_gap = px(4);
        g.column_gap = px(4);
        auto grid = c.spawn(std::move(g));
        grid.set_parent(a.id());
        // Corners scale with the cell but stay at 3 or more: a cell of 40 gets 7, while a cell of
        // 16 would round 2.88 to 3.
        const float radius = std::max(std::round(s.cell * 0.18f), 3.0f);
        for (std::size_t y = 0; y < gh; ++y)
            for (std::size_t x = 0; x < gw; ++x) {
                bool letter = play.puzzle.grid.at(Cell{x, y}).has_value();
                if (!letter) {
                    // A square without a letter still needs an empty node. The grid places
                    // children in order, row by row, so leaving one out would shift the following
                    // cells by one place.
                    c.spawn(Node{}).set_parent(grid.id());
                    continue;
                }
                Node cn;
                cn.border = UiRect::all(px(1));
                cn.justify_content = JustifyContent::Center;
                cn.align_items = AlignItems::Center;
                auto cell = c.spawn(CellView{x, y}, std::move(cn), BorderColor::all(ui::PANEL_EDGE),
                                    BorderRadius::all(px(radius)), BackgroundColor{ui::PANEL}, UiTransform{});
                cell.set_parent(grid.id());
                ui::text(c, cell.id(), "", fonts.bold, std::round(s.cell * 0.6f), ui::DARK)
                    .insert(CellLetter{});
            }
    }

    // Pill row.
    {
        Node n;
        // The fixed height keeps the rows around it still while the pill inside changes with its
        // word.
        n.height = px(48);
        n.justify_content = JustifyContent::Center;
        n.align_items = AlignItems::Center;
        auto row = c.spawn(std::move(n));
        row.set_parent(root);
        Node p;
        p.padding = UiRect::axes(px(18), px(6));
        auto pill = c.spawn(WordPill{}, std::move(p), BorderRadius::all(px(22)), BackgroundColor{ui::CLEAR},
                            UiTransform{});
        pill.set_parent(row.id());
        ui::text(c, pill.id(), "", fonts.bold, 28, ui::LIGHT_TEXT).insert(Txt::Pill);
    }

    // Wheel row.
    {
        Node n;
        n.height = px(s.wheel);
        n.flex_direction = FlexDirection::Row;
        n.justify_content = JustifyContent::Center;
        auto row = c.spawn(std::move(n));
        row.set_parent(root);
        Node wn;
        wn.width = px(s.wheel);
        wn.height = px(s.wheel);
        wn.border = UiRect::all(px(2));
        auto wheel = c.spawn(WheelNode{}, std::move(wn), BorderColor::all(ui::PANEL_EDGE),
                             BorderRadius::all(px(s.wheel / 2)), BackgroundColor{WHEEL_FACE});
        wheel.set_parent(row.id());
        // All seven segments are made once and start without display, so tracing a word needs no
        // spawning. They ignore the pointer, which leaves the wheel beneath to receive it.
        for (std::size_t k = 0; k < 7; ++k) {
            Node sn;
            sn.position_type = PositionType::Absolute;
            sn.display = Display::None;
            sn.height = px(9);
            c.spawn(Segment{k}, std::move(sn), BorderRadius::all(px(4.5f)),
                    BackgroundColor{Color{ui::ACCENT.r, ui::ACCENT.g, ui::ACCENT.b, 0.85f}}, UiTransform{},
                    Pickable::IGNORE())
                .set_parent(wheel.id());
        }
        const std::size_t n_letters = play.wheel.size();
        for (std::size_t i = 0; i < n_letters; ++i) {
            const float a = float(i) * 2.0f * std::numbers::pi_v<float> / float(n_letters) -
                            std::numbers::pi_v<float> / 2.0f;
            Node ln;
            ln.position_type = PositionType::Absolute;
            // Goes from the centre of the letter to the corner of its disc. The 2 is the wheel's
            // border, because absolute positions count from inside it. With a wheel of 240, a disc
            // of 60 and a radius of 81.6, letter 0 gets left 120 - 2 - 30 = 88 and top 120 - 81.6
            // - 2 - 30 = 6.4.
            ln.left = px(s.wheel / 2 + s.radius * std::cos(a) - 2 - s.disc / 2);
            ln.top = px(s.wheel / 2 + s.radius * std::sin(a) - 2 - s.disc / 2);
            ln.width = px(s.disc);
            ln.height = px(s.disc);
            ln.justify_content = JustifyContent::Center;
            ln.align_items = AlignItems::Center;
            auto l = c.spawn(LetterView{i}, std::move(ln), BorderRadius::all(px(s.disc / 2)),
                             BackgroundColor{ui::CLEAR}, Pickable::IGNORE());
            l.set_parent(wheel.id());
            ui::text(c, l.id(), "", fonts.bold, std::round(s.disc * 0.62f), ui::LIGHT_TEXT);
        }
        spawn_button(c, row.id(), fonts, icons, Act::shuffle(), "\uE422", "Shuffle", true);
        spawn_button(c, row.id(), fonts, icons, Act::hint(), "\uE2DC", "Hint", false);
    }

    // Keys help.
    ui::text(c, root,
             ui::key_help({"type to spell", "Enter try it", "Delete back", "Space shuffle", "? hint",
                           "Esc clear, then back", "Tab for buttons"}),
             fonts.regular, 12, ui::MUTED_TEXT)
        .insert(TextLayout{JustifyText::Center, LineBreak::WordBoundary});

    // Hung directly under the root, so the panel goes with the tree when it is rebuilt.
    build_done_panel(c, fonts, icons, root);

    // "Levels" button over the right end of the header row.
    {
        ui::ButtonOptions levels;
        levels.style = {ui::PANEL, ui::PANEL_EDGE, ui::LIGHT_TEXT, 14, 8, 17, 0, 10};
        // Below 400 pixels the label would run over the title of the header row: the icon alone remains.
        if (width >= 400.0f) levels.label = "Levels";
        levels.font = fonts.bold;
        levels.icon = "\uE464";
        levels.icon_font = icons;
        Node n = ui::row(6);
        // Taken out of the flow, so the button lies over the header instead of pushing the rows
        // down.
        n.position_type = PositionType::Absolute;
        n.right = px(16);
        n.top = px(16);
        levels.node = n;
        auto b = ui::button(c, root, levels, std::function<void(World&)>());
        button_act(b, Act::open_map());
    }

    // Publishes the sizes this tree was built with, so that code reading Current agrees with the
    // nodes on screen.
    c.insert_resource(Current{s.cell, s.wheel});
}

} // namespace

// The one place that chooses between map and play screen. Entry and rebuild both come through
// here, so flipping map_open and asking for a rebuild is enough to switch.
void build_screen(World& w, float width, float height) {
    if (w.resource<Play>().map_open) {
        w.commands().insert_resource(shell::ArrowsMoveFocus{});
        build_map(w, width);
    } else {
        build_play(w, width, height);
    }
}

void spawn_screen(World& w) {
    const Window& win = w.resource<Window>();
    const float width = win.width, height = win.height;
    Play& play = w.resource_mut<Play>();
    // Entering starts with no holder and an empty path, so a word left half spelled on an earlier
    // visit does not come back.
    play.holder.reset();
    play.path.indexes.clear();
    build_screen(w, width, height);
}

void rebuild_screen(World& w) {
    auto& cursor = w.local<MessageCursor<WindowResized>>();
    // The messages are read before the rebuild flag is looked at. If a set flag skipped the read,
    // the same resize would cause a second rebuild on the next run.
    bool resized = !cursor.read(w).empty();
    if (!resized && !w.resource<Play>().rebuild) return;
    const Window& win = w.resource<Window>();
    const float width = win.width, height = win.height;
    Play& play = w.resource_mut<Play>();
    play.rebuild = false;
    // The path is not cleared here, unlike on entry, so a resize by itself does not drop the
    // letters chosen so far.
    play.holder.reset();
    // The old tree is removed before the new one is built; otherwise two roots would be on screen,
    // and scroll_map, which expects exactly one list, would keep waiting.
    for (Entity e : w.query<Root>().entities())
        w.despawn(e);
    (void)w.resource_mut<shell::KeyFocus>();
    build_screen(w, width, height);
}

} // namespace games::vavuzizov
