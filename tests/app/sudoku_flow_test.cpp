// Sudoku's game flow end to end on the headless app: puzzles solved by pointer alone and by keys
// alone, the score and the best they leave, the keys' rules, the autosave's hold-back, a puzzle
// carried over a restart and over a change of player, and kept records that do not restore.
#include "app/ui/ui.hpp"
#include "sudoku_support.hpp"

#include <fstream>

namespace {

using namespace sudoku_support;
using std::chrono::seconds;
using testing_support::TempHome;

const KeyCode DIGIT_KEYS[10] = {KeyCode::Digit0, KeyCode::Digit1, KeyCode::Digit2, KeyCode::Digit3,
                                KeyCode::Digit4, KeyCode::Digit5, KeyCode::Digit6, KeyCode::Digit7,
                                KeyCode::Digit8, KeyCode::Digit9};

TEST(SudokuFlow, SolvedByPointerOnlyWithEveryTool) {
    TempHome home;
    SudokuRun g;
    g.open_from_picker();
    ASSERT_EQ(g.screen(), shell::Screen::Game);
    EXPECT_TRUE(g.shows("Every puzzle has exactly one answer."));
    g.start("Easy");
    EXPECT_EQ(g.game().level, Difficulty::Easy);
    EXPECT_EQ(g.text_of(0), "Easy");
    EXPECT_EQ(g.text_of(1), "No mistakes");

    const std::size_t first = g.empty_cells().front();
    g.fill(first, g.wrong_digit(first)); // a mistake
    EXPECT_EQ(g.game().mistakes, 1u);
    EXPECT_EQ(g.text_of(1), "1 mistake");
    g.press(g.tool(1)); // Erase
    EXPECT_EQ(g.game().values[first], 0);
    g.press(g.tool(2)); // Notes on: the pad toggles pencil marks
    EXPECT_EQ(g.text_of(3), "on");
    g.press(g.pad(4));
    EXPECT_EQ(g.game().notes[first], 1u << 4);
    g.press(g.tool(2));
    g.press(g.tool(0)); // Undo takes the pencil mark back
    EXPECT_EQ(g.game().notes[first], 0u);
    g.press(g.tool(3)); // Hint fills the selected cell
    EXPECT_EQ(g.game().values[first], g.game().solution[first]);
    EXPECT_TRUE(g.game().hinted[first]);

    g.solve_by_pointer();
    const Play& play = g.w().resource<Play>();
    ASSERT_EQ(play.panel, Panel::Solved);
    ASSERT_TRUE(play.result);
    const Points expected = score(Difficulty::Easy, play.result->secs, 1, 1);
    EXPECT_EQ(play.result->points, expected);
    EXPECT_TRUE(g.shows("Solved!"));
    EXPECT_TRUE(g.shows(ui::group_digits(expected.total)));
    EXPECT_TRUE(g.shows("Your first Easy solve!"));
    EXPECT_TRUE(g.shows("1 hint  ·  1 mistake"));
    EXPECT_FALSE(g.shows("Keep playing"));

    // The best is in the file, and the solved puzzle left the keep document.
    EXPECT_EQ(g.bests()["guest"]["easy"]["points"], expected.total);
    EXPECT_FALSE(g.keep_players().contains("guest"));

    // "Play again" starts a new Easy puzzle; the picker now shows the best.
    g.press(g.labelled("Play again"));
    EXPECT_EQ(g.w().resource<Play>().panel, Panel::Hidden);
    g.press(g.labelled("New game"));
    EXPECT_TRUE(g.shows("Starting a new puzzle ends this one."));
    EXPECT_TRUE(g.shows(ui::group_digits(expected.total) + " pts"));
    g.press(g.labelled("Keep playing"));
    EXPECT_EQ(g.w().resource<Play>().panel, Panel::Hidden);
}

TEST(SudokuFlow, OpenedAndSolvedByKeysOnly) {
    TempHome home;
    SudokuRun g;
    // The picker's tiles by keyboard: the ring on the open game (Dezerodov), then on to Sudoku.
    g.h.tap(KeyCode::Tab);
    g.h.tap(KeyCode::ArrowRight);
    g.h.tap(KeyCode::ArrowDown);
    g.h.tap(KeyCode::Enter);
    g.h.frame();
    ASSERT_EQ(g.w().resource<shell::OpenGame>().game, shell::GameId::Sudoku);
    ASSERT_EQ(g.screen(), shell::Screen::Game);
    g.h.finish_loading();
    g.h.frames(40); // the focus lands on Easy; a fresh panel ignores Enter for a moment
    g.h.tap(KeyCode::Enter);
    g.h.frame();
    ASSERT_TRUE(g.w().resource<Play>().game);

    g.h.tap(KeyCode::ArrowLeft); // no selection yet: the centre cell
    EXPECT_EQ(g.w().resource<Play>().selected, std::optional<std::uint8_t>(40));
    for (int i = 0; i < 4; ++i) {
        g.h.tap(KeyCode::ArrowUp);
        g.h.tap(KeyCode::ArrowLeft);
    }
    g.h.tap(KeyCode::ArrowUp); // against the edge: stays
    ASSERT_EQ(g.w().resource<Play>().selected, std::optional<std::uint8_t>(0));

    bool tried_tools = false;
    for (int row = 0; row < 9; ++row) {
        for (int step = 0; step < 9; ++step) {
            const int col = row % 2 == 0 ? step : 8 - step;
            const std::size_t i = std::size_t(row * 9 + col);
            ASSERT_EQ(g.w().resource<Play>().selected, std::optional<std::uint8_t>(i));
            if (g.game().values[i] == 0) {
                if (!tried_tools) {
                    tried_tools = true;
                    g.h.tap(KeyCode::KeyN);
                    g.h.tap(DIGIT_KEYS[3]);
                    EXPECT_EQ(g.game().notes[i], 1u << 3);
                    g.h.tap(KeyCode::KeyN);
                    g.h.tap(DIGIT_KEYS[g.wrong_digit(i)]);
                    EXPECT_EQ(g.game().mistakes, 1u);
                    g.h.tap(KeyCode::Backspace);
                    EXPECT_EQ(g.game().values[i], 0);
                    g.h.tap(KeyCode::KeyZ); // undo the erase: the wrong digit is back
                    EXPECT_NE(g.game().values[i], 0);
                    g.h.tap(KeyCode::KeyH); // the hint replaces it
                    EXPECT_TRUE(g.game().hinted[i]);
                } else {
                    g.h.tap(DIGIT_KEYS[g.game().solution[i]]);
                }
            }
            if (g.w().resource<Play>().panel == Panel::Solved) break;
            if (step < 8) g.h.tap(row % 2 == 0 ? KeyCode::ArrowRight : KeyCode::ArrowLeft);
        }
        if (g.w().resource<Play>().panel == Panel::Solved) break;
        g.h.tap(KeyCode::ArrowDown);
    }
    g.h.frames(2);
    const Play& play = g.w().resource<Play>();
    ASSERT_EQ(play.panel, Panel::Solved);
    const Points expected = score(Difficulty::Easy, play.result->secs, 1, 1);
    EXPECT_EQ(play.result->points, expected);
    EXPECT_EQ(expected.hints_off, 100u);
    EXPECT_EQ(expected.mistakes_off, 50u);
    EXPECT_EQ(g.bests()["guest"]["easy"]["points"], expected.total);

    // Escape on the result card goes back to the games picker; the solved puzzle is dropped there.
    g.h.tap(KeyCode::Escape);
    g.h.frame();
    EXPECT_EQ(g.screen(), shell::Screen::Picker);
}

TEST(SudokuFlow, ANewBestIsClaimedOnlyWhenTheFileTookIt) {
    struct Case {
        const char* what;
        bool newer_file_meanwhile; // a newer copy of the app rewrote the file after start-up
    } cases[] = {{"written", false}, {"not written", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const fs::path file = core::save::data_dir() / BESTS_FILE;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << R"({"version":1,"players":{"guest":{"easy":{"points":100,"secs":5000}}}})";
        SudokuRun g;
        g.open_from_picker();
        g.start("Easy");
        const std::string newer = R"({"version":99,"players":{}})";
        if (c.newer_file_meanwhile) std::ofstream(file) << newer;
        g.solve_by_pointer();
        const Play& play = g.w().resource<Play>();
        ASSERT_EQ(play.panel, Panel::Solved);
        ASSERT_TRUE(play.result);
        // Both bests are beaten either way; only a written one is announced.
        EXPECT_TRUE(play.result->solve.new_points);
        EXPECT_TRUE(play.result->solve.new_time);
        const bool written = !c.newer_file_meanwhile;
        EXPECT_EQ(g.shows("New best! (was 100)"), written);
        EXPECT_EQ(g.shows("Your fastest yet (was 1:23:20)"), written);
        if (written) {
            EXPECT_EQ(g.bests()["guest"]["easy"]["points"], play.result->points.total);
        } else {
            std::ifstream in(file);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), newer) << "left as it was";
            EXPECT_TRUE(g.shows("Your best Easy score is " + ui::group_digits(play.result->points.total)));
        }
    }
}

TEST(SudokuFlow, KeysFollowModifiersAndPanels) {
    TempHome home;
    SudokuRun g;
    g.open_from_picker();
    g.h.tap(KeyCode::KeyN); // a panel shows: only Escape acts
    EXPECT_FALSE(g.w().resource<Play>().notes_mode);
    g.start("Easy");
    const std::size_t i = g.empty_cells().front();
    g.press(g.cell(i));

    g.h.key_down(KeyCode::SuperLeft); // Command+5 enters nothing
    g.h.tap(DIGIT_KEYS[5]);
    g.h.key_up(KeyCode::SuperLeft);
    g.h.frame();
    EXPECT_EQ(g.game().values[i], 0);

    g.h.tap(KeyCode::KeyN); // 3 and 7 in one frame: both pencil marks
    g.h.key_down(KeyCode::Digit3);
    g.h.key_down(KeyCode::Digit7);
    g.h.frame();
    g.h.key_up(KeyCode::Digit3);
    g.h.key_up(KeyCode::Digit7);
    g.h.frame();
    EXPECT_EQ(g.game().notes[i], (1u << 3) | (1u << 7));

    g.h.key_down(KeyCode::ShiftLeft); // Shift+Z does nothing
    g.h.tap(KeyCode::KeyZ);
    g.h.key_up(KeyCode::ShiftLeft);
    g.h.frame();
    EXPECT_EQ(g.game().history.size(), 2u);
    g.h.key_down(KeyCode::SuperLeft); // Command+Z undoes
    g.h.tap(KeyCode::KeyZ);
    g.h.key_up(KeyCode::SuperLeft);
    g.h.frame();
    EXPECT_EQ(g.game().history.size(), 1u);

    // Escape: closes the picker over a puzzle; with no panel it leaves the screen.
    g.press(g.labelled("New game"));
    ASSERT_EQ(g.w().resource<Play>().panel, Panel::PickerOverGame);
    g.h.tap(KeyCode::Escape);
    EXPECT_EQ(g.w().resource<Play>().panel, Panel::Hidden);
    g.h.tap(KeyCode::Escape);
    g.h.frame();
    EXPECT_EQ(g.screen(), shell::Screen::Picker);
}

TEST(SudokuFlow, AutosaveHoldsBackClockOnlyChanges) {
    TempHome home;
    SudokuRun g;
    g.open_from_picker();
    g.start("Medium");
    const std::size_t i = g.empty_cells().front();
    g.fill(i, g.game().solution[i]);
    g.h.frame();
    auto kept = g.keep_players().at("guest");
    EXPECT_EQ(kept.at("values").get<std::string>()[i], char('0' + g.game().solution[i]));
    const double written = kept.at("secs").get<double>();

    for (int s = 0; s < 9; ++s) // nine seconds of play without a move: nothing written
        g.h.frame(seconds(1));
    EXPECT_EQ(g.keep_players().at("guest").at("secs").get<double>(), written);
    EXPECT_NEAR(g.w().resource<Play>().seconds_at(now_of(g.w())), written + 9, 0.2);

    g.h.set_focused(false); // losing the foreground writes the time at once
    g.h.frame();
    EXPECT_NEAR(g.keep_players().at("guest").at("secs").get<double>(), written + 9, 0.2);
    // And the clock stopped with the focus.
    const double stopped = g.w().resource<Play>().seconds_at(now_of(g.w()));
    g.h.frame(seconds(30));
    EXPECT_DOUBLE_EQ(g.w().resource<Play>().seconds_at(now_of(g.w())), stopped);
}

TEST(SudokuFlow, RestartBringsThePuzzleBackWithItsTime) {
    TempHome home;
    rules::Game before;
    double secs = 0;
    {
        SudokuRun g;
        g.open_from_picker();
        g.start("Hard");
        const std::size_t i = g.empty_cells().front();
        g.fill(i, g.game().solution[i]);
        g.h.frames(3, seconds(2));
        before = g.game();
        secs = g.w().resource<Play>().seconds_at(now_of(g.w()));
    } // quitting flushes what was held back
    SudokuRun g;
    g.open_from_picker();
    const Play& play = g.w().resource<Play>();
    ASSERT_TRUE(play.game);
    EXPECT_EQ(play.panel, Panel::Hidden);
    EXPECT_EQ(play.game->values, before.values);
    EXPECT_EQ(play.game->history, before.history);
    EXPECT_NEAR(play.seconds_at(now_of(g.w())), secs, 0.2);
    EXPECT_EQ(g.text_of(0), "Hard");
}

TEST(SudokuFlow, ComingBackAfterAnotherPlayerGivesTheLatestRecord) {
    TempHome home;
    SudokuRun a;
    a.open_from_picker();
    a.start("Easy");
    const auto empty = a.empty_cells();
    a.fill(empty[0], a.game().solution[empty[0]]);
    a.h.tap(KeyCode::Escape); // leaving writes the guest's record
    a.h.frame();
    play_on_in_another_copy(empty[1]);
    // Another player used the first copy meanwhile; the guest coming back gets the record as the
    // file holds it now, not the one the first copy kept in memory.
    a.play().owner = Slot::person(7);
    a.open_from_picker();
    const Play& play = a.w().resource<Play>();
    ASSERT_TRUE(play.game);
    EXPECT_EQ(play.game->values[empty[1]], play.game->solution[empty[1]]);
    EXPECT_EQ(play.game->history.size(), 2u);
}

TEST(SudokuFlow, KeptRecordsThatDoNotRestore) {
    struct Case {
        const char* what;
        bool decodes; // the record reads as a record (only the puzzle is refused)
    } cases[] = {{"unknown level name", true}, {"not a record", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        rules::Saved saved = rules::Game::start(rules::generate(5, Difficulty::Easy)).to_saved(40.0);
        saved.level = "impossible";
        nlohmann::json record = c.decodes ? saved.to_json() : nlohmann::json{{"level", 3}};
        fs::path file = core::save::data_dir() / KEEP_FILE;
        fs::create_directories(file.parent_path());
        const std::string bytes =
            nlohmann::json{{"version", 1}, {"players", {{"guest", record}, {"42", saved.to_json()}}}}.dump();
        std::ofstream(file) << bytes;

        SudokuRun g;
        g.open_from_picker();
        g.h.frame();
        EXPECT_FALSE(g.w().resource<Play>().game);
        EXPECT_TRUE(g.shows("Pick a level"));
        // The file as it was is kept aside, and the guest's entry is gone; the other player's stays.
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().extension() == ".bad") copies.push_back(entry.path());
        ASSERT_EQ(copies.size(), 1u);
        std::ifstream in(copies[0]);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
        auto players = g.keep_players();
        EXPECT_FALSE(players.contains("guest"));
        EXPECT_TRUE(players.contains("42"));
    }
}

TEST(SudokuScoring, PointsAgainstPar) {
    struct Case {
        Difficulty level;
        std::uint64_t secs;
        std::uint32_t hints, mistakes;
        Points want; // solve, speed, no_hints, hints_off, mistakes_off, total, floored
    } cases[] = {
        {Difficulty::Easy, 300, 0, 0, {1000, 667, 250, 0, 0, 1917, false}},      // speed rounds up
        {Difficulty::Expert, 4000, 2, 3, {8000, 0, 0, 1600, 1200, 5200, false}}, // past par: no speed
        {Difficulty::Hard, 3000, 5, 8, {4000, 0, 0, 2000, 1600, 400, false}},    // exactly the floor
        {Difficulty::Hard, 3000, 5, 9, {4000, 0, 0, 2000, 1800, 400, true}},     // raised to it
        {Difficulty::Medium, 30, 40, 0, {2000, 1960, 0, 8000, 0, 200, true}},    // deductions exceed all
        {Difficulty::Easy, 0, 0, 4'000'000'000u, {1000, 1000, 250, 0, 4294967295u, 100, true}}, // capped
    };
    for (const Case& c : cases)
        EXPECT_EQ(score(c.level, c.secs, c.hints, c.mistakes), c.want) << c.want.debug();
}

TEST(SudokuTexts, NumbersClocksAndCounts) {
    struct Clock {
        double secs;
        const char* text;
    } clocks[] = {{425, "7:05"},     {185.7, "3:05"},   {3599, "59:59"},
                  {3600, "1:00:00"}, {3729, "1:02:09"}, {-4, "0:00"}};
    for (const auto& c : clocks)
        EXPECT_EQ(clock_text(c.secs), c.text);
    EXPECT_EQ(count_text(0, "mistake"), "No mistakes");
    EXPECT_EQ(count_text(1, "hint"), "1 hint");
    EXPECT_EQ(count_text(3, "hint"), "3 hints");
    struct Size {
        float w, h, cell;
    } sizes[] = {{430, 880, 42}, {215, 440, 20}, {1200, 1200, 64}, {360, 640, 33}};
    for (const auto& c : sizes)
        EXPECT_EQ(cell_size(c.w, c.h), c.cell) << c.w << "x" << c.h;
}

} // namespace
