// The untyped half of the per-player document store: the envelope, the file's bytes and the
// newer-version error.
#include "core/save/players.hpp"

namespace core::save {

using nlohmann::json;

IoError newer_error(const std::filesystem::path& path, std::uint64_t version) {
    return IoError::other(fmt::format(
        "{} is from a newer version of the app (version {}); not writing over it", path.string(), version));
}

namespace detail {

std::optional<Envelope> envelope(const Parsed& parsed, const DocumentRules& rules) {
    const json& doc = parsed.value;
    auto root = parsed.repeats_tree.root();
    auto version_ok = [&](const json& v) {
        return v.is_number_unsigned() || (rules.loose_envelope && json_integer<std::uint64_t>(v));
    };
    if (doc.is_object()) {
        if (root.at("version").repeated() || root.at("players").repeated()) return std::nullopt;
        auto version = doc.find("version");
        auto players = doc.find("players");
        if (version == doc.end() || !version_ok(*version) || players == doc.end() || !players->is_object())
            return std::nullopt;
        return Envelope{&*players, root.at("players")};
    }
    if (rules.loose_envelope && doc.is_array() && doc.size() == 2 && version_ok(doc[0]) && doc[1].is_object())
        return Envelope{&doc[1], root.at("1")};
    return std::nullopt;
}

std::string document_bytes(std::uint64_t version, std::string_view players) {
    // "version" comes before "players", so the envelope is written by hand around the sorted players.
    return fmt::format("{{\"version\":{},\"players\":{}}}", version, players);
}

} // namespace detail

} // namespace core::save
