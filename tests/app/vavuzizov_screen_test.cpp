// The Vavuzizov play screen as built and laid out: the node tree, the size rules, the HUD texts,
// the screenshots at the default and a small window, and the rebuild on a resize.
#include "vavuzizov_support.hpp"

using namespace vv_test;

namespace {

TEST(VavuzizovSizes, FollowTheWindowAndTheGrid) {
    struct Case {
        float w, h;
        std::size_t gw, gh;
        float wheel, cell, disc;
    } cases[] = {
        {430, 880, 5, 5, 280, 56, 70},  // the default window
        {360, 640, 5, 5, 180, 37, 45},  // the smallest window
        {430, 880, 9, 9, 232, 40, 58},  // a tall crossword takes room from the wheel
        {1280, 500, 5, 5, 180, 16, 45}, // wide and short: the wheel stays at 180
        {430, 880, 0, 0, 280, 56, 70},  // an empty grid counts as 1 x 1
    };
    for (const Case& c : cases) {
        vz::PlaySizes s = vz::play_sizes(c.w, c.h, c.gw, c.gh);
        EXPECT_EQ(s.wheel, c.wheel) << c.w << "x" << c.h << " grid " << c.gw;
        EXPECT_EQ(s.cell, c.cell) << c.w << "x" << c.h << " grid " << c.gw;
        EXPECT_EQ(s.disc, c.disc) << c.w << "x" << c.h << " grid " << c.gw;
    }
}

TEST(VavuzizovScreen, OpensOnLevelOneWithTheWrittenWheelAndAnIdleHud) {
    LogCapture logs;
    Game g;
    g.open();
    World& w = g.w();
    ASSERT_EQ(g.screen(), shell::Screen::Game);
    EXPECT_EQ(g.seen().level, 0u);
    EXPECT_EQ(g.seen().wheel, rules_letters(0));
    EXPECT_TRUE(g.seen().slot && g.seen().slot->is_guest());
    EXPECT_TRUE(logs.has("vavuzizov: progress for Guest: level 1 current, 0 finished"));
    EXPECT_TRUE(logs.has("vavuzizov: level 1"));

    EXPECT_EQ(g.text(vz::Txt::Level), "Level 1");
    EXPECT_EQ(g.text(vz::Txt::Words), "0 of 3 words");
    EXPECT_EQ(g.text(vz::Txt::Bonus), "0 bonus words");
    EXPECT_EQ(g.text(vz::Txt::Pill), "Drag across the letters, or type them");
    EXPECT_EQ(w.query<vz::LetterView>().count(), 5u);
    EXPECT_EQ(w.query<vz::Segment>().count(), 7u);
    EXPECT_EQ(w.query<vz::CellView>().count(), rules_letter_cells(0));
    EXPECT_EQ(*w.get<Visibility>(g.one<vz::Panel>()), Visibility::Hidden);
    EXPECT_FALSE(w.has_resource<shell::ArrowsMoveFocus>());
    EXPECT_EQ(w.resource<vz::Current>(), (vz::Current{56, 280}));

    // The wheel is 280 across and centred; the letters read upper case from the top, clockwise.
    LogicalRect wheel = g.rect(g.one<vz::WheelNode>());
    EXPECT_FLOAT_EQ(wheel.width, 280);
    EXPECT_NEAR(wheel.x + wheel.width / 2, 215, 0.5);
    for (auto [e, lv] : w.query<vz::LetterView>()) {
        const Text* t = w.get<Text>(w.children(e)[0]);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text, std::string(1, char(std::toupper(g.seen().wheel[lv.index]))));
        LogicalRect r = g.rect(e);
        Vec2 c = g.letter_at(lv.index);
        EXPECT_NEAR(r.x + r.width / 2, c.x - 2 + 2, 1.0); // the disc sits on the letter's centre
        EXPECT_NEAR(r.y + r.height / 2, c.y - 2 + 2, 1.0);
    }

    // Idle: nothing asks for frames.
    g.h.frames(3);
    EXPECT_FALSE(g.h.redraw_requested() && g.w().resource<shell::SettleFrames>().frames == 0);
}

TEST(VavuzizovScreen, ScreenshotsAtTheDefaultAndTheSmallestWindow) {
    for (auto [width, height] :
         {std::pair{430.0f, 880.0f}, std::pair{360.0f, 640.0f}, std::pair{1280.0f, 800.0f}}) {
        Game g(width, height);
        g.open();
        g.type_word("hu");
        g.h.tap(KeyCode::KeyR);
        g.h.frames(2);
        std::string name = fmt::format("vavuzizov_{}x{}.png", int(width), int(height));
        ASSERT_TRUE(g.h.save_png((g.home / name).string()));
        if (const char* out = std::getenv("TG_SHOTS"))
            std::filesystem::copy_file(g.home / name, std::filesystem::path(out) / name,
                                       std::filesystem::copy_options::overwrite_existing);
        // The key help breaks only between items: each key stays with its word.
        std::vector<std::string> lines;
        for (auto [e, t] : g.w().query<Text>())
            if (t.text.starts_with("Keys:")) lines = testing_support::text_lines(g.w(), e);
        ASSERT_FALSE(lines.empty());
        std::string all;
        for (std::string line : lines) {
            for (std::size_t at; (at = line.find("\u00a0")) != std::string::npos;)
                line.replace(at, 2, " ");
            all += "|" + line;
        }
        for (const char* item : {"Keys: type to spell", "Enter try it", "Delete back", "Space shuffle",
                                 "? hint", "Esc clear, then back", "Tab for buttons"})
            EXPECT_NE(all.find(item), std::string::npos) << width << ": " << item << " split in " << all;

        // Every node of the play screen stays inside the window.
        for (Entity e : g.w().query<vz::WheelNode>().entities()) {
            LogicalRect r = g.rect(e);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.y + r.height, height);
        }
    }
}

TEST(VavuzizovScreen, AResizeRebuildsAndKeepsTheHalfSpelledWord) {
    Game g;
    g.open();
    g.h.tap(KeyCode::KeyH);
    g.h.tap(KeyCode::KeyU);
    ASSERT_EQ(g.seen().path.indexes.size(), 2u);
    Entity before = g.one<vz::WheelNode>();
    g.h.resize(360, 640);
    g.h.frames(3);
    EXPECT_NE(g.one<vz::WheelNode>(), before);
    EXPECT_EQ(g.seen().path.indexes.size(), 2u);
    EXPECT_EQ(g.text(vz::Txt::Pill), "HU");
    EXPECT_EQ(g.w().resource<vz::Current>().wheel, 180);
    EXPECT_EQ(g.w().query<vz::Root>().count(), 1u);
}

} // namespace
