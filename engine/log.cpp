/*
 * Writes each message to standard error under a mutex, then passes it to an optional sink.
 */
#include "engine/log.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace engine::log {
namespace {
std::mutex out_mutex;
std::atomic<Sink> sink{nullptr};

const char* level_name(Level l) {
    switch (l) {
    case Level::Info:
        return "INFO";
    case Level::Warn:
        return "WARN";
    case Level::Error:
        return "ERROR";
    }
    return "?";
}
} // namespace

void write(Level level, std::string_view target, std::string_view text) {
    {
        std::lock_guard lock(out_mutex);
        // Views need not be null-terminated, so the precision bounds each read.
        std::fprintf(stderr, "%-5s %.*s: %.*s\n", level_name(level), int(target.size()), target.data(),
                     int(text.size()), text.data());
    }
    // Runs outside the lock: a sink that logs won't deadlock, but threads may call it
    // concurrently.
    if (Sink s = sink.load()) s(level, target, text);
}

void set_sink(Sink s) {
    sink.store(s);
}

} // namespace engine::log
