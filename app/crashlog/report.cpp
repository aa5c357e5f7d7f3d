// The error handler's per-name counting and the crash paths. The signal path
// uses only async-signal-safe calls: the log's paths are worked out when the
// hook is installed and the line is put together with our own formatting.
#include "app/crashlog/report.hpp"

#include "app/crashlog/crashlog.hpp"
#include "engine/log.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

namespace crashlog {

// ------------------------------------------------------------ error handler

namespace {
struct ErrorCounts {
    std::mutex mutex;
    std::unordered_map<std::string, std::uint32_t> by_name;
};
ErrorCounts& error_counts() {
    static ErrorCounts counts; // created on first use, never cleared while the process runs
    return counts;
}
} // namespace

void report_error(const std::string& message, engine::ErrorKind kind, const std::string& name) {
    std::uint32_t count = 0;
    {
        auto& counts = error_counts();
        std::lock_guard lock(counts.mutex);
        std::uint32_t& c = counts.by_name[name];
        if (c != UINT32_MAX) ++c;
        count = c;
    }
    if (count > ERRORS_PER_NAME) return;
    std::string line = fmt::format("error in {} `{}`: {}", engine::error_kind_word(kind), name, message);
    if (count == ERRORS_PER_NAME)
        line += fmt::format(" (the first {} from `{}` are logged; no more this run)", ERRORS_PER_NAME, name);
    engine::log::error("crashlog", "{}", line);
    note(line);
}

// ------------------------------------------------------------ crash paths

namespace {

constexpr std::size_t PATH_CAP = 4096;

// Filled by install_crash_hook; read by the signal handler only.
char signal_log_dir[PATH_CAP];
char signal_log_path[PATH_CAP];
char signal_old_path[PATH_CAP];
bool paths_ready = false;

// Set by the first crash path that writes its line, so an abort that follows
// (terminate, TG_CHECK) does not write a second one from the signal handler.
std::atomic<bool> crash_written{false};
std::terminate_handler previous_terminate = nullptr;

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signal_word(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal";
}

// A fixed buffer that only async-signal-safe code touches.
struct LineBuf {
    char data[1024];
    std::size_t len = 0;

    void put(const char* s) {
        while (*s && len + 1 < sizeof data)
            data[len++] = *s++;
    }
    void put(std::uint64_t v) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        while (n && len + 1 < sizeof data)
            data[len++] = digits[--n];
    }
};

bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool on_main_thread() {
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

// The calling thread's name into `out` (at least 17 bytes), signal-safe.
// Linux gives a thread without a name of its own the name of the program it
// inherited at start; that counts as no name.
void thread_name_into(char* out) {
    if (on_main_thread()) {
        const char m[] = "main";
        for (std::size_t i = 0; i < sizeof m; ++i)
            out[i] = m[i];
        return;
    }
    char name[17] = {};
    bool named = prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && name[0] != '\0';
    if (named) {
        // The inherited name is the program's file name cut to 15 bytes.
        char inherited[17] = {};
        const char* prog = program_invocation_short_name;
        for (int i = 0; i < 15 && prog && prog[i]; ++i)
            inherited[i] = prog[i];
        named = !same_text(name, inherited);
    }
    const char* src = named ? name : "unnamed";
    std::size_t i = 0;
    for (; src[i] && i < 16; ++i)
        out[i] = src[i];
    out[i] = '\0';
}

// Creates the log folder with its parents, rotates an oversized log and
// appends the line: the same steps as `note`, with system calls only.
void append_raw(const LineBuf& text) {
    char dir[PATH_CAP];
    std::size_t n = 0;
    for (; signal_log_dir[n] && n + 1 < PATH_CAP; ++n) {
        dir[n] = signal_log_dir[n];
        if (dir[n] == '/' && n > 0) {
            dir[n] = '\0';
            mkdir(dir, 0777);
            dir[n] = '/';
        }
    }
    dir[n] = '\0';
    mkdir(dir, 0777);

    struct stat st;
    if (stat(signal_log_path, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > ROTATE_ABOVE)
        rename(signal_log_path, signal_old_path);

    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    LineBuf line;
    line.put("[");
    line.put(now.tv_sec > 0 ? static_cast<std::uint64_t>(now.tv_sec) : 0);
    line.put("] v0.1.0 ");
    for (std::size_t i = 0; i < text.len && line.len + 2 < sizeof line.data; ++i)
        line.data[line.len++] = text.data[i];
    line.data[line.len++] = '\n';

    int fd = open(signal_log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < line.len) {
        ssize_t w = write(fd, line.data + done, line.len - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    close(fd);
}

void on_fatal_signal(int sig) {
    int saved_errno = errno;
    if (paths_ready && !crash_written.exchange(true)) {
        char thread[17];
        thread_name_into(thread);
        LineBuf text;
        text.put("CRASH on thread ");
        text.put(thread);
        text.put(" at unknown:0: fatal signal ");
        text.put(static_cast<std::uint64_t>(sig));
        text.put(" (");
        text.put(signal_word(sig));
        text.put(")");
        append_raw(text);
    }
    errno = saved_errno;
    // The action was reset to the default on entry (SA_RESETHAND); the signal
    // raised again is delivered when this handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_terminate() {
    std::string message;
    if (std::exception_ptr ex = std::current_exception()) {
        try {
            std::rethrow_exception(ex);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (const std::string& s) {
            message = s;
        } catch (const char* s) {
            message = s ? s : "";
        } catch (...) {
        }
    }
    // An exception carries no place of its own.
    crash_hook(CrashInfo{message, "unknown", 0});
    if (previous_terminate) previous_terminate();
    std::abort();
}

void copy_path(char* out, const std::string& s) {
    std::size_t n = std::min(s.size(), PATH_CAP - 1);
    s.copy(out, n);
    out[n] = '\0';
}

} // namespace

std::string crash_line(std::string_view thread, const CrashInfo& crash) {
    return fmt::format("CRASH on thread {} at {}:{}: {}", thread, crash.file, crash.line,
                       crash.message.empty() ? std::string_view("(no message)") : crash.message);
}

std::string thread_name() {
    char name[17];
    thread_name_into(name);
    return name;
}

void crash_hook(const CrashInfo& crash) {
    crash_written = true;
    note(crash_line(thread_name(), crash));
}

void install_crash_hook() {
    copy_path(signal_log_dir, log_path().parent_path().string());
    copy_path(signal_log_path, log_path().string());
    copy_path(signal_old_path, old_log_path().string());
    paths_ready = true;

    // Once per process: a second install must not keep our own handler as
    // the one it replaced.
    static bool installed = false;
    if (installed) return;
    installed = true;
    previous_terminate = std::set_terminate(on_terminate);

    // A stack of its own for the handler, so a stack overflow can be reported.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int sig : FATAL_SIGNALS)
        sigaction(sig, &sa, nullptr);
}

void check_failed(const char* file, unsigned line, const char* message) {
    CrashInfo crash{message ? message : "", file ? file : "unknown", line};
    crash_hook(crash);
    std::fprintf(stderr, "fatal check failed at %s:%u: %s\n", crash.file.data(), line,
                 crash.message.empty() ? "(no message)" : crash.message.data());
    std::abort();
}

} // namespace crashlog
