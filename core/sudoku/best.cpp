// Reading, merging and writing the best-results file. The file is never written
// over when it comes from a newer version, and a damaged file is copied aside
// before anything replaces it.
#include "core/sudoku/best.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"

#include <fmt/format.h>

namespace core::sudoku::best {

using nlohmann::json;

namespace {

// A level value: {"points": n, "secs": n} (either may be missing or null, other
// keys ignored) or the pair [points, secs].
std::optional<LevelBest> read_level(const json& v) {
    const json* points = nullptr;
    const json* secs = nullptr;
    if (v.is_object()) {
        core::save::Fields f(v);
        points = f.find("points");
        secs = f.find("secs");
    } else if (v.is_array() && v.size() == 2) {
        points = &v[0];
        secs = &v[1];
    } else {
        return std::nullopt;
    }
    LevelBest best;
    if (points && !points->is_null()) {
        best.points = core::save::json_integer<std::uint32_t>(*points);
        if (!best.points) return std::nullopt;
    }
    if (secs && !secs->is_null()) {
        best.secs = core::save::json_integer<std::uint64_t>(*secs);
        if (!best.secs) return std::nullopt;
    }
    return best;
}

// The better of two bests: the higher points and the lower seconds, a known
// value always winning over an unknown one.
LevelBest better(const LevelBest& a, const LevelBest& b) {
    LevelBest out = a;
    if (b.points && (!out.points || *b.points > *out.points)) out.points = b.points;
    if (b.secs && (!out.secs || *b.secs < *out.secs)) out.secs = b.secs;
    return out;
}

std::string some(const auto& v) {
    return v ? fmt::format("Some({})", *v) : std::string("None");
}

} // namespace

std::string LevelBest::debug() const {
    return fmt::format("LevelBest {{ points: {}, secs: {} }}", some(points), some(secs));
}

std::optional<Player> Codec::decode(const json& v, save::RepeatTree::Place) {
    if (!v.is_object()) return std::nullopt;
    Player player;
    for (const auto& [key, value] : v.items())
        player.other.emplace(key, value);
    for (auto d : ALL_DIFFICULTIES) {
        auto it = player.other.find(std::string(difficulty_key(d)));
        if (it == player.other.end()) continue;
        auto level = read_level(it->second);
        if (!level) return std::nullopt;
        player.at(d) = *level;
        player.other.erase(it);
    }
    return player;
}

json Codec::encode(const Player& player) {
    json obj = json::object();
    for (const auto& [k, v] : player.other)
        obj[k] = v;
    for (auto d : ALL_DIFFICULTIES) {
        const LevelBest& lb = player.at(d);
        if (!lb.known()) continue;
        json level = json::object();
        if (lb.points) level["points"] = *lb.points;
        if (lb.secs) level["secs"] = *lb.secs;
        obj[std::string(difficulty_key(d))] = std::move(level);
    }
    return obj;
}

std::expected<Disk, save::IoError> Store::read_disk() const {
    auto read = Document::read_and_copy(path);
    if (!read) return std::unexpected(read.error());
    Disk disk;
    disk.report.newer = read->newer;
    disk.report.skipped = read->skipped;
    disk.report.backed_up = !read->newer && read->needs_copy();
    disk.players = std::move(read->players);
    return disk;
}

save::LoadReport Store::open() {
    auto opened = Document::open(path);
    players = std::move(opened.players);
    return std::move(opened.report);
}

std::optional<save::IoError> Store::write(const Players& map, bool under_lock) const {
    auto written = Document::write(path, map, under_lock);
    if (!written) return written.error();
    return std::nullopt;
}

Recorded Store::record(const save::Slot& slot, Difficulty level, std::uint32_t points, std::uint64_t secs) {
    const std::string key = slot.key();
    Recorded out;
    // The bests of the file with those held here merged in: the higher points and the lower seconds,
    // and the other keys the file lacks.
    auto merge = [&](Players merged) {
        for (const auto& [k, mine] : players) {
            Player& theirs = merged[k];
            for (std::size_t i = 0; i < theirs.levels.size(); ++i)
                theirs.levels[i] = better(theirs.levels[i], mine.levels[i]);
            for (const auto& [ok, ov] : mine.other)
                theirs.other.emplace(ok, ov);
        }
        return merged;
    };
    auto apply = [&](Players& map) -> std::expected<bool, save::IoError> {
        LevelBest& best = map[key].at(level);
        out.before = best;
        if (!(best.points && *best.points > points)) best.points = points;
        if (!(best.secs && *best.secs <= secs)) best.secs = secs;
        out.new_points = !out.before.points || points > *out.before.points;
        out.new_time = !out.before.secs || secs < *out.before.secs;
        return true;
    };
    std::optional<std::uint64_t> newer; // asked afresh at every solve
    out.error = Document::update(path, newer, &players, merge, apply);
    return out;
}

} // namespace core::sudoku::best
