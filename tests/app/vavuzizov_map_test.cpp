// The Vavuzizov level map: opening and closing it, its groups and tiles by state, playing levels from
// it by pointer and keyboard, the scroll to the current level and the drag that scrolls instead of
// opening a tile.
#include "vavuzizov_support.hpp"

using namespace vv_test;

namespace {

Entity tile(Game& g, std::size_t level) {
    for (auto [e, t] : g.w().query<vz::map::MapTile>())
        if (t.level == level) return e;
    ADD_FAILURE() << "no tile " << level;
    return NO_ENTITY;
}

// A progress file for the guest: current level number and finished level numbers (1-based).
void guest_progress(const std::filesystem::path& home, int current, const std::string& finished) {
    write_file(data_dir(home) / "vavuzizov.json",
               fmt::format(R"({{"version":1,"players":{{"guest":{{"current":{},"finished":[{}]}}}}}})",
                           current, finished));
}

TEST(VavuzizovMap, OpensFromTheLevelsButtonWithGroupsTilesAndTheCurrentLevelInView) {
    testing_support::TempHome home;
    guest_progress(home.path(), 120, "1,2,3,119");
    LogCapture logs;
    Game g(430, 880, &home.path());
    g.open();
    ASSERT_EQ(g.seen().level, 119u);
    g.click_on(g.button("Levels"));
    g.h.frames(3);
    World& w = g.w();
    ASSERT_TRUE(g.seen().map_open);
    EXPECT_TRUE(logs.has("vavuzizov: level map"));
    EXPECT_TRUE(w.has_resource<shell::ArrowsMoveFocus>());
    EXPECT_EQ(w.query<vz::map::MapTile>().count(), 240u);
    EXPECT_EQ(w.query<vz::WheelNode>().count(), 0u);

    // Headers "Levels 1-20" ... "Levels 221-240", each counting its finished levels out of 20.
    std::vector<std::string> texts;
    for (auto [e, t] : w.query<Text>())
        texts.push_back(t.text);
    auto has = [&](const std::string& s) { return std::find(texts.begin(), texts.end(), s) != texts.end(); };
    EXPECT_TRUE(has("4 of 240 finished"));
    EXPECT_TRUE(has("Levels 1-20"));
    EXPECT_TRUE(has("Levels 221-240"));
    EXPECT_TRUE(has("3 of 20 finished"));
    EXPECT_TRUE(has("1 of 20 finished")); // 101-120: level 119

    // Tiles by state: 70 pixels with a 22 px number on a 430 window.
    LogicalRect r = g.rect(tile(g, 0));
    EXPECT_FLOAT_EQ(r.width, 70);
    struct Case {
        std::size_t level;
        Color background;
        bool playable;
    } cases[] = {{0, ui::ACCENT, true},
                 {118, ui::ACCENT, true},
                 {119, ui::PANEL, true},
                 {120, ui::DARK, false},
                 {3, ui::DARK, false}};
    for (const Case& c : cases) {
        Entity t = tile(g, c.level);
        EXPECT_EQ(w.get<BackgroundColor>(t)->color, c.background) << c.level;
        EXPECT_EQ(w.has<shell::Focusable>(t), c.playable) << c.level;
    }
    EXPECT_EQ(w.get<TextFont>(w.children(tile(g, 0))[0])->size, 22);

    // The current tile has the focus (ring hidden) and sits in the middle of the list.
    EXPECT_EQ(w.resource<shell::KeyFocus>().entity, std::optional<Entity>(tile(g, 119)));
    EXPECT_FALSE(w.resource<shell::KeyFocus>().shown);
    EXPECT_FALSE(g.seen().scroll_pending);
    EXPECT_TRUE(logs.has("vavuzizov: map scrolled to level 120"));
    LogicalRect list = g.rect(g.one<vz::map::MapScroll>());
    LogicalRect cur = g.rect(tile(g, 119));
    EXPECT_NEAR(cur.y + cur.height / 2, list.y + list.height / 2, 1.0);

    if (const char* out = std::getenv("TG_SHOTS"))
        g.h.save_png(std::string(out) + "/vavuzizov_map_430x880.png");

    // Escape closes the map and brings the level back.
    g.h.tap(KeyCode::Escape);
    g.h.frame();
    EXPECT_FALSE(g.seen().map_open);
    EXPECT_FALSE(w.has_resource<shell::ArrowsMoveFocus>());
    EXPECT_EQ(w.query<vz::WheelNode>().count(), 1u);
    EXPECT_TRUE(logs.has("vavuzizov: back to level 120"));
}

TEST(VavuzizovMap, PlayingLevelsFromTheMap) {
    testing_support::TempHome home;
    guest_progress(home.path(), 5, "1,2,3,4");
    LogCapture logs;
    Game g(430, 880, &home.path());
    g.open();
    ASSERT_EQ(g.seen().level, 4u);
    g.type_word(std::string(1, g.seen().wheel[0]) + g.seen().wheel[1]); // a two-letter try: no progress
    g.click_on(g.button("Levels"));
    g.h.frames(2);

    // A locked tile does nothing.
    g.click_on(tile(g, 7));
    EXPECT_TRUE(g.seen().map_open);
    // Enter plays the current level: the level in play goes on unchanged.
    g.h.tap(KeyCode::Enter);
    g.h.frame();
    EXPECT_FALSE(g.seen().map_open);
    EXPECT_EQ(g.seen().level, 4u);
    EXPECT_TRUE(logs.has("vavuzizov: back to level 5"));

    // A finished level is played again.
    g.click_on(g.button("Levels"));
    g.h.frames(2);
    g.click_on(tile(g, 1));
    g.h.frame();
    EXPECT_EQ(g.seen().level, 1u);
    EXPECT_TRUE(g.seen().again);
    EXPECT_TRUE(logs.has("vavuzizov: level 2 (again)"));

    // Completing it keeps the current level; the panel says so.
    for (const auto& word : core::vavuzizov::LEVELS[1].words)
        g.type_word(word.text);
    ASSERT_TRUE(g.seen().done_at.has_value());
    EXPECT_TRUE(logs.has("vavuzizov: level 2 complete (again)"));
    EXPECT_EQ(g.seen().progress.current, 4u);
    g.wait(1.5);
    EXPECT_EQ(g.text(vz::Txt::NextLabel), "Back to level 5");
    EXPECT_NE(g.text(vz::Txt::DoneNote).find("\nYou'd finished it before, so you're still on level 5."),
              std::string::npos);
    g.click_on(g.button("Back to level 5"));
    g.h.frame();
    EXPECT_EQ(g.seen().level, 4u);
    EXPECT_FALSE(g.seen().again);
}

TEST(VavuzizovMap, ArrowsMoveTheRingOverTilesAndEnterPlaysTheFocusedOne) {
    testing_support::TempHome home;
    guest_progress(home.path(), 3, "1,2");
    Game g(430, 880, &home.path());
    g.open();
    g.click_on(g.button("Levels"));
    g.h.frames(2);
    g.h.tap(KeyCode::ArrowLeft); // shows the ring where the focus is (level 3)
    g.h.tap(KeyCode::ArrowLeft); // level 2
    g.h.frame();
    const auto& focus = g.w().resource<shell::KeyFocus>();
    ASSERT_TRUE(focus.shown);
    ASSERT_EQ(focus.entity, std::optional<Entity>(tile(g, 1)));
    g.h.tap(KeyCode::Enter);
    g.h.frame();
    EXPECT_FALSE(g.seen().map_open);
    EXPECT_EQ(g.seen().level, 1u);
}

TEST(VavuzizovMap, ADragScrollsTheListAndDoesNotOpenATile) {
    testing_support::TempHome home;
    guest_progress(home.path(), 1, "");
    Game g(430, 880, &home.path());
    g.open();
    g.click_on(g.button("Levels"));
    g.h.frames(2);
    Entity list = g.one<vz::map::MapScroll>();
    EXPECT_EQ(g.w().get<ScrollPosition>(list)->offset.y, 0); // the first levels scroll to 0
    if (const char* out = std::getenv("TG_SHOTS")) g.h.save_png(std::string(out) + "/vavuzizov_map_top.png");

    LogicalRect t = g.rect(tile(g, 0));
    float x = t.x + t.width / 2, y = t.y + t.height / 2;
    g.h.move_cursor(x, y);
    g.h.frame();
    g.h.mouse_down();
    g.h.frame();
    for (int i = 1; i <= 6; ++i) {
        g.h.move_cursor(x, y - 10.0f * float(i));
        g.h.frame();
    }
    g.h.move_cursor(x, y);
    g.h.frame();
    g.h.mouse_up();
    g.h.frame();
    EXPECT_GT(g.w().resource<vz::MapTouch>().moved, 10.0f);
    EXPECT_TRUE(g.seen().map_open);

    // Dragged up by 60, the list scrolled down, then back to 0 at the top.
    g.h.move_cursor(x, y);
    g.h.frame();
    g.h.mouse_down();
    g.h.frame();
    for (int i = 1; i <= 6; ++i) {
        g.h.move_cursor(x, y - 10.0f * float(i));
        g.h.frame();
    }
    EXPECT_GT(g.w().get<ScrollPosition>(list)->offset.y, 30.0f);
    g.h.mouse_up();
    g.h.frame();

    // A plain click plays the tile.
    t = g.rect(tile(g, 0));
    g.h.click(t.x + t.width / 2, t.y + t.height / 2);
    g.h.frame();
    EXPECT_FALSE(g.seen().map_open);
}

} // namespace
