// Vavuzizov level progress per player (which levels are finished, which one is current) and the progress
// file "vavuzizov.json" that holds it for every player: {"version":1,"players":{key:{"current":n,
// "finished":[...]}}}. Level numbers in the file are 1-based; indexes in memory are 0-based.
// read_disk and write take no lock (callers hold save::lock); open and save_finished take it themselves.
#pragma once

#include "core/save/players.hpp"
#include "core/save/save.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace core::vavuzizov::progress {

// The format version this program reads and writes.
inline constexpr std::uint64_t VERSION = 1;

// One player's progress. Nothing bounds the values; callers pass the level count where it matters.
struct Progress {
    std::size_t current = 0;        // index of the level the player is on
    std::set<std::size_t> finished; // indexes of finished levels

    // Marks a level finished; finishing the current level moves `current` to the next unfinished one,
    // wrapping past the end (or to the next one when every level is finished). A `current` at or past
    // `count` is first pulled back to the last level.
    void finish(std::size_t level, std::size_t count);
    // Joins another copy of the same player's progress: the finished sets are joined, and the higher
    // position is kept unless only the other one is on an unfinished level.
    void merge(const Progress& other);
    // Finished levels below n.
    std::size_t finished_count(std::size_t n) const;
    // Finished levels with start <= index < end; start above end stops the program.
    std::size_t finished_in(std::size_t start, std::size_t end) const;

    friend bool operator==(const Progress&, const Progress&) = default;
};

// How "vavuzizov.json" reads and writes one player's entry: {"current": n, "finished": [...]}, level
// numbers 1-based. A file that does not read whole is read again entry by entry (see parse).
struct Codec {
    using Entry = Progress;
    static constexpr std::uint64_t VERSION = progress::VERSION;
    static constexpr save::DocumentRules RULES{.zero_bytes_are_blank = false,
                                               .loose_envelope = true,
                                               .salvage = true,
                                               .copy_failure_fails_read = true};
    static std::optional<Progress> decode(const nlohmann::json& value, save::RepeatTree::Place place);
    static nlohmann::json encode(const Progress& progress);
};
using Document = save::PlayerDocument<Codec>;

// Every player's progress by slot key, in byte order of the keys.
using Players = Document::Players;

// What progress::parse read.
struct Parsed {
    Players players;
    std::size_t skipped = 0; // player entries that did not decode
    bool whole = false;      // the strict reading of the whole file succeeded
};

// Reads the file's bytes: strictly first (the whole file must decode); otherwise leniently, keeping
// every player entry that decodes by itself and counting the others.
Parsed parse(std::string_view bytes);

// The file's bytes for these players: compact JSON, "version" then "players".
std::expected<std::string, save::IoError> to_bytes(const Players& players);

// Every player's progress as held in memory, with the path of its file.
struct Store {
    std::filesystem::path path;
    Players players;

    explicit Store(std::filesystem::path file) : path(std::move(file)) {}

    // A copy of the player's progress, or the default when the player has none.
    Progress get(const save::Slot& slot) const;
    // Writes `players` over the file (save::write_atomic). It neither re-reads nor checks the file:
    // call it only after a read_disk that found no newer file. `under_lock` says whether the caller
    // holds save::lock for the file.
    std::expected<void, save::IoError> write(bool under_lock = true) const;
    // Reads the file without changing `players`: no file gives no players and an empty report; a file
    // from a newer version gives no players and the report's `newer`; a damaged file is copied aside and
    // gives the entries that still decode, with `backed_up` and `skipped`. A failed read or a failed copy
    // is the error.
    std::expected<std::pair<save::LoadReport, Players>, save::IoError> read_disk() const;
    // The start-up reading: creates the folder, reads under the lock into `players` and rewrites a
    // damaged file at once with what could be read. The report says what happened.
    save::LoadReport open();
    // Marks a level finished for the player, under the lock on a fresh reading of the file with what
    // memory holds joined in, and writes the file. With the file unreadable or from a newer version the
    // change is made in memory only and the error returned; so is a failed write.
    std::optional<save::IoError> save_finished(const save::Slot& slot, std::size_t level, std::size_t count);
};

} // namespace core::vavuzizov::progress

namespace core::vavuzizov {
using progress::Progress;
using progress::Store;
} // namespace core::vavuzizov
