// Text and JSON helpers of the family board.
#include "family/text.hpp"

#include "core/save/utf8.hpp"

#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace family {

std::string debug_optional(const std::optional<std::int64_t>& value) {
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::string path_text(const std::filesystem::path& path) {
    return core::save::to_valid_utf8(path.native());
}

std::string cut_text(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0, chars = 0;
    while (pos < text.size() && chars < max_chars) {
        std::size_t n = core::save::utf8_length(text.substr(pos));
        pos += n == 0 ? 1 : n;
        ++chars;
    }
    return std::string(text.substr(0, pos));
}

std::optional<std::int64_t> as_i64(const Json& value) {
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::uint32_t> as_u32(const Json& value) {
    auto v = as_i64(value);
    if (!v || *v < 0 || *v > std::int64_t(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    return std::uint32_t(*v);
}

} // namespace family
