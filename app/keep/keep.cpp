// The keep document's reading and writing, the keeper's log lines, and lost_foreground. The Keeper
// itself is a template: its document work lives in document.hpp.
#include "app/crashlog/crashlog.hpp"
#include "app/keep/document.hpp"
#include "core/save/format.hpp"
#include "engine/log.hpp"

#include <fmt/format.h>

namespace keep {

namespace fs = std::filesystem;
using nlohmann::json;

std::expected<FileRead, save::IoError> read_file(const fs::path& path) {
    auto read = Document::read(path);
    if (!read) return std::unexpected(read.error());
    // A newer or damaged file still comes back as a value, not an error, so a caller has to test
    // `newer` before trusting an absent record, as Keeper::load does.
    return FileRead{std::move(read->players), read->newer, std::move(read->raw), read->damaged};
}

namespace detail {

void log_opened(std::string_view label, const fs::path& path, const save::LoadReport& report) {
    engine::log::info(LOG_TARGET, "{}: game in progress kept in {} ({})", label, path.string(), report);
    if (report.error) crashlog::note(fmt::format("{} game in progress: {}", label, *report.error));
}

// Does no limiting of its own: Keeper::failed sets `reported_` before calling, which keeps
// repeated retries from filling both logs.
void log_write_failure(std::string_view label, std::string_view message) {
    engine::log::warn(LOG_TARGET, "{}: game in progress not saved: {}", label, message);
    crashlog::note(fmt::format("{} game in progress: {}", label, message));
}

} // namespace detail

bool lost_foreground(const engine::World& world, ForegroundReaders& readers) {
    bool suspended = false;
    // Stopping at the first hit means WillSuspend followed by Suspended gives true on this call
    // and true again on the next.
    while (const auto* m = readers.lifecycle.next_one(world)) {
        if (m->event == engine::Lifecycle::WillSuspend || m->event == engine::Lifecycle::Suspended) {
            suspended = true;
            break;
        }
    }
    // Read even when `suspended` is already true; returning early would leave a focus loss from
    // the same moment unread, to be reported again by the next call.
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
