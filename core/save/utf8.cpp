// UTF-8 decoding by hand: the lead byte gives the length, the continuation bytes the rest, and the
// decoded value must need that length (no overlong forms) and be a Unicode scalar value.
#include "core/save/utf8.hpp"

namespace core::save {

bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp) {
    if (i >= s.size()) return false;
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) >> 6) != 0x2) return false;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < smallest[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    cp = v;
    i += len;
    return true;
}

std::size_t utf8_length(std::string_view s) {
    std::size_t i = 0;
    char32_t cp;
    return next_code_point(s, i, cp) ? i : 0;
}

bool valid_utf8(std::string_view s) {
    char32_t cp;
    for (std::size_t i = 0; i < s.size();)
        if (!next_code_point(s, i, cp)) return false;
    return true;
}

std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        if (next_code_point(s, i, cp)) {
            out.append(s.substr(at, i - at));
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

} // namespace core::save
