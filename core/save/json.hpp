// The one strict JSON reader and the one compact writer that every data file of the collection uses.
// The reader sees what a plain DOM parse silently drops (repeated keys, the exact kind of each number)
// and refuses what no data file may hold; the writer emits the form the files are compared in.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::save {

// Deepest nesting of arrays and objects a data file may have: a document with this many levels reads,
// one more is refused. The outermost array or object is level 1; a lone scalar is level 0.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// A document read by parse_strict.
struct Parsed {
    // The value. Numbers keep the kind they were written in: an integer without a sign is unsigned
    // (is_number_unsigned), an integer with a minus sign is signed (is_number_integer and not unsigned;
    // "-0" included), anything with a fraction or an exponent is a float ("1.0" is a float). An integer
    // too large for 64 bits reads as a float. A member given twice keeps its last value.
    nlohmann::json value;
    // JSON pointers (RFC 6901, such as "/version" or "/players/guest") of the object members that were
    // given more than once, each listed once, in the order their first repetition was met. The caller
    // decides which repetitions damage its file.
    std::vector<std::string> repeated;

    // Whether the member at this JSON pointer was given more than once.
    bool repeats(std::string_view pointer) const;
};

// Parses one JSON document strictly: the bytes must be exactly one JSON value with only white space
// (space, tab, line feed, carriage return) around it. Refused with a message: empty or white-space-only
// input, a leading byte order mark, a NUL byte anywhere, anything after the value, invalid UTF-8 in a string,
// a number out of the range of a double, nesting deeper than `max_depth`, and every syntax error. Never
// recurses on the input, so deep nesting cannot exhaust the stack; never throws.
std::expected<Parsed, std::string> parse_strict(std::string_view bytes,
                                                std::size_t max_depth = MAX_JSON_DEPTH);

// Writes a value as compact JSON: no white space between tokens and no line break at the end. Objects'
// members come in ascending byte order of their keys: nlohmann::json keeps them in a std::map ordered by
// std::string's operator<, which compares as unsigned bytes (so "-7" < "12" < "7" < "guest" < "z" <
// "é"). Strings are written as UTF-8 with '"', '\\' and control characters escaped; floats in the
// shortest form that reads back to the same double (a whole float keeps ".0"); NaN and infinities as
// null. Fails with the writer's message only for a string that is not valid UTF-8.
std::expected<std::string, std::string> to_compact(const nlohmann::json& value);

// A JSON integer that fits T: parsed or built, signed or unsigned ("-0" is 0), never a float (not even
// 1.0), a boolean or a text. The one way every record reads its integer fields.
template <class T> std::optional<T> json_integer(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (std::in_range<T>(u)) return static_cast<T>(u);
    } else if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (std::in_range<T>(i)) return static_cast<T>(i);
    }
    return std::nullopt;
}

// One reference token of a JSON pointer (RFC 6901): "~" as "~0", "/" as "~1".
std::string pointer_token(std::string_view key);

// The version a parsed document declares when it is newer than `mine` (see save::newer_version, which
// is this over parse_strict of the bytes): the object member "version", an unsigned integer > mine.
std::optional<std::uint64_t> newer_version_of_document(const nlohmann::json& document, std::uint64_t mine);
// Only a JSON value takes this form: text (which would also convert to a JSON value) always means bytes.
template <std::same_as<nlohmann::json> J>
std::optional<std::uint64_t> newer_version(const J& document, std::uint64_t mine) {
    return newer_version_of_document(document, mine);
}

} // namespace core::save
