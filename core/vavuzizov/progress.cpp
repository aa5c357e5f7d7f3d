// Vavuzizov progress rules and the progress file: strict and lenient reading, writing, and the
// read of the file on disk with its damage and version rules.
#include "core/vavuzizov/progress.hpp"

#include "core/save/json.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace core::vavuzizov::progress {

namespace {

using nlohmann::json;

// The members given twice in the strict reading, by JSON pointer; empty in the lenient reading, which
// works on the generic value where a later member replaced an earlier one.
struct Repeats {
    const save::Parsed* parsed = nullptr;
    bool at(const std::string& pointer) const { return parsed && parsed->repeats(pointer); }
};

std::optional<std::uint64_t> read_unsigned(const json& v) {
    return core::save::json_integer<std::uint64_t>(v);
}

// One "finished" list: non-negative integers.
std::optional<std::vector<std::uint64_t>> read_levels(const json& v) {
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
    p.current = current == 0 ? 0 : static_cast<std::size_t>(current - 1);
    for (std::uint64_t f : finished)
        if (f != 0) p.finished.insert(static_cast<std::size_t>(f - 1));
    return p;
}

// A player entry: {"current": n, "finished": [...]} ("finished" may be absent; other keys are passed
// over), or [current, finished] or [current].
std::optional<Progress> decode_player(const json& v, const std::string& pointer, const Repeats& repeats) {
    if (v.is_array()) {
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
    if (!v.is_object() || !v.contains("current")) return std::nullopt;
    if (repeats.at(pointer + "/current") || repeats.at(pointer + "/finished")) return std::nullopt;
    auto current = read_unsigned(v.at("current"));
    if (!current) return std::nullopt;
    std::vector<std::uint64_t> finished;
    if (v.contains("finished")) {
        auto f = read_levels(v.at("finished"));
        if (!f) return std::nullopt;
        finished = std::move(*f);
    }
    return to_progress(*current, finished);
}

// The whole file, strictly: every part must decode.
std::optional<Players> decode_file(const save::Parsed& parsed) {
    const json& v = parsed.value;
    Repeats repeats{&parsed};
    const json* version = nullptr;
    const json* players = nullptr;
    std::string base;
    if (v.is_object()) {
        if (!v.contains("version") || !v.contains("players") || repeats.at("/version") ||
            repeats.at("/players"))
            return std::nullopt;
        version = &v.at("version");
        players = &v.at("players");
        base = "/players";
    } else if (v.is_array() && v.size() == 2) {
        version = &v[0];
        players = &v[1];
        base = "/1";
    } else {
        return std::nullopt;
    }
    if (!read_unsigned(*version) || !players->is_object()) return std::nullopt;
    Players out;
    for (const auto& [key, entry] : players->items()) {
        auto p = decode_player(entry, base + "/" + save::pointer_token(key), repeats);
        if (!p) return std::nullopt;
        out[key] = std::move(*p); // of two entries with the same key the later one was kept
    }
    return out;
}

} // namespace

void Progress::finish(std::size_t level, std::size_t count) {
    if (count != 0 && count - 1 < current) current = count - 1;
    finished.insert(level);
    if (count == 0 || level != current) return;
    for (std::size_t k = 1; k < count; ++k) {
        std::size_t next = (level % count + k) % count;
        if (!finished.contains(next)) {
            current = next;
            return;
        }
    }
    current = (level % count + 1) % count;
}

void Progress::merge(const Progress& other) {
    finished.insert(other.finished.begin(), other.finished.end());
    std::size_t b = current, a = other.current;
    bool a_done = finished.contains(a), b_done = finished.contains(b);
    if (a_done != b_done)
        current = a_done ? b : a;
    else
        current = std::max(a, b);
}

std::size_t Progress::finished_count(std::size_t n) const {
    return static_cast<std::size_t>(std::distance(finished.begin(), finished.lower_bound(n)));
}

std::size_t Progress::finished_in(std::size_t start, std::size_t end) const {
    if (start > end) {
        std::fprintf(stderr, "finished_in: start %zu is above end %zu\n", start, end);
        std::abort();
    }
    return static_cast<std::size_t>(std::distance(finished.lower_bound(start), finished.lower_bound(end)));
}

Parsed parse(std::string_view bytes) {
    auto parsed = save::parse_strict(bytes);
    if (!parsed) return {};
    if (auto players = decode_file(*parsed)) return {std::move(*players), 0, true};

    // Lenient reading: the generic value, each player entry by itself.
    const json& v = parsed->value;
    if (!v.is_object() || !v.contains("players")) return {};
    const json& players = v.at("players");
    if (!players.is_object() || players.empty()) return {};
    Parsed out;
    for (const auto& [key, entry] : players.items()) {
        if (auto p = decode_player(entry, {}, Repeats{}))
            out.players[key] = std::move(*p);
        else
            ++out.skipped;
    }
    return out;
}

std::expected<std::string, save::IoError> to_bytes(const Players& players) {
    // "version" comes before "players", so the top level is written in insertion order.
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    for (const auto& [key, p] : players) {
        nlohmann::ordered_json finished = nlohmann::ordered_json::array();
        for (std::size_t f : p.finished)
            finished.push_back(static_cast<std::uint64_t>(f) + 1);
        entries[key] = {{"current", static_cast<std::uint64_t>(p.current) + 1},
                        {"finished", std::move(finished)}};
    }
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    file["version"] = VERSION;
    file["players"] = std::move(entries);
    try {
        return file.dump();
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(save::IoError::other(e.what()));
    }
}

Progress Store::get(const save::Slot& slot) const {
    auto it = players.find(slot.key());
    return it == players.end() ? Progress{} : it->second;
}

std::expected<void, save::IoError> Store::write(bool under_lock) const {
    auto bytes = to_bytes(players);
    if (!bytes) return std::unexpected(bytes.error());
    return save::write_atomic(path, *bytes, under_lock);
}

std::expected<std::pair<save::LoadReport, Players>, save::IoError> Store::read_disk() const {
    auto bytes = save::read_bytes(path);
    if (!bytes) {
        if (bytes.error().kind == save::IoError::Kind::NotFound)
            return std::pair{save::LoadReport{}, Players{}};
        return std::unexpected(bytes.error());
    }
    if (auto newer = save::newer_version(*bytes, VERSION)) {
        save::LoadReport report;
        report.newer = *newer;
        return std::pair{report, Players{}};
    }
    Parsed parsed = parse(*bytes);
    if (parsed.whole) return std::pair{save::LoadReport{}, std::move(parsed.players)};
    auto copy = save::keep_bad_copy(path, *bytes);
    if (!copy) return std::unexpected(copy.error());
    save::LoadReport report;
    report.backed_up = true;
    report.skipped = parsed.skipped;
    return std::pair{report, std::move(parsed.players)};
}

} // namespace core::vavuzizov::progress
