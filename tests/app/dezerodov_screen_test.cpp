// The Dezerodov screen: the sizes measured from the window and applied to the nodes, painting the
// board and tray, the HUD texts, popups and shake, the panels' texts, the score detail and the
// clock seed; and pictures at 430 x 880 and 1000 x 800 (written when TG_SCREENSHOT_DIR names a folder).
#include "app/shell/focus.hpp"
#include "app/shell/pieces.hpp"
#include "dezerodov_support.hpp"
#include "picture.hpp"

#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace dezerodov_support;
using shell::Screen;
using testing_support::TempHome;

namespace {

// At 200 x 300 the cell of 24 gives a board 8 * 24 + 37 = 229 px wide, more than the window, so 24
// acts as a lower limit. In the wide layout the tray uses smaller cells than the board, 43 against
// 73.
TEST(DezerodovLayout, EstimatesFromTheWindow) {
    struct Case {
        float w, h, cell, tray;
        bool wide;
    } cases[] = {
        {430, 880, 45, 45, false}, {360, 640, 27, 27, false}, {1000, 800, 73, 43, true},
        {800, 600, 44, 26, true},  {200, 300, 24, 24, false},
    };
    for (const Case& c : cases) {
        Estimate e = estimate_metrics(c.w, c.h);
        EXPECT_EQ(e.cell, c.cell) << c.w << "x" << c.h;
        EXPECT_EQ(e.tray, c.tray) << c.w << "x" << c.h;
        EXPECT_EQ(e.wide, c.wide) << c.w << "x" << c.h;
    }
}

TEST(DezerodovLayout, NodesFollowTheMetricsAndASubPixelResizeChangesNothing) {
    TempHome home;
    GameRun run;
    run.open_from_picker();
    // A copy, not a reference, so that it still holds the old sizes for the comparison after the
    // resize.
    const Metrics m = run.w().resource<Metrics>();
    EXPECT_EQ(m, (Metrics{45, 45, false}));
    auto board = run.rect(run.single<BoardWrap>());
    ASSERT_TRUE(board);
    // Eight cells of 45 make 360, seven gaps of 3 make 21 and two margins of 8 make 16: 397 px.
    // The height is 315 + 18 + 16 = 349 px in the same way.
    EXPECT_FLOAT_EQ(board->width, 8 * 45 + 37);
    EXPECT_FLOAT_EQ(board->height, 7 * 45 + 34);
    for (auto [e, cell] : run.w().query<CellNode>())
        if (cell.row == 6 && cell.col == 7) {
            auto r = run.rect(e);
            // A cell and its gap take 48 px, so column 7 starts at 1 + 336 + 8 = 345 px and row 6
            // at 1 + 288 + 8 = 297 px from the board's corner.
            EXPECT_FLOAT_EQ(r->x - board->x, 1 + 48 * 7 + 8); // inside the board's 1 px border
            EXPECT_FLOAT_EQ(r->y - board->y, 1 + 48 * 6 + 8);
            EXPECT_FLOAT_EQ(r->width, 45);
        }
    auto slot = run.rect(run.tray_slot(0));
    // 2.9 * 45 + 16 is 146.5, which rounds up to 147.
    EXPECT_FLOAT_EQ(slot->height, std::round(2.9f * 45 + 16));
    // Everything fits the window: nothing below the bottom edge.
    for (Entity e : run.w().query<Node>().entities())
        if (auto r = run.rect(e)) {
            EXPECT_LE(r->y + r->height, 880.5f);
        }

    // The change is under half a pixel each way, so the sizes must come out exactly equal to the
    // old ones.
    run.h.resize(430.4f, 880.3f);
    run.h.frames(3);
    EXPECT_EQ(run.w().resource<Metrics>(), m);

    run.h.resize(1000, 800);
    // The sizes are measured from the laid-out window and then applied to the nodes, so several
    // frames pass before both agree.
    run.h.frames(4);
    const Metrics& wide = run.w().resource<Metrics>();
    EXPECT_TRUE(wide.wide);
    auto s0 = run.rect(run.tray_slot(0)), s1 = run.rect(run.tray_slot(1));
    EXPECT_FLOAT_EQ(s0->x, s1->x) << "the tray slots stack in the side column";
    EXPECT_GT(s1->y, s0->y);
    EXPECT_FLOAT_EQ(s0->width, 200);
    EXPECT_FLOAT_EQ(s0->height, std::round(2.9f * wide.tray + 16)) << "stacked slots keep their height";
    auto b = run.rect(run.single<BoardWrap>());
    EXPECT_LT(b->x + b->width, s0->x) << "the side column is to the right of the board";
}

// The flags are changed one at a time and keep their earlier values, so the order of the steps
// matters: each expected hint depends on everything set before it.
TEST(DezerodovDrawing, TextsAndNumbers) {
    rules::State s;
    s.lines = 1;
    s.best_combo = 1;
    // A best combo of 1 and zero perfects are left out, and one line gets the singular.
    EXPECT_EQ(stats_line(s), "1 line cleared");
    s.lines = 12;
    s.best_combo = 3;
    s.perfects = 1;
    EXPECT_EQ(stats_line(s), "12 lines cleared  \u00b7  Best combo x3  \u00b7  1 Perfect");

    rules::State h = make_state(almost_row(), {"dot", "", ""});
    EXPECT_EQ(hint_for(h), std::nullopt);
    h.plan = true;
    EXPECT_EQ(hint_for(h), "Each of these can clear a line. Clear with all three for a Perfect!");
    h.plan_hits = 2;
    EXPECT_EQ(hint_for(h), "2 of 3 cleared. Keep going for a Perfect!");
    // A broken plan hides the hint even though two hits are counted.
    h.plan_broken = true;
    EXPECT_EQ(hint_for(h), std::nullopt);
    // Clearing the whole board has its own hint, shown even while the line plan is broken. With
    // hits already made it says "still"; with none it uses the opening wording.
    h.clear_plan = true;
    EXPECT_EQ(hint_for(h), "You can still clear the whole board with these!");
    h.plan_hits = 0;
    EXPECT_EQ(hint_for(h), "These can clear the whole board if you play them right!");
    // With both plans intact the two hints merge into one.
    h.plan_broken = false;
    EXPECT_EQ(hint_for(h), "These three can clear the whole board, each one clearing a line. Go for it!");
    // The clear_plan flag is still set here, so the missing hint comes from the empty grid and not
    // from the flag.
    h.grid = {};
    h.plan = false;
    EXPECT_EQ(hint_for(h), std::nullopt) << "an empty board has nothing to clear";
}

TEST(DezerodovFlow, ScoreDetailAndClockSeed) {
    rules::State s;
    s.lines = 7;
    s.placed = 23;
    s.best_combo = 2;
    // The JSON library sorts object keys, which fixes the order in this text. The second chance is
    // sent as 0 or 1, not as a boolean.
    EXPECT_EQ(score_detail(s).dump(),
              R"({"bestCombo":2,"from":"app","lines":7,"perfects":0,"placed":23,"secondChance":0})");
    s.second_chance = true;
    EXPECT_EQ(score_detail(s)["secondChance"], 1);
    EXPECT_NE(clock_seed(1'700'000'000, 5), clock_seed(1'700'000'001, 5));
    // With the second argument equal, its share cancels in the XOR and only the rotated seconds
    // remain. The two times differ in the lowest bit alone, and 1 rotated right by 19 is 1 << 13 =
    // 8192.
    EXPECT_EQ(clock_seed(1'700'000'001, 5) ^ clock_seed(1'700'000'000, 5),
              std::rotr(1'700'000'001u ^ 1'700'000'000u, 19));
    // A negative time gives the fixed seed 1.
    EXPECT_EQ(clock_seed(-1, 5), 1u);
}

// A settled Dezerodov screen with row 6 one "two-h" short of full.
struct Screen_ : ::testing::Test {
    TempHome home;
    GameRun run;
    void SetUp() override {
        run.open_from_picker();
        run.play().state = make_state(almost_row(), {"two-h", "dot", "square-3"});
        // Forty frames let the opening effects run out, so the tests start from a still picture.
        run.h.frames(40);
    }
    Entity cell(unsigned r, unsigned c) {
        for (auto [e, n] : run.w().query<CellNode>())
            if (n.row == r && n.col == c) return e;
        return NO_ENTITY;
    }
    // The shape drawn in a slot is the slot's first child; an empty slot has no child and gives
    // NO_ENTITY.
    Entity mini(unsigned slot) {
        const auto& kids = run.w().children(run.tray_slot(slot));
        return kids.empty() ? NO_ENTITY : kids[0];
    }
    // Reads the first block of the drawn shape as a sample for the whole of it. The slot must hold
    // a shape.
    float mini_alpha(unsigned slot) {
        return run.w().get<BackgroundColor>(run.w().children(mini(slot))[0])->color.a;
    }
};

TEST_F(Screen_, TheCarriedShapeShowsItsGhostAndTheLineItWouldClear) {
    EXPECT_FLOAT_EQ(mini_alpha(0), 1);
    // The entity is remembered to show later that the drawing is hidden and shown again, not built
    // anew.
    Entity before = mini(0);
    run.play().last_cursor = std::pair{6, 0};
    run.h.tap(KeyCode::Digit1);
    EXPECT_FLOAT_EQ(mini_alpha(0), 0) << "the carried shape's slot shows nothing";
    // The expected colour is the shape's own at alpha 0.45, then moved 30% of the way to white.
    // The alpha moves too: 0.45 + 0.55 * 0.3 = 0.615.
    Color ghost = palette(2);
    ghost.a = 0.45f;
    ghost = Color{ghost.r + (1 - ghost.r) * 0.3f, ghost.g + (1 - ghost.g) * 0.3f,
                  ghost.b + (1 - ghost.b) * 0.3f, ghost.a + (1 - ghost.a) * 0.3f};
    EXPECT_EQ(run.w().get<BackgroundColor>(cell(6, 0))->color, ghost)
        << "ghost in a line to clear is lightened";
    // Column 5 already holds a block, so the outline marks the full row and not just the ghost's
    // cells.
    EXPECT_EQ(run.w().get<Outline>(cell(6, 5))->width, 2) << "the row to clear is outlined";
    EXPECT_EQ(run.w().get<Outline>(cell(5, 5))->width, 0);
    // In row 5 the two-h completes nothing, so the marks on row 6 must go away again.
    run.h.tap(KeyCode::ArrowUp); // off the line: a ghost without clear marks
    EXPECT_EQ(run.w().get<Outline>(cell(6, 5))->width, 0);
    run.h.tap(KeyCode::Escape);
    EXPECT_FLOAT_EQ(mini_alpha(0), 1);
    EXPECT_EQ(mini(0), before) << "putting it back keeps the mini";
    // This cell was under the ghost in row 5 and must return to the empty colour.
    EXPECT_EQ(run.w().get<BackgroundColor>(cell(5, 0))->color, Color::srgb8(28, 33, 54));
}

// The free cells form a cross one cell wide, so a square-3 fits nowhere while the dot still does.
// Only the shape without a place drops to 0.3.
TEST_F(Screen_, AShapeThatFitsNowhereIsDimmed) {
    rules::Grid g{};
    for (int r = 0; r < rules::ROWS; ++r)
        for (int c = 0; c < rules::COLS; ++c)
            g[r][c] = (r == 3 || c == 3) ? 0 : 1;
    run.play().state = make_state(g, {"two-h", "dot", "square-3"});
    run.h.frames(2);
    EXPECT_FLOAT_EQ(mini_alpha(2), 0.3f);
    EXPECT_FLOAT_EQ(mini_alpha(1), 1);
}

TEST_F(Screen_, PlacementsShowPopupsBannersAndShake) {
    // Row 6 and column 0 at once on an otherwise empty board: cross and cleared banners.
    rules::Grid g{};
    // Row 6 lacks only column 0, and column 0 lacks only row 6, so one dot at (6, 0) completes
    // both lines and leaves the board empty.
    for (int c = 1; c < rules::COLS; ++c)
        g[6][c] = 3;
    for (int r = 0; r < 6; ++r)
        g[r][0] = 3;
    run.play().state = make_state(g, {"dot", "dot", "two-h"});
    run.play().last_cursor = std::pair{6, 0};
    run.h.tap(KeyCode::Digit1);
    run.h.tap(KeyCode::Enter);
    auto& play = run.play();
    // Each entry pairs a start time with a banner number. The two are 1.25 s apart so that they
    // are shown one after the other.
    ASSERT_EQ(play.shows.size(), 2u);
    EXPECT_EQ(play.shows[0].second, 0);
    EXPECT_EQ(play.shows[1].second, 2);
    EXPECT_FLOAT_EQ(play.shows[1].first - play.shows[0].first, 1.25f);
    ASSERT_TRUE(play.shake);
    EXPECT_EQ(play.shake->strength, 1) << "two lines, combo 1";
    std::vector<std::string> texts;
    for (auto [e, p] : run.w().query<Popup>())
        for (Entity c : run.w().children(e))
            texts.push_back(run.w().get<Text>(c)->text);
    // The popup's number is 750 less than the score after the placement, so it doesn't show the
    // full gain.
    EXPECT_EQ(texts, (std::vector<std::string>{fmt::format("+{}", run.state().score - 750), "2 lines x2"}));
    // Bursts start later the farther they are from the placed shape.
    float near = 1e9f, far = 0;
    for (const Burst& b : play.bursts) {
        if (b.row == 6 && b.col == 1) near = b.at;
        if (b.row == 0 && b.col == 0) far = b.at;
    }
    EXPECT_LT(near, far);
    EXPECT_TRUE(run.h.redraw_requested());
    // Long enough for the second banner, the shake and the popups to finish and for the shown
    // score to count up to the real one.
    run.h.frames(60 * 4);
    EXPECT_TRUE(run.play().shows.empty());
    EXPECT_FALSE(run.play().shake);
    EXPECT_EQ(run.w().component_count<Popup>(), 0u);
    EXPECT_EQ(run.w().get<Text>(run.single<ScoreText>())->text, ui::group_digits(run.state().score));
    // Frames are requested only while something moves, so a leftover effect would show up here as
    // a request.
    run.h.frames(2);
    EXPECT_FALSE(run.h.redraw_requested()) << "an idle screen asks for no frames";
}

TEST_F(Screen_, PopupsRiseAndFade) {
    float now = now_of(run.w());
    // The popup is dated 0.165 s back with a life of 1.1 s, which puts it at 15% of its life.
    spawn_popup(run.w(), {{"+1", 30, ui::LIGHT_TEXT}}, true, now - 0.165f, 1.1f);
    // A frame of zero length updates the drawing without ageing the popup, so the scale can be
    // checked at a known moment.
    run.h.frame(std::chrono::nanoseconds(0));
    auto [e, popup] = *run.w().query<Popup>().single();
    EXPECT_NEAR(run.w().get<UiTransform>(e)->scale.x, 1.05f * 1.05f, 1e-4);
    EXPECT_NEAR(run.w().get<TextColor>(run.w().children(e)[0])->color.a, 1, 1e-4);
    // One second more makes the age 1.165 s, past the 1.1 s life, so the popup is removed.
    run.h.frame(std::chrono::milliseconds(1000));
    EXPECT_EQ(run.w().component_count<Popup>(), 0u);
}

TEST_F(Screen_, ComboBadgeAndHud) {
    run.play().state.combo = 1;
    run.play().state.score = 1234567;
    // The shown score normally counts up to the real one; setting it as well makes the text final
    // at once.
    run.play().shown_score = 1234567;
    run.h.frame();
    EXPECT_EQ(*run.w().get<Visibility>(run.single<ComboBadge>()), Visibility::Hidden);
    EXPECT_EQ(run.w().get<Text>(run.single<ScoreText>())->text, "1,234,567");
    // The best follows the running score once that is higher, before the game has ended.
    EXPECT_EQ(run.w().get<Text>(run.single<BestText>())->text, "1,234,567");
    run.play().state.combo = 2;
    run.h.frame();
    // The badge appears from a combo of 2; at 1 it stays in the tree but hidden.
    EXPECT_EQ(*run.w().get<Visibility>(run.single<ComboBadge>()), Visibility::Inherited);
    EXPECT_EQ(run.w().get<Text>(run.single<ComboText>())->text, "Combo x2");
}

// Three finished games follow one another in one run, so each panel compares its score with the
// best left by the one before: none, then 50 against 50, then 1200 against 50.
TEST(DezerodovPanels, NewBestAndTheRestartAreaBesideThePanel) {
    TempHome home;
    GameRun run;
    run.open_from_picker();
    run.leave();
    auto over = make_state(checkerboard(), {"square-2", "square-2", "square-2"}, 50);
    over.second_chance = true;
    run.play().state = over;
    // An open question is planted while the screen is closed, to check that entering a finished
    // game closes it.
    run.play().confirm_restart = true;
    run.open_from_picker();
    // Finds the first text on the whole screen that begins with the given words; no match gives an
    // empty string, which fails the comparison.
    auto line = [&](const char* start) {
        for (auto [e, t] : run.w().query<Text>())
            if (t.text.rfind(start, 0) == 0) return t.text;
        return std::string();
    };
    EXPECT_EQ(line("New best"), "New best!");
    EXPECT_EQ(run.w().get<RestartArea>(run.single<RestartArea>())->mode, 0) << "no question beside the panel";
    run.click_button(PanelAction::PlayAgain);
    run.leave();
    over.score = 50;
    run.play().state = over;
    run.open_from_picker();
    // An equal score isn't a new best.
    EXPECT_EQ(line("Your best"), "Your best is 50");
    run.click_button(PanelAction::PlayAgain);
    run.leave();
    over.score = 1200;
    run.play().state = over;
    run.open_from_picker();
    EXPECT_EQ(line("New best"), "New best! (was 50)");
}

// Saves the screen and reads it back.
std::unique_ptr<testing_support::Picture> shot(GameRun& run, const fs::path& file) {
    // EXPECT is used because ASSERT can't be used in a function that returns a value; a caller can
    // check the picture with ok().
    EXPECT_TRUE(run.h.save_png(file.string()));
    return std::make_unique<testing_support::Picture>(file.string());
}

TEST(DezerodovScreen, Pictures) {
    using testing_support::centre_of;
    const char* dir = std::getenv("TG_SCREENSHOT_DIR");
    TempHome home;
    // Without the variable the pictures go to the temporary home.
    fs::path out = dir ? fs::path(dir) : home.path();
    for (auto [width, height] : {std::pair{430.f, 880.f}, std::pair{1000.f, 800.f}}) {
        SCOPED_TRACE(width);
        std::string size = std::to_string(int(width)) + "x" + std::to_string(int(height));
        GameRun run(width, height);
        run.open_from_picker();
        rules::Grid g = almost_row();
        g[2][3] = g[2][4] = 6;
        g[3][3] = 1;
        run.play().state = make_state(g, {"two-h", "t-up", "square-3"});
        // The plan flag and the combo of 3 bring the hint and the badge into the picture.
        run.play().state.plan = true;
        run.play().state.combo = 3;
        run.h.frames(60);
        run.play().last_cursor = std::pair{6, 0};
        // The two-h is carried over its place in row 6 while the picture is taken, so the ghost
        // and the line marks are in it.
        run.h.tap(KeyCode::Digit1);
        run.h.frames(3);
        // Gives the centre of a cell as the place to sample a pixel, well away from its borders.
        auto cell = [&](unsigned r, unsigned c) {
            for (auto [e, n] : run.w().query<CellNode>())
                if (n.row == r && n.col == c) return centre_of(*run.rect(e));
            return Vec2{};
        };
        {
            auto pic = shot(run, out / ("dezerodov-" + size + ".png"));
            ASSERT_TRUE(pic->ok());
            // Placed blocks in their palette colours, an empty cell in the empty colour.
            Vec2 a = cell(2, 3), b = cell(3, 3), e = cell(0, 7);
            EXPECT_TRUE(pic->near(a.x, a.y, palette(6), 24));
            EXPECT_TRUE(pic->near(b.x, b.y, palette(1), 24));
            EXPECT_TRUE(pic->near(e.x, e.y, Color::srgb8(28, 33, 54), 8));
            // The combo badge shows (orange on its tinted pill), the score reads 0 in light text.
            auto badge = run.rect(run.single<ComboBadge>());
            ASSERT_TRUE(badge);
            // The sample lies 4 px inside the badge's left edge, so it hits the pill's fill; the
            // plain dark background there would mean that the badge is missing.
            EXPECT_FALSE(pic->near(badge->x + 4, badge->y + badge->height / 2, ui::DARK, 8));
        }
        // Puts the carried shape back first, so that leaving starts from a screen with nothing in
        // hand.
        run.h.tap(KeyCode::Escape);
        run.leave();
        run.play().state = make_state(checkerboard(), {"square-2", "square-2", "square-2"}, 4321);
        run.open_from_picker();
        run.h.frames(60);
        {
            auto pic = shot(run, out / ("dezerodov-offer-" + size + ".png"));
            auto chance = run.rect(run.button(PanelAction::SecondChance));
            auto end = run.rect(run.button(PanelAction::EndGame));
            auto board = run.rect(run.single<BoardWrap>());
            ASSERT_TRUE(chance && end && board);
            // The primary button's green beside its icon; both buttons on the panel over the board.
            EXPECT_TRUE(pic->near(chance->x + 6, chance->y + chance->height / 2, ui::BRIGHT_GREEN));
            EXPECT_FALSE(pic->near(end->x + 6, end->y + end->height / 2, ui::BRIGHT_GREEN, 30));
            for (const auto& r : {*chance, *end}) {
                EXPECT_GE(r.x, board->x);
                EXPECT_LE(r.x + r.width, board->x + board->width + 0.5f);
                EXPECT_LE(r.y + r.height, board->y + board->height + 0.5f);
            }
        }
        run.click_button(PanelAction::EndGame);
        run.h.frames(3);
        {
            auto pic = shot(run, out / ("dezerodov-over-" + size + ".png"));
            auto again = run.rect(run.button(PanelAction::PlayAgain));
            ASSERT_TRUE(again);
            EXPECT_TRUE(pic->near(again->x + 6, again->y + again->height / 2, ui::BRIGHT_GREEN));
        }
        run.play().state = make_state(almost_row(), {"two-h", "dot", "square-3"});
        run.play().state.placed = 4;
        run.click_button(PanelAction::PlayAgain);
        // Play Again started a new game with nothing placed, so the count is set once more; at 0
        // the restart button would act at once and show no question.
        run.play().state.placed = 4;
        run.click_button(PanelAction::Restart);
        run.h.frames(3);
        {
            auto pic = shot(run, out / ("dezerodov-restart-" + size + ".png"));
            auto yes = run.rect(run.button(PanelAction::RestartYes));
            auto keep = run.rect(run.button(PanelAction::RestartNo));
            ASSERT_TRUE(yes && keep);
            EXPECT_TRUE(pic->near(yes->x + 6, yes->y + yes->height / 2, ui::RED));
            EXPECT_TRUE(pic->near(keep->x + 6, keep->y + keep->height / 2, ui::DARK, 10)) << "quiet: no fill";
            EXPECT_FALSE(testing_support::overlap(*yes, *keep));
        }
    }
}

// The three window sizes a player meets first.
constexpr std::pair<float, float> PLAYER_SIZES[] = {{360, 640}, {430, 880}, {1280, 800}};

// Every part of the screen in its own box at the three window sizes a player meets first; "MY BEST"
// stays on one line (it broke in two at 360 wide).
TEST(DezerodovScreen, NothingOverlapsAtThreeSizes) {
    TempHome home;
    for (auto [width, height] : PLAYER_SIZES) {
        SCOPED_TRACE(width);
        GameRun run(width, height);
        run.open_from_picker();
        run.play().confirm_restart = true; // the widest restart area
        run.h.frames(5);
        if (const char* dir = std::getenv("TG_SCREENSHOT_DIR"))
            run.h.save_png(
                (fs::path(dir) / ("dezerodov-restart-" + std::to_string(int(width)) + ".png")).string());
        World& w = run.w();
        // Text and its laid-out lines are read together, so a wrapped label is found by its line
        // count and not by its size.
        for (auto [e, t, info] : w.query<Text, TextLayoutInfo>()) {
            if (t.text == "MY BEST") {
                EXPECT_EQ(info.lines.size(), 1u);
            }
        }
        // Siblings never share area, at every level of the tree under the screen root.
        Entity root = std::get<0>(*w.query<StateScoped<Screen>>().single());
        // A stack of parents still to visit walks the tree without recursion; each parent's
        // children are compared only with each other.
        std::vector<Entity> parents{root};
        while (!parents.empty()) {
            Entity p = parents.back();
            parents.pop_back();
            if (w.has<BoardNode>(p) || w.has<BoardWrap>(p)) continue; // cells and layers stack on purpose
            std::vector<std::pair<Entity, LogicalRect>> kids;
            for (Entity c : w.children(p)) {
                // Children are queued before their size is looked at, so the contents of an empty
                // box are still visited. Only those with an area enter the comparison.
                parents.push_back(c);
                auto r = run.rect(c);
                if (r && r->width > 0 && r->height > 0) kids.push_back({c, *r});
            }
            for (std::size_t i = 0; i < kids.size(); ++i) {
                const LogicalRect& r = kids[i].second;
                EXPECT_GE(r.x, -0.5f);
                EXPECT_LE(r.x + r.width, width + 0.5f);
                EXPECT_LE(r.y + r.height, height + 0.5f);
                for (std::size_t j = i + 1; j < kids.size(); ++j) {
                    const LogicalRect& q = kids[j].second;
                    // Boxes must overlap by more than half a pixel on both axes to count. If r
                    // ends at 100, a q starting at 99.6 passes as rounding, since 100.1 is not
                    // below 100, while one starting at 99 is reported.
                    bool shares = r.x + 0.5f < q.x + q.width && q.x + 0.5f < r.x + r.width &&
                                  r.y + 0.5f < q.y + q.height && q.y + 0.5f < r.y + r.height;
                    EXPECT_FALSE(shares) << "children " << i << " and " << j << " of entity " << p.index;
                }
            }
        }
    }
}

// The end-of-game panels start at the board's top edge and hold all of their texts and buttons: on the
// small board of a 360 x 640 window they grow down over the tray instead of spilling up over the score.
TEST(DezerodovPanels, EndOfGamePanelsStayClearOfTheScoreAtThreeSizes) {
    TempHome home;
    for (auto [width, height] : PLAYER_SIZES) {
        SCOPED_TRACE(width);
        GameRun run(width, height);
        run.open_from_picker();
        // The finished game is put in between leaving and opening, so that the offer panel is
        // built on entry.
        run.leave();
        run.play().state = make_state(checkerboard(), {"square-2", "square-2", "square-2"}, 4321);
        run.open_from_picker();
        run.h.frames(60);
        // The order is fixed: the ended stage is reached from the offer through its End Game
        // button. The panel is looked up again in each stage.
        for (OverStage stage : {OverStage::Offer, OverStage::Ended}) {
            if (stage == OverStage::Ended) run.click_button(PanelAction::EndGame);
            ASSERT_EQ(run.play().stage, stage);
            World& w = run.w();
            Entity panel = run.single<OverPanel>();
            auto p = run.rect(panel), board = run.rect(run.single<BoardWrap>());
            auto score = run.rect(run.single<ScoreText>());
            ASSERT_TRUE(p && board && score);
            // The panel's top must meet the board's, but its height may be greater, which lets it
            // grow downwards when the texts need room.
            EXPECT_NEAR(p->y, board->y, 0.5f);
            EXPECT_GE(p->height, board->height - 0.5f);
            EXPECT_LE(score->y + score->height, p->y + 0.5f);
            // A copy of the child list, used as the stack for visiting everything inside the
            // panel.
            std::vector<Entity> todo = w.children(panel);
            while (!todo.empty()) {
                Entity e = todo.back();
                todo.pop_back();
                // Children are added before the size check below skips an empty node, so what lies
                // inside it is still measured.
                for (Entity c : w.children(e))
                    todo.push_back(c);
                auto r = run.rect(e);
                if (!r || r->width <= 0) continue;
                EXPECT_GE(r->y, p->y - 0.5f);
                EXPECT_LE(r->y + r->height, p->y + p->height + 0.5f);
                EXPECT_LE(r->y + r->height, height + 0.5f);
            }
        }
    }
}

} // namespace
