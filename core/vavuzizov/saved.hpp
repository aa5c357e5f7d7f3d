// The saved Vavuzizov level: one player's level in play, kept by the keep store as a generic JSON
// object (keys "bonus", "found", "hinted", "letters", "level", "wheel"). Revealed cells are not
// stored: they are exactly the cells of the found words and are rebuilt from them.
#pragma once

#include "core/vavuzizov/level.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace core::vavuzizov {

struct Saved {
    std::uint64_t level = 0;        // level number, 1-based (list index + 1)
    std::string letters;            // the level's wheel letters as written in its line
    std::vector<std::string> found; // found crossword words, in word order
    std::vector<Cell> hinted;       // hinted cells, row by row, then by column
    std::vector<std::string> bonus; // found bonus words, in the order found
    std::string wheel;              // the wheel order when saved

    // The list index of `level` when 1 <= level <= count; nothing for level 0 or a level past the list,
    // so a kept record from elsewhere can never index outside the list.
    std::optional<std::size_t> level_index(std::size_t count) const;

    // A generic JSON object with the six keys (sorted by key when written).
    nlohmann::json to_json() const;
    // Reads an object with all six keys (others ignored) or an array of the six values in field order;
    // nothing for a missing key or a value of another type (negative or fractional numbers included).
    static std::optional<Saved> from_json(const nlohmann::json& value);

    friend bool operator==(const Saved&, const Saved&) = default;
};

} // namespace core::vavuzizov
