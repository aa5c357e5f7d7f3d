// Strict reading of the integer fields of Sudoku's JSON records: an integer of
// exactly the field's range, never a float, a boolean or a text.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace core::sudoku::detail {

// An unsigned integer that fits T. Signed integers count when not negative (a
// written "-0" is 0); floats, even whole ones, are refused.
template <class T> std::optional<T> read_uint(const nlohmann::json& v) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (v.is_number_unsigned()) {
        auto x = v.get<std::uint64_t>();
        if (x <= max) return static_cast<T>(x);
    } else if (v.is_number_integer()) {
        auto x = v.get<std::int64_t>();
        if (x >= 0 && static_cast<std::uint64_t>(x) <= max) return static_cast<T>(x);
    }
    return std::nullopt;
}

} // namespace core::sudoku::detail
