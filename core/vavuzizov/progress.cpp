// Vavuzizov progress rules and the progress file: strict and lenient reading, writing, and the
// read of the file on disk with its damage and version rules.
#include "core/vavuzizov/progress.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace core::vavuzizov::progress {

namespace {

using nlohmann::json;

std::optional<std::uint64_t> read_unsigned(const json& v) {
    return core::save::json_integer<std::uint64_t>(v);
}

// One "finished" list: non-negative integers.
std::optional<std::vector<std::uint64_t>> read_levels(const json& v) {
    // One element that does not read as an unsigned integer rejects the whole list, and with it
    // the player's entry in decode.
    if (!v.is_array()) return std::nullopt;
    std::vector<std::uint64_t> out;
    for (const json& e : v) {
        auto n = read_unsigned(e);
        if (!n) return std::nullopt;
        out.push_back(*n);
    }
    return out;
}

// The in-memory form of a decoded entry: numbers in the file are 1-based, and 0 reads as level 1 for
// "current" and as nothing in "finished".
Progress to_progress(std::uint64_t current, const std::vector<std::uint64_t>& finished) {
    Progress p;
    // File level 5 becomes index 4. Both 0 and 1 become index 0; without the test, 0 - 1 would
    // wrap to the largest value. The loop below skips 0 for the same reason.
    p.current = current == 0 ? 0 : static_cast<std::size_t>(current - 1);
    for (std::uint64_t f : finished)
        if (f != 0) p.finished.insert(static_cast<std::size_t>(f - 1));
    return p;
}

} // namespace

// A player entry: {"current": n, "finished": [...]} ("finished" may be absent; other keys are passed
// over; "current" or "finished" given twice does not decode), or [current, finished] or [current].
std::optional<Progress> Codec::decode(const json& v, save::RepeatTree::Place place) {
    if (v.is_array()) {
        // The current level is required, and a third element fails the entry instead of being
        // passed over.
        if (v.empty() || v.size() > 2) return std::nullopt;
        auto current = read_unsigned(v[0]);
        if (!current) return std::nullopt;
        std::vector<std::uint64_t> finished;
        if (v.size() == 2) {
            auto f = read_levels(v[1]);
            if (!f) return std::nullopt;
            finished = std::move(*f);
        }
        return to_progress(*current, finished);
    }
    save::Fields fields(v, place);
    if (fields.repeated("current") || fields.repeated("finished")) return std::nullopt;
    auto current = fields.integer<std::uint64_t>("current");
    if (!current) return std::nullopt;
    std::vector<std::uint64_t> finished;
    // An absent list gives the same result as an empty one, but a malformed list fails the whole
    // entry.
    if (const json* list = fields.find("finished")) {
        auto f = read_levels(*list);
        if (!f) return std::nullopt;
        finished = std::move(*f);
    }
    return to_progress(*current, finished);
}

// The reverse of to_progress, always in the object form even if the entry was read as an array.
// Current 0 with levels 0 and 2 finished is written as current 1, finished [1, 3].
json Codec::encode(const Progress& p) {
    json finished = json::array();
    for (std::size_t f : p.finished)
        finished.push_back(static_cast<std::uint64_t>(f) + 1);
    return {{"current", static_cast<std::uint64_t>(p.current) + 1}, {"finished", std::move(finished)}};
}

void Progress::finish(std::size_t level, std::size_t count) {
    // Pulls a current level beyond the list back to its last one: with 240 levels, 500 becomes
    // 239. The zero test comes first because count - 1 would wrap.
    if (count != 0 && count - 1 < current) current = count - 1;
    finished.insert(level);
    // The level is recorded in either case, but replaying one other than the current one does not
    // move the player.
    if (count == 0 || level != current) return;
    // Looks at every other level once, going forward and wrapping at the end. With 5 levels, level
    // 3 just finished and 4 and 0 done before, it tries 4, 0, then settles on 1.
    for (std::size_t k = 1; k < count; ++k) {
        std::size_t next = (level % count + k) % count;
        if (!finished.contains(next)) {
            current = next;
            return;
        }
    }
    // Everything is finished, so simply step to the following level; after the last one comes 0.
    current = (level % count + 1) % count;
}

void Progress::merge(const Progress& other) {
    // The union has to come first: the tests below must count a level as finished when either side
    // has finished it.
    finished.insert(other.finished.begin(), other.finished.end());
    std::size_t b = current, a = other.current;
    bool a_done = finished.contains(a), b_done = finished.contains(b);
    // An unfinished current level wins over a finished one, even if it is lower: 7 finished
    // against 4 unfinished gives 4. Otherwise the higher one is taken. The outcome is the same
    // whichever side is merged into the other.
    if (a_done != b_done)
        current = a_done ? b : a;
    else
        current = std::max(a, b);
}

// Counts indices below n only, so finished levels beyond a list of n stay stored but are left out.
std::size_t Progress::finished_count(std::size_t n) const {
    return static_cast<std::size_t>(std::distance(finished.begin(), finished.lower_bound(n)));
}

std::size_t Progress::finished_in(std::size_t start, std::size_t end) const {
    // With the bounds reversed, std::distance would start after its end iterator, which is
    // undefined, so this stops the program. The range excludes `end`: with 2, 4 and 7 finished, 2
    // to 7 counts two.
    if (start > end) {
        std::fprintf(stderr, "finished_in: start %zu is above end %zu\n", start, end);
        std::abort();
    }
    return static_cast<std::size_t>(std::distance(finished.lower_bound(start), finished.lower_bound(end)));
}

Parsed parse(std::string_view bytes) {
    auto read = Document::from_bytes(std::string(bytes), /*check_newer=*/false);
    return {std::move(read.players), read.skipped, !read.damaged};
}

std::expected<std::string, save::IoError> to_bytes(const Players& players) {
    return Document::bytes(players);
}

Progress Store::get(const save::Slot& slot) const {
    // Uses find, so asking about an unknown player gives a fresh Progress without adding an entry.
    auto it = players.find(slot.key());
    return it == players.end() ? Progress{} : it->second;
}

std::expected<void, save::IoError> Store::write(bool under_lock) const {
    return Document::write(path, players, under_lock);
}

std::expected<std::pair<save::LoadReport, Players>, save::IoError> Store::read_disk() const {
    auto read = Document::read_and_copy(path);
    if (!read) return std::unexpected(read.error());
    save::LoadReport report;
    report.newer = read->newer;
    // For a newer file only `newer` is set; `backed_up` and `skipped` keep their defaults. The
    // players read are returned, and those in memory stay as they are.
    if (!read->newer && read->needs_copy()) {
        report.backed_up = true;
        report.skipped = read->skipped;
    }
    return std::pair{report, std::move(read->players)};
}

save::LoadReport Store::open() {
    auto opened = Document::open(path);
    // Replaces what memory held instead of merging, so progress not yet saved is lost by a second
    // open.
    players = std::move(opened.players);
    return std::move(opened.report);
}

std::optional<save::IoError> Store::save_finished(const save::Slot& slot, std::size_t level,
                                                  std::size_t count) {
    const std::string key = slot.key();
    // The file's progress with what memory holds joined in.
    auto merge = [&](Players merged) {
        // Progress::merge only adds finished levels, so neither the file's nor memory's are
        // dropped; a player known to memory alone is copied in whole.
        for (const auto& [k, mine] : players) {
            if (auto it = merged.find(k); it != merged.end())
                it->second.merge(mine);
            else
                merged.emplace(k, mine);
        }
        return merged;
    };
    auto finish = [&](Players& map) -> std::expected<bool, save::IoError> {
        // Creates the entry on a player's first finish. The next level is chosen from the finished
        // levels in `map`, so progress from elsewhere counts only if it is already joined in.
        map[key].finish(level, count);
        return true;
    };
    std::optional<std::uint64_t> newer; // asked afresh at every save
    return Document::update(path, newer, &players, merge, finish);
}

} // namespace core::vavuzizov::progress
