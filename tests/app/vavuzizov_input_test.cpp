// Vavuzizov's keys and queued actions at their edges: Command held, H on a wheel without h, Space and
// Enter that belong to a focused button, Escape on a completed level, several actions in one frame, and
// the timed effects (shake, bonus pulse, message) with the redraw pacing around them.
#include "vavuzizov_support.hpp"

using namespace vv_test;

namespace {

void queue(Game& g, std::vector<vz::Act> acts) {
    auto& list = g.w().resource_mut<vz::Intents>().list;
    list.insert(list.end(), acts.begin(), acts.end());
    g.h.frame();
}

TEST(VavuzizovKeys, CommandHeldIgnoresEveryKey) {
    Game g;
    g.open();
    g.h.key_down(KeyCode::SuperLeft);
    g.h.frame();
    for (KeyCode k : {KeyCode::KeyH, KeyCode::Slash, KeyCode::Space, KeyCode::Escape})
        g.h.tap(k);
    g.h.frame();
    EXPECT_TRUE(g.seen().path.indexes.empty());
    EXPECT_FALSE(g.seen().message.has_value());
    EXPECT_EQ(g.seen().wheel, rules_letters(0));
    EXPECT_EQ(g.screen(), shell::Screen::Game);
    g.h.key_up(KeyCode::SuperLeft);
    g.h.tap(KeyCode::KeyH);
    EXPECT_EQ(g.text(vz::Txt::Pill), "H");
}

TEST(VavuzizovKeys, HOnAWheelWithoutHAsksForAHint) {
    testing_support::TempHome home;
    write_file(data_dir(home.path()) / "vavuzizov.json",
               R"({"version":1,"players":{"guest":{"current":2}}})");
    Game g(430, 880, &home.path());
    g.open();
    ASSERT_EQ(g.seen().wheel.find('h'), std::string::npos);
    g.h.tap(KeyCode::KeyH);
    EXPECT_EQ(g.text(vz::Txt::Pill), "Here's a letter");
}

TEST(VavuzizovKeys, SpaceAndEnterBelongToTheFocusedButton) {
    LogCapture logs;
    Game g;
    g.open();
    Entity shuffle = g.button("Shuffle");
    for (int i = 0; i < 8 && g.w().resource<shell::KeyFocus>().entity != std::optional<Entity>(shuffle); ++i)
        g.h.tap(KeyCode::Tab);
    ASSERT_EQ(g.w().resource<shell::KeyFocus>().entity, std::optional<Entity>(shuffle));
    ASSERT_TRUE(g.w().resource<shell::KeyFocus>().shown);
    g.h.tap(KeyCode::Space);
    g.h.frame();
    EXPECT_EQ(logs.count("vavuzizov: shuffled to"), 1u);
    g.h.tap(KeyCode::KeyH); // a letter hides the ring; Enter then submits again
    g.h.tap(KeyCode::KeyU);
    g.h.tap(KeyCode::KeyR);
    g.h.tap(KeyCode::KeyL);
    g.h.tap(KeyCode::Enter);
    EXPECT_TRUE(g.seen().puzzle.found[2]);
}

TEST(VavuzizovKeys, EscapeOnACompletedLevelReturnsAtOnce) {
    Game g;
    g.open();
    for (const char* word : {"hurl", "curl", "lurch"})
        g.type_word(word);
    ASSERT_TRUE(g.seen().done_at.has_value());
    g.h.tap(KeyCode::KeyH); // typing on a completed level does nothing
    EXPECT_TRUE(g.seen().path.indexes.empty());
    g.h.tap(KeyCode::Escape);
    g.h.frame();
    EXPECT_EQ(g.screen(), shell::Screen::Picker);
}

TEST(VavuzizovActions, SeveralInOneFrameApplyInOrder) {
    Game g;
    g.open();
    g.type_word("lurch");
    g.type_word("curl");
    // Three hints finish "hurl" and the level; the shuffle queued after them is dropped.
    queue(g, {vz::Act::hint(), vz::Act::hint(), vz::Act::hint(), vz::Act::shuffle()});
    ASSERT_TRUE(g.seen().done_at.has_value());
    EXPECT_EQ(g.seen().wheel, rules_letters(0));
    EXPECT_EQ(g.text(vz::Txt::Pill), "Here's a letter");
    // Next level 0.5 s after the completion is dropped; after 0.9 s it starts level 2.
    g.wait(*g.seen().done_at + 0.5 - g.now());
    queue(g, {vz::Act::next_level()});
    EXPECT_EQ(g.seen().level, 0u);
    g.wait(0.5);
    queue(g, {vz::Act::next_level()});
    EXPECT_EQ(g.seen().level, 1u);
    // A level that is neither finished nor current is not played from the map.
    queue(g, {vz::Act::open_map()});
    g.h.frame();
    queue(g, {vz::Act::play_level(50), vz::Act::shuffle(), vz::Act::hint()});
    EXPECT_TRUE(g.seen().map_open);
    EXPECT_EQ(g.seen().wheel, rules_letters(1));
    EXPECT_FALSE(g.seen().message.has_value());
    // Replaying the completed level from the map starts it again from scratch.
    queue(g, {vz::Act::play_level(0)});
    EXPECT_EQ(g.seen().level, 0u);
    EXPECT_TRUE(g.seen().again);
    EXPECT_FALSE(g.seen().done_at.has_value());
}

TEST(VavuzizovEffects, ShakePulseAndMessageEndOnTime) {
    Game g;
    g.open();
    g.type_word("luh");
    Entity pill = g.one<vz::WordPill>();
    ASSERT_TRUE(g.seen().shake);
    // Within the 0.35 s the pill swings; afterwards it rests at 0.
    bool moved = g.w().get<UiTransform>(pill)->translation.x != 0;
    for (int i = 0; i < 10 && !moved; ++i) {
        g.h.frame();
        moved = g.w().get<UiTransform>(pill)->translation.x != 0;
    }
    EXPECT_TRUE(moved);
    g.wait(0.4);
    EXPECT_FALSE(g.seen().shake);
    EXPECT_EQ(g.w().get<UiTransform>(pill)->translation.x, 0);
    EXPECT_TRUE(g.h.redraw_requested()); // the message still runs

    g.type_word("cur");
    EXPECT_EQ(g.w().get<TextColor>(g.txt(vz::Txt::Bonus))->color, ui::ACCENT);
    g.wait(0.3);
    EXPECT_EQ(g.w().get<TextColor>(g.txt(vz::Txt::Bonus))->color, ui::LIGHT_TEXT);
    g.wait(1.1);
    EXPECT_FALSE(g.seen().message.has_value());
    EXPECT_EQ(g.text(vz::Txt::Pill), "Drag across the letters, or type them");

    // With nothing running, no frame asks for another one, and nothing of the tree changes.
    g.h.frames(40);
    EXPECT_FALSE(g.h.redraw_requested());
}

} // namespace
