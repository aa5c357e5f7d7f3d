// Vavuzizov levels: the level line format, its parser, the crossword grid of a level and the
// built-in list of 240 levels. A line reads "wheel letters | word,column,row,A or D;... | bonus words".
// Columns and rows are 0-based; level numbers shown to players are list index + 1.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::vavuzizov {

// One crossword cell: column first, then row, both 0-based.
struct Cell {
    std::size_t column = 0;
    std::size_t row = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// One crossword word: its text and where its first letter sits. Each letter is one byte and takes one
// cell, running across the columns or down the rows.
struct PlacedWord {
    std::string text;
    std::size_t column = 0;
    std::size_t row = 0;
    bool down = false;

    // The cell of every letter, in order along the word (saturating far beyond any real grid).
    std::vector<Cell> cells() const;
    friend bool operator==(const PlacedWord&, const PlacedWord&) = default;
};

// Width by height letter cells in row-major order (index = column + width * row); an empty cell holds
// nothing.
struct LetterGrid {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::optional<char>> cells;

    const std::optional<char>& at(Cell c) const { return cells[c.column + width * c.row]; }
    friend bool operator==(const LetterGrid&, const LetterGrid&) = default;
};

// The largest grid side that Level::grid builds. The built-in levels stay within 10 by 10; this only
// keeps text from elsewhere (a column of a billion) from asking for an enormous grid.
inline constexpr std::size_t MAX_GRID_SIDE = 64;

// One level as written in its line. `letters` is the wheel in its starting order; the first word uses
// every wheel letter. The parser checks the form only, not the content.
struct Level {
    std::string letters;
    std::vector<PlacedWord> words;
    std::vector<std::string> bonus;

    // Parses one line (without its line end); the error is a text for developers, never for players.
    static std::expected<Level, std::string> parse(std::string_view line);
    // (width, height): 1 + the largest column and 1 + the largest row of any cell; 0 x 0 without words.
    std::pair<std::size_t, std::size_t> size() const;
    // The letters of every word on the grid; fails when two words put different letters on one cell,
    // or when the grid would be larger than MAX_GRID_SIDE on a side.
    std::expected<LetterGrid, std::string> grid() const;

    friend bool operator==(const Level&, const Level&) = default;
};

// Parses a whole level text: blank lines and lines whose first byte is "#" are skipped but counted, and
// the first bad line stops the parse with "line {}: {}". With `most`, the parse stops after that many levels.
std::expected<std::vector<Level>, std::string> parse_levels(std::string_view text,
                                                            std::size_t most = std::size_t(-1));

// The built-in level text, embedded into the program at build time.
std::string_view builtin_level_text();

// The built-in list, parsed once on first use (thread-safe); read it as LEVELS[i] and LEVELS.size().
struct LevelList {
    const std::vector<Level>& all() const;
    // Level 1 alone, from its own line, without parsing the rest (the game's start-up value needs no
    // more); the same as `all()[0]`.
    const Level& first() const;
    std::size_t size() const { return all().size(); }
    const Level& operator[](std::size_t index) const { return all()[index]; }
    auto begin() const { return all().begin(); }
    auto end() const { return all().end(); }
};
inline constexpr LevelList LEVELS{};

} // namespace core::vavuzizov
