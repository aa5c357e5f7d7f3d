// The keep store of unfinished games: one generic store, `Keeper`, over a game's saved record type. It
// keeps one keep document per game in the data folder, {"version":1,"players":{<slot key>:<record>}},
// so that every player finds their unfinished game again, also after a quit or a crash and also when
// several instances of the application share the document.
//
// The five keepers: "dezerodov-game.json" (label "dezerodov"), "ravivazuzav-game.json" ("ravivazuzav"),
// "sudoku-game.json" ("sudoku"), "vavuzizov-level.json" ("vavuzizov"), "roduzedizuz-game.json"
// ("roduzedizuz"). A game opens its keeper once at its build step and holds it as a resource:
//
//     app.insert_resource(keep::Keeper<sudoku::Saved>::open("sudoku-game.json", "sudoku"));
//     ...
//     auto& keeper = world.resource<keep::Keeper<sudoku::Saved>>();
//     std::optional<sudoku::Saved> kept = keeper.load(slot);       // on entering the game screen
//     keeper.stage(slot, game.to_saved());                          // whenever the game changed
//     keeper.flush_unless(may_wait);                                // write unless unchanged or it may wait
//     keeper.stage(slot, std::nullopt); keeper.flush_unless();     // the game ended: remove the entry
//
// Dropping the keeper (at exit) flushes what is still staged. The games' "read the slot's record" is
// load, "set the pending record" is stage, and a flush "with the equality test" is flush_unless() with
// its default NeverWait: equality with the last record is always checked first.
#pragma once

#include "core/save/save.hpp"
#include "engine/ecs/world.hpp"
#include "engine/window/events.hpp"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace keep {

namespace save = core::save;

// The format version this code writes, and the highest it reads.
inline constexpr std::uint64_t VERSION = 1;
// Target of the keep store's log lines.
inline constexpr std::string_view LOG_TARGET = "tolvane_games::keep";

// ---------------------------------------------------------------------------------------------------
// Records

// What a game's saved record provides to the keeper:
//   nlohmann::json to_json() const;                 one object member per field
//   static std::optional<R> from_json(const nlohmann::json&);
//                                                   nothing for a value that is not a complete,
//                                                   well-typed record (std::expected<R, E> serves too)
//   bool operator==(const R&) const;                true when every field is equal
// Exceptions thrown by either conversion are caught: from_json's as "does not decode", to_json's as a
// write failure with the exception's message.
template <class R>
concept Record = std::copy_constructible<R> && std::equality_comparable<R> &&
    requires(const R& r, const nlohmann::json& j) {
    // Only named, never called: this header declares the JSON type without defining it.
    requires std::same_as<decltype(r.to_json()), nlohmann::json>;
    {static_cast<bool>(R::from_json(j))};
    { *R::from_json(j) } -> std::convertible_to<R>;
};

// The wait test that never lets a write wait: a staged record is written whenever it changed.
struct NeverWait {
    template <class R> bool operator()(const R&, const R&) const { return false; }
};

namespace detail {
// The info line of an opening and, when the report holds an error, its crash-log note.
void log_opened(std::string_view label, const std::filesystem::path& path, const save::LoadReport& report);
// The warn line and the crash-log note of a keeper's first failed write.
void log_write_failure(std::string_view label, std::string_view message);
} // namespace detail

// ---------------------------------------------------------------------------------------------------
// The store

// One game's keep store. Holds no players' records after opening; remembers per player the record it
// last wrote, tried to write or read (`written`), so that handing back an unchanged record writes
// nothing. Every read and write of the document happens under its lock file and re-reads the document
// first, changing only this keeper's players: two instances keeping different players never lose each
// other's entries (for the same player the later write wins). A document from a newer version is never
// written. Only the first failed write of a keeper is reported (warn log and crash log).
//
// Not thread-safe: a keeper is a resource used by one system at a time.
template <Record R> class Keeper {
  public:
    // The staged pair: whose record, and the record (nothing: the player has no unfinished game).
    using Staged = std::pair<save::Slot, std::optional<R>>;

    // How long a write that failed waits before a later flush tries it again by itself.
    static constexpr std::chrono::milliseconds DEFAULT_RETRY = std::chrono::seconds(1);

    // Opens the keeper of data_dir()/file_name at the game's build step: creates the folder, reads the
    // document under its lock, drops the entries that do not decode as R and, when it dropped some or the
    // content was damaged, copies the file aside (save::keep_bad_copy) and rewrites it with what is left
    // (only when the copy was made). Logs "<label>: game in progress kept in <path> (<report>)" at info
    // and notes "<label> game in progress: <error>" in the crash log when the report holds an error.
    // Never fails: after a failure the keeper works on as well as the file allows.
    static Keeper open(std::string_view file_name, std::string_view label);

    Keeper(Keeper&& other) noexcept { take(other); }
    Keeper& operator=(Keeper&& other) noexcept {
        if (this != &other) {
            drop();
            take(other);
        }
        return *this;
    }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    // Drop: flushes the staged record (never waiting) and tries once more whatever failed to save.
    ~Keeper() { drop(); }

    // The player's kept record, or nothing. Flushes the staged record first. A record this keeper failed
    // to write is given from memory; otherwise the document is read afresh under its lock (nothing after
    // a newer document was met, for a read failure, a missing entry or an entry that does not decode).
    // The result is remembered as the player's last record, so staging it back unchanged writes nothing.
    std::optional<R> load(const save::Slot& slot);

    // Hands over the player's current record (nothing: no unfinished game). A record staged for another
    // player is flushed first; one staged for the same player is replaced. Writes nothing by itself.
    void stage(const save::Slot& slot, std::optional<R> record) {
        if (pending_ && !(pending_->first == slot)) flush_unless(NeverWait{});
        pending_.emplace(slot, std::move(record));
    }

    // Writes the staged record unless it equals the player's last record, or unless
    // `may_wait(last, staged)` (asked only when both are present and differ) says it may wait, in which
    // case it stays staged. The record counts as the player's last one whether the write succeeded or
    // failed. A failure is not returned: the keeper's first one is logged at warn
    // ("<label>: game in progress not saved: <error>") and noted in the crash log, later ones are silent.
    // A record that failed to save is tried again by later flushes (at most once per retry interval) and
    // at the drop, until a write succeeds.
    template <class Wait = NeverWait> void flush_unless(Wait&& may_wait = Wait{}) {
        bool tried = false;
        if (pending_) {
            std::string key = pending_->first.key();
            auto last = written_.find(key);
            bool unchanged = last != written_.end() && last->second == pending_->second;
            bool waits = !unchanged && last != written_.end() && last->second && pending_->second &&
                         may_wait(std::as_const(*last->second), std::as_const(*pending_->second));
            if (unchanged) {
                pending_.reset();
            } else if (!waits) {
                Staged staged = std::move(*pending_);
                pending_.reset();
                tried = true;
                auto written = write_slot(staged.first, staged.second);
                if (!written) failed(written.error());
                written_.insert_or_assign(std::move(key), std::move(staged.second));
            }
        }
        if (!tried && !unsaved_.empty() && !newer_ && std::chrono::steady_clock::now() >= retry_at_) {
            if (auto again = write_unsaved(); !again) failed(again.error());
        }
    }

    // Puts one player's record into the document now (nothing removes the player's entry): under the
    // lock, re-reads the document, copies it aside when damaged (a failed copy fails the write), sets
    // the entries of every record not yet saved and writes the document atomically. Fails at once,
    // without opening the file, after a newer document was met. A failed record stays in memory and
    // goes to the file with the next write that succeeds.
    std::expected<void, save::IoError> write_slot(const save::Slot& slot, const std::optional<R>& record) {
        unsaved_.insert_or_assign(slot.key(), record);
        return write_unsaved();
    }

    // The document's path (fixed).
    const std::filesystem::path& path() const { return path_; }
    // The game's label (fixed).
    const std::string& label() const { return label_; }
    // The version of a newer document, once one was met; then every write is refused.
    std::optional<std::uint64_t> newer() const { return newer_; }
    // What the opening met, as it was logged.
    const save::LoadReport& opened() const { return opened_; }
    // The staged record, if any.
    const std::optional<Staged>& pending() const { return pending_; }
    // How long a failed write waits before a flush retries it by itself (DEFAULT_RETRY; 0: every flush).
    void retry_every(std::chrono::milliseconds interval) { retry_every_ = interval; }

  private:
    Keeper(std::filesystem::path path, std::string_view label) : path_(std::move(path)), label_(label) {}

    void drop() noexcept {
        try {
            flush_unless(NeverWait{});
            if (!unsaved_.empty() && !newer_) (void)write_unsaved();
        } catch (...) {
            // Nothing can be reported from a drop; the record stays unsaved.
        }
        pending_.reset();
        unsaved_.clear();
    }

    // Takes over another keeper's state; the other is left with nothing to flush at its drop.
    void take(Keeper& other) noexcept {
        path_ = std::move(other.path_);
        label_ = std::move(other.label_);
        opened_ = std::move(other.opened_);
        newer_ = other.newer_;
        unsaved_ = std::move(other.unsaved_);
        pending_ = std::move(other.pending_);
        written_ = std::move(other.written_);
        reported_ = other.reported_;
        retry_every_ = other.retry_every_;
        retry_at_ = other.retry_at_;
        other.pending_.reset();
        other.unsaved_.clear();
    }

    static std::optional<R> decode(const nlohmann::json& value) noexcept;

    static std::expected<nlohmann::json, std::string> encode(const R& record);

    void failed(const save::IoError& error) {
        retry_at_ = std::chrono::steady_clock::now() + retry_every_;
        if (reported_) return;
        reported_ = true;
        detail::log_write_failure(label_, error.message);
    }

    // The write step: every record of `unsaved_` into the document, under its lock.
    std::expected<void, save::IoError> write_unsaved();

    std::filesystem::path path_;
    std::string label_;
    save::LoadReport opened_;
    std::optional<std::uint64_t> newer_;
    std::map<std::string, std::optional<R>> unsaved_; // by slot key; emptied by every successful write
    std::optional<Staged> pending_;
    std::map<std::string, std::optional<R>> written_; // by slot key; replaced, never removed
    bool reported_ = false;
    std::chrono::milliseconds retry_every_ = DEFAULT_RETRY;
    std::chrono::steady_clock::time_point retry_at_{};
};

// ---------------------------------------------------------------------------------------------------
// Losing the foreground

// The message cursors of one caller of lost_foreground.
struct ForegroundReaders {
    engine::MessageCursor<engine::AppLifecycle> lifecycle;
    engine::MessageCursor<engine::WindowFocused> focus;
};

// Whether the application lost the foreground since the caller's last call: an application life-cycle
// message saying it will suspend or has suspended, or a window focus message with focused false. Both
// streams are read, each up to and including its first such message; messages after a hit stay unread
// for the next call.
bool lost_foreground(const engine::World& world, ForegroundReaders& readers);
// The same with the readers kept as a local value of the running system (call it from inside a system;
// each system that calls it has its own readers).
bool lost_foreground(engine::World& world);

} // namespace keep
