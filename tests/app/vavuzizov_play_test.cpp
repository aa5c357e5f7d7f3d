// Playing Vavuzizov end to end: spelling by keyboard and by dragging over the wheel, the outcomes in the
// word pill, hints and shuffles, completing a level with its panel and the next level, the progress
// file and the kept level across leaving, re-entering and starting the app again.
#include "vavuzizov_support.hpp"

#include <nlohmann/json.hpp>

using namespace vv_test;

namespace {

// Level 1 is "hurlc": lurch, curl and hurl in the crossword; churl and cur are bonus words.

TEST(VavuzizovPlay, KeyboardWordsOutcomesAndTheirTexts) {
    LogCapture logs;
    Game g;
    g.open();
    struct Case {
        const char* word;
        const char* text;
        Color colour;
    } cases[] = {
        {"hu", "Words need 3 letters", ui::MUTED_TEXT},
        {"luh", "LUH isn't one of ours", vz::MSG_RED},
        {"hurl", "HURL", vz::MSG_GREEN},
        {"hurl", "HURL is already in", ui::MUTED_TEXT},
        {"cur", "CUR: bonus word!", ui::ACCENT},
        {"cur", "CUR: bonus word, already found", ui::MUTED_TEXT},
    };
    for (const Case& c : cases) {
        g.type_word(c.word);
        EXPECT_EQ(g.text(vz::Txt::Pill), c.text) << c.word;
        EXPECT_EQ(g.w().get<TextColor>(g.txt(vz::Txt::Pill))->color, c.colour) << c.word;
        EXPECT_EQ(g.w().get<TextFont>(g.txt(vz::Txt::Pill))->size, 20) << c.word;
        EXPECT_TRUE(g.seen().path.indexes.empty());
    }
    EXPECT_TRUE(logs.has("vavuzizov: HURL -> Found"));
    EXPECT_TRUE(logs.has("vavuzizov: LUH -> NotAWord"));
    EXPECT_EQ(g.text(vz::Txt::Words), "1 of 3 words");
    EXPECT_EQ(g.text(vz::Txt::Bonus), "1 bonus word");
    EXPECT_EQ(g.seen().bonus_count, 1u);

    // A single letter is no word at all: no text, no log line.
    g.wait(1.5);
    EXPECT_FALSE(g.seen().message.has_value());
    std::size_t lines = logs.count(" -> ");
    g.type_word("h");
    EXPECT_EQ(logs.count(" -> "), lines);
    EXPECT_FALSE(g.seen().message.has_value());
    EXPECT_EQ(g.text(vz::Txt::Pill), "Drag across the letters, or type them");
}

TEST(VavuzizovPlay, TypingPicksFreeLettersAndBackspaceAndEscapeEditThePath) {
    Game g;
    g.open();
    g.h.tap(KeyCode::KeyH);
    g.h.tap(KeyCode::KeyH); // there is one h: the second adds nothing
    g.h.tap(KeyCode::KeyX); // not on the wheel
    EXPECT_EQ(g.seen().path.word(g.seen().wheel), "H");
    EXPECT_EQ(g.text(vz::Txt::Pill), "H");
    g.h.tap(KeyCode::KeyU);
    g.h.tap(KeyCode::Backspace);
    EXPECT_EQ(g.seen().path.word(g.seen().wheel), "H");
    g.h.tap(KeyCode::Escape); // clears the path, stays
    EXPECT_TRUE(g.seen().path.indexes.empty());
    EXPECT_EQ(g.screen(), shell::Screen::Game);
    g.h.tap(KeyCode::Escape); // empty path: back to the picker
    g.h.frame();
    EXPECT_EQ(g.screen(), shell::Screen::Picker);
}

TEST(VavuzizovPlay, DraggingOverTheWheelSpellsAndDrawsThePath) {
    Game g;
    g.open();
    World& w = g.w();
    // A press between letters (the wheel's centre) starts no hold.
    LogicalRect wheel = g.rect(g.one<vz::WheelNode>());
    g.h.move_cursor(wheel.x + wheel.width / 2, wheel.y + wheel.height / 2);
    g.h.frame();
    g.h.mouse_down();
    g.h.frame();
    g.h.move_cursor(g.letter_at(0).x, g.letter_at(0).y);
    g.h.frame();
    EXPECT_FALSE(g.seen().holder.has_value());
    EXPECT_TRUE(g.seen().path.indexes.empty());
    g.h.mouse_up();
    g.h.frame();

    // H, U, R held: two bars, the letters gold, and a trailing bar once the pointer leaves the last letter.
    std::size_t sh = g.slot_of('h'), su = g.slot_of('u'), sr = g.slot_of('r');
    Vec2 p = g.letter_at(sh);
    g.h.move_cursor(p.x, p.y);
    g.h.frame();
    g.h.mouse_down();
    g.h.frame();
    ASSERT_TRUE(g.seen().holder.has_value());
    for (std::size_t s : {su, sr}) {
        p = g.letter_at(s);
        g.h.move_cursor(p.x, p.y);
        g.h.frame();
    }
    EXPECT_EQ(g.text(vz::Txt::Pill), "HUR");
    auto shown = [&] {
        std::size_t n = 0;
        for (auto [e, seg, node] : w.query<vz::Segment, Node>())
            n += node.display != Display::None ? 1 : 0;
        return n;
    };
    EXPECT_EQ(shown(), 2u);
    for (auto [e, lv] : w.query<vz::LetterView>()) {
        bool in = lv.index == sh || lv.index == su || lv.index == sr;
        EXPECT_EQ(w.get<BackgroundColor>(e)->color, in ? ui::ACCENT : ui::CLEAR);
    }
    g.h.move_cursor(wheel.x + wheel.width / 2, wheel.y + wheel.height / 2);
    g.h.frame();
    EXPECT_EQ(shown(), 3u);
    EXPECT_TRUE(g.h.redraw_requested());
    // Back onto U takes R back; release on L adds it and submits HURL.
    p = g.letter_at(su);
    g.h.move_cursor(p.x, p.y);
    g.h.frame();
    EXPECT_EQ(g.text(vz::Txt::Pill), "HU");
    p = g.letter_at(sr);
    g.h.move_cursor(p.x, p.y);
    g.h.frame();
    p = g.letter_at(g.slot_of('l'));
    g.h.move_cursor(p.x, p.y);
    g.h.frame();
    g.h.mouse_up();
    g.h.frame();
    EXPECT_FALSE(g.seen().holder.has_value());
    EXPECT_EQ(g.text(vz::Txt::Pill), "HURL");
    EXPECT_EQ(shown(), 0u);
    EXPECT_TRUE(g.seen().puzzle.found[2]);

    // The found word's cells turn over one after the other and pop.
    EXPECT_EQ(g.seen().flashes.size(), 4u);
    g.wait(0.5);
    std::size_t gold = 0;
    for (auto [e, cv] : w.query<vz::CellView>())
        if (w.get<BackgroundColor>(e)->color == ui::ACCENT) {
            ++gold;
            EXPECT_EQ(w.get<UiTransform>(e)->scale.x, 1.0f);
            const Text* t = w.get<Text>(w.children(e)[0]);
            EXPECT_EQ(t->text.size(), 1u);
        }
    EXPECT_EQ(gold, 4u);
    EXPECT_TRUE(g.seen().flashes.empty());
}

TEST(VavuzizovPlay, TouchHoldsTheWheelAndACancelSubmitsNothing) {
    Game g;
    g.open();
    Vec2 a = g.letter_at(g.slot_of('h')), b = g.letter_at(g.slot_of('u'));
    g.h.touch(InputEvent::Kind::TouchStart, 7, a.x, a.y);
    g.h.frame();
    ASSERT_TRUE(g.seen().holder.has_value());
    EXPECT_EQ(g.seen().holder->touch, std::optional<std::uint64_t>(7));
    g.h.touch(InputEvent::Kind::TouchMove, 7, b.x, b.y);
    g.h.frame();
    EXPECT_EQ(g.text(vz::Txt::Pill), "HU");
    g.h.touch(InputEvent::Kind::TouchCancel, 7, b.x, b.y);
    g.h.frame();
    EXPECT_FALSE(g.seen().holder.has_value());
    EXPECT_TRUE(g.seen().path.indexes.empty());
    EXPECT_FALSE(g.seen().message.has_value());
}

TEST(VavuzizovPlay, HintShuffleAndTheirKeys) {
    LogCapture logs;
    Game g;
    g.open();
    std::string before = g.seen().wheel;
    g.h.tap(KeyCode::Space);
    EXPECT_NE(g.seen().wheel, before);
    EXPECT_TRUE(logs.has("vavuzizov: shuffled to " + g.seen().wheel));
    g.click_on(g.button("Shuffle"));
    EXPECT_TRUE(logs.count("vavuzizov: shuffled to") == 2);

    g.h.tap(KeyCode::Slash);
    EXPECT_EQ(g.text(vz::Txt::Pill), "Here's a letter");
    EXPECT_EQ(g.w().get<TextColor>(g.txt(vz::Txt::Pill))->color, ui::ACCENT);
    g.click_on(g.button("Hint"));
    std::size_t hinted = 0;
    for (bool b : g.seen().puzzle.hinted)
        hinted += b;
    EXPECT_GE(hinted, 2u);
    EXPECT_EQ(logs.count("vavuzizov: hint at"), 2u);
    // Hinted cells show their letter gold on the dark face with a gold border.
    g.wait(0.5);
    std::size_t gold_letters = 0;
    for (auto [e, cv] : g.w().query<vz::CellView>()) {
        const Text* t = g.w().get<Text>(g.w().children(e)[0]);
        if (!t->text.empty() && g.w().get<BackgroundColor>(e)->color == ui::PANEL) {
            EXPECT_EQ(g.w().get<BorderColor>(e)->top, ui::ACCENT);
            ++gold_letters;
        }
    }
    EXPECT_GE(gold_letters, 1u);
}

// Completes level 1 by keyboard and returns the game on the completed level.
void complete_level_one(Game& g) {
    g.type_word("hurl");
    g.type_word("curl");
    g.type_word("lurch");
}

TEST(VavuzizovPlay, CompletingALevelShowsThePanelSavesAndGoesOn) {
    LogCapture logs;
    Game g;
    g.open();
    complete_level_one(g);
    ASSERT_TRUE(g.seen().done_at.has_value());
    EXPECT_TRUE(logs.has("vavuzizov: level 1 complete"));
    EXPECT_TRUE(logs.has("vavuzizov: saved level 1 finished"));
    EXPECT_EQ(g.seen().progress.current, 1u);
    auto file = nlohmann::json::parse(read_file(g.data() / "vavuzizov.json"));
    EXPECT_EQ(file["players"]["guest"]["current"], 2);
    EXPECT_EQ(file["players"]["guest"]["finished"], nlohmann::json::array({1}));
    // The completed level's kept record is gone.
    auto kept = nlohmann::json::parse(read_file(g.data() / "vavuzizov-level.json"));
    EXPECT_FALSE(kept["players"].contains("guest"));

    // The panel waits 0.9 s after the completion; Enter before then does nothing.
    Entity panel = g.one<vz::Panel>();
    EXPECT_EQ(*g.w().get<Visibility>(panel), Visibility::Hidden);
    EXPECT_EQ(g.text(vz::Txt::Pill), "LURCH");
    g.h.tap(KeyCode::Enter);
    EXPECT_EQ(g.seen().level, 0u);
    // The completion waits for the last cell flash to start.
    const float done = *g.seen().done_at;
    g.wait(done + 0.85 - g.now());
    EXPECT_EQ(*g.w().get<Visibility>(panel), Visibility::Hidden);
    g.wait(0.1);
    EXPECT_EQ(*g.w().get<Visibility>(panel), Visibility::Inherited);
    EXPECT_EQ(g.text(vz::Txt::DoneTitle), "Level 1 complete!");
    EXPECT_EQ(g.text(vz::Txt::DoneNote), "You found all 3 words.");
    EXPECT_EQ(g.text(vz::Txt::NextLabel), "Next level");
    if (const char* out = std::getenv("TG_SHOTS"))
        g.h.save_png(std::string(out) + "/vavuzizov_done_430x880.png");
    // Redraws stop one second after the completion.
    g.wait(1.5);
    EXPECT_FALSE(g.h.redraw_requested());
    EXPECT_EQ(g.text(vz::Txt::Pill), ""); // the message has gone; a completed level prompts nothing

    // The "Next level" button took the focus: Enter activates it.
    g.h.tap(KeyCode::Enter);
    g.h.frames(2);
    EXPECT_EQ(g.seen().level, 1u);
    EXPECT_FALSE(g.seen().done_at.has_value());
    EXPECT_EQ(g.text(vz::Txt::Level), "Level 2");
    EXPECT_EQ(g.seen().wheel, rules_letters(1));
    EXPECT_EQ(g.w().query<vz::Root>().count(), 1u);
}

TEST(VavuzizovPlay, ClickingNextLevelStartsThePlayersCurrentLevel) {
    Game g;
    g.open();
    complete_level_one(g);
    g.wait(1.3);
    g.click_on(g.button("Next level"));
    g.h.frame();
    EXPECT_EQ(g.seen().level, 1u);
}

TEST(VavuzizovPlay, LeavingAndComingBackKeepsTheLevelAndRestartsFromTheKeptRecord) {
    testing_support::TempHome home;
    {
        Game g(430, 880, &home.path());
        g.open();
        g.type_word("hurl");
        g.type_word("cur");
        std::string wheel = g.seen().wheel;
        auto kept = nlohmann::json::parse(read_file(g.data() / "vavuzizov-level.json"));
        EXPECT_EQ(kept["players"]["guest"]["level"], 1);
        EXPECT_EQ(kept["players"]["guest"]["found"], nlohmann::json::array({"hurl"}));
        EXPECT_EQ(kept["players"]["guest"]["bonus"], nlohmann::json::array({"cur"}));

        // Leaving and re-entering keeps Play as it was.
        g.click_on(g.button("\u2039  All games"));
        g.h.frame();
        ASSERT_EQ(g.screen(), shell::Screen::Picker);
        g.open();
        EXPECT_TRUE(g.seen().puzzle.found[2]);
        EXPECT_EQ(g.text(vz::Txt::Words), "1 of 3 words");
        EXPECT_EQ(g.seen().wheel, wheel);
        g.h.tap(KeyCode::Space);
    }
    // A new run on the same files starts from the kept record.
    Game g(430, 880, &home.path());
    g.open();
    EXPECT_EQ(g.seen().level, 0u);
    EXPECT_TRUE(g.seen().puzzle.found[2]);
    EXPECT_EQ(g.seen().bonus_count, 1u);
    EXPECT_EQ(g.text(vz::Txt::Bonus), "1 bonus word");
    auto kept = nlohmann::json::parse(read_file(g.data() / "vavuzizov-level.json"));
    EXPECT_EQ(g.seen().wheel, kept["players"]["guest"]["wheel"].get<std::string>());
}

} // namespace
