// JSON form of the saved record, and the conversion between a Game and its
// record with the checks a record must pass before it becomes a game again.
#include "core/sudoku/saved.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"
#include "core/sudoku/game.hpp"

#include <cmath>

namespace core::sudoku {

using nlohmann::json;

using core::save::json_integer;

namespace {

// One entry of a step's list, read by position, so the length is tested before v[3] is looked at.
// Only types and integer widths are settled here: a value of 12 fits its eight bits and passes,
// and Game::from_saved turns it down later.
std::optional<SavedBefore> read_before(const json& v) {
    if (!v.is_array() || v.size() != 4 || !v[3].is_boolean()) return std::nullopt;
    auto cell = json_integer<std::uint64_t>(v[0]);
    auto value = json_integer<std::uint8_t>(v[1]);
    auto notes = json_integer<std::uint16_t>(v[2]);
    if (!cell || !value || !notes) return std::nullopt;
    return SavedBefore{*cell, *value, *notes, v[3].get<bool>()};
}

// Both keys must be there, and one unreadable entry refuses the whole step, so an undo step is
// never restored in part. An empty list is accepted.
std::optional<SavedStep> read_step(const json& v) {
    core::save::Fields f(v);
    const json* before = f.array("before");
    auto c = f.integer<std::uint64_t>("cell");
    if (!c || !before) return std::nullopt;
    SavedStep step;
    step.cell = *c;
    for (const auto& b : *before) {
        auto entry = read_before(b);
        if (!entry) return std::nullopt;
        step.before.push_back(*entry);
    }
    return step;
}

// '0' + value per cell.
std::string grid_text(const Grid& g) {
    std::string s(81, '0');
    // One character per cell holds only values 0 to 9; grid_from reads the same form back.
    for (int c = 0; c < 81; ++c)
        s[c] = static_cast<char>('0' + g[c]);
    return s;
}

// A grid from 81 characters '0'-'9', or nothing.
std::optional<Grid> grid_from(const std::string& s) {
    if (s.size() != 81) return std::nullopt;
    Grid g{};
    for (int c = 0; c < 81; ++c) {
        if (s[c] < '0' || s[c] > '9') return std::nullopt;
        g[c] = static_cast<std::uint8_t>(s[c] - '0');
    }
    return g;
}

// Every unit holds all nine digits.
bool complete_and_valid(const Grid& g) {
    // Nine cells set one bit each, so a repeated digit always leaves another bit clear: two 5s and
    // no 7 give a mask without bit 7, which differs from ALL_DIGITS.
    for (const auto& unit : UNITS) {
        unsigned seen = 0;
        for (auto c : unit) {
            // Tested before the shift, so that an empty cell or a large value never reaches the
            // mask.
            if (g[c] < 1 || g[c] > 9) return false;
            seen |= 1u << g[c];
        }
        if (seen != ALL_DIGITS) return false;
    }
    return true;
}

// The bits a pencil-mark mask must not have: digits 1 to 9 use bits 1 to 9 (0x3FE), which leaves
// bit 0 and bits 10 to 15.
constexpr std::uint16_t NOT_A_DIGIT = 0xFC01;

} // namespace

json Saved::to_json() const {
    // Made an array explicitly: a default json is null, so a game without history would be written
    // as null and from_json would refuse it. The same holds for the inner list.
    json steps = json::array();
    for (const auto& s : undo) {
        json before = json::array();
        for (const auto& b : s.before)
            before.push_back(json::array({b.cell, b.value, b.notes, b.hinted}));
        steps.push_back(json{{"before", std::move(before)}, {"cell", s.cell}});
    }
    return json{{"level", level},   {"seed", seed},   {"givens", givens}, {"solution", solution},
                {"values", values}, {"notes", notes}, {"hinted", hinted}, {"mistakes", mistakes},
                {"hints", hints},   {"undo", steps},  {"secs", secs}};
}

// Checks shape and types only; lengths, digits and agreement between the grids are left to
// Game::from_saved. Any failure gives nothing, never a partly filled record.
std::optional<Saved> Saved::from_json(const json& v) {
    core::save::Fields f(v);
    if (!f.is_object()) return std::nullopt;
    Saved s;
    const std::string* level = f.text("level");
    const std::string* givens = f.text("givens");
    const std::string* solution = f.text("solution");
    const std::string* values = f.text("values");
    const std::string* hinted = f.text("hinted");
    if (!level || !givens || !solution || !values || !hinted) return std::nullopt;
    s.level = *level;
    s.givens = *givens;
    s.solution = *solution;
    s.values = *values;
    s.hinted = *hinted;

    auto seed = f.integer<std::uint64_t>("seed");
    auto mistakes = f.integer<std::uint32_t>("mistakes");
    auto hints = f.integer<std::uint32_t>("hints");
    auto secs = f.number("secs");
    const json* notes = f.find("notes");
    const json* undo = f.find("undo");
    if (!seed || !mistakes || !hints || !secs || !notes || !undo) return std::nullopt;
    s.seed = *seed;
    s.mistakes = *mistakes;
    s.hints = *hints;
    s.secs = *secs;

    if (!notes->is_array() || !undo->is_array()) return std::nullopt;
    // The number of masks is not checked here, so a list of another length than 81 still makes a
    // record.
    for (const auto& n : *notes) {
        auto mask = json_integer<std::uint16_t>(n);
        if (!mask) return std::nullopt;
        s.notes.push_back(*mask);
    }
    for (const auto& st : *undo) {
        auto step = read_step(st);
        if (!step) return std::nullopt;
        s.undo.push_back(std::move(*step));
    }
    return s;
}

// The level is stored by its lower-case key, and the history keeps its order, oldest step first.
Saved Game::to_saved(double secs) const {
    Saved s;
    s.level = difficulty_key(level);
    s.seed = seed;
    s.givens = grid_text(givens);
    s.solution = grid_text(solution);
    s.values = grid_text(values);
    s.notes.assign(notes.begin(), notes.end());
    s.hinted.assign(81, '0');
    for (int c = 0; c < 81; ++c)
        if (hinted[c]) s.hinted[c] = '1';
    s.mistakes = mistakes;
    s.hints = hints;
    for (const auto& step : history) {
        SavedStep out;
        out.cell = step.cell;
        for (const auto& b : step.before)
            out.before.push_back({b.cell, b.value, b.notes, b.hinted});
        s.undo.push_back(std::move(out));
    }
    s.secs = secs;
    return s;
}

// Works in two stages: every check runs on the record first, then the game is filled without
// further tests. The grids come from the record itself; the seed is only carried along, not used
// to make the puzzle again.
std::optional<std::pair<Game, double>> Game::from_saved(const Saved& r) {
    auto level = difficulty_from_name(r.level);
    auto givens = grid_from(r.givens);
    auto solution = grid_from(r.solution);
    auto values = grid_from(r.values);
    if (!level || !givens || !solution || !values) return std::nullopt;
    if (!complete_and_valid(*solution)) return std::nullopt;
    // A given must match both the solution and the current value. Where the given is 0 the value
    // is free, so a player's wrong entry survives: given 0, solution 5, value 3 is accepted.
    for (int c = 0; c < 81; ++c)
        if ((*givens)[c] != 0 && ((*givens)[c] != (*solution)[c] || (*givens)[c] != (*values)[c]))
            return std::nullopt;
    if (r.notes.size() != 81) return std::nullopt;
    for (auto n : r.notes)
        if (n & NOT_A_DIGIT) return std::nullopt;
    if (r.hinted.size() != 81) return std::nullopt;
    for (char ch : r.hinted)
        if (ch != '0' && ch != '1') return std::nullopt;
    // NaN compares false with 0.0, so the sign test alone would let it through.
    if (!std::isfinite(r.secs) || r.secs < 0.0) return std::nullopt;
    // The record holds cells as 64-bit numbers. This bound makes the narrowing casts below
    // lossless; without it cell 256 would turn into cell 0.
    for (const auto& step : r.undo) {
        if (step.cell > 80) return std::nullopt;
        for (const auto& b : step.before)
            if (b.cell > 80 || b.value > 9 || (b.notes & NOT_A_DIGIT)) return std::nullopt;
    }

    Game g;
    g.seed = r.seed;
    g.level = *level;
    g.givens = *givens;
    g.solution = *solution;
    g.values = *values;
    for (int c = 0; c < 81; ++c) {
        g.notes[c] = r.notes[c];
        g.hinted[c] = r.hinted[c] == '1';
    }
    g.mistakes = r.mistakes;
    g.hints = r.hints;
    for (const auto& step : r.undo) {
        Step out;
        out.cell = static_cast<std::uint8_t>(step.cell);
        // The game's own entry takes notes before value, the reverse of SavedBefore, so the order
        // in these braces matters.
        for (const auto& b : step.before)
            out.before.push_back({static_cast<std::uint8_t>(b.cell), b.notes, b.value, b.hinted});
        g.history.push_back(std::move(out));
    }
    return std::pair{std::move(g), r.secs};
}

} // namespace core::sudoku
