// One player's unfinished Dezerodov game as it is kept in "dezerodov-game.json": the
// record, its JSON form (written as an object with sorted keys; read from an object
// with its keys in any order or from an array in declaration order) and its checks.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace core::dezerodov {

// A filled tray slot: the shape's name in the table and its colour (1..7 in a valid game).
struct SavedPiece {
    std::string shape;
    std::uint8_t color = 0;

    friend bool operator==(const SavedPiece&, const SavedPiece&) = default;

    // {"color": n, "shape": "name"}.
    nlohmann::json to_json() const;
    // An object with both keys (others ignored) or the array [shape, color]; none for
    // anything else, a missing key, a wrong type or a colour above 255.
    static std::optional<SavedPiece> from_json(const nlohmann::json& value);
};

// The 16 fields in declaration order; the tray holds 3 entries when written by the game.
struct Saved {
    std::array<std::array<std::uint8_t, 8>, 7> grid{};
    std::vector<std::optional<SavedPiece>> tray;
    std::uint32_t score = 0;
    std::uint32_t combo = 0;
    std::uint32_t lines = 0;
    std::uint32_t placed = 0;
    std::uint32_t best_combo = 0;
    bool second_chance = false;
    bool plan = false;
    bool clear_plan = false;
    std::uint32_t plan_hits = 0;
    bool plan_broken = false;
    std::uint32_t perfects = 0;
    std::uint32_t seed = 0;
    std::uint32_t rng = 0;
    std::uint64_t draws = 0;

    friend bool operator==(const Saved&, const Saved&) = default;

    // A JSON object of the 16 keys with unsigned integers, booleans, null for an empty
    // slot; its compact dump is the record's bytes.
    nlohmann::json to_json() const;
    // Strict: every key present with its exact type and range (an integer is a JSON
    // integer, never a float or a boolean); keys not listed are ignored. Also reads the
    // array of the 16 values in declaration order. A tray of any length is read.
    static std::optional<Saved> from_json(const nlohmann::json& value);
};

} // namespace core::dezerodov
