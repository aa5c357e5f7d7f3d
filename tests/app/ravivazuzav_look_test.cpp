// How the Raviva Zuzav screen looks: the sizes from the window, the layout of the tree at the phone
// size and a wide size, the themes, the cell picture (ghost, blink, grey-out), the danger pulse, the
// previews and the texts. Writes PNGs of the screen when TG_SCREENSHOT_DIR names a folder.
#include "picture.hpp"
#include "ravivazuzav_support.hpp"

#include <gtest/gtest.h>

using namespace rz_support;
using namespace engine;
namespace fs = std::filesystem;

namespace {

TEST(RavivaZuzavSizes, FromTheWindow) {
    struct Case {
        float w, h;
        rz::ScreenSizes want;
    } cases[] = {
        {430, 880, {20, 77, 12}},   // a = 20.9, b = 31.75
        {1280, 800, {27, 130, 16}}, // wide and short: the height decides (b = 27.75); side capped at 130
        {360, 640, {16, 66, 9}},    // side raised to 66, a = 16.1
        {200, 300, {10, 66, 6}},    // never below 10 and 6
        {3000, 3000, {44, 130, 26}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rz::screen_sizes(c.w, c.h), c.want) << c.w << " x " << c.h;
}

TEST(RavivaZuzavThemes, FollowTheLevel) {
    EXPECT_EQ(rz::theme_for(0).name, "Arcade");
    EXPECT_EQ(rz::theme_for(1).name, "Arcade");
    EXPECT_EQ(rz::theme_for(1).colours[0], 0xF5C542u);
    EXPECT_EQ(rz::theme_for(10).name, "Galaxy");
    EXPECT_EQ(rz::theme_for(11).name, "Arcade");
    EXPECT_EQ(rz::theme_for(2).name, "Lagoon");
    EXPECT_EQ(rz::hex_colour(0xF5C542), Color::srgb8(245, 197, 66));
    EXPECT_EQ(rz::code_colour(rz::theme_for(1), 8), Color::srgb8(107, 113, 146));
    EXPECT_EQ(rz::code_colour(rz::theme_for(1), 9), (Color{1, 1, 1, 1}));
}

rz::Play playing(std::uint32_t seed = 0) {
    rz::Play p = rz::Play::fresh(seed);
    p.countdown = 0;
    p.stack.spawn();
    return p;
}

int count(const rz::CellPicture& pic, std::uint8_t state) {
    int n = 0;
    for (auto e : pic)
        n += e.state == state;
    return n;
}

TEST(RavivaZuzavCellPicture, PieceAndGhostOnAnOpenWell) {
    rz::Play p = playing();
    auto pic = rz::cell_picture(p);
    EXPECT_EQ(count(pic, 1), 4);
    EXPECT_EQ(count(pic, 2), 4);
    // The first piece of seed 0 is the bar: its cells in well row 2 (visible row 0), its ghost on the floor.
    for (int c = 3; c < 7; ++c) {
        EXPECT_EQ(pic[std::size_t(c)], (rz::CellPic{1, 1}));
        EXPECT_EQ(pic[std::size_t(190 + c)], (rz::CellPic{2, 1}));
    }
}

TEST(RavivaZuzavCellPicture, ARestingPieceHidesItsGhostAndSettledBlocksStay) {
    rz::Play p = playing();
    while (p.stack.fits(p.stack.active->kind, p.stack.active->rot, p.stack.active->x, p.stack.active->y + 1))
        ++p.stack.active->y;
    p.stack.board[210] = 3;
    auto pic = rz::cell_picture(p);
    EXPECT_EQ(count(pic, 2), 0);
    EXPECT_EQ(count(pic, 1), 5);
    EXPECT_EQ(pic[190], (rz::CellPic{1, 3}));
}

TEST(RavivaZuzavCellPicture, ClearedRowsBlinkThreeTimesFromTheOldWell) {
    rz::Play p = playing();
    rz::ClearFx fx;
    fx.rows = {21};
    for (int c = 0; c < 10; ++c)
        fx.board[std::size_t(210 + c)] = 2;
    fx.board[200] = 5; // a block above the cleared row stays in place during the effect
    p.clear_fx = fx;
    struct Case {
        float t;
        bool lit;
    } cases[] = {{0, true},      {0.057f, true}, {0.06f, false}, {0.116f, false}, {0.12f, true},
                 {0.174f, true}, {0.18f, false}, {0.24f, true},  {0.29f, true},   {0.3f, false}};
    for (const Case& c : cases) {
        p.clear_fx->elapsed = c.t;
        auto pic = rz::cell_picture(p);
        EXPECT_EQ(pic[190], (rz::CellPic{1, std::uint8_t(c.lit ? 9 : 2)})) << c.t;
        EXPECT_EQ(pic[180], (rz::CellPic{1, 5})) << c.t;
        EXPECT_EQ(count(pic, 2), 0) << "no ghost during the effect";
    }
}

TEST(RavivaZuzavCellPicture, TheStackGreysFromTheBottomAfterTheEnd) {
    rz::Play p = rz::Play::fresh(0);
    for (int r = 2; r < 22; ++r)
        p.stack.board[std::size_t(r * 10)] = 4;
    p.stack.over = true;
    p.over_shown = true;
    p.over_secs = 0.3f; // half way: the lower ten visible rows are grey
    auto pic = rz::cell_picture(p);
    EXPECT_EQ(pic[90].code, 4);
    EXPECT_EQ(pic[100].code, 8);
    p.over_secs = 0.6f;
    EXPECT_EQ(rz::cell_picture(p)[0].code, 8);
}

TEST(RavivaZuzavDanger, FromWellRowSevenUp) {
    rz::rules::Board b{};
    EXPECT_FALSE(rz::in_danger(b));
    b[8 * 10 + 4] = 1;
    EXPECT_FALSE(rz::in_danger(b));
    b[7 * 10 + 9] = 1;
    EXPECT_TRUE(rz::in_danger(b));
}

// ------------------------------------------------------------ on screen

TEST(RavivaZuzavScreen, LayoutAtThePhoneSize) {
    Game g;
    g.open();
    World& w = g.world();
    ASSERT_EQ(w.query<rz::CellView>().count(), 200u);
    ASSERT_EQ(w.query<rz::PreviewBlock>().count(), 16u);
    auto well = node_rect(w, std::get<0>(*w.query<rz::Well>().single()));
    ASSERT_TRUE(well);
    EXPECT_FLOAT_EQ(well->width, 10 * 20 + 9 + 6);
    EXPECT_FLOAT_EQ(well->height, 20 * 20 + 19 + 6);
    auto pause = node_rect(w, g.ctl(rz::cmd::PAUSE));
    ASSERT_TRUE(pause);
    EXPECT_FLOAT_EQ(pause->width, 120);
    EXPECT_LE(pause->y + pause->height, 880 - 16);
    // The side columns beside the well, inside the window; the bottom control the tallest.
    auto left = node_rect(w, g.ctl(rz::cmd::LEFT));
    auto down = node_rect(w, g.ctl(rz::cmd::DOWN));
    auto right = node_rect(w, g.ctl(rz::cmd::RIGHT));
    ASSERT_TRUE(left && down && right);
    EXPECT_FLOAT_EQ(left->width, 77);
    EXPECT_GE(left->x, 16);
    EXPECT_LE(right->x + right->width, 430 - 16 + 0.5f);
    EXPECT_NEAR(left->height / down->height, 1.7, 0.05);
    EXPECT_LT(left->x + left->width, well->x);
    EXPECT_GT(right->x, well->x + well->width);
}

TEST(RavivaZuzavScreen, IconsUseTheIconFontAskedForAtStartUp) {
    testing_support::Shell s;
    Handle<Font> icons = s.world().resource<ui::IconFont>().font;
    // Asked for while the app is built, before the first frame and long before the screen.
    EXPECT_NE(s.world().resource<AssetServer>().load_state(icons), LoadState::NotKnown);
    s.world().resource_mut<shell::OpenGame>().game = shell::GameId::RavivaZuzav;
    s.world().resource_mut<NextState<shell::Screen>>().set(shell::Screen::Game);
    s.h.frame();
    s.h.frame();
    std::size_t icon_texts = 0;
    for (auto [e, text, font] : s.world().query<Text, TextFont>())
        if (!text.text.empty() && static_cast<unsigned char>(text.text[0]) == 0xEE) {
            EXPECT_EQ(font.font, icons) << text.text;
            ++icon_texts;
        }
    EXPECT_EQ(icon_texts, 11u); // hold title, six controls, pause, two panel buttons, the game-over mark
}

TEST(RavivaZuzavScreen, ShotsAtBothSizes) {
    using testing_support::Picture;
    const char* dir = std::getenv("TG_SCREENSHOT_DIR");
    for (auto [width, height] : {std::pair{430.f, 880.f}, std::pair{1280.f, 800.f}}) {
        SCOPED_TRACE(width);
        Game g(width, height);
        g.open();
        fs::path out = dir ? fs::path(dir) : g.home;
        std::string size = std::to_string(int(width)) + "x" + std::to_string(int(height));
        auto shot = [&](const char* name) {
            fs::path file = out / ("ravivazuzav-" + std::string(name) + "-" + size + ".png");
            EXPECT_TRUE(g.h.save_png(file.string()));
            return std::make_unique<Picture>(file.string());
        };
        World& w = g.world();
        auto well = node_rect(w, std::get<0>(*w.query<rz::Well>().single()));
        ASSERT_TRUE(well);
        // A point inside the well's border at the middle of visible row `row`, column `col`.
        float cell = rz::screen_sizes(width, height).cell;
        auto at = [&](int row, int col) {
            return Vec2{well->x + 3 + (cell + 1) * float(col) + cell / 2,
                        well->y + 3 + (cell + 1) * float(row) + cell / 2};
        };

        g.h.frame(std::chrono::milliseconds(500));
        {
            auto pic = shot("countdown");
            ASSERT_TRUE(pic->ok());
            Vec2 empty = at(19, 0);
            EXPECT_TRUE(pic->near(empty.x, empty.y, rz::colour::NIGHT, 8)) << "an empty cell";
            // The gaps between the cells show the well; an empty corner cell is square inside the
            // border's rounded inner corner. A pixel is a box's when its centre is inside it.
            float x0 = well->x + 3, y0 = well->y + 3, pitch = cell + 1;
            auto first = [](float edge) { return std::ceil(edge - 0.5f) + 0.5f; }; // first pixel at or after
            auto last = [](float edge) { return std::ceil(edge - 0.5f) - 0.5f; };  // last pixel before
            struct Spot {
                float x, y;
                Color colour;
                const char* what;
            };
            for (Spot p : {Spot{first(x0 + cell), y0 + cell / 2, rz::colour::WELL, "gap after column 0"},
                           Spot{first(x0 + 8 * pitch + cell), y0 + 19 * pitch + cell / 2, rz::colour::WELL,
                                "gap before the last column, bottom row"},
                           Spot{x0 + cell / 2, first(y0 + cell), rz::colour::WELL, "gap under row 0"},
                           Spot{x0 + 9 * pitch + cell / 2, first(y0 + 18 * pitch + cell), rz::colour::WELL,
                                "gap over the bottom row, last column"},
                           Spot{first(x0), first(y0), rz::colour::NIGHT, "the top-left cell's corner"},
                           Spot{last(x0 + 9 * pitch + cell), last(y0 + 19 * pitch + cell), rz::colour::NIGHT,
                                "the bottom-right cell's corner"}})
                EXPECT_TRUE(pic->near(p.x, p.y, p.colour, 8)) << p.what;
            auto drop = node_rect(w, g.ctl(rz::cmd::DROP));
            auto left = node_rect(w, g.ctl(rz::cmd::LEFT));
            ASSERT_TRUE(drop && left);
            EXPECT_TRUE(pic->near(drop->x + drop->width / 2, drop->y + 6, ui::GREEN)) << "the drop control";
            EXPECT_TRUE(pic->near(left->x + left->width / 2, left->y + 6, ui::FACE)) << "a control's face";
        }
        g.run_countdown();
        g.h.tap(KeyCode::KeyC);
        g.h.frames(10);
        fill_rows(g.play().stack, 14, 21, 4);
        g.h.key_down(KeyCode::ArrowDown);
        g.h.frame();
        {
            auto pic = shot("play");
            // Rows 14..21 of the board are visible rows 12..19: filled, but the gap column stays empty.
            Vec2 filled = at(19, 0), gap = at(19, 4);
            EXPECT_FALSE(pic->near(filled.x, filled.y, rz::colour::NIGHT, 20));
            EXPECT_TRUE(pic->near(gap.x, gap.y, rz::colour::NIGHT, 8));
            auto down = node_rect(w, g.ctl(rz::cmd::DOWN));
            ASSERT_TRUE(down);
            EXPECT_TRUE(pic->near(down->x + down->width / 2, down->y + 6, rz::colour::BUTTON_PRESSED))
                << "held";
        }
        g.h.tap(KeyCode::KeyP);
        g.h.frame();
        {
            auto pic = shot("paused");
            auto keep = node_rect(w, g.ctl(rz::cmd::RESUME));
            ASSERT_TRUE(keep);
            EXPECT_TRUE(pic->near(keep->x + 4, keep->y + keep->height / 2, ui::GREEN)) << "Keep playing";
            Vec2 filled = at(19, 0);
            EXPECT_TRUE(pic->near(filled.x, filled.y, rz::colour::NIGHT, 12)) << "the panel hides the well";
        }
        g.h.tap(KeyCode::KeyP);
        rz::Play& p = g.play();
        p.stack.active.reset();
        fill_rows(p.stack, 1, 21, 9);
        p.stack.score = 4800;
        p.stack.lines = 12;
        g.h.frames(40);
        p.outcome =
            "Nobody's signed in, so this score is kept on this device. It goes to the family board once "
            "someone signs in and adds it.";
        g.h.frame();
        {
            auto pic = shot("over");
            auto again = node_rect(w, g.ctl(rz::cmd::PLAY_AGAIN));
            ASSERT_TRUE(again);
            EXPECT_TRUE(pic->near(again->x + 4, again->y + again->height / 2, ui::GREEN)) << "Play again";
            EXPECT_GE(again->x, well->x);
            EXPECT_LE(again->x + again->width, well->x + well->width);
        }
    }
}

// At the three first window sizes: the root's rows, the play row's columns and the columns' controls
// keep to their own boxes, and the panel buttons ("Keep playing" wrapped in the small well) stay on
// one line inside the well.
TEST(RavivaZuzavScreen, NothingOverlapsAtThreeSizes) {
    for (auto [width, height] :
         {std::pair{360.f, 640.f}, std::pair{430.f, 880.f}, std::pair{1280.f, 800.f}}) {
        SCOPED_TRACE(width);
        Game g(width, height);
        g.open();
        g.run_countdown();
        g.h.tap(KeyCode::KeyP);
        g.h.frames(2);
        if (const char* dir = std::getenv("TG_SCREENSHOT_DIR"))
            g.h.save_png(
                (fs::path(dir) / ("ravivazuzav-paused-" + std::to_string(int(width)) + ".png")).string());
        World& w = g.world();
        auto well = node_rect(w, std::get<0>(*w.query<rz::Well>().single()));
        ASSERT_TRUE(well);
        for (std::uint8_t command : {rz::cmd::RESUME, rz::cmd::PLAY_AGAIN}) {
            Entity b = g.ctl(command);
            auto r = node_rect(w, b);
            ASSERT_TRUE(r);
            EXPECT_GE(r->x, well->x + 3);
            EXPECT_LE(r->x + r->width, well->x + well->width - 3);
            for (Entity part : w.children(b)) {
                const TextLayoutInfo* info = w.get<TextLayoutInfo>(part);
                ASSERT_TRUE(info);
                EXPECT_EQ(info->lines.size(), 1u) << int(command);
            }
        }
        Entity root = std::get<0>(*w.query<rz::Root>().single());
        std::vector<Entity> parents{root};
        while (!parents.empty()) {
            Entity p = parents.back();
            parents.pop_back();
            if (w.has<rz::Well>(p)) continue; // cells and overlays stack on purpose
            std::vector<LogicalRect> kids;
            for (Entity c : w.children(p)) {
                parents.push_back(c);
                if (w.has<rz::PreviewBlock>(c)) continue; // blocks of a preview sit in their slot
                auto r = node_rect(w, c);
                if (r && r->width > 0 && r->height > 0) kids.push_back(*r);
            }
            for (std::size_t i = 0; i < kids.size(); ++i) {
                EXPECT_LE(kids[i].x + kids[i].width, width + 0.5f);
                EXPECT_LE(kids[i].y + kids[i].height, height + 0.5f);
                for (std::size_t j = i + 1; j < kids.size(); ++j) {
                    const LogicalRect &r = kids[i], &q = kids[j];
                    bool shares = r.x + 0.5f < q.x + q.width && q.x + 0.5f < r.x + r.width &&
                                  r.y + 0.5f < q.y + q.height && q.y + 0.5f < r.y + r.height;
                    EXPECT_FALSE(shares) << "children " << i << " and " << j << " of entity " << p.index;
                }
            }
        }
    }
}

} // namespace
