// The UI pass on a game-sized screen (about 500 nodes: a 200-cell grid, side
// panels of buttons, about 100 texts): layout from scratch, after one text
// change, and an idle frame. Goals: under 1 ms, under 0.2 ms, about nothing.
// And on a 2,000-node board: the frame after one leaf's width changed costs at
// most twice the layout of that change alone.
#include "engine/ui/layout.hpp"
#include "engine/ui/ui.hpp"

#include <benchmark/benchmark.h>

using namespace engine;

namespace {

// The font comes from the source tree (scripts/setup installs it).
std::string font_dir() {
    // Cuts the compiled path at its last "/bench/": "/src/bench/bench_ui.cpp" gives "/src". The
    // path must contain that part, and must be absolute if the program is run from another folder.
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/")) + "/node_modules/@expo-google-fonts/outfit/400Regular";
}

// An app with a window, the UI plugin and a loaded font, plus a builder for one fixed screen. The
// constructor's part stays for the life of the benchmark, while build() can run again after the
// old root is despawned.
struct Screen {
    App app;
    Handle<Font> font;
    Entity root;
    // build() sets this to the text showing the score's value, and panel to the side list. Both
    // handles go stale when the tree is despawned, until build() runs again.
    Entity score;
    Entity panel;
    // Running totals raised by node() and text(); build() does not reset them, so a caller that
    // rebuilds must zero them first.
    std::size_t nodes = 0, texts = 0;

    Screen() {
        app.use_manual_clock();
        Window win;
        win.width = 430;
        win.height = 880;
        win.scale_factor = 2;
        win.cursor = Vec2{200, 400}; // over the well: picking has work to do
        app.insert_resource(win);
        app.insert_resource(ButtonInput<MouseButton>{});
        app.add_plugin(UiPlugin{});
        app.add_systems(Last, System("after_ui", [](World&) {}));
        // The font is loaded to the end here, so reading the file never falls into a timed update.
        auto& server = app.world().emplace_resource<AssetServer>(font_dir());
        font = server.load_font("Outfit_400Regular.ttf");
        server.finish_loading();
    }
    World& w() { return app.world(); }
    // A null parent leaves the node without one, which is how build() makes the root.
    Entity node(Node n, Entity parent) {
        Entity e = w().spawn(std::move(n));
        if (!parent.is_null()) w().set_parent(e, parent);
        ++nodes;
        return e;
    }
    // Counts as a node as well as a text, and unlike node() it always needs a parent.
    Entity text(const std::string& s, float size, Entity parent) {
        Entity e = w().spawn(Text{s}, TextFont{font, size, LineHeight::RelativeToFont(1.0f)}, TextColor{});
        w().set_parent(e, parent);
        ++nodes;
        ++texts;
        return e;
    }
    // Siblings are attached in the order of the calls, so the order of the code is the order on
    // the screen. One build makes 590 nodes, 107 of them texts.
    void build() {
        Node r;
        r.width = percent(100);
        r.height = percent(100);
        r.flex_direction = FlexDirection::Column;
        r.padding = UiRect::all(px(16));
        r.row_gap = px(16);
        root = node(r, NO_ENTITY);
        Node header;
        header.align_items = AlignItems::Center;
        header.column_gap = px(14);
        Entity h = node(header, root);
        Node back;
        back.padding = UiRect::axes(px(14), px(8));
        back.border = UiRect::all(px(1));
        Entity b = node(back, h);
        w().insert(b, Button{});
        text("\u2039  All games", 17, b);
        text("Raviva Zuzav", 24, h);
        Node stats;
        stats.column_gap = px(16);
        stats.justify_content = JustifyContent::Center;
        stats.align_items = AlignItems::Center;
        stats.height = px(22);
        Entity st = node(stats, root);
        for (const char* label : {"LEVEL", "ROWS", "SCORE", "BEST"}) {
            Node g;
            g.column_gap = px(5);
            g.align_items = AlignItems::Baseline;
            Entity ge = node(g, st);
            text(label, 12, ge);
            Entity v = text("0", 17, ge);
            // The label is a char pointer, so it is turned into a string to compare the letters
            // and not the addresses.
            if (std::string(label) == "SCORE") score = v;
        }
        Node play;
        play.flex_grow = 1;
        play.column_gap = px(10);
        play.justify_content = JustifyContent::Center;
        Entity pr = node(play, root);
        // Builds a side column under the play row: the left one has 1 slot and the right one 3,
        // each slot with four blocks. With box, title and three labelled buttons that makes 17
        // nodes on the left and 27 on the right.
        auto column = [&](bool left) {
            Node c;
            c.width = px(77);
            c.flex_direction = FlexDirection::Column;
            c.row_gap = px(6);
            Entity ce = node(c, pr);
            Node boxn;
            boxn.flex_direction = FlexDirection::Column;
            boxn.align_items = AlignItems::Center;
            boxn.padding = UiRect::all(px(6));
            boxn.border = UiRect::all(px(1));
            Entity bx = node(boxn, ce);
            text(left ? "HOLD" : "NEXT", 12, bx);
            for (int s = 0; s < (left ? 1 : 3); ++s) {
                Node slot;
                slot.width = px(52.8f);
                slot.height = px(36);
                Entity se = node(slot, bx);
                for (int k = 0; k < 4; ++k) {
                    Node blk;
                    blk.position_type = PositionType::Absolute;
                    blk.width = px(12);
                    blk.height = px(12);
                    blk.left = px(float(k * 12));
                    node(blk, se);
                }
            }
            for (int k = 0; k < 3; ++k) {
                Node btn;
                btn.flex_direction = FlexDirection::Column;
                btn.align_items = AlignItems::Center;
                btn.justify_content = JustifyContent::Center;
                btn.flex_basis = px(0);
                // With a basis of 0 the buttons share the column's spare height by weight alone,
                // as long as their content fits: 370 px would split into 100, 100 and 170.
                btn.flex_grow = k == 2 ? 1.7f : 1;
                btn.row_gap = px(4);
                btn.border = UiRect::all(px(1));
                Entity be = node(btn, ce);
                w().insert(be, Button{});
                text("\ue03e", 26, be);
                text(k == 0 ? "Down" : k == 1 ? "Turn left" : "Left", 13, be);
            }
        };
        column(true);
        Node centre;
        centre.flex_direction = FlexDirection::Column;
        centre.row_gap = px(10);
        centre.align_items = AlignItems::Center;
        Entity cc = node(centre, pr);
        Node well;
        well.display = Display::Grid;
        // Fixed tracks give the well its size: 20 rows of 20 px and 19 gaps of 1 px make 419 px,
        // or 425 with the borders. Across, 10 columns make 209 px, or 215.
        well.grid_template_rows = GridTrack::repeat(20, GridTrack::Px(20));
        well.grid_template_columns = GridTrack::repeat(10, GridTrack::Px(20));
        well.row_gap = px(1);
        well.column_gap = px(1);
        well.border = UiRect::all(px(3));
        Entity we = node(well, cc);
        // Cells carry no position and fill the grid in order. Each has a view child, so the well
        // brings 400 nodes besides itself.
        for (int i = 0; i < 200; ++i) {
            Entity cell = node(Node{}, we);
            Node view;
            view.position_type = PositionType::Absolute;
            // Four zero insets stretch the view over its cell without giving it a size.
            view.left = view.right = view.top = view.bottom = px(0);
            // Views 0, 3, 6 and so on to 198 are shown, 67 in all; the other 133 are in the tree
            // with no display.
            view.display = i % 3 == 0 ? Display::Flex : Display::None;
            node(view, cell);
        }
        Node pause;
        pause.width = px(120);
        pause.height = px(44);
        pause.column_gap = px(8);
        pause.align_items = AlignItems::Center;
        pause.justify_content = JustifyContent::Center;
        Entity pe = node(pause, cc);
        text("\ue39e", 20, pe);
        text("Pause", 16, pe);
        // Has to come after the centre is attached, or both side columns would stand to its left.
        column(false);
        Entity k = text(
            "Keys: \u2190 \u2192 move \u00b7 \u2191 or X turn \u00b7 Z turn left \u00b7 \u2193 down \u00b7 "
            "Space drop \u00b7 C hold \u00b7 Esc pause \u00b7 Tab for buttons",
            12, root);
        w().insert(k, TextLayout{JustifyText::Center, LineBreak::WordBoundary});
        // a side list of panels
        Node panel;
        panel.flex_direction = FlexDirection::Column;
        // Out of the flow, so it takes no room from the rows above. Its size follows from the
        // insets: on a root of 430 by 880 it is 430 wide and 880 - 72 = 808 high.
        panel.position_type = PositionType::Absolute;
        panel.left = px(0);
        panel.right = px(0);
        panel.top = px(72);
        panel.bottom = px(0);
        panel.row_gap = px(8);
        panel.padding = UiRect::all(px(24));
        Entity pa = node(panel, root);
        // The local style has the same name as the member, so the handle is stored through this.
        this->panel = pa;
        w().insert(pa, Visibility::Hidden);
        for (int i = 0; i < 40; ++i) {
            Node row;
            row.justify_content = JustifyContent::SpaceBetween;
            row.align_items = AlignItems::Center;
            Entity re = node(row, pa);
            text("Level " + std::to_string(i + 1), 15, re);
            text(std::to_string(i * 37) + " points", 13, re);
        }
    }
};

void layout_from_scratch(benchmark::State& state) {
    Screen s;
    s.build();
    s.app.update(); // warm: fonts opened, words measured once
    for (auto _ : state) {
        // Despawning and rebuilding stay outside the clock; what is timed is the one update that
        // meets an entirely new tree. The app and its font are kept, so no loading is measured.
        state.PauseTiming();
        s.w().despawn(s.root);
        s.nodes = s.texts = 0;
        s.build();
        state.ResumeTiming();
        s.app.update();
    }
    state.counters["nodes"] = double(s.nodes);
    state.counters["texts"] = double(s.texts);
}
BENCHMARK(layout_from_scratch)->Unit(benchmark::kMicrosecond);

void layout_after_one_text_change(benchmark::State& state) {
    Screen s;
    s.build();
    s.app.update();
    int n = 0;
    for (auto _ : state) {
        // Alternates between 1000 and 10000, so the text differs from the last one in every pass
        // and its length changes too.
        s.w().get_mut<Text>(s.score)->text = std::to_string(1000 + (n++ % 2) * 9000);
        s.app.update();
    }
}
BENCHMARK(layout_after_one_text_change)->Unit(benchmark::kMicrosecond);

// A part of the screen rebuilt: one row of the panel despawned and spawned anew.
void layout_after_one_row_rebuilt(benchmark::State& state) {
    Screen s;
    s.build();
    s.app.update();
    for (auto _ : state) {
        // Takes the last row, and the new one is appended in its place, so the panel keeps 40 rows
        // however many passes run. Unlike in layout_from_scratch, the despawn and the spawns are
        // timed along with the update.
        s.w().despawn(s.w().children(s.panel).back());
        Node row;
        row.justify_content = JustifyContent::SpaceBetween;
        Entity re = s.node(row, s.panel);
        s.text("Level 41", 15, re);
        s.text("1517 points", 13, re);
        s.app.update();
    }
}
BENCHMARK(layout_after_one_row_rebuilt)->Unit(benchmark::kMicrosecond);

// The first update, outside the loop, does the layout. Nothing changes after it, so the loop shows
// what a frame costs when the UI has no new work.
void idle_frame(benchmark::State& state) {
    Screen s;
    s.build();
    s.app.update();
    for (auto _ : state)
        s.app.update();
}
BENCHMARK(idle_frame)->Unit(benchmark::kMicrosecond);

// A board of 46 cards, each a header and a row of ten tiles (a bar, an
// absolutely placed badge and a label): 1,979 boxes, flat as (style, parent).
struct Board {
    // A box's index is its identity, and a parent always stands before its children. The root is
    // box 0 with parent -1. Both benchmarks below rely on this order.
    std::vector<std::pair<Node, int>> boxes;
    int bar = -1; // the leaf whose width changes: a bar in a middle card's fifth tile

    int add(Node n, int parent) {
        boxes.emplace_back(std::move(n), parent);
        return int(boxes.size() - 1);
    }
    // Shared by the constructor and the layout benchmark, so the replaced style differs from the
    // built one in width alone.
    static Node bar_style(float width) {
        Node n;
        n.width = px(width);
        n.height = px(6);
        return n;
    }
    Board() {
        Node root;
        root.width = percent(100);
        root.flex_direction = FlexDirection::Column;
        root.padding = UiRect::all(px(12));
        root.row_gap = px(8);
        int r = add(root, -1);
        for (int c = 0; c < 46; ++c) {
            Node card;
            card.flex_direction = FlexDirection::Column;
            card.padding = UiRect::all(px(6));
            card.border = UiRect::all(px(1));
            card.row_gap = px(4);
            int ce = add(card, r);
            Node header;
            header.height = px(14);
            add(header, ce);
            Node row;
            row.column_gap = px(3);
            int re = add(row, ce);
            for (int t = 0; t < 10; ++t) {
                Node tile;
                tile.flex_direction = FlexDirection::Column;
                tile.padding = UiRect::all(px(2));
                tile.row_gap = px(2);
                int te = add(tile, re);
                int b = add(bar_style(20), te);
                // A card takes 43 boxes (itself, header, row and ten tiles of four), so card 23
                // starts at 1 + 23 * 43 = 990 and this bar is box 1010.
                if (c == 23 && t == 4) bar = b;
                Node badge;
                // Absolute, so the badge adds nothing to the height of the tile's column.
                badge.position_type = PositionType::Absolute;
                badge.right = badge.top = px(0);
                badge.width = badge.height = px(5);
                add(badge, te);
                Node label;
                label.height = px(8);
                add(label, te);
            }
        }
    }
};

// The layout alone: the bar's width toggles and the tree is laid out again.
void board_layout_after_one_leaf_width(benchmark::State& state) {
    Board board;
    layout::Tree tree;
    // Child lists are gathered first and handed over once all boxes are in the tree. Walking the
    // boxes in index order keeps siblings in the order they were added.
    std::vector<std::vector<int>> kids(board.boxes.size());
    for (std::size_t i = 0; i < board.boxes.size(); ++i) {
        // Boxes go in by index, since the calls below use a box's index as its node number in the
        // tree.
        tree.add(board.boxes[i].first, false);
        if (board.boxes[i].second >= 0) kids[std::size_t(board.boxes[i].second)].push_back(int(i));
    }
    for (std::size_t i = 0; i < kids.size(); ++i)
        tree.set_children(int(i), kids[i]);
    // No box here has text or other content, so the measured size is zero and the styles alone
    // decide the layout.
    layout::MeasureFn measure = [](int, float, float, layout::AvailableSpace, layout::AvailableSpace) {
        return layout::ContentSize{};
    };
    // Lays out the whole board once before timing, so the loop measures the change and not the
    // first layout.
    tree.layout_root(0, 1280, 800, measure);
    int n = 0;
    for (auto _ : state) {
        // The bar is built 20 wide, so the first pass must set 30: with n = 0 it does, then 20,
        // then 30. Starting with 20 would make the first pass no change at all.
        tree.set_style(board.bar, Board::bar_style(n++ % 2 ? 20.f : 30.f));
        tree.layout_root(0, 1280, 800, measure);
    }
    state.counters["nodes"] = double(board.boxes.size());
}
BENCHMARK(board_layout_after_one_leaf_width)->Unit(benchmark::kMicrosecond);

// The whole frame for the same change: the UI pass with its write-back.
void board_frame_after_one_leaf_width(benchmark::State& state) {
    Board board;
    App app;
    app.use_manual_clock();
    Window win;
    // The same 1280 by 800 as the layout benchmark above, so the two times can be compared and
    // their difference is the work around the layout.
    win.width = 1280;
    win.height = 800;
    app.insert_resource(win);
    app.insert_resource(ButtonInput<MouseButton>{});
    app.add_plugin(UiPlugin{});
    World& w = app.world();
    std::vector<Entity> ents;
    for (auto& [node, parent] : board.boxes) {
        ents.push_back(w.spawn(node));
        // Looking up the parent's entity works only because parents come before their children in
        // boxes.
        if (parent >= 0) w.set_parent(ents.back(), ents[std::size_t(parent)]);
    }
    app.update();
    Entity bar = ents[std::size_t(board.bar)];
    int n = 0;
    for (auto _ : state) {
        // Same toggle as in the layout benchmark, starting at 30, but made on the component, so
        // the update has to pick the change up from the world.
        w.get_mut<Node>(bar)->width = px(n++ % 2 ? 20.f : 30.f);
        app.update();
    }
    state.counters["nodes"] = double(board.boxes.size());
}
BENCHMARK(board_frame_after_one_leaf_width)->Unit(benchmark::kMicrosecond);

} // namespace
