// The score queue: every finished game's score that has not reached the family
// board yet, in "scores.json", shared by all instances of the app of one user.
// Each change re-reads the file under its lock file, merges what this instance
// could not write before, applies the change and writes the file whole; when
// the file can't be used the change is kept in memory and written later.
#pragma once

#include "core/save/save.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace family {

// Largest queue file read (the same bound as every data file's).
using core::save::MAX_FILE_BYTES;

using IoError = core::save::IoError;
using Json = nlohmann::json;

// Scores one member may have waiting, and scores the queue holds in all.
inline constexpr std::size_t PER_MEMBER_CAP = 300;
inline constexpr std::size_t TOTAL_CAP = 1000;
// The queue file's format version.
inline constexpr std::uint64_t QUEUE_VERSION = 1;

// One score waiting to be sent. Field order is the order of the keys in the file.
struct PendingScore {
    std::string id;                                   // "id": 32 lowercase hex digits, unique in the queue
    std::int64_t person_id = 0;                       // "personId": 0 while unclaimed
    std::string game;                                 // "game": the game's slug
    std::uint32_t score = 0;                          // "score"
    nlohmann::json detail = nlohmann::json::object(); // "detail": passed through, keys sorted
    std::optional<std::int64_t> played_at;            // "playedAt": ms since the epoch; left out when absent
    std::uint32_t tries = 0;                          // "tries": failed send attempts
    std::int64_t last_try = 0;          // "lastTry": ms of the last failed attempt, 0 before one
    std::vector<std::int64_t> not_mine; // "notMine": members who said it is not theirs; left out when empty

    bool operator==(const PendingScore&) const = default;
};

// Where the queue goes when the data folder can't hold it: the file
// "tolvane-games-scores.json" in a folder of this user's own inside the
// temporary folder ("tolvane-games-<user id>", mode 0700). A shared temporary
// folder lets every user create names in it; a folder that only this user
// owns and can write keeps others from reading the scores or putting a file
// or a link where the queue is written. Made when missing; an error when the
// name is taken by anything but this user's own folder.
std::expected<std::filesystem::path, IoError> fallback_queue_path(const std::filesystem::path& temp_folder);
std::expected<std::filesystem::path, IoError> fallback_queue_path();

// The compact JSON of one entry as the file holds it.
std::string entry_json(const PendingScore& score);
// The whole file's content for a list of scores: {"version":1,"scores":[...]}.
std::string queue_json(const std::vector<PendingScore>& scores);
// One entry read from a JSON value, or nothing when it is not a valid entry.
std::optional<PendingScore> decode_entry(const nlohmann::json& value);

// What reading the queue file met.
struct QueueReport {
    std::optional<std::uint64_t> newer; // the file's version when it is from a newer app; no scores read
    std::size_t skipped = 0;            // entries of a damaged file that were dropped
    bool backed_up = false;             // the file was damaged and its bytes were copied aside

    bool operator==(const QueueReport&) const = default;
};

// Results of the changing operations. `error` absent: the file holds the change;
// present: the change is kept in memory only (and why).
struct Pushed {
    std::vector<PendingScore> dropped; // removed by the caps, in removal order (may be the new score)
    std::optional<IoError> error;
};
struct Claimed {
    std::vector<std::string> ids; // the claimed scores, in queue order
    std::optional<IoError> error;
};
struct Declined {
    std::size_t count = 0;
    std::optional<IoError> error;
};

// The queue as one process holds it. Used under the family state's mutex only.
// Invariant: every score of `unsaved` has its id in `scores`; `unsaved` is empty
// after every successful write.
struct Queue {
    std::filesystem::path path;        // the queue file; fixed for the life of the record
    std::vector<PendingScore> scores;  // as this process last read or changed the queue
    std::vector<PendingScore> unsaved; // scores that may be missing from the file

    // Opens the queue at a path: creates the folder, reads the file under its
    // lock and rewrites a damaged file at once. A file of a newer version gives
    // no scores and is left alone.
    static std::expected<std::pair<Queue, QueueReport>, IoError> open(std::filesystem::path path);

    // The exclusive lock file beside the queue. When it can't be taken the note
    // "score file lock {}: {}" says why and the caller goes on unlocked.
    std::optional<core::save::Lock> lock() const;
    // Reads the file (callers hold the lock): refuses a newer version, reads
    // strictly, salvages a damaged file entry by entry and copies it aside.
    std::expected<std::pair<std::vector<PendingScore>, QueueReport>, IoError> read_disk() const;
    // Writes the list as the whole file. `under_lock` tells whether the caller
    // holds the lock (without it the temporary file gets a name of its own).
    std::expected<void, IoError> write(const std::vector<PendingScore>& list, bool under_lock = true) const;

    // Adds a new score under the caps (300 per member, 1000 in all).
    Pushed push(PendingScore score);
    // Gives the member every unclaimed score they have not declined.
    Claimed claim(std::int64_t person);
    // Records that the member says the unclaimed scores are not theirs.
    Declined decline(std::int64_t person);
    // After a send: sent, duplicate or refused.
    std::optional<IoError> remove(std::string_view id);
    // After a failed send at `now` (ms since the epoch).
    std::optional<IoError> note_try(std::string_view id, std::int64_t now);
    // After the server refused the played time.
    std::optional<IoError> forget_time(std::string_view id);

    // The unclaimed scores the member may claim, in queue order.
    std::vector<const PendingScore*> claimable_by(std::int64_t person) const;
    // The member's next score to send: fewer than 5 tries first, then the one
    // tried longest ago, then the oldest played, then the earliest in the queue.
    const PendingScore* next_for(std::int64_t person) const;

  private:
    template <class Step> std::optional<IoError> locked_change(Step&& step);
};

} // namespace family
