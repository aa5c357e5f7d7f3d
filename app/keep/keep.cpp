// The keep document's reading and writing, the keeper's log lines, and lost_foreground. The Keeper
// itself is a template and lives in the header.
#include "app/keep/keep.hpp"

#include "app/crashlog/crashlog.hpp"
#include "engine/log.hpp"

#include <fmt/format.h>

namespace keep {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The players of a parsed keep document, or nothing when it is not one: an object with "version" once
// as an unsigned integer and "players" once as an object.
std::optional<Players> document_players(save::Parsed& parsed) {
    json& doc = parsed.value;
    if (!doc.is_object() || parsed.repeats("/version") || parsed.repeats("/players")) return std::nullopt;
    auto version = doc.find("version");
    auto players = doc.find("players");
    if (version == doc.end() || !version->is_number_unsigned() || players == doc.end() ||
        !players->is_object())
        return std::nullopt;
    return std::move(*players->get_ptr<json::object_t*>());
}

} // namespace

std::expected<FileRead, save::IoError> read_file(const fs::path& path) {
    FileRead out;
    auto bytes = save::read_bytes(path);
    if (!bytes) {
        if (bytes.error().kind == save::IoError::Kind::NotFound) return out;
        return std::unexpected(bytes.error());
    }
    if (bytes->empty()) return out;
    // One strict parse answers both questions in order: a newer file first (as save::newer_version
    // would over the same bytes), then whether the content is a keep document.
    auto parsed = save::parse_strict(*bytes);
    if (parsed) {
        if (auto newer = save::newer_version(parsed->value, VERSION)) {
            out.newer = newer;
            return out;
        }
        if (auto players = document_players(*parsed)) {
            out.players = std::move(*players);
            auto in_players = parsed->repeats_tree.root().at("players");
            if (in_players.inside())
                for (const auto& [key, value] : out.players)
                    if (in_players.at(key).inside()) out.repeats.insert(key);
        } else {
            out.damaged = true;
        }
    } else {
        out.damaged = true;
    }
    out.raw = std::move(*bytes);
    return out;
}

std::expected<void, save::IoError> write_file(const fs::path& path, Players players, bool under_lock) {
    auto body = save::to_compact(json(std::move(players)));
    if (!body) return std::unexpected(save::IoError::other(body.error()));
    // "version" comes before "players", so the envelope is written by hand around the sorted players.
    std::string bytes = fmt::format("{{\"version\":{},\"players\":{}}}", VERSION, *body);
    return save::write_atomic(path, bytes, under_lock);
}

namespace detail {

void log_opened(std::string_view label, const fs::path& path, const save::LoadReport& report) {
    engine::log::info(LOG_TARGET, "{}: game in progress kept in {} ({})", label, path.string(), report);
    if (report.error) crashlog::note(fmt::format("{} game in progress: {}", label, *report.error));
}

void log_write_failure(std::string_view label, std::string_view message) {
    engine::log::warn(LOG_TARGET, "{}: game in progress not saved: {}", label, message);
    crashlog::note(fmt::format("{} game in progress: {}", label, message));
}

save::IoError newer_error(const fs::path& path, std::uint64_t version) {
    return save::IoError::other(fmt::format(
        "{} is from a newer version of the app (version {}); not writing over it", path.string(), version));
}

} // namespace detail

bool lost_foreground(const engine::World& world, ForegroundReaders& readers) {
    bool suspended = false;
    while (const auto* m = readers.lifecycle.next_one(world)) {
        if (m->event == engine::Lifecycle::WillSuspend || m->event == engine::Lifecycle::Suspended) {
            suspended = true;
            break;
        }
    }
    bool unfocused = false;
    while (const auto* m = readers.focus.next_one(world)) {
        if (!m->focused) {
            unfocused = true;
            break;
        }
    }
    return suspended || unfocused;
}

bool lost_foreground(engine::World& world) {
    return lost_foreground(world, world.local<ForegroundReaders>());
}

} // namespace keep
