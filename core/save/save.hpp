// The save-file primitives every data file of the collection rests on: player slots, the data folder,
// the exclusive lock file beside a data file, the atomic whole-file write, the ".bad" copy of a damaged
// file and the check for a file written by a newer version. No state; every call may run on any thread.
//
// The usual cycle of a store:
//     auto held = save::lock(path);                 // may be nothing: then go on unlocked
//     auto bytes = save::read_bytes(path);          // NotFound: no file yet
//     if (save::newer_version(*bytes, MINE)) ...    // leave the file alone, never write over it
//     if (content does not parse) save::keep_bad_copy(path, *bytes);
//     ... change only the own entries ...
//     save::write_atomic(path, new_bytes, held.has_value());
//     // the lock is released when `held` goes out of scope
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace core::save {

// ---------------------------------------------------------------------------------------------------
// Errors

// An input/output failure: its kind, the platform's error number (0 when it has none) and a message
// for the log. Never shown to the player as it stands.
struct IoError {
    enum class Kind { NotFound, AlreadyExists, Interrupted, WriteZero, Other };
    Kind kind = Kind::Other;
    int code = 0;
    std::string message;

    // From an errno value: the kind it stands for and the system's text for it.
    static IoError from_errno(int err);
    // A failure of kind Other with the given message (no error number).
    static IoError other(std::string message);
};

// ---------------------------------------------------------------------------------------------------
// Player slots

// Whose record something is: a signed-in family member (the id the score server gave them) or the
// guest. A default-constructed slot is the guest. Two slots are equal when both are the guest, or both
// are the same member; `id` means nothing for the guest. Files never hold a slot, only its key.
struct Slot {
    enum class Kind : std::uint8_t { Person, Guest };
    Kind kind = Kind::Guest;
    std::int64_t id = 0;

    static constexpr Slot person(std::int64_t id) { return Slot{Kind::Person, id}; }
    static constexpr Slot guest() { return Slot{Kind::Guest, 0}; }
    constexpr bool is_guest() const { return kind == Kind::Guest; }

    // The key of the player's entry in every per-player file: "guest", or the id in decimal (no
    // leading zeros or plus sign; "-" before a negative id; "-9223372036854775808" for the smallest).
    std::string key() const;
    // The log form: "Guest", or "Person(42)".
    std::string debug() const;

    friend constexpr bool operator==(const Slot& a, const Slot& b) {
        return a.kind == b.kind && (a.kind == Kind::Guest || a.id == b.id);
    }
};

// ---------------------------------------------------------------------------------------------------
// Folders and clock

// The system's temporary folder: TMPDIR when it is set and not empty, otherwise "/tmp".
std::filesystem::path temp_dir();
// The base of the data and log folders: HOME whenever it is set, taken unchanged (an empty HOME gives
// the empty path, so what is joined to it stays relative); the temporary folder when HOME is unset.
std::filesystem::path base_dir();
// The data folder: base_dir() joined with "Library/Application Support/Tolvane Games". Only computes
// the path; a store creates the folder of its file itself (create_folder) before it opens the file.
std::filesystem::path data_dir();
// Creates a folder with every missing parent (mode 0777 narrowed by the umask); an existing folder is
// no error. The empty path is nothing to create.
std::expected<void, IoError> create_folder(const std::filesystem::path& folder);
// Whole seconds of the wall clock since 1970-01-01 00:00:00 UTC; 0 when the clock reads earlier.
std::uint64_t unix_seconds();

// ---------------------------------------------------------------------------------------------------
// Lock file

// An exclusive advisory lock on "<data file>.lock", held while this value lives (move-only). The lock
// belongs to the open file, so it excludes other processes and other threads of this process alike.
class Lock {
  public:
    explicit Lock(int fd) : fd_(fd) {}
    Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Lock& operator=(Lock&& other) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { release(); }
    // Closes the lock file now, which ends the lock. Idempotent.
    void release();

  private:
    int fd_ = -1;
};

// Opens (creating with mode 0666, never truncating) "<data file>.lock" and waits for an exclusive
// `flock` on it as long as another holder keeps it; a wait interrupted by a signal waits again.
// Nothing when the lock file cannot be opened or locked; the caller then goes on without the lock and
// reports nothing. (Never a POSIX record lock: those do not exclude a second lock of the same process.)
// The lock file is never opened through a link, and anything but a regular file at its name (a pipe, a
// folder) is refused at once instead of blocking.
[[nodiscard]] std::optional<Lock> lock(const std::filesystem::path& data_file);
// The same with the reason when the lock cannot be had, for callers that report it.
[[nodiscard]] std::expected<Lock, IoError> lock_or_error(const std::filesystem::path& data_file);

// ---------------------------------------------------------------------------------------------------
// Reading and writing whole files

// The largest data file a store reads: a larger one is a read error, so no file can make the app run
// out of memory or stall its start.
inline constexpr std::size_t MAX_FILE_BYTES = 64u << 20;

// The whole content of a file. A missing file is an error of kind NotFound; a file larger than
// `max_bytes` is an error too (EFBIG), so no file can make a reader run out of memory. Only a regular
// file is read: a link at the name is not followed ("a symbolic link; not followed"), a folder fails
// with "Is a directory", and anything else ("not a regular file": a pipe, a device) fails at once,
// never waiting for a writer.
std::expected<std::string, IoError> read_bytes(const std::filesystem::path& file,
                                               std::size_t max_bytes = SIZE_MAX);

// Writes every byte to an open file: an interrupted write is repeated, a write that takes nothing is a
// WriteZero error ("failed to write whole buffer").
std::expected<void, IoError> write_all(int fd, std::string_view bytes);

// Flushes an open file fully to storage (F_FULLFSYNC where the platform has it, which also empties the
// drive's cache; fsync otherwise), repeating interrupted flushes.
std::expected<void, IoError> full_sync(int fd);

// Replaces the data file whole, so that a crash leaves either the old or the new content: writes the
// bytes to a temporary file beside it (mode 0666, created new; interrupted writes repeated, a
// write that takes no bytes fails with "failed to write whole buffer"), flushes it fully to storage
// (F_FULLFSYNC where the platform has it, fsync otherwise), closes it, renames it over the data file and
// then flushes the folder (failures of that last step are ignored). The first failure up to the rename
// is returned; the data file is then unchanged.
//
// `under_lock` says whether the caller holds save::lock for this file. Under the lock the temporary file
// is "<data file>.tmp", which stays behind after a failure until the next write replaces it. Either
// name is created new (create_exclusive): a link planted at it is removed, never written through. Without
// the lock two writers could meet on that name, so the temporary file gets a name of its own,
// "<data file>.tmp.<pid>.<n>", which is removed after a failure.
std::expected<void, IoError> write_atomic(const std::filesystem::path& data_file, std::string_view bytes,
                                          bool under_lock = true);

// Creates a file new (mode narrowed by the umask) for writing and returns its descriptor: whatever
// holds the name first is removed (a link is removed, never followed; a folder stays and the creation
// fails with the error of its removal), and the creation fails rather than follow a link or open a file that
// appeared meanwhile.
std::expected<int, IoError> create_exclusive(const std::filesystem::path& file, mode_t mode);

// Removes the temporary files "<data file>.tmp.<pid>.<n>" that writers of this app left beside the data
// file when they were killed between creating and renaming them: those of processes that no longer
// run (and of an earlier process that had this one's id). A store calls it when it opens its file.
// Failures are passed over: the litter then stays for a later start.
void remove_stale_temps(const std::filesystem::path& data_file);

// Copies the bytes of a damaged data file aside, as a new file (mode 0600, never replacing one) named
// "<data file>.<secs>.bad", or, while that name is taken, "<data file>.<secs>-<n>.bad" for n = 2, 3, ...
// (secs = unix_seconds() read once). The copy is fully flushed; the folder is not. Returns the copy's
// path, or the first failure other than a taken name (a partly written copy then stays).
std::expected<std::filesystem::path, IoError> keep_bad_copy(const std::filesystem::path& data_file,
                                                            std::string_view bytes);

// The file's "version" when the bytes are one JSON value (white space around it allowed; read by
// parse_strict, see core/save/json.hpp) that is an object whose "version" (the last one when it is
// given twice) is an integer written without a sign, up to 18446744073709551615, and greater than
// `mine`. Nothing in every other case: bytes that do not parse, not an object, no "version", a
// negative, fractional, too large or non-numeric version, or one not above `mine`. Never fails.
// Ask this before parsing the file for its own content, so that a newer file is recognised even when
// the rest of it cannot be read here.
std::optional<std::uint64_t> newer_version(std::string_view bytes, std::uint64_t mine);

// ---------------------------------------------------------------------------------------------------
// Load report

// What a store met while it loaded its file. All empty: a clean load or no file yet.
struct LoadReport {
    // The file was damaged (did not parse, or some entries did not decode) and copied aside.
    bool backed_up = false;
    // Entries dropped because they did not decode.
    std::size_t skipped = 0;
    // The file's version when it is from a newer version: nothing of it was used, it is left untouched.
    std::optional<std::uint64_t> newer;
    // A failure met while loading that did not stop the start (folder, read, copy, repair).
    std::optional<std::string> error;

    // The log form: LoadReport { backed_up: false, skipped: 0, newer: None, error: None }, with
    // Some(2) and Some("text") for present values (quotes, backslashes and control characters escaped).
    std::string debug() const;
    friend bool operator==(const LoadReport&, const LoadReport&) = default;
};

// A text in double quotes with quotes, backslashes and control characters escaped by a backslash: the
// form in which a log line shows a text value ("a\"b\n").
std::string debug_quoted(std::string_view text);

} // namespace core::save

template <> struct std::hash<core::save::Slot> {
    std::size_t operator()(const core::save::Slot& s) const noexcept {
        return s.is_guest() ? std::size_t(0x9E3779B97F4A7C15ull) : std::hash<std::int64_t>{}(s.id);
    }
};
