// The saved record of an unfinished Raviva Zuzav game, as kept per player in the keep
// document "ravivazuzav-game.json", and its strict JSON form. Kinds are stored plus 1 (1..7)
// everywhere in the record so that 0 can mean an empty cell.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

namespace core::ravivazuzav {

// The falling piece of a record: kind plus 1, rotation, box corner.
struct SavedPiece {
    std::uint8_t kind = 0;
    std::uint8_t rot = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const SavedPiece&, const SavedPiece&) = default;
};

// One game as kept. Decoding checks only the JSON types and ranges; whether the game makes
// sense is checked by `Stack::from_saved`, so a record that decodes may still not restore.
struct Saved {
    std::uint32_t seed = 0;
    std::vector<std::uint8_t> board; // 220 cells row by row when sound
    std::optional<SavedPiece> active;
    std::optional<std::uint8_t> hold; // held kind plus 1
    bool hold_used = false;
    std::uint32_t next = 0;
    std::uint32_t lines = 0;
    std::uint32_t score = 0;
    std::int32_t combo = -1;
    bool b2b = false;
    std::uint32_t level = 1;
    std::uint32_t pieces = 0;
    double fall_ms = 0.0;
    double lock_ms = 0.0;
    std::uint32_t lock_resets = 0;
    std::int32_t lowest_y = 0;

    // The JSON object of the record: every key present ("active" and "hold" null when
    // empty), integers as JSON integers, the two times as JSON floats. Its objects keep
    // their keys in ascending byte order, so dumping it gives the same bytes every time.
    nlohmann::json to_json() const;

    // Reads a record strictly: an object with every key but "active" and "hold" (which may
    // be missing or null), each value of its JSON type and inside its field's range;
    // integer fields take JSON integers only (1.0 is refused), unknown keys are ignored.
    // Nothing when any of that fails.
    static std::optional<Saved> from_json(const nlohmann::json& value);

    friend bool operator==(const Saved&, const Saved&) = default;
};

} // namespace core::ravivazuzav
