// Text and JSON helpers of the family board.
#include "family/text.hpp"

#include <fmt/format.h>
#include <limits>

namespace family {

std::string debug_optional(const std::optional<std::int64_t>& value) {
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not
// one (overlong forms, surrogates and values above U+10FFFF are invalid).
std::size_t utf8_length(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    if (s.size() < n) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return n;
}

} // namespace

bool valid_utf8(std::string_view text) {
    while (!text.empty()) {
        std::size_t n = utf8_length(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string path_text(const std::filesystem::path& path) {
    std::string_view s = path.native();
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        std::size_t n = utf8_length(s);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            s.remove_prefix(1);
        } else {
            out.append(s.substr(0, n));
            s.remove_prefix(n);
        }
    }
    return out;
}

std::string cut_text(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0, chars = 0;
    while (pos < text.size() && chars < max_chars) {
        std::size_t n = utf8_length(text.substr(pos));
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
