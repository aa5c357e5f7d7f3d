// Reading integers out of generic JSON values for the Roduze Dizuz records.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace core::roduzedizuz {

// A non-negative JSON integer of at most max, or nothing (floats such as 1.0 are
// refused). Parsed files hold such numbers as unsigned; values built in code may
// hold them as signed.
inline std::optional<std::uint64_t> as_unsigned(const nlohmann::json& v, std::uint64_t max) {
    std::uint64_t n = 0;
    if (v.is_number_unsigned()) {
        n = v.get<std::uint64_t>();
    } else if (v.is_number_integer()) {
        const std::int64_t i = v.get<std::int64_t>();
        if (i < 0) return std::nullopt;
        n = static_cast<std::uint64_t>(i);
    } else {
        return std::nullopt;
    }
    if (n > max) return std::nullopt;
    return n;
}

} // namespace core::roduzedizuz
