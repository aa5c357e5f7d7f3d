// The one UTF-8 validator of the collection: every text read from a file, the server or the
// environment is checked, decoded or mended here. Valid means the strict form: no overlong sequences,
// no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core::save {

// Decodes the code point that starts at s[i] and moves i past it; false (i unchanged) when the bytes
// there are not one valid UTF-8 sequence.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp);
// The length of the valid UTF-8 sequence at the start of `s`, or 0 when there is none.
std::size_t utf8_length(std::string_view s);
// Whether the bytes are valid UTF-8.
bool valid_utf8(std::string_view s);
// The bytes with every byte that does not belong to a valid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

} // namespace core::save
