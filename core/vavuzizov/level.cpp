// Level line parser, grid building and the built-in level list.
// The built-in text comes from levels.txt beside this file, compiled in by the build (levels_text.cpp
// in the build tree); this file only reads it.
#include "core/vavuzizov/level.hpp"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>

namespace core::vavuzizov {

namespace {

// Compares bytes directly, so unlike std::isspace it does not depend on the locale and accepts
// negative char values.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text, with nothing copied; a string of whitespace alone
// gives an empty view, which parse_levels uses as its blank-line test.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Every piece between separators, empty pieces included ("a;;b;" gives four pieces).
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        // The rest after the last separator is a piece too, so even an empty input gives one empty
        // piece.
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// An unsigned decimal with an optional leading "+"; the error is the reason alone.
std::expected<std::size_t, std::string> read_unsigned(std::string_view field) {
    if (field.empty()) return std::unexpected("cannot parse integer from empty string");
    std::string_view digits = field;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected("invalid digit found in string");
    std::size_t value = 0;
    // Only a flag, so that the scan goes on: a bad character after too many digits is still
    // reported as an invalid digit, not as an overflow.
    bool too_large = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
        std::size_t d = static_cast<std::size_t>(c - '0');
        // Tests before multiplying, since value * 10 + d would wrap silently. With a 64-bit
        // size_t, 1844674407370955161 followed by 5 just fits, because (max - 5) / 10 is that same
        // value; followed by 6 the limit drops by one and the number is too large.
        if (value > (std::numeric_limits<std::size_t>::max() - d) / 10)
            too_large = true;
        else
            value = value * 10 + d;
    }
    if (too_large) return std::unexpected("number too large to fit in target type");
    return value;
}

// "CAT,2,0,D" gives column 2, row 0, running down. Fields are not trimmed, so a space beside a
// comma or after the direction is an error in a number or direction and part of the text in a
// word. An empty text is accepted and covers no cells.
std::expected<PlacedWord, std::string> parse_word(std::string_view piece) {
    std::vector<std::string_view> fields = split(piece, ',');
    if (fields.size() != 4) return std::unexpected(fmt::format("bad word {}", piece));
    if (fields[3] != "A" && fields[3] != "D")
        return std::unexpected(fmt::format("bad direction in {}", piece));
    auto column = read_unsigned(fields[1]);
    if (!column) return std::unexpected(fmt::format("{}: {}", piece, column.error()));
    auto row = read_unsigned(fields[2]);
    if (!row) return std::unexpected(fmt::format("{}: {}", piece, row.error()));
    return PlacedWord{std::string(fields[0]), *column, *row, fields[3] == "D"};
}

// Start positions may be any size_t value. A wrapped sum would bring a far cell back near 0 and
// let it slip under the MAX_GRID_SIDE check in Level::grid.
std::size_t saturating_add(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// A letter byte as the character of that code, for error texts.
std::string letter_text(char c) {
    // The cast keeps the shift right for bytes from 0x80 up where char is signed. Those codes take
    // two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80) return std::string(1, c);
    return {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
}

} // namespace

std::vector<Cell> PlacedWord::cells() const {
    std::vector<Cell> out;
    out.reserve(text.size());
    // Cell k belongs to letter k; Level::grid pairs the two by that index.
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (down)
            out.push_back({column, saturating_add(row, k)});
        else
            out.push_back({saturating_add(column, k), row});
    }
    return out;
}

std::expected<Level, std::string> Level::parse(std::string_view line) {
    // Only the ends of the whole line are trimmed. Spaces before the first bar stay in `letters`,
    // and spaces in the middle part stay in the word pieces.
    std::string_view t = trim(line);
    std::vector<std::string_view> parts = split(t, '|');
    if (parts.size() != 3) return std::unexpected(fmt::format("not three parts: {}", line));
    Level level;
    level.letters = std::string(parts[0]);
    // Each piece must be a full word, so an empty middle part or a trailing ";" makes the line
    // fail.
    for (std::string_view piece : split(parts[1], ';')) {
        auto word = parse_word(piece);
        if (!word) return std::unexpected(word.error());
        level.words.push_back(std::move(*word));
    }
    std::string_view rest = parts[2];
    // Any run of whitespace separates bonus words, so none is empty, and an empty part leaves the
    // list empty. `end` is at least 1 while `rest` has bytes, so each round shortens it.
    while (!rest.empty()) {
        std::size_t start = 0;
        while (start < rest.size() && is_space(rest[start]))
            ++start;
        std::size_t end = start;
        while (end < rest.size() && !is_space(rest[end]))
            ++end;
        if (end > start) level.bonus.emplace_back(rest.substr(start, end - start));
        rest.remove_prefix(end);
    }
    return level;
}

std::pair<std::size_t, std::size_t> Level::size() const {
    std::size_t width = 0, height = 0;
    for (const PlacedWord& w : words) {
        for (Cell c : w.cells()) {
            // Three letters running across from column 2, row 0 reach column 4, giving width 5 and
            // height 1. The addition saturates because a column at the maximum would otherwise
            // give width 0.
            width = std::max(width, saturating_add(c.column, 1));
            height = std::max(height, saturating_add(c.row, 1));
        }
    }
    return {width, height};
}

std::expected<LetterGrid, std::string> Level::grid() const {
    auto [width, height] = size();
    // Must come before the allocation: it keeps width * height at 4096 or less, so the product
    // cannot overflow.
    if (width > MAX_GRID_SIDE || height > MAX_GRID_SIDE)
        return std::unexpected(fmt::format("a grid of {} by {} cells is larger than {} by {}", width, height,
                                           MAX_GRID_SIDE, MAX_GRID_SIDE));
    LetterGrid grid{width, height, std::vector<std::optional<char>>(width * height)};
    for (const PlacedWord& w : words) {
        std::vector<Cell> cells = w.cells();
        for (std::size_t k = 0; k < cells.size(); ++k) {
            Cell c = cells[k];
            // Always within the vector, since size() took its maxima over these same cells.
            std::optional<char>& slot = grid.cells[c.column + width * c.row];
            // Crossing words may share a cell when their letters agree. On a clash the message
            // names the later word and its letter first, then the letter already there.
            if (slot && *slot != w.text[k])
                return std::unexpected(fmt::format("{} puts {} on {} at column {}, row {}", w.text,
                                                   letter_text(w.text[k]), letter_text(*slot), c.column,
                                                   c.row));
            slot = w.text[k];
        }
    }
    return grid;
}

std::expected<std::vector<Level>, std::string> parse_levels(std::string_view text, std::size_t most) {
    std::vector<Level> levels;
    std::size_t number = 0;
    std::size_t start = 0;
    // The limit is tested before a line is read, so errors after the last wanted level go
    // unnoticed, and a `most` of 0 gives an empty list.
    while (start < text.size() && levels.size() < most) {
        std::size_t at = text.find('\n', start);
        std::string_view line;
        if (at == std::string_view::npos) {
            line = text.substr(start);
            start = text.size();
        } else {
            line = text.substr(start, at - start);
            // Level::parse would trim the "\r" itself, but its error text quotes the line as it
            // was given.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            start = at + 1;
        }
        // Counted before the skip below, so the number in an error is the 1-based line of the
        // text.
        ++number;
        // The blank test comes first because front() needs a non-empty line. An indented "#" is
        // not a comment and goes to the parser.
        if (trim(line).empty() || line.front() == '#') continue;
        auto level = Level::parse(line);
        if (!level) return std::unexpected(fmt::format("line {}: {}", number, level.error()));
        levels.push_back(std::move(*level));
    }
    return levels;
}

namespace {

std::vector<Level> builtin_levels(std::size_t most) {
    auto parsed = parse_levels(builtin_level_text(), most);
    // The text is part of the program, so a parse error cannot be handled by any caller and ends
    // the process.
    if (!parsed) {
        std::fprintf(stderr, "bundled Vavuzizov levels parse: %s\n", parsed.error().c_str());
        std::abort();
    }
    return std::move(*parsed);
}

} // namespace

const std::vector<Level>& LevelList::all() const {
    // A function-local static: built by the first reader, the others wait for it.
    static const std::vector<Level> levels = builtin_levels(std::size_t(-1));
    return levels;
}

const Level& LevelList::first() const {
    // A list of its own, so the level returned equals all()[0] in value but is a different object;
    // do not compare their addresses.
    static const std::vector<Level> first = builtin_levels(1);
    return first.empty() ? all().front() : first.front();
}

} // namespace core::vavuzizov
