// The crash hook and the app-wide error handler. The hook writes "CRASH on
// thread {} at {}: {}" to the crash log before the platform's own report, for
// uncaught exceptions, fatal signals and the code's own fatal checks
// (TG_CHECK). The handler writes the first five failures of each system,
// run condition, command and observer to the log and to the crash log.
#pragma once

#include "engine/ecs/world.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace crashlog {

// Failures logged per source name in one run; the fifth line says so.
inline constexpr std::uint32_t ERRORS_PER_NAME = 5;

// The app's error handler: counts failures per source name and writes
// "error in {kind} `{name}`: {message}" for the first five of each, to the
// leveled log (level error) and to the crash log. Never stops the app.
void report_error(const std::string& message, engine::ErrorKind kind, const std::string& name);

// What a crash carries: its message (empty: none) and where it happened.
struct CrashInfo {
    std::string_view message;
    std::string_view file;
    unsigned line = 0;
};

// "CRASH on thread {thread} at {file}:{line}: {message or "(no message)"}".
std::string crash_line(std::string_view thread, const CrashInfo& crash);

// The calling thread's name: "main" on the main thread, its own name when
// it was given one, else "unnamed".
std::string thread_name();

// Writes the crash line to the crash log (nothing else). Called on the
// crashing thread by every crash path below.
void crash_hook(const CrashInfo& crash);

// Installs the crash paths, first thing at start-up, keeping what they
// replace: the terminate handler (called last, so the runtime's report of an
// uncaught exception still follows) and the fatal signals' actions (restored
// to the default and raised again after the line is written). Also works
// out the crash log's path now, so the signal path needs no allocation.
void install_crash_hook();

// The code's own fatal check failed: writes the crash line, prints the
// report to standard error and aborts.
[[noreturn]] void check_failed(const char* file, unsigned line, const char* message);

} // namespace crashlog

// A fatal check of the code's own: when `cond` is false the crash is written
// with this file and line, then the process aborts.
#define TG_CHECK(cond, message)                                                                              \
    ((cond) ? static_cast<void>(0) : ::crashlog::check_failed(__FILE__, __LINE__, (message)))
