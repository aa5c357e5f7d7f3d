// The one per-player document store: every file that keeps one entry per player,
// {"version":V,"players":{<slot key>:<entry>,...}}, is read, repaired, guarded and written here; the
// keep documents of unfinished games, the Sudoku bests, and the Vavuzizov and Roduze Dizuz progress.
// A file's own part is its codec: the entry type, how one entry decodes from its JSON value (seeing
// where the strict reader met repeated members) and how it encodes, and the few reading rules in which
// the files differ.
//
// The cycle every change runs (PlayerDocument::update): lock, re-read, refuse a newer file, copy a
// damaged one aside, rebase what memory holds on what the file holds, apply the change, write the
// whole document atomically, release the lock. Opening at start-up (PlayerDocument::open) reads under
// the lock, drops the entries that do not decode, and repairs a damaged file after copying it aside.
#pragma once

#include "core/save/json.hpp"
#include "core/save/save.hpp"

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace core::save {

// How the files differ in what they accept; each codec names its own (`RULES`).
struct DocumentRules {
    // A file of zero bytes is a document without players (else it is damaged).
    bool zero_bytes_are_blank = true;
    // Also accept the envelope as the array [version, players], and a version written as -0.
    bool loose_envelope = false;
    // When the strict reading fails (the envelope, or any entry), read again without the repeats and
    // keep every entry of "players" that decodes by itself; the file then counts as damaged.
    bool salvage = false;
    // A player given twice in "players" counts the earlier entry as skipped (so the file is repaired).
    bool skip_repeated_players = false;
    // A damaged copy that cannot be made fails the whole read ("<path>: <error>" at opening, no players).
    bool copy_failure_fails_read = false;
};

// What a codec of a per-player file provides:
//   using Entry = ...;                                       one player's entry
//   static constexpr std::uint64_t VERSION;                  the version written and read
//   static constexpr DocumentRules RULES;                    how the file is read
//   static std::optional<Entry> decode(const nlohmann::json&, RepeatTree::Place);
//                                                            nothing for a value that does not decode;
//                                                            the place tells where members repeated
//   static nlohmann::json encode(const Entry&);              the entry as written (may throw)
template <class C>
concept PlayerCodec = requires(const nlohmann::json& j, RepeatTree::Place place, const typename C::Entry& e) {
    typename C::Entry;
    { C::VERSION } -> std::convertible_to<std::uint64_t>;
    { C::RULES } -> std::convertible_to<DocumentRules>;
    { C::decode(j, place) } -> std::same_as<std::optional<typename C::Entry>>;
    { C::encode(e) } -> std::convertible_to<nlohmann::json>;
};

// "<path> is from a newer version of the app (version <v>); not writing over it"
IoError newer_error(const std::filesystem::path& path, std::uint64_t version);

namespace detail {

// The envelope of a strictly read document, or nothing when it is not one.
struct Envelope {
    const nlohmann::json* players = nullptr;
    RepeatTree::Place place; // of "players"
};
std::optional<Envelope> envelope(const Parsed& parsed, const DocumentRules& rules);
// {"version":V,"players":<players>} with the players already written compactly.
std::string document_bytes(std::uint64_t version, std::string_view players);

} // namespace detail

// The file's players and what reading it met.
template <class Entry> struct PlayersRead {
    std::map<std::string, Entry> players;
    // The file's version when it is newer than the codec's: nothing else was read.
    std::optional<std::uint64_t> newer;
    // The content as a whole is not a sound document.
    bool damaged = false;
    // Entries that were dropped because they did not decode.
    std::size_t skipped = 0;
    // The bytes read (empty for a missing or newer file), for a damaged copy.
    std::string raw;

    // The file must be copied aside before it is written again.
    bool needs_copy() const { return damaged || skipped > 0; }
};

// Every decoded entry is kept at opening.
struct AllEntries {
    template <class E> bool operator()(const E&) const { return true; }
};

template <PlayerCodec C> struct PlayerDocument {
    using Entry = typename C::Entry;
    using Players = std::map<std::string, Entry>;
    using Read = PlayersRead<Entry>;

    // Reads the file (the caller holds the lock). A missing file has no players; one newer than
    // C::VERSION gives only its version (one strict parse answers that and the content). Only a
    // failure to read the bytes is an error; a damaged file is read as far as the rules allow.
    static std::expected<Read, IoError> read(const std::filesystem::path& path) {
        auto bytes = read_bytes(path, MAX_FILE_BYTES);
        if (!bytes && bytes.error().kind == IoError::Kind::NotFound) return Read{};
        if (!bytes) return std::unexpected(bytes.error());
        return from_bytes(std::move(*bytes));
    }

    // The same over the bytes of a file; `check_newer` false reads a newer file as any other.
    static Read from_bytes(std::string bytes, bool check_newer = true) {
        Read out;
        if (bytes.empty() && C::RULES.zero_bytes_are_blank) return out;
        auto parsed = parse_strict(bytes);
        if (parsed && check_newer)
            if (auto newer = newer_version(parsed->value, C::VERSION)) {
                out.newer = newer;
                return out;
            }
        out.raw = std::move(bytes);
        if (!parsed) {
            out.damaged = true;
            return out;
        }
        auto env = detail::envelope(*parsed, C::RULES);
        if (C::RULES.salvage) {
            if (env && decode_all(*env, out, /*strict=*/true)) return out;
            out.players.clear();
            out.damaged = true;
            out.skipped = 0;
            const nlohmann::json& doc = parsed->value;
            if (!doc.is_object()) return out;
            auto players = doc.find("players");
            if (players == doc.end() || !players->is_object()) return out;
            decode_all(detail::Envelope{&*players, {}}, out, /*strict=*/false);
            return out;
        }
        if (!env) {
            out.damaged = true;
            return out;
        }
        decode_all(*env, out, /*strict=*/false);
        return out;
    }

    // The document's bytes for these players.
    static std::expected<std::string, IoError> bytes(const Players& players) {
        nlohmann::json all = nlohmann::json::object();
        try {
            for (const auto& [key, entry] : players)
                all[key] = C::encode(entry);
        } catch (const std::exception& e) {
            return std::unexpected(IoError::other(e.what()));
        }
        auto body = to_compact(all);
        if (!body) return std::unexpected(IoError::other(body.error()));
        return detail::document_bytes(C::VERSION, *body);
    }

    // Writes the players as the whole document: compact, "version" then "players", every object's
    // members in ascending byte order of their keys.
    static std::expected<void, IoError> write(const std::filesystem::path& path, const Players& players,
                                              bool under_lock = true) {
        auto content = bytes(players);
        if (!content) return std::unexpected(content.error());
        return write_atomic(path, *content, under_lock);
    }

    // Reads the file and copies it aside when it is damaged (a failed copy is the error).
    static std::expected<Read, IoError> read_and_copy(const std::filesystem::path& path) {
        auto read = PlayerDocument::read(path);
        if (read && !read->newer && read->needs_copy())
            if (auto copy = keep_bad_copy(path, read->raw); !copy) return std::unexpected(copy.error());
        return read;
    }

    struct Opened {
        Players players;
        LoadReport report;
    };

    // Opening at start-up: creates the folder, removes what killed writers left, reads under the lock,
    // keeps the entries that decode and that `keep` accepts, and when something was dropped or the
    // content was damaged copies the file aside and, once the copy is made, rewrites it with what was
    // kept. Never fails: the report says what happened (its error is for the crash log).
    template <class Keep = AllEntries>
    static Opened open(const std::filesystem::path& path, Keep&& keep = Keep{}) {
        Opened out;
        const std::filesystem::path folder = path.parent_path();
        if (auto made = create_folder(folder); !made) {
            out.report.error = fmt::format("{}: {}", folder.string(), made.error().message);
            return out;
        }
        remove_stale_temps(path);
        auto held = lock(path);
        auto read = PlayerDocument::read(path);
        if (!read) {
            out.report.error = fmt::format("{}: {}", path.string(), read.error().message);
            return out;
        }
        if (read->newer) {
            out.report.newer = read->newer;
            return out;
        }
        for (auto it = read->players.begin(); it != read->players.end();) {
            if (keep(it->second)) {
                ++it;
            } else {
                it = read->players.erase(it);
                ++read->skipped;
            }
        }
        out.report.skipped = read->skipped;
        if (read->needs_copy()) {
            if (auto copy = keep_bad_copy(path, read->raw); !copy) {
                if (C::RULES.copy_failure_fails_read) {
                    out.report = LoadReport{};
                    out.report.error = fmt::format("{}: {}", path.string(), copy.error().message);
                    return out;
                }
                out.report.error = copy.error().message;
            } else {
                out.report.backed_up = true;
                if (auto w = write(path, read->players, held.has_value()); !w)
                    out.report.error = w.error().message;
            }
        }
        out.players = std::move(read->players);
        return out;
    }

    // One locked change. Under the lock: unless a newer file was met before (`newer`, kept across
    // calls), the file is re-read; a newer file sets `newer`; a damaged one is copied aside. When that
    // all went well, `rebase` turns the file's players into the base of the change (typically: what
    // memory holds merged in); otherwise the base is a copy of `memory` and the error of the failure
    // is the result. `change` applies the change to the base and answers whether it is to be written,
    // or the error that stops the write. The base then becomes `memory`; the write, made only when
    // nothing failed, gives its error. With `memory` null nothing is kept in memory: a failure before
    // the change is returned at once.
    template <class Rebase, class Change>
    static std::optional<IoError> update(const std::filesystem::path& path,
                                         std::optional<std::uint64_t>& newer, Players* memory,
                                         Rebase&& rebase, Change&& change) {
        if (newer && !memory) return newer_error(path, *newer); // the file is not even opened
        auto held = lock(path);
        std::optional<IoError> error;
        Players base;
        if (newer) {
            error = newer_error(path, *newer);
        } else if (auto read = read_and_copy(path); !read) {
            error = read.error();
        } else if (read->newer) {
            newer = read->newer;
            error = newer_error(path, *newer);
        } else {
            base = rebase(std::move(read->players));
        }
        if (error) {
            if (!memory) return error;
            base = *memory;
        }
        std::expected<bool, IoError> wanted = change(base);
        if (!wanted && !error) error = wanted.error();
        if (wanted && *wanted && !error)
            if (auto w = write(path, base, held.has_value()); !w) error = w.error();
        if (memory) *memory = std::move(base);
        return error;
    }

  private:
    // Decodes every entry of the envelope into `out`. Strict: the first entry that does not decode
    // ends it (false). Otherwise each one that does not decode is counted in `skipped`.
    static bool decode_all(const detail::Envelope& env, Read& out, bool strict) {
        for (const auto& [key, value] : env.players->items()) {
            auto place = env.place.at(key);
            if (C::RULES.skip_repeated_players && place.repeated()) ++out.skipped;
            auto entry = C::decode(value, strict || !C::RULES.salvage ? place : RepeatTree::Place{});
            if (entry) {
                out.players.insert_or_assign(key, std::move(*entry));
            } else {
                if (strict) return false;
                ++out.skipped;
            }
        }
        return true;
    }
};

} // namespace core::save
