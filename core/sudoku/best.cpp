// Reading, merging and writing the best-results file. The file is never written
// over when it comes from a newer version, and a damaged file is copied aside
// before anything replaces it.
#include "core/sudoku/best.hpp"

#include "core/save/json.hpp"

#include <fmt/format.h>

namespace core::sudoku::best {

using nlohmann::json;

namespace {

constexpr std::uint64_t VERSION = 1;

// A level value: {"points": n, "secs": n} (either may be missing or null, other
// keys ignored) or the pair [points, secs].
std::optional<LevelBest> read_level(const json& v) {
    const json* points = nullptr;
    const json* secs = nullptr;
    if (v.is_object()) {
        auto p = v.find("points");
        auto s = v.find("secs");
        if (p != v.end()) points = &*p;
        if (s != v.end()) secs = &*s;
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

std::optional<Player> read_player(const json& v) {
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

std::expected<Disk, save::IoError> Store::read_disk() const {
    Disk disk;
    auto bytes = save::read_bytes(path);
    if (!bytes) {
        if (bytes.error().kind == save::IoError::Kind::NotFound) return disk;
        return std::unexpected(bytes.error());
    }
    if (auto v = save::newer_version(*bytes, VERSION)) {
        disk.report.newer = v;
        return disk;
    }
    bool damaged = true;
    if (auto parsed = save::parse_strict(*bytes)) {
        const json& doc = parsed->value;
        auto version = doc.is_object() ? doc.find("version") : doc.end();
        auto players = doc.is_object() ? doc.find("players") : doc.end();
        if (version != doc.end() && version->is_number_unsigned() && players != doc.end() &&
            players->is_object()) {
            damaged = false;
            for (const auto& [key, value] : players->items()) {
                if (auto player = read_player(value))
                    disk.players.emplace(key, std::move(*player));
                else
                    ++disk.report.skipped;
            }
        }
    }
    if (damaged || disk.report.skipped > 0) {
        auto copy = save::keep_bad_copy(path, *bytes);
        if (!copy) return std::unexpected(copy.error());
        disk.report.backed_up = true;
    }
    return disk;
}

std::optional<save::IoError> Store::write(const Players& map, bool under_lock) const {
    json players = json::object();
    for (const auto& [key, player] : map) {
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
        players[key] = std::move(obj);
    }
    auto body = save::to_compact(players);
    if (!body) return save::IoError::other(body.error());
    // "version" comes first, so the envelope is written by hand around the sorted players.
    const std::string bytes = fmt::format("{{\"version\":{},\"players\":{}}}", VERSION, *body);
    auto written = save::write_atomic(path, bytes, under_lock);
    if (!written) return written.error();
    return std::nullopt;
}

Recorded Store::record(const save::Slot& slot, Difficulty level, std::uint32_t points, std::uint64_t secs) {
    const std::string key = slot.key();
    Recorded out;
    auto apply = [&](Players& map) {
        LevelBest& best = map[key].at(level);
        out.before = best;
        if (!(best.points && *best.points > points)) best.points = points;
        if (!(best.secs && *best.secs <= secs)) best.secs = secs;
        out.new_points = !out.before.points || points > *out.before.points;
        out.new_time = !out.before.secs || secs < *out.before.secs;
    };

    auto held = save::lock(path); // without the lock the update goes on unlocked
    auto disk = read_disk();
    if (!disk) {
        apply(players);
        out.error = disk.error();
        return out;
    }
    if (disk->report.newer) {
        apply(players);
        out.error = save::IoError::other(
            fmt::format("{} is from a newer version of the app (version {}); not writing over it",
                        path.string(), *disk->report.newer));
        return out;
    }
    Players merged = std::move(disk->players);
    for (const auto& [k, mine] : players) {
        Player& theirs = merged[k];
        for (std::size_t i = 0; i < theirs.levels.size(); ++i)
            theirs.levels[i] = better(theirs.levels[i], mine.levels[i]);
        for (const auto& [ok, ov] : mine.other)
            theirs.other.emplace(ok, ov);
    }
    players = std::move(merged);
    apply(players);
    out.error = write(players, held.has_value());
    return out;
}

} // namespace core::sudoku::best
