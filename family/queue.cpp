// The score queue file and the operations on it. Every change runs the same
// locked cycle (lock, read, merge the unsaved scores, change, write); the two
// queries only look at the list in memory.
#include "family/queue.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"
#include "family/notes.hpp"
#include "family/text.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace family {

namespace {

// Stands in for a missing played time in comparisons, so a score without one sorts after the dated
// ones.
constexpr std::int64_t NO_TIME = std::numeric_limits<std::int64_t>::max();

// Compact JSON of a value. The texts of a score come from the file (already
// valid UTF-8) or from the games; should one not be UTF-8 its bad bytes are
// replaced, so one odd score never keeps the whole queue from being written.
std::string compact(const Json& value) {
    if (auto text = core::save::to_compact(value)) return std::move(*text);
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A linear search through the members who declined one score.
bool has(const std::vector<std::int64_t>& list, std::int64_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Returned by locked_change when the file could not be read or is from a newer version; the change
// then exists only in this Queue's memory.
IoError memory_only() {
    return IoError::other("the score file can't be written; kept while the app is open");
}

// Members of an entry that the strict reading checks; a repeat of one of them
// (or of "version" or "scores") damages the file.
constexpr std::string_view ENTRY_KEYS[] = {"id",       "personId", "game",    "score",  "detail",
                                           "playedAt", "tries",    "lastTry", "notMine"};

// Tells whether a repeated key makes the file damaged. Only the root's "version" and "scores" and
// the ENTRY_KEYS of each entry count; a repeat elsewhere, for instance inside "detail", is let
// through. The inside() and member_repeated() tests skip the lookups for lists and entries without
// repeats.
bool repeat_matters(const core::save::Parsed& parsed) {
    auto root = parsed.repeats_tree.root();
    if (root.at("version").repeated() || root.at("scores").repeated()) return true;
    auto list = root.at("scores");
    if (!list.inside()) return false;
    const Json& doc = parsed.value;
    auto scores = doc.is_object() ? doc.find("scores") : doc.end();
    if (scores == doc.end() || !scores->is_array()) return false;
    for (std::size_t i = 0; i < scores->size(); ++i) {
        auto entry = list.at(std::to_string(i));
        if (!entry.member_repeated()) continue;
        for (std::string_view key : ENTRY_KEYS)
            if (entry.at(key).repeated()) return true;
    }
    return false;
}

// The strict reading of a whole file; nothing when it is damaged.
std::optional<std::vector<PendingScore>> read_strict(const core::save::Parsed& parsed) {
    // All or nothing: a single entry that decode_entry rejects returns nothing, and read_disk then
    // goes over the entries one by one to save the good ones.
    if (repeat_matters(parsed)) return std::nullopt;
    const Json& doc = parsed.value;
    if (!doc.is_object()) return std::nullopt;
    auto version = doc.find("version");
    // The version must be a whole number of at least 0: -1, 1.5 and "1" all make the file damaged.
    // Versions above QUEUE_VERSION were already turned away in read_disk.
    if (version == doc.end() || !version->is_number_integer() ||
        (!version->is_number_unsigned() && version->get<std::int64_t>() < 0))
        return std::nullopt;
    auto list = doc.find("scores");
    if (list == doc.end() || !list->is_array()) return std::nullopt;
    std::vector<PendingScore> scores;
    scores.reserve(list->size());
    for (const Json& e : *list) {
        auto s = decode_entry(e);
        if (!s) return std::nullopt;
        scores.push_back(std::move(*s));
    }
    return scores;
}

// The oldest score of a person in the list: smallest played time (none counts
// as the latest), the earlier position on a tie.
std::size_t oldest_of(const std::vector<PendingScore>& list, std::int64_t person) {
    // list.size() means none found yet and is also the result when the person has no score, so
    // callers must make sure there is at least one before using the index.
    std::size_t best = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].person_id != person) continue;
        if (best == list.size() ||
            list[i].played_at.value_or(NO_TIME) < list[best].played_at.value_or(NO_TIME))
            best = i;
    }
    return best;
}

// The caps of a push, on a list that already ends with the new score.
std::vector<PendingScore> apply_caps(std::vector<PendingScore>& list, std::int64_t person) {
    std::vector<PendingScore> dropped;
    auto drop = [&](std::size_t i) {
        dropped.push_back(std::move(list[i]));
        list.erase(list.begin() + std::ptrdiff_t(i));
    };
    // Scores without an owner (person 0) have no cap of their own; only the total cap limits them.
    if (person != 0) {
        // One drop is enough when the list was within the cap before the push, as only one score
        // was added.
        auto mine = std::count_if(list.begin(), list.end(), [&](auto& s) { return s.person_id == person; });
        if (std::size_t(mine) > PER_MEMBER_CAP) drop(oldest_of(list, person));
    }
    // Counts are taken afresh on each round, since every drop can change who holds the most.
    // Person 0 is a group like any other here: with 40 unowned scores and 30 of member 7, the
    // oldest unowned one goes.
    while (list.size() > TOTAL_CAP) {
        std::map<std::int64_t, std::size_t> counts;
        for (const auto& s : list)
            ++counts[s.person_id];
        auto most = counts.begin();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it->second > most->second) most = it; // ascending ids: a tie keeps the smaller id
        // most points at a group with at least one score, so oldest_of finds a valid index.
        drop(oldest_of(list, most->first));
    }
    return dropped;
}

} // namespace

// Built by hand because Json sorts its keys, while the file keeps this fixed order. Texts go
// through compact, which quotes and escapes them. "playedAt" and "notMine" are left out when
// empty: {"id":"a1","personId":7,"game":"snake","score":120,"detail":{},"tries":0,"lastTry":0}.
std::string entry_json(const PendingScore& s) {
    std::string out = fmt::format("{{\"id\":{},\"personId\":{},\"game\":{},\"score\":{},\"detail\":{}",
                                  compact(Json(s.id)), s.person_id, compact(Json(s.game)), s.score,
                                  compact(s.detail.is_object() ? s.detail : Json::object()));
    if (s.played_at) out += fmt::format(",\"playedAt\":{}", *s.played_at);
    out += fmt::format(",\"tries\":{},\"lastTry\":{}", s.tries, s.last_try);
    if (!s.not_mine.empty()) out += fmt::format(",\"notMine\":[{}]", fmt::join(s.not_mine, ","));
    out += '}';
    return out;
}

std::string queue_json(const std::vector<PendingScore>& scores) {
    std::string out = fmt::format("{{\"version\":{},\"scores\":[", QUEUE_VERSION);
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (i) out += ',';
        out += entry_json(scores[i]);
    }
    out += "]}";
    return out;
}

// Reverses entry_json for one entry. The first four members are required; the others may be
// missing and keep their defaults, but one that is present with the wrong type rejects the whole
// entry.
std::optional<PendingScore> decode_entry(const Json& e) {
    const core::save::Fields f(e);
    if (!f.is_object()) return std::nullopt;
    PendingScore s;
    if (!f.read("id", s.id) || !f.read("personId", s.person_id) || !f.read("game", s.game) ||
        !f.read("score", s.score))
        return std::nullopt;
    if (const Json* d = f.find("detail")) {
        if (!d->is_object()) return std::nullopt;
        s.detail = *d;
    }
    // A null "playedAt" reads the same as a missing one: time unknown.
    if (const Json* p = f.find("playedAt"); p && !p->is_null()) {
        s.played_at = core::save::json_integer<std::int64_t>(*p);
        if (!s.played_at) return std::nullopt;
    }
    if (!f.read_optional("tries", s.tries) || !f.read_optional("lastTry", s.last_try)) return std::nullopt;
    if (const Json* n = f.find("notMine")) {
        if (!n->is_array()) return std::nullopt;
        for (const Json& v : *n) {
            auto id = core::save::json_integer<std::int64_t>(v);
            if (!id) return std::nullopt;
            s.not_mine.push_back(*id);
        }
    }
    return s;
}

// Makes, or takes over, a folder of the user's own inside the shared temp folder, named by user
// id, for example "tolvane-games-501".
std::expected<std::filesystem::path, IoError> fallback_queue_path(const std::filesystem::path& temp_folder) {
    std::filesystem::path folder = temp_folder / fmt::format("tolvane-games-{}", ::geteuid());
    // An existing folder is fine at this point because the checks below decide whether it may be
    // used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(IoError::from_errno(errno));
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a
    // proper folder.
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::unexpected(
            IoError::other(fmt::format("{} is not a folder of this user's own", path_text(folder))));
    // Closes an existing folder to group and others: mode 0755 has the bits 055 under the mask
    // 077, so it is set to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(IoError::from_errno(errno));
    return folder / "tolvane-games-scores.json";
}

std::expected<std::filesystem::path, IoError> fallback_queue_path() {
    return fallback_queue_path(core::save::temp_dir());
}

// Prepares the folder, then reads under the lock. A missing file gives an empty queue; a file from
// a newer version also gives an empty one, with report.newer set and the file left as it is.
std::expected<std::pair<Queue, QueueReport>, IoError> Queue::open(std::filesystem::path path) {
    if (path.has_parent_path())
        if (auto made = core::save::create_folder(path.parent_path()); !made)
            return std::unexpected(made.error());
    Queue q;
    q.path = std::move(path);
    core::save::remove_stale_temps(q.path);
    // Held to the end of the function, so no other holder of the lock can change the file between
    // the read and the repair below.
    auto held = q.lock();
    auto read = q.read_disk();
    if (!read) return std::unexpected(read.error());
    q.scores = std::move(read->first);
    QueueReport report = read->second;
    // After a salvage the cleaned list replaces the damaged file at once; otherwise each later
    // read would find the damage and set another copy aside.
    if (report.backed_up && !report.newer)
        if (auto w = q.write(q.scores, held.has_value()); !w) return std::unexpected(w.error());
    return std::pair{std::move(q), report};
}

// A lock that can't be had is noted but stops nothing: callers carry on without it and tell write
// so through under_lock.
std::optional<core::save::Lock> Queue::lock() const {
    auto held = core::save::lock_or_error(path);
    if (held) return std::move(*held);
    std::filesystem::path lock_path = path;
    lock_path += ".lock";
    note(fmt::format("score file lock {}: {}", path_text(lock_path), held.error().message));
    return std::nullopt;
}

// Reads and decodes the file without touching scores or unsaved. A file in good form is taken
// whole, a damaged one is copied aside and salvaged, and a newer one comes back as an empty list
// with report.newer set, which the caller must check before writing.
std::expected<std::pair<std::vector<PendingScore>, QueueReport>, IoError> Queue::read_disk() const {
    QueueReport report;
    // Bounded: no file, however large, can make the app run out of memory.
    auto read = core::save::read_bytes(path, MAX_FILE_BYTES);
    if (!read && read.error().kind == IoError::Kind::NotFound)
        return std::pair{std::vector<PendingScore>{}, report};
    if (!read) return std::unexpected(read.error());
    const std::string* bytes = &*read;
    // One parse serves both the newer-version check and the reading.
    auto parsed = core::save::parse_strict(*bytes);
    // Comes before the strict reading, so a newer format is never taken for damage and salvaged.
    if (parsed)
        if (auto v = core::save::newer_version(parsed->value, QUEUE_VERSION)) {
            report.newer = v;
            return std::pair{std::vector<PendingScore>{}, report};
        }
    std::optional<std::vector<PendingScore>> strict;
    if (parsed) strict = read_strict(*parsed);
    std::vector<PendingScore> scores;
    if (strict) {
        scores = std::move(*strict);
    } else {
        // Salvage: every candidate entry is checked on its own.
        const Json* list = nullptr;
        // Salvage accepts a bare array as well as an object with a "scores" array. Bytes that
        // don't parse leave list null, so no score is recovered and only the copy remains.
        if (parsed) {
            const Json& doc = parsed->value;
            if (doc.is_array())
                list = &doc;
            else if (doc.is_object())
                if (auto it = doc.find("scores"); it != doc.end() && it->is_array()) list = &*it;
        }
        if (list)
            for (const Json& e : *list) {
                auto s = decode_entry(e);
                if (!s || s->id.empty())
                    ++report.skipped;
                else
                    scores.push_back(std::move(*s));
            }
        // If the copy fails, the error is returned instead of the salvaged list, so neither open
        // nor locked_change writes over the only copy of those bytes.
        if (auto copy = core::save::keep_bad_copy(path, *bytes); !copy) return std::unexpected(copy.error());
        report.backed_up = true;
    }
    // Ids are unique within the queue; on a repeat the earlier entry stays.
    std::set<std::string> seen;
    std::erase_if(scores, [&](const PendingScore& s) { return !seen.insert(s.id).second; });
    return std::pair{std::move(scores), report};
}

std::expected<void, IoError> Queue::write(const std::vector<PendingScore>& list, bool under_lock) const {
    return core::save::write_atomic(path, queue_json(list), under_lock);
}

// The one path by which all changes are made. step runs exactly once, on the merged file list or,
// if the file can't be used, on the list in memory. It must accept a list that differs from
// scores, as another process may have changed the file. Returns nothing on success, or the reason
// the change isn't on disk.
template <class Step> std::optional<IoError> Queue::locked_change(Step&& step) {
    // Kept until return, so the read and the write happen under one lock.
    auto held = lock();
    auto read = read_disk();
    std::optional<IoError> error;
    if (read && !read->second.newer) {
        std::vector<PendingScore> merged = std::move(read->first);
        std::set<std::string> file_ids;
        for (const auto& s : merged)
            file_ids.insert(s.id);
        // A separate copy, because file_ids must still say what was in the file if the write
        // fails.
        std::set<std::string> ids = file_ids;
        // On an id found in both places, the file's entry wins and the unsaved one is dropped.
        for (auto& s : unsaved)
            if (ids.insert(s.id).second) merged.push_back(std::move(s));
        unsaved.clear();
        step(merged);
        // After a failed write, the entries the file lacks become unsaved again, so the next
        // change merges them and tries to write them once more.
        if (auto w = write(merged, held.has_value()); !w) {
            for (const auto& s : merged)
                if (!file_ids.contains(s.id)) unsaved.push_back(s);
            error = w.error();
        }
        // Memory takes the changed list even when the write failed, so the queries already see the
        // change.
        scores = std::move(merged);
        return error;
    }
    if (read)
        note(fmt::format("{} is from a newer version of the app (version {}); not writing over it",
                         path_text(path), *read->second.newer));
    else
        note(fmt::format("{} unreadable: {}", path_text(path), read.error().message));
    // The file is left alone. Every score in memory becomes unsaved, so that the first later
    // change able to read the file can merge back those it lacks.
    step(scores);
    unsaved = scores;
    return memory_only();
}

Pushed Queue::push(PendingScore score) {
    Pushed out;
    out.error = locked_change([&](std::vector<PendingScore>& list) {
        // A score whose id is already queued is not added again, and the caps aren't applied.
        if (std::any_of(list.begin(), list.end(), [&](auto& s) { return s.id == score.id; })) return;
        std::int64_t person = score.person_id;
        list.push_back(score);
        out.dropped = apply_caps(list, person);
    });
    return out;
}

Claimed Queue::claim(std::int64_t person) {
    Claimed out;
    // Person 0 means no owner, so it can't claim anything; the file isn't touched.
    if (person == 0) return out;
    out.error = locked_change([&](std::vector<PendingScore>& list) {
        out.ids.clear();
        for (auto& s : list)
            if (s.person_id == 0 && !has(s.not_mine, person)) {
                s.person_id = person;
                // Once a score has an owner, the list of members who declined it has no further
                // use.
                s.not_mine.clear();
                out.ids.push_back(s.id);
            }
    });
    return out;
}

Declined Queue::decline(std::int64_t person) {
    Declined out;
    if (person == 0) return out;
    // The score stays unowned, so other members may still claim it; only this person is no longer
    // offered it.
    out.error = locked_change([&](std::vector<PendingScore>& list) {
        out.count = 0;
        for (auto& s : list)
            if (s.person_id == 0 && !has(s.not_mine, person)) {
                s.not_mine.push_back(person);
                ++out.count;
            }
    });
    return out;
}

std::optional<IoError> Queue::remove(std::string_view id) {
    return locked_change([&](std::vector<PendingScore>& list) {
        std::erase_if(list, [&](const PendingScore& s) { return s.id == id; });
    });
}

std::optional<IoError> Queue::note_try(std::string_view id, std::int64_t now) {
    return locked_change([&](std::vector<PendingScore>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](auto& s) { return s.id == id; });
        if (it == list.end()) return;
        // Stops at the maximum instead of wrapping to 0, which would make next_for treat a
        // much-tried score as fresh.
        if (it->tries < std::numeric_limits<std::uint32_t>::max()) ++it->tries;
        it->last_try = now;
    });
}

std::optional<IoError> Queue::forget_time(std::string_view id) {
    return locked_change([&](std::vector<PendingScore>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](auto& s) { return s.id == id; });
        // Without a time, the score sorts after dated ones and post_score leaves "playedAt" out.
        if (it != list.end()) it->played_at.reset();
    });
}

// The pointers lead into scores and are good only until the next change, which replaces or edits
// that list.
std::vector<const PendingScore*> Queue::claimable_by(std::int64_t person) const {
    std::vector<const PendingScore*> out;
    if (person == 0) return out;
    for (const auto& s : scores)
        if (s.person_id == 0 && !has(s.not_mine, person)) out.push_back(&s);
    return out;
}

const PendingScore* Queue::next_for(std::int64_t person) const {
    if (person == 0) return nullptr;
    const PendingScore* best = nullptr;
    // Whether a comes before b; equal keys keep the earlier position.
    auto before = [](const PendingScore& a, const PendingScore& b) {
        // Scores with fewer than 5 tries go first, by played time; the others follow, the longest
        // untried first. One with 4 tries played at 900 comes before one with 5 tries played at
        // 100, so a score that keeps failing can't hold up the rest.
        bool a_fresh = a.tries < 5, b_fresh = b.tries < 5;
        if (a_fresh != b_fresh) return a_fresh;
        if (!a_fresh && a.last_try != b.last_try) return a.last_try < b.last_try;
        return a.played_at.value_or(NO_TIME) < b.played_at.value_or(NO_TIME);
    };
    for (const auto& s : scores)
        if (s.person_id == person && (!best || before(s, *best))) best = &s;
    return best;
}

} // namespace family
