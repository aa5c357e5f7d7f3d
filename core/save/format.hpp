// The log forms of the save types for fmt: `{}` of a slot or a load report gives its debug text.
// Kept apart from save.hpp so that the rules files, which never log, do not compile fmt.
#pragma once

#include "core/save/save.hpp"

#include <fmt/format.h>
#include <string_view>

template <> struct fmt::formatter<core::save::Slot> : fmt::formatter<std::string_view> {
    auto format(const core::save::Slot& s, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(s.debug(), ctx);
    }
};
template <> struct fmt::formatter<core::save::LoadReport> : fmt::formatter<std::string_view> {
    auto format(const core::save::LoadReport& r, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(r.debug(), ctx);
    }
};
