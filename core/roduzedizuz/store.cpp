// Reading, writing and changing the Roduze Dizuz progress file.
#include "core/roduzedizuz/store.hpp"

#include "core/save/json.hpp"

#include <fmt/format.h>
#include <set>
#include <string_view>

namespace core::roduzedizuz::progress {

namespace {

using nlohmann::json;

save::IoError newer_error(const std::filesystem::path& path, std::uint64_t version) {
    return save::IoError::other(fmt::format(
        "{} is from a newer version of the app (version {}); not writing over it", path.string(), version));
}

// Whether a repetition breaks a player entry: a known member given twice, or an
// upgrade given twice.
bool breaks_entry(save::RepeatTree::Place entry) {
    if (!entry.inside()) return false;
    for (const char* member : {"coins", "best", "runs", "upgrades", "styles", "style"})
        if (entry.at(member).repeated()) return true;
    return entry.at("upgrades").member_repeated();
}

Loaded damaged(std::string raw) {
    Loaded l;
    l.damaged = true;
    l.raw = std::move(raw);
    return l;
}

Loaded decode(std::string bytes) {
    auto parsed = save::parse_strict(bytes);
    if (!parsed) return damaged(std::move(bytes));
    const json& doc = parsed->value;
    if (!doc.is_object() || parsed->repeats("/version") || parsed->repeats("/players"))
        return damaged(std::move(bytes));
    auto version = doc.find("version");
    auto players = doc.find("players");
    if (version == doc.end() || !version->is_number_unsigned() || players == doc.end() ||
        !players->is_object())
        return damaged(std::move(bytes));

    Loaded l;
    for (const auto& [key, value] : players->items()) {
        auto entry = parsed->repeats_tree.root().at("players").at(key);
        // A player given twice keeps the last entry; the earlier one counts
        // as skipped, so the file is copied aside before it is rewritten.
        if (entry.repeated()) ++l.skipped;
        std::optional<Progress> progress;
        if (!breaks_entry(entry)) progress = Progress::from_json(value);
        if (progress)
            l.players.emplace(key, std::move(*progress));
        else
            ++l.skipped;
    }
    l.raw = std::move(bytes);
    return l;
}

} // namespace

std::expected<std::string, save::IoError> file_text(const Players& map) {
    // The envelope keeps "version" first; the players object and everything in
    // it are generic values, sorted by key.
    json players = json::object();
    for (const auto& [key, progress] : map)
        players[key] = progress.to_json();
    auto text = save::to_compact(players);
    if (!text) return std::unexpected(save::IoError::other(text.error()));
    return fmt::format("{{\"version\":{},\"players\":{}}}", FILE_VERSION, *text);
}

DiskRead Store::read_disk() const {
    auto bytes = save::read_bytes(path);
    if (!bytes) {
        if (bytes.error().kind == save::IoError::Kind::NotFound) return Loaded{};
        return Failed{bytes.error()};
    }
    if (bytes->empty()) return Loaded{};
    if (auto v = save::newer_version(*bytes, FILE_VERSION)) return Newer{*v};
    return decode(std::move(*bytes));
}

std::expected<void, save::IoError> Store::write(const Players& map, bool under_lock) const {
    auto text = file_text(map);
    if (!text) return std::unexpected(text.error());
    return save::write_atomic(path, *text, under_lock);
}

Progress Store::get(const save::Slot& slot) const {
    auto it = players.find(slot.key());
    return it == players.end() ? Progress{} : it->second;
}

Players Store::merged(Players from_disk) const {
    // Nothing ever removes a player, so a player missing from the file lost
    // the entry to damage or deletion. Its copy here already holds its pending
    // changes; those are not applied a second time.
    std::set<std::string> carried;
    for (const auto& [key, progress] : players)
        if (from_disk.emplace(key, progress).second) carried.insert(key);
    for (const auto& [key, change] : pending)
        if (!carried.contains(key)) (void)from_disk[key].apply(change);
    return from_disk;
}

std::pair<ChangeResult, std::optional<save::IoError>> Store::change(const save::Slot& slot,
                                                                    const Change& change) {
    const std::string key = slot.key();
    auto held = save::lock(path);
    std::optional<save::IoError> unsaved;
    Players base;
    if (newer) {
        unsaved = newer_error(path, *newer);
        base = players;
    } else {
        DiskRead read = read_disk();
        if (auto* n = std::get_if<Newer>(&read)) {
            newer = n->version;
            unsaved = newer_error(path, n->version);
            base = players;
        } else if (auto* f = std::get_if<Failed>(&read)) {
            unsaved = f->error;
            base = players;
        } else {
            Loaded& l = std::get<Loaded>(read);
            std::optional<save::IoError> copy_failed;
            if (l.damaged || l.skipped > 0) {
                auto copy = save::keep_bad_copy(path, l.raw);
                if (!copy) copy_failed = copy.error();
            }
            if (copy_failed) {
                // Without the copy the file must not be overwritten.
                unsaved = std::move(copy_failed);
                base = players;
            } else {
                base = merged(std::move(l.players));
            }
        }
    }

    auto found = base.find(key);
    Progress entry = found == base.end() ? Progress{} : found->second;
    ChangeResult outcome = entry.apply(change);
    if (!outcome) {
        players = std::move(base);
        return {outcome, std::nullopt};
    }
    base[key] = std::move(entry);
    pending.emplace_back(key, change);
    if (!unsaved) {
        if (auto w = write(base, held.has_value()); !w) unsaved = w.error();
    }
    held.reset();
    if (!unsaved) pending.clear();
    players = std::move(base);
    return {outcome, unsaved};
}

void Store::refresh() {
    if (newer) return;
    auto held = save::lock(path);
    DiskRead read = read_disk();
    if (auto* l = std::get_if<Loaded>(&read)) players = merged(std::move(l->players));
}

std::pair<Store, save::LoadReport> Store::open(std::filesystem::path file) {
    Store store(std::move(file));
    save::LoadReport report;
    const std::filesystem::path folder = store.path.parent_path();
    if (auto made = save::create_folder(folder); !made) {
        report.error = fmt::format("{}: {}", folder.string(), made.error().message);
        return {std::move(store), std::move(report)};
    }
    save::remove_stale_temps(store.path);
    auto held = save::lock(store.path);
    DiskRead read = store.read_disk();
    if (auto* f = std::get_if<Failed>(&read)) {
        report.error = fmt::format("{}: {}", store.path.string(), f->error.message);
    } else if (auto* n = std::get_if<Newer>(&read)) {
        store.newer = n->version;
        report.newer = n->version;
    } else {
        Loaded& l = std::get<Loaded>(read);
        report.skipped = l.skipped;
        store.players = std::move(l.players);
        if (l.damaged || l.skipped > 0) {
            auto copy = save::keep_bad_copy(store.path, l.raw);
            if (!copy) {
                report.error = copy.error().message;
            } else {
                report.backed_up = true;
                if (auto w = store.write(store.players, held.has_value()); !w)
                    report.error = w.error().message;
            }
        }
    }
    return {std::move(store), std::move(report)};
}

} // namespace core::roduzedizuz::progress
