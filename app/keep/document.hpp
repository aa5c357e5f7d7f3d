// The keep document as a keeper reads and writes it, and the parts of `Keeper` that work on it. A game
// includes this where it instantiates its keeper (`template class keep::Keeper<...>;` beside the
// `extern template` in its header); everything else includes only app/keep/keep.hpp and so never
// sees the full JSON library.
#pragma once

#include "app/keep/keep.hpp"
#include "core/save/json.hpp"
#include "core/save/players.hpp"

#include <nlohmann/json.hpp>

namespace keep {

// One player's entry of a keep document as the document holds it: the record as a generic JSON value,
// and whether it repeats a key somewhere inside it (such a record is not complete and well-typed,
// whatever its last values say, so it never decodes; it is still written back as it was read).
struct Kept {
    nlohmann::json value;
    bool repeats = false;
};

// The keep document as the per-player document store reads and writes it.
struct Codec {
    using Entry = Kept;
    static constexpr std::uint64_t VERSION = keep::VERSION;
    static constexpr save::DocumentRules RULES{};
    static std::optional<Kept> decode(const nlohmann::json& value, save::RepeatTree::Place place) {
        return Kept{value, place.inside()};
    }
    static const nlohmann::json& encode(const Kept& kept) { return kept.value; }
};
using Document = save::PlayerDocument<Codec>;

// The players of a keep document by slot key, in ascending byte order of the keys.
using Players = Document::Players;

// ---------------------------------------------------------------------------------------------------
// The document

// What read_file found.
struct FileRead {
    // The document's players; empty when the file is missing, newer or damaged.
    Players players;
    // The file's "version" when it is above VERSION; the rest was then not read.
    std::optional<std::uint64_t> newer;
    // The bytes read (empty when the file is missing or newer), kept for a ".bad" copy.
    std::string raw;
    // The content did not read as a keep document.
    bool damaged = false;

    // The player's record when it may decode, else null.
    const nlohmann::json* record(const std::string& key) const {
        auto it = players.find(key);
        return it == players.end() || it->second.repeats ? nullptr : &it->second.value;
    }
};

// Reads a keep document. A missing or empty (zero-byte) file is a document without players. A file
// whose "version" is newer than VERSION (see save::newer_version) gives only that version. Otherwise the
// content must be one JSON object holding "version" once, as an integer without a sign, and "players"
// once, as an object of any values (a player given twice keeps the last value; other members are
// ignored; white space anywhere between tokens); anything else, white space alone included, is
// `damaged`. Only a failure to read the file is an error.
std::expected<FileRead, save::IoError> read_file(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------------
// The keeper's work on the document

template <Record R> std::optional<R> Keeper<R>::decode(const nlohmann::json& value) noexcept {
    try {
        auto decoded = R::from_json(value);
        if (!decoded) return std::nullopt;
        return std::optional<R>(std::in_place, std::move(*decoded));
    } catch (...) {
        return std::nullopt;
    }
}

template <Record R> std::expected<nlohmann::json, std::string> Keeper<R>::encode(const R& record) {
    try {
        return nlohmann::json(record.to_json());
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

template <Record R> Keeper<R> Keeper<R>::open(std::string_view file_name, std::string_view label) {
    Keeper keeper(save::data_dir() / file_name, label);
    auto opened =
        Document::open(keeper.path_, [](const Kept& kept) { return !kept.repeats && decode(kept.value); });
    keeper.newer_ = opened.report.newer;
    detail::log_opened(keeper.label_, keeper.path_, opened.report);
    keeper.opened_ = std::move(opened.report);
    return keeper;
}

template <Record R> std::optional<R> Keeper<R>::load(const save::Slot& slot) {
    flush_unless(NeverWait{});
    std::string key = slot.key();
    std::optional<R> result;
    if (auto u = unsaved_.find(key); u != unsaved_.end()) {
        result = u->second;
    } else if (!newer_) {
        auto held = save::lock(path_);
        auto read = read_file(path_);
        held.reset();
        if (read && !read->newer)
            if (const nlohmann::json* entry = read->record(key)) result = decode(*entry);
    }
    written_.insert_or_assign(key, result);
    return result;
}

template <Record R> std::expected<void, save::IoError> Keeper<R>::write_unsaved() {
    auto keep_players = [](Players from_disk) { return from_disk; };
    auto set_unsaved = [&](Players& players) -> std::expected<bool, save::IoError> {
        for (const auto& [key, record] : unsaved_) {
            if (!record) {
                players.erase(key);
                continue;
            }
            auto value = encode(*record);
            if (!value) return std::unexpected(save::IoError::other(value.error()));
            players.insert_or_assign(key, Kept{std::move(*value)});
        }
        return true;
    };
    if (auto error = Document::update(path_, newer_, nullptr, keep_players, set_unsaved))
        return std::unexpected(std::move(*error));
    unsaved_.clear();
    return {};
}

} // namespace keep
