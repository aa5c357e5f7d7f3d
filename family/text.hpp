// Small text and JSON helpers of the family board: UTF-8 checks, the debug
// form of optional numbers, paths as text and texts cut to a length.
#pragma once

#include "core/save/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace family {

using Json = nlohmann::json;

// An optional number as its debug form: Some(n) or None.
std::string debug_optional(const std::optional<std::int64_t>& value);

// Whether the bytes are valid UTF-8 (the collection's one validator).
using core::save::valid_utf8;

// The path as text, bytes that are not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The text cut to at most `max_chars` characters (never inside a character).
std::string cut_text(std::string_view text, std::size_t max_chars);

} // namespace family
