#include "core/sudoku/game.hpp"
#include "tests/core/sudoku/grids.hpp"

#include <gtest/gtest.h>

namespace {

using namespace core::sudoku;

// A complete valid grid (a shifted pattern):
// row 0 123456789, row 1 456789123, row 2 789123456, row 3 234567891, ...
const Grid SOLVED = sudoku_test::grid("123456789"
                                      "456789123"
                                      "789123456"
                                      "234567891"
                                      "567891234"
                                      "891234567"
                                      "345678912"
                                      "678912345"
                                      "912345678");

// A game whose givens are the solved grid without the listed cells.
Game make(std::initializer_list<int> holes) {
    Puzzle p{77, SOLVED, SOLVED, Difficulty::Medium};
    for (int c : holes)
        p.givens[c] = 0;
    return Game::start(p);
}

// A game with nothing given at all.
Game blank() {
    Puzzle p{1, Grid{}, SOLVED, Difficulty::Expert};
    return Game::start(p);
}

std::uint16_t bit(int d) {
    return static_cast<std::uint16_t>(1u << d);
}

TEST(SudokuGame, StartsFromThePuzzle) {
    auto g = make({0, 40});
    EXPECT_EQ(g.seed, 77u);
    EXPECT_EQ(g.level, Difficulty::Medium);
    EXPECT_EQ(g.values, g.givens);
    EXPECT_EQ(g.notes, (std::array<std::uint16_t, 81>{}));
    EXPECT_EQ(g.hinted, (std::array<bool, 81>{}));
    EXPECT_EQ(g.mistakes + g.hints, 0u);
    EXPECT_TRUE(g.history.empty());
    EXPECT_FALSE(g.undo());
    EXPECT_FALSE(g.solved());
}

TEST(SudokuGame, RefusedMovesChangeNothing) {
    auto g = make({0, 1, 2});
    ASSERT_TRUE(g.hint(std::uint8_t{2})); // cell 2 becomes hinted
    ASSERT_TRUE(g.enter(1, 2));           // cell 1 correct
    ASSERT_TRUE(g.enter(0, 5));           // cell 0 wrong
    const Game before = g;
    struct Case {
        const char* what;
        bool (*move)(Game&);
    };
    const Case cases[] = {
        {"enter on a given", [](Game& x) { return x.enter(3, 5); }},
        {"enter on a hinted cell", [](Game& x) { return x.enter(2, 4); }},
        {"enter digit 0", [](Game& x) { return x.enter(0, 0); }},
        {"enter digit 10", [](Game& x) { return x.enter(0, 10); }},
        {"enter the digit already there", [](Game& x) { return x.enter(0, 5); }},
        {"enter over a correct digit", [](Game& x) { return x.enter(1, 7); }},
        {"enter off the board", [](Game& x) { return x.enter(81, 1); }},
        {"erase a given", [](Game& x) { return x.erase(3); }},
        {"erase a hinted cell", [](Game& x) { return x.erase(2); }},
        {"erase a correct digit", [](Game& x) { return x.erase(1); }},
        {"erase off the board", [](Game& x) { return x.erase(200); }},
        {"note on a wrong digit", [](Game& x) { return x.toggle_note(0, 3); }},
        {"note on a given", [](Game& x) { return x.toggle_note(3, 3); }},
        {"note on a hinted cell", [](Game& x) { return x.toggle_note(2, 3); }},
        {"note digit 0", [](Game& x) { return x.toggle_note(0, 0); }},
    };
    for (const auto& c : cases) {
        Game x = before;
        EXPECT_FALSE(c.move(x)) << c.what;
        EXPECT_EQ(x, before) << c.what;
    }
    Game empty_cell = make({5});
    EXPECT_FALSE(empty_cell.erase(5)) << "erase an empty cell without notes";
    EXPECT_FALSE(empty_cell.toggle_note(5, 10));
    EXPECT_TRUE(empty_cell.history.empty());
}

TEST(SudokuGame, MistakesCountEveryWrongEntry) {
    auto g = make({0});
    EXPECT_TRUE(g.enter(0, 5));
    EXPECT_EQ(g.mistakes, 1u);
    EXPECT_TRUE(g.enter(0, 6)); // another wrong digit over the first
    EXPECT_EQ(g.mistakes, 2u);
    EXPECT_TRUE(g.enter(0, 1)); // the solution
    EXPECT_EQ(g.mistakes, 2u);
    EXPECT_TRUE(g.solved());
    EXPECT_FALSE(g.enter(0, 5));
    EXPECT_FALSE(g.erase(0));
    EXPECT_EQ(g.history.size(), 3u);
    // Undo takes back the correct digit and restores the wrong one; counts stay.
    EXPECT_EQ(g.undo(), 0);
    EXPECT_EQ(g.values[0], 6);
    EXPECT_EQ(g.mistakes, 2u);
}

TEST(SudokuGame, CorrectDigitClearsPeerNotesAndOneUndoRestoresThem) {
    auto g = make({0, 1, 9, 10, 27, 80, 4});
    // Notes with 1 in peers 1 (row), 9 (box), 27 (column); 80 is no peer of 0.
    for (int c : {1, 9, 27, 80})
        ASSERT_TRUE(g.toggle_note(static_cast<std::uint8_t>(c), 1));
    ASSERT_TRUE(g.toggle_note(1, 2));
    ASSERT_TRUE(g.toggle_note(0, 7)); // the cell's own notes go too
    const Game before = g;
    ASSERT_TRUE(g.enter(0, 1));
    EXPECT_EQ(g.notes[0], 0);
    EXPECT_EQ(g.notes[1], bit(2));
    EXPECT_EQ(g.notes[9], 0);
    EXPECT_EQ(g.notes[27], 0);
    EXPECT_EQ(g.notes[80], bit(1));
    const Step& step = g.history.back();
    EXPECT_EQ(step.cell, 0);
    ASSERT_EQ(step.before.size(), 4u); // the cell, then the peers in peer order
    EXPECT_EQ(step.before[0], (Before{0, bit(7), 0, false}));
    EXPECT_EQ(step.before[1].cell, 1);
    EXPECT_EQ(step.before[2].cell, 9);
    EXPECT_EQ(step.before[3].cell, 27);
    EXPECT_EQ(g.undo(), 0);
    EXPECT_EQ(g, before);

    // A wrong digit leaves the peers' notes alone.
    ASSERT_TRUE(g.enter(0, 4));
    EXPECT_EQ(g.notes[9], bit(1));
    EXPECT_EQ(g.history.back().before.size(), 1u);
}

TEST(SudokuGame, EraseClearsAWrongDigitOrTheNotes) {
    auto g = make({0, 1});
    ASSERT_TRUE(g.toggle_note(0, 3));
    ASSERT_TRUE(g.enter(0, 5)); // wrong: the notes are cleared by placing
    ASSERT_TRUE(g.toggle_note(1, 4));
    EXPECT_TRUE(g.erase(0));
    EXPECT_EQ(g.values[0], 0);
    EXPECT_EQ(g.mistakes, 1u);
    EXPECT_TRUE(g.erase(1)); // notes only
    EXPECT_EQ(g.notes[1], 0);
    EXPECT_EQ(g.undo(), 1);
    EXPECT_EQ(g.notes[1], bit(4));
    EXPECT_EQ(g.undo(), 0);
    EXPECT_EQ(g.values[0], 5);
}

TEST(SudokuGame, ToggleNoteTwiceRestoresWithTwoSteps) {
    auto g = make({7});
    ASSERT_TRUE(g.toggle_note(7, 9));
    EXPECT_EQ(g.notes[7], bit(9));
    ASSERT_TRUE(g.toggle_note(7, 9));
    EXPECT_EQ(g.notes[7], 0);
    EXPECT_EQ(g.history.size(), 2u);
    EXPECT_EQ(g.undo(), 7);
    EXPECT_EQ(g.notes[7], bit(9));
}

TEST(SudokuGame, HintFillsTheSelectedWrongCellAndCountsNoMistake) {
    auto g = make({0, 50});
    ASSERT_TRUE(g.enter(50, 1)); // wrong: the solution there is 4
    ASSERT_NE(g.solution[50], 1);
    EXPECT_EQ(g.hint(std::uint8_t{50}), 50);
    EXPECT_EQ(g.values[50], g.solution[50]);
    EXPECT_TRUE(g.hinted[50]);
    EXPECT_EQ(g.hints, 1u);
    EXPECT_EQ(g.mistakes, 1u);
    EXPECT_FALSE(g.enter(50, 3)); // locked like a given
    // Undo unlocks the cell again and keeps the hint counted.
    EXPECT_EQ(g.undo(), 50);
    EXPECT_FALSE(g.hinted[50]);
    EXPECT_EQ(g.values[50], 1);
    EXPECT_EQ(g.hints, 1u);
}

TEST(SudokuGame, HintWithAnUnusableSelectionFallsBackToHintCell) {
    auto g = make({0, 1, 27});
    EXPECT_EQ(g.hint_cell(), 1);
    EXPECT_EQ(g.hint(std::uint8_t{40}), 1); // 40 is a given
    EXPECT_EQ(g.hint(std::nullopt), 0);
    EXPECT_EQ(g.hint(std::uint8_t{200}), 27);
    EXPECT_TRUE(g.solved());
    EXPECT_EQ(g.hints, 3u);
    EXPECT_FALSE(g.hint(std::nullopt));
    EXPECT_FALSE(g.hint(std::uint8_t{0}));
    EXPECT_FALSE(g.hint_cell());
    EXPECT_EQ(g.hints, 3u);
}

TEST(SudokuGame, HintCellPrefersTheLowestNakedSingle) {
    // Row 0 lacks 1 and 2, column 0 lacks 1 and 2 (cell 27 holds the 2).
    // Cell 0 may hold 1 or 2, but is row 0's only place for the 1 (a hidden single
    // of unit 0); cell 1 can only hold 2 (a naked single).
    auto g = make({0, 1, 27});
    Masks m = *candidate_masks(g.values);
    ASSERT_EQ(find_hidden_single(m), (Single{0, 1}));
    EXPECT_EQ(g.hint_cell(), 1);
}

TEST(SudokuGame, HintCellFallsBackToTheFirstCellWithFewestCandidates) {
    // Only the centre is correct: its peers have 8 candidates, the first is cell 4.
    auto g = blank();
    ASSERT_TRUE(g.enter(40, SOLVED[40]));
    EXPECT_EQ(g.hint_cell(), 4);
    // A wrong digit counts as empty.
    ASSERT_TRUE(g.enter(4, SOLVED[4] == 9 ? 8 : 9));
    EXPECT_EQ(g.hint_cell(), 4);
    // A wrong digit that contradicts the correct ones is not read as a clue either.
    ASSERT_TRUE(g.enter(13, SOLVED[40]));
    EXPECT_EQ(g.hint_cell(), 4);
}

TEST(SudokuGame, DigitDoneWhenEveryCellOfTheDigitHoldsIt) {
    std::vector<int> fives;
    for (int c = 0; c < 81; ++c)
        if (SOLVED[c] == 5) fives.push_back(c);
    ASSERT_EQ(fives.size(), 9u);
    auto g = make({fives[0], fives[8], 0});
    EXPECT_FALSE(g.digit_done(5));
    ASSERT_TRUE(g.enter(static_cast<std::uint8_t>(fives[0]), 5));
    EXPECT_FALSE(g.digit_done(5));
    ASSERT_TRUE(g.enter(0, 5)); // a wrong tenth copy does not matter
    ASSERT_TRUE(g.enter(static_cast<std::uint8_t>(fives[8]), 5));
    EXPECT_TRUE(g.digit_done(5));
    g.undo();
    EXPECT_FALSE(g.digit_done(5));
    EXPECT_TRUE(g.digit_done(7));
    EXPECT_FALSE(g.digit_done(0));
    EXPECT_FALSE(g.digit_done(10));
}

} // namespace
