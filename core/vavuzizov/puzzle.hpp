// Vavuzizov puzzle rules: one level in play (found words, shown cells, found bonus words), the outcome
// of a tried word, hints, the reveal cascade, the letter path on the wheel and the wheel shuffle.
// Invariants after every operation: every cell of a found word is revealed; only letter cells are
// revealed or hinted; no unfound word has all of its cells shown; bonus_found holds only bonus words.
#pragma once

#include "core/vavuzizov/level.hpp"
#include "core/vavuzizov/saved.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core::vavuzizov {

namespace guess {
struct TooShort {
    friend bool operator==(const TooShort&, const TooShort&) = default;
};
struct NotAWord {
    friend bool operator==(const NotAWord&, const NotAWord&) = default;
};
// A crossword word found now: the tried word first, then the words the cascade completed, and the
// cells newly revealed, in the order revealed.
struct Found {
    std::vector<std::size_t> words;
    std::vector<Cell> cells;
    friend bool operator==(const Found&, const Found&) = default;
};
struct AlreadyFound {
    std::size_t word = 0;
    friend bool operator==(const AlreadyFound&, const AlreadyFound&) = default;
};
struct Bonus {
    friend bool operator==(const Bonus&, const Bonus&) = default;
};
struct BonusAgain {
    friend bool operator==(const BonusAgain&, const BonusAgain&) = default;
};
} // namespace guess

// The outcome of Puzzle::submit.
using Guess = std::variant<guess::TooShort, guess::NotAWord, guess::Found, guess::AlreadyFound, guess::Bonus,
                           guess::BonusAgain>;

// What the cascade found: the words completed and the cells newly revealed.
struct Reveal {
    std::vector<std::size_t> words;
    std::vector<Cell> cells;
    friend bool operator==(const Reveal&, const Reveal&) = default;
};

// A hint: what it completed (possibly nothing) and the cell it showed.
struct Hint {
    std::vector<std::size_t> words;
    std::vector<Cell> cells;
    Cell cell;
    friend bool operator==(const Hint&, const Hint&) = default;
};

struct Puzzle {
    Level level;
    LetterGrid grid;
    std::vector<bool> revealed; // per grid cell
    std::vector<bool> hinted;   // per grid cell
    std::vector<bool> found;    // per placed word
    std::vector<std::string> bonus_found;
    std::size_t width = 0;
    std::size_t height = 0;

    // A fresh puzzle; a level whose grid clashes stops the program ("a checked level").
    explicit Puzzle(const Level& level);

    // Tries a word (case folded to lower case, nothing else normalised).
    Guess submit(std::string_view word);
    // Shows one cell of the shortest unfound word; nothing when every word is found.
    std::optional<Hint> hint();

    bool shown(Cell c) const { return revealed[index(c)] || hinted[index(c)]; }
    bool complete() const;
    // Whether the player has done anything here worth keeping: a word or a bonus word found, or a
    // cell hinted. A fresh puzzle has nothing.
    bool has_progress() const;
    std::size_t index(Cell c) const { return c.column + width * c.row; }

    // The record of this puzzle for the level at `level_index` with the given wheel order.
    Saved to_saved(std::size_t level_index, std::string_view wheel) const;
    // Rebuilds a puzzle and its wheel from a record, or nothing when the record does not fit the level.
    static std::optional<std::pair<Puzzle, std::string>> from_saved(const Level& level, const Saved& saved);

    friend bool operator==(const Puzzle&, const Puzzle&) = default;
};

// The reveal cascade: marks the given words found, then every word whose cells are all shown, round by
// round, and reports what it found and revealed.
Reveal reveal_words(Puzzle& puzzle, const std::vector<std::size_t>& words);
// Unfound words whose every cell is revealed or hinted, ascending.
std::vector<std::size_t> completed_words(const Puzzle& puzzle);

// The wheel indexes chosen so far, in order, without repeats.
struct Path {
    std::vector<std::size_t> indexes;

    // Adds a wheel index, or takes the last one back when sliding back onto the one before it.
    bool touch(std::size_t index);
    // Adds the lowest unused wheel index holding this letter (capitals folded).
    bool type_letter(std::string_view wheel, char letter);
    // The chosen letters as upper-case text.
    std::string word(std::string_view wheel) const;

    friend bool operator==(const Path&, const Path&) = default;
};

// Reorders the wheel with Fisher-Yates rounds drawn from SplitMix64, until the order changes or 16 rounds
// have run; the state carries on across calls.
void shuffle_wheel(std::string& wheel, std::uint64_t& state);

} // namespace core::vavuzizov
