// Leveled log to standard error, each line tagged with the module that wrote it.
#pragma once

#include <fmt/format.h>
#include <string_view>

namespace engine::log {

enum class Level { Info, Warn, Error };

// Writes one line: "LEVEL target: text". Thread-safe.
void write(Level level, std::string_view target, std::string_view text);

// A sink that sees every line as well (tests capture lines through it).
using Sink = void (*)(Level, std::string_view target, std::string_view text);
void set_sink(Sink sink);

template <class... A> void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A> void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A> void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}

} // namespace engine::log
