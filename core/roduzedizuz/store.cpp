// Reading, writing and changing the Roduze Dizuz progress file.
#include "core/roduzedizuz/store.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"

#include <fmt/format.h>
#include <set>
#include <string_view>

namespace core::roduzedizuz::progress {

using nlohmann::json;

// A known member given twice, or an upgrade given twice, breaks the entry.
std::optional<Progress> Codec::decode(const json& value, save::RepeatTree::Place place) {
    const save::Fields f(value, place);
    for (std::string_view member : MEMBERS)
        if (f.repeated(member)) return std::nullopt;
    if (f.at("upgrades").member_repeated()) return std::nullopt;
    return Progress::from_json(value);
}

std::expected<std::string, save::IoError> file_text(const Players& map) {
    return Document::bytes(map);
}

DiskRead Store::read_disk() const {
    auto read = Document::read(path);
    if (!read) return Failed{read.error()};
    if (read->newer) return Newer{*read->newer};
    return Loaded{std::move(read->players), read->damaged, read->skipped, std::move(read->raw)};
}

std::expected<void, save::IoError> Store::write(const Players& map, bool under_lock) const {
    return Document::write(path, map, under_lock);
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
    std::optional<ChangeResult> outcome;
    auto rebase = [&](Players from_disk) { return merged(std::move(from_disk)); };
    auto apply = [&](Players& base) -> std::expected<bool, save::IoError> {
        auto found = base.find(key);
        Progress entry = found == base.end() ? Progress{} : found->second;
        outcome = entry.apply(change);
        if (!*outcome) return false; // refused: nothing to write
        base[key] = std::move(entry);
        return true;
    };
    auto unsaved = Document::update(path, newer, &players, rebase, apply);
    if (!*outcome) return {*outcome, std::nullopt}; // a refused change never has a save error
    pending.emplace_back(key, change);
    if (!unsaved) pending.clear();
    return {*outcome, unsaved};
}

void Store::refresh() {
    if (newer) return;
    auto held = save::lock(path);
    if (auto read = Document::read(path); read && !read->newer) players = merged(std::move(read->players));
}

std::pair<Store, save::LoadReport> Store::open(std::filesystem::path file) {
    Store store(std::move(file));
    auto opened = Document::open(store.path);
    store.players = std::move(opened.players);
    store.newer = opened.report.newer;
    return {std::move(store), std::move(opened.report)};
}

} // namespace core::roduzedizuz::progress
