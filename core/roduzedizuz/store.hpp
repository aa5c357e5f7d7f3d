// The Roduze Dizuz progress file "roduzedizuz.json": every player's Progress,
// shared with other running copies of the app. Each change is made under the
// file's lock on a fresh reading of the file; a change that could not be written
// stays pending and is applied again at every later reading until a write
// succeeds, so nothing a player earned or bought is lost while the disk fails.
#pragma once

#include "core/roduzedizuz/progress.hpp"
#include "core/save/players.hpp"
#include "core/save/save.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core::roduzedizuz::progress {

inline constexpr std::uint64_t FILE_VERSION = 1;
inline constexpr const char* FILE_NAME = "roduzedizuz.json";

// How "roduzedizuz.json" reads and writes one player's Progress: a known member
// given twice, or an upgrade given twice, breaks the entry; a player given twice
// counts the earlier entry as skipped.
struct Codec {
    using Entry = Progress;
    static constexpr std::uint64_t VERSION = FILE_VERSION;
    static constexpr save::DocumentRules RULES{.skip_repeated_players = true};
    static std::optional<Progress> decode(const nlohmann::json& value, save::RepeatTree::Place place);
    static nlohmann::json encode(const Progress& progress) { return progress.to_json(); }
};
using Document = save::PlayerDocument<Codec>;

// Slot key ("guest" or the member id in decimal) to that player's progress.
using Players = Document::Players;

// The file was read (a missing or empty file reads as no players).
struct Loaded {
    Players players;
    bool damaged = false;    // the content as a whole is not a valid file
    std::size_t skipped = 0; // player entries that did not decode
    std::string raw;         // the bytes read, for the damaged copy
};
// The file's "version" is above FILE_VERSION; nothing of it was read.
struct Newer {
    std::uint64_t version = 0;
};
// The file exists but could not be read.
struct Failed {
    save::IoError error;
};
using DiskRead = std::variant<Loaded, Newer, Failed>;

using ChangeResult = std::expected<ChangeOutcome, ChangeError>;

// Invariant: `players` always includes every pending change; `newer`, once set,
// stays set and the file is never written again.
struct Store {
    std::optional<std::uint64_t> newer;
    std::filesystem::path path;
    std::vector<std::pair<std::string, Change>> pending;
    Players players;

    // An empty store for this file; nothing is read.
    explicit Store(std::filesystem::path file) : path(std::move(file)) {}

    // The start-up loading: creates the file's folder, reads the file under its
    // lock, and when it is damaged or has broken entries copies it aside and
    // rewrites it with what decoded. The report says what happened; its error
    // is the text for the crash log. The store is usable whatever happened.
    static std::pair<Store, save::LoadReport> open(std::filesystem::path file);

    DiskRead read_disk() const;
    // Writes the map as the whole file; `under_lock` tells whether the caller
    // holds the file's lock (see save::write_atomic).
    std::expected<void, save::IoError> write(const Players& map, bool under_lock = true) const;
    // A copy of the slot's progress, or the default; does not read the file.
    Progress get(const save::Slot& slot) const;
    // Applies one change to the slot's progress on a fresh reading of the file
    // and writes it. The outcome holds even when the save error is present.
    std::pair<ChangeResult, std::optional<save::IoError>> change(const save::Slot& slot,
                                                                 const Change& change);
    // Brings `players` up to date with the file (other processes' changes).
    void refresh();

  private:
    // The map read from the file with what this store holds on top: players the
    // file lost (deleted, damaged or broken entries) keep their progress from
    // memory, and every pending change is applied again to the others.
    Players merged(Players from_disk) const;
};

// The file's players in the file's form.
std::expected<std::string, save::IoError> file_text(const Players& map);

} // namespace core::roduzedizuz::progress
