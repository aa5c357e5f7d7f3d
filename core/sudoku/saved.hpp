// The saved record of one unfinished Sudoku, as kept per player in the keep
// document: its JSON form (keys are the field names, every key required when
// reading, other keys ignored, integers of exactly their type) and equality.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace core::sudoku {

// A before-entry, written as the array [cell, value, notes, hinted].
struct SavedBefore {
    std::uint64_t cell = 0;
    std::uint8_t value = 0;
    std::uint16_t notes = 0;
    bool hinted = false;
    friend bool operator==(const SavedBefore&, const SavedBefore&) = default;
};

// One undo step: {"cell": n, "before": [[cell, value, notes, hinted], ...]}.
struct SavedStep {
    std::uint64_t cell = 0;
    std::vector<SavedBefore> before;
    friend bool operator==(const SavedStep&, const SavedStep&) = default;
};

// The record as stored; Game::from_saved decides whether it makes a game.
struct Saved {
    std::string level; // "easy", "medium", "hard" or "expert"
    std::uint64_t seed = 0;
    std::string givens;               // 81 characters '0'-'9'
    std::string solution;             // 81 characters '1'-'9'
    std::string values;               // 81 characters '0'-'9'
    std::vector<std::uint16_t> notes; // 81 pencil-mark masks
    std::string hinted;               // 81 characters '0' or '1'
    std::uint32_t mistakes = 0;
    std::uint32_t hints = 0;
    std::vector<SavedStep> undo; // oldest first
    double secs = 0.0;

    // A JSON object with one member per field (its members sorted by key).
    nlohmann::json to_json() const;
    // The record, or nothing when the value is not an object with all eleven
    // keys of the right types (integers in range of their field, no fractions).
    static std::optional<Saved> from_json(const nlohmann::json& value);

    friend bool operator==(const Saved&, const Saved&) = default;
};

} // namespace core::sudoku
