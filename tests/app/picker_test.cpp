// The picker and the coming-soon screen as laid out by the UI layer: the
// tiles, the grid's columns per window width, choosing a tile by click and by
// key activation, and the back button.
#include "app/desktop/desktop.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/picker.hpp"
#include "app/shell/pieces.hpp"
#include "app/shell/screens.hpp"
#include "engine/ui/ui.hpp"
#include "support.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace shell;
using namespace engine;
using testing_support::Shell;

namespace {

// The picker's tiles in hierarchy order.
std::vector<Entity> tiles(World& w) {
    std::vector<Entity> out;
    for (Entity g : w.query<PickerGrid>().entities())
        for (Entity t : w.children(g))
            out.push_back(t);
    return out;
}

LogicalRect rect(World& w, Entity e) {
    auto r = node_rect(w, e);
    EXPECT_TRUE(r.has_value());
    return r.value_or(LogicalRect{});
}

// Clicks the middle of an entity's box.
void click_on(Shell& s, Entity e, MouseButton b = MouseButton::Left) {
    LogicalRect r = rect(s.world(), e);
    s.h.click(r.x + r.width / 2, r.y + r.height / 2, b);
}

// A settled shell: first frame, assets in, laid out.
struct Settled : Shell {
    explicit Settled(float width = 430, float height = 880) : Shell(width, height) {
        h.frame();
        h.finish_loading();
        h.frames(2);
    }
    Screen screen() { return world().resource<State<Screen>>().current; }
};

TEST(PickerGridColumns, FromTheLogicalWidth) {
    struct Case {
        float width;
        std::uint16_t columns;
    } cases[] = {{0, 2},    {-50, 2},  {360, 2},  {430, 2},  {849.9f, 2}, {850, 3},
                 {1189, 3}, {1190, 4}, {1530, 5}, {1869, 5}, {1870, 6},   {3000, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(picker_columns(c.width), c.columns) << c.width;
}

TEST(Picker, BuiltInOrderWithSixTilesAndTheWhoRow) {
    Settled s;
    World& w = s.world();
    auto roots = w.query<StateScoped<Screen>>().entities();
    ASSERT_EQ(roots.size(), 1u);
    const auto& kids = w.children(roots[0]);
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(w.get<Text>(kids[0])->text, "Tolvane Games");
    ASSERT_TRUE(w.has<WhoRow>(kids[1]));
    // The family module fills the row on the first update (its revision starts at 1).
    EXPECT_NE(w.get<WhoRow>(kids[1])->revision, 0u);
    EXPECT_FALSE(w.children(kids[1]).empty());
    EXPECT_EQ(w.get<Text>(kids[2])->text, "Click a game, or use the arrows and Enter");
    EXPECT_TRUE(w.has<PickerGrid>(kids[3]));

    auto t = tiles(w);
    ASSERT_EQ(t.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(w.get<PickerTile>(t[i])->game, CATALOGUE[i].game);
        EXPECT_TRUE(w.has<Focusable>(t[i]));
        EXPECT_TRUE(w.has<Button>(t[i]));
        const auto& parts = w.children(t[i]);
        ASSERT_EQ(parts.size(), 3u);
        ASSERT_EQ(w.children(parts[0]).size(), 1u);
        const ImageNode* poster = w.get<ImageNode>(w.children(parts[0])[0]);
        ASSERT_NE(poster, nullptr);
        EXPECT_EQ(w.resource<AssetServer>().load_state(poster->image), LoadState::Loaded);
        EXPECT_EQ(w.get<Text>(parts[1])->text, CATALOGUE[i].title);
        EXPECT_EQ(w.get<Text>(parts[2])->text, CATALOGUE[i].tagline);
    }
    // Two columns at 430: the tiles side by side, in reading order, at the poster's ratio.
    LogicalRect a = rect(w, t[0]), b = rect(w, t[1]), c = rect(w, t[2]);
    EXPECT_FLOAT_EQ(a.y, b.y);
    EXPECT_LT(a.x + a.width, b.x);
    EXPECT_GT(c.y, a.y + a.height);
    LogicalRect poster = rect(w, w.children(t[0])[0]);
    EXPECT_NEAR(poster.width / poster.height, 91.f / 51.f, 0.02f);
    EXPECT_NEAR(a.x, 16, 0.01f);
    EXPECT_NEAR(b.x + b.width, 430 - 16, 0.01f);
}

TEST(Picker, TheGridFollowsTheWindowWidthWithOneRedraw) {
    Settled s;
    World& w = s.world();
    Entity grid = w.query<PickerGrid>().entities().at(0);
    s.h.frames(40); // the settle count is over
    s.h.resize(1000, 880);
    MessageCursor<RequestRedraw> cursor;
    cursor.read(w);
    s.h.frame();
    EXPECT_EQ(w.get<PickerGrid>(grid)->columns, 3);
    EXPECT_EQ(w.get<Node>(grid)->grid_template_columns, GridTrack::repeat(3, GridTrack::Fr(1)));
    EXPECT_EQ(cursor.read(w).size(), 1u);
    s.h.resize(1100, 880);
    s.h.frame();
    EXPECT_TRUE(cursor.read(w).empty());
    s.h.frame();
    auto t = tiles(w);
    EXPECT_FLOAT_EQ(rect(w, t[0]).y, rect(w, t[2]).y); // three in a row now
    EXPECT_GT(rect(w, t[3]).y, rect(w, t[0]).y);
}

TEST(Picker, ClickingTheDivozararTileShowsTheComingSoonScreen) {
    Settled s;
    World& w = s.world();
    auto t = tiles(w);
    // On its tagline: the text lets the click through to the tile.
    click_on(s, w.children(t[2])[2], MouseButton::Right);
    EXPECT_EQ(w.resource<OpenGame>().game, GameId::Divozarar);
    EXPECT_EQ(s.screen(), Screen::Game);
    EXPECT_TRUE(tiles(w).empty());
    s.h.frame();

    auto roots = w.query<StateScoped<Screen>>().entities();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(w.get<StateScoped<Screen>>(roots[0])->screen, Screen::Game);
    const auto& kids = w.children(roots[0]);
    ASSERT_EQ(kids.size(), 2u);
    const auto& header = w.children(kids[0]);
    ASSERT_EQ(header.size(), 2u);
    Entity back = header[0];
    EXPECT_TRUE(w.has<Button>(back));
    EXPECT_EQ(w.get<Text>(w.children(back)[0])->text, "\u2039  All games");
    EXPECT_EQ(w.get<Text>(header[1])->text, "Divozarar");
    EXPECT_EQ(w.get<Text>(kids[1])->text, "This game isn't in the app yet. It's coming in a later build.");
    // Left to right: the back button, then the title; the root keeps a 16 margin.
    EXPECT_LT(rect(w, back).x + rect(w, back).width, rect(w, header[1]).x);
    EXPECT_NEAR(rect(w, back).x, 16, 0.01f);
    EXPECT_NEAR(rect(w, back).y, 16, 0.01f);

    // The back button's label counts as the button.
    click_on(s, w.children(back)[0]);
    EXPECT_EQ(s.screen(), Screen::Picker);
    EXPECT_EQ(w.resource<OpenGame>().game, GameId::Divozarar);
    s.h.frame();
    EXPECT_EQ(tiles(w).size(), 6u); // built anew
}

TEST(Picker, KeyActivationOnATileAndOnTheBackButton) {
    Settled s;
    World& w = s.world();
    s.h.tap(KeyCode::Tab); // the ring on the open game's tile (Dezerodov)
    s.h.tap(KeyCode::ArrowDown);
    auto t = tiles(w);
    ASSERT_EQ(w.resource<KeyFocus>().entity, t[2]);
    EXPECT_TRUE(w.has<Outline>(t[2]));
    s.h.tap(KeyCode::Enter);
    EXPECT_EQ(w.resource<OpenGame>().game, GameId::Divozarar);
    EXPECT_EQ(s.screen(), Screen::Game);
    s.h.frame();
    // Divozarar has no module: the coming-soon screen with its title.
    auto roots = w.query<StateScoped<Screen>>().entities();
    ASSERT_EQ(roots.size(), 1u);
    Entity header = w.children(roots[0])[0];
    EXPECT_EQ(w.get<Text>(w.children(header)[1])->text, "Divozarar");
    EXPECT_EQ(w.resource<KeyFocus>().entity, std::nullopt); // the tile went with the picker

    s.h.tap(KeyCode::Tab); // the back button is the only button
    ASSERT_EQ(w.resource<KeyFocus>().entity, w.children(header)[0]);
    s.h.tap(KeyCode::Space);
    EXPECT_EQ(s.screen(), Screen::Picker);
    s.h.frame();
    s.h.tap(KeyCode::Enter); // ring hidden: shows it on the last game's tile, opens nothing
    EXPECT_EQ(s.screen(), Screen::Picker);
    EXPECT_EQ(w.resource<KeyFocus>().entity, tiles(w)[2]);
}

TEST(Picker, EscOnTheComingSoonScreenReturns) {
    Settled s;
    World& w = s.world();
    click_on(s, tiles(w)[2]);
    ASSERT_EQ(s.screen(), Screen::Game);
    s.h.frame();
    s.h.tap(KeyCode::Escape);
    EXPECT_EQ(s.screen(), Screen::Picker);
}

TEST(ScreenPieces, TextBundleAndAHeaderWithAnEmptyTitle) {
    Handle<Font> font{7};
    ui::TextElement t = ui::text_bundle("Sudoku", font, 24, ui::LIGHT_TEXT);
    EXPECT_EQ(t.text.text, "Sudoku");
    EXPECT_EQ(t.font.font, font);
    EXPECT_EQ(t.font.size, 24);
    EXPECT_EQ(t.font.line_height, TextFont{}.line_height); // the default line height
    EXPECT_EQ(t.color.color, Color::srgb8(243, 241, 234));
    EXPECT_EQ(t.pickable, Pickable::IGNORE());

    App app;
    Fonts fonts{Handle<Font>{1}, Handle<Font>{2}};
    Entity root;
    app.add_systems(Update,
                    System("build", [&](World& w) { root = screen_header(w.commands(), fonts, ""); }));
    app.update();
    World& w = app.world();
    EXPECT_EQ(w.get<StateScoped<Screen>>(root)->screen, Screen::Game);
    const Node* node = w.get<Node>(root);
    EXPECT_EQ(node->width, percent(100));
    EXPECT_EQ(node->padding, UiRect::all(px(16)));
    EXPECT_EQ(node->row_gap, px(16));
    const auto& row = w.children(w.children(root).at(0));
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(w.get<TextFont>(w.children(row[0]).at(0))->font, fonts.bold);
    EXPECT_EQ(w.get<Text>(row[1])->text, "");
    EXPECT_EQ(w.get<TextFont>(row[1])->size, 24);
}

bool overlap(const LogicalRect& a, const LogicalRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(Picker, EverythingFitsTheWindowWithoutOverlapAtBothSizes) {
    for (auto [width, height] : {std::pair{430.f, 880.f}, std::pair{1280.f, 800.f}}) {
        Settled s(width, height);
        s.h.frame(); // the grid's columns for this width are in
        World& w = s.world();
        auto t = tiles(w);
        ASSERT_EQ(t.size(), 6u);
        std::vector<LogicalRect> boxes;
        Entity root = w.query<StateScoped<Screen>>().entities().at(0);
        for (Entity e : w.children(root))
            boxes.push_back(rect(w, e));
        for (Entity e : t)
            boxes.push_back(rect(w, e));
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const LogicalRect& b = boxes[i];
            EXPECT_GE(b.x, 16 - 0.01f) << width << " box " << i;
            EXPECT_LE(b.x + b.width, width - 16 + 0.01f) << width << " box " << i;
            EXPECT_LE(b.y + b.height, height - 16 + 0.01f) << width << " box " << i;
        }
        // The root's rows follow one another; the tiles never touch.
        for (std::size_t i = 0; i + 1 < 4; ++i)
            EXPECT_LE(boxes[i].y + boxes[i].height, boxes[i + 1].y + 0.01f) << width;
        for (std::size_t i = 4; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(overlap(boxes[i], boxes[j])) << width << " tiles " << i - 4 << ", " << j - 4;
        // Every text of a tile fits its tile's width.
        for (Entity e : t)
            for (Entity part : w.children(e)) {
                const TextLayoutInfo* info = w.get<TextLayoutInfo>(part);
                if (!info) continue;
                for (const TextLine& line : info->lines)
                    EXPECT_LE(line.width * w.get<ComputedNode>(part)->inverse_scale_factor,
                              rect(w, e).width + 0.5f)
                        << line.text;
            }
    }
}

} // namespace

namespace {

Entity picker_root(World& w) {
    return w.query<PickerScroll>().entities().at(0);
}
float scrolled(World& w) {
    const ScrollPosition* p = w.get<ScrollPosition>(picker_root(w));
    return p ? p->offset.y : 0;
}
// Whether the whole box is inside the window's height.
bool in_view(World& w, Entity e, float height) {
    LogicalRect r = rect(w, e);
    return r.y >= -0.01f && r.y + r.height <= height + 0.01f;
}

TEST(Picker, ScrollsByWheelDragAndFocusWhenTheTilesDoNotFit) {
    for (auto [width, height] : {std::pair{360.f, 640.f}, std::pair{800.f, 600.f}}) {
        Settled s(width, height);
        s.h.frame();
        World& w = s.world();
        auto t = tiles(w);
        ASSERT_FALSE(in_view(w, t[5], height)) << width; // the last row is cut off

        // The wheel scrolls down until the last tile shows, and no further.
        s.h.move_cursor(width / 2, height / 2);
        for (int i = 0; i < 40; ++i) {
            s.h.wheel(0, -3);
            s.h.frame();
        }
        EXPECT_TRUE(in_view(w, t[5], height)) << width;
        LogicalRect last = rect(w, t[5]);
        EXPECT_NEAR(last.y + last.height, height - 16, 0.5f) << width; // the padding stays below it
        float bottom = scrolled(w);
        if (const char* out = std::getenv("TG_SHOTS"))
            s.h.save_png(fmt::format("{}/picker_scrolled_{}x{}.png", out, int(width), int(height)));
        for (int i = 0; i < 40; ++i) {
            s.h.wheel(0, 3);
            s.h.frame();
        }
        EXPECT_EQ(scrolled(w), 0) << width;

        // A drag up on a tile scrolls by the pointer's movement and opens nothing.
        LogicalRect r = rect(w, t[2]);
        float x = r.x + r.width / 2, y = r.y + r.height / 2;
        s.h.move_cursor(x, y);
        s.h.mouse_down();
        s.h.frame();
        for (int i = 1; i <= 10; ++i) {
            s.h.move_cursor(x, y - 10.f * float(i));
            s.h.frame();
        }
        s.h.mouse_up();
        s.h.frame();
        s.h.frame();
        EXPECT_EQ(s.screen(), Screen::Picker) << width;
        EXPECT_NEAR(scrolled(w), std::min(100.f, bottom), 10.5f) << width;

        // Back at the top, the arrows walk the focus down to the hidden last tile and it scrolls into view.
        for (int i = 0; i < 40; ++i) {
            s.h.wheel(0, 3);
            s.h.frame();
        }
        ASSERT_EQ(scrolled(w), 0);
        for (KeyCode k : {KeyCode::ArrowDown, KeyCode::ArrowDown, KeyCode::ArrowDown, KeyCode::ArrowRight}) {
            s.h.tap(k);
            s.h.frame();
        }
        ASSERT_EQ(w.resource<KeyFocus>().entity, t[5]) << width;
        EXPECT_TRUE(in_view(w, t[5], height)) << width;
        EXPECT_GT(scrolled(w), 0) << width;
        // The ring around the focused tile comes into view with it, at the bottom and back up at the top.
        const float ring = desktop::RING_WIDTH + desktop::RING_OFFSET;
        EXPECT_LE(rect(w, t[5]).y + rect(w, t[5]).height + ring, height + 0.01f) << width;
        for (int i = 0; i < 3 && w.resource<KeyFocus>().entity != t[1]; ++i) {
            s.h.tap(KeyCode::ArrowUp);
            s.h.frame();
        }
        ASSERT_EQ(w.resource<KeyFocus>().entity, t[1]) << width;
        s.h.frame();
        EXPECT_GE(rect(w, t[1]).y - ring, -0.01f) << width;
    }
}

} // namespace
