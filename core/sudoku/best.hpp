// Every player's best Sudoku results per difficulty, kept in "sudoku.json":
// {"version":1,"players":{slot key:{level key:{"points":n,"secs":n},...}}}.
// A solve is recorded under the file's lock by re-reading, merging and writing
// atomically, so results recorded by another running copy are kept.
#pragma once

#include "core/save/players.hpp"
#include "core/save/save.hpp"
#include "core/sudoku/generator.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace core::sudoku::best {

// The best results of one player at one level.
struct LevelBest {
    std::optional<std::uint32_t> points; // higher is better
    std::optional<std::uint64_t> secs;   // whole seconds, lower is better

    bool known() const { return points || secs; }
    // The log form: LevelBest { points: Some(1500), secs: None }.
    std::string debug() const;
    friend bool operator==(const LevelBest&, const LevelBest&) = default;
};

// One player's entry: the four levels (indexed by Difficulty) and the keys of the
// player object that are not level keys, kept and written back unchanged.
struct Player {
    std::array<LevelBest, 4> levels{};
    std::map<std::string, nlohmann::json> other;

    LevelBest& at(Difficulty d) { return levels[static_cast<std::size_t>(d)]; }
    const LevelBest& at(Difficulty d) const { return levels[static_cast<std::size_t>(d)]; }
    friend bool operator==(const Player&, const Player&) = default;
};

// How "sudoku.json" reads and writes one player's entry.
struct Codec {
    using Entry = Player;
    static constexpr std::uint64_t VERSION = 1;
    static constexpr save::DocumentRules RULES{.zero_bytes_are_blank = false,
                                               .copy_failure_fails_read = true};
    // An object whose level keys ("easy", ...), when present, hold {"points": n, "secs": n} (either
    // may be missing or null, other keys ignored) or the pair [points, secs]; its other keys are kept.
    static std::optional<Player> decode(const nlohmann::json& value, save::RepeatTree::Place place);
    // The player's other keys plus one object per level with a known value.
    static nlohmann::json encode(const Player& player);
};
using Document = save::PlayerDocument<Codec>;

// Players by slot key, in key order.
using Players = Document::Players;

// What reading the file gave.
struct Disk {
    Players players;
    save::LoadReport report;
};

// The outcome of one recorded solve.
struct Recorded {
    LevelBest before;                   // the best known just before, file and memory merged
    bool new_points = false;            // no best points before, or strictly more now
    bool new_time = false;              // no best time before, or strictly fewer seconds now
    std::optional<save::IoError> error; // set when the file was not written
};

struct Store {
    std::filesystem::path path;
    Players players;

    // Reads the file without changing the store. A missing file gives no players
    // and an empty report; a newer file gives no players and its version; a file
    // that does not parse, or has players that do not decode, is copied aside
    // first (failing with the copy's error) and gives what still decodes.
    std::expected<Disk, save::IoError> read_disk() const;

    // The start-up reading: creates the folder, removes what killed writers left, reads under the lock
    // into `players` and rewrites a damaged file at once (once it is copied aside) with what could be
    // read. The report says what happened; a copy that cannot be made fails the reading.
    save::LoadReport open();

    // Merges one solve into the player's bests in memory and, unless the file is
    // unreadable or from a newer version, into the file.
    Recorded record(const save::Slot& slot, Difficulty level, std::uint32_t points, std::uint64_t secs);

    // Writes the given players as the whole file. `under_lock` tells whether the
    // caller holds save::lock for the file.
    std::optional<save::IoError> write(const Players& players, bool under_lock = true) const;
};

} // namespace core::sudoku::best
