// Text and JSON helpers of the family board.
#include "family/text.hpp"

#include "core/save/utf8.hpp"

#include <fmt/format.h>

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
        // A length of 0 from `utf8_length` still moves on by one byte and counts as one character,
        // so the loop ends on input of that kind too. With `max_chars` 2, "aéb" stops at byte 3
        // and gives "aé".
        pos += n == 0 ? 1 : n;
        ++chars;
    }
    return std::string(text.substr(0, pos));
}

} // namespace family
