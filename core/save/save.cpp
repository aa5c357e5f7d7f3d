// The save-file primitives over POSIX calls: open/write/fsync/rename for the atomic write, flock for
// the lock file, O_EXCL creation for the damaged copies.
#include "core/save/save.hpp"

#include "core/save/json.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace core::save {
namespace {

namespace fs = std::filesystem;

std::string with_suffix(const fs::path& p, std::string_view suffix) {
    std::string s = p.native();
    s += suffix;
    return s;
}

void close_quietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// The error of a failed open of a data or lock file: a link at the name (refused by O_NOFOLLOW) gets a
// text that says so.
IoError open_error(int err) {
    if (err == ELOOP) return IoError{IoError::Kind::Other, err, "a symbolic link; not followed"};
    return IoError::from_errno(err);
}

// Only a regular file is a data file: a folder fails as reading it would ("Is a directory"), anything
// else (a pipe, a device, a socket) fails at once, before it can block.
std::expected<void, IoError> check_regular(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    return std::unexpected(IoError{IoError::Kind::Other, 0, "not a regular file"});
}

// Per-process counter that makes the temporary names of unlocked writes unique between threads.
std::atomic<std::uint64_t> unlocked_writes{0};

} // namespace

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0)
            return std::unexpected(IoError{IoError::Kind::WriteZero, 0, "failed to write whole buffer"});
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

// Falls back to fsync on file systems that do not support F_FULLFSYNC.
std::expected<void, IoError> full_sync(int fd) {
    for (;;) {
#ifdef F_FULLFSYNC
        int r = ::fcntl(fd, F_FULLFSYNC);
        if (r < 0 && (errno == ENOTSUP || errno == ENOTTY || errno == EINVAL)) r = ::fsync(fd);
#else
        int r = ::fsync(fd);
#endif
        if (r == 0) return {};
        if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    }
}

IoError IoError::from_errno(int err) {
    Kind kind = Kind::Other;
    switch (err) {
    case ENOENT:
        kind = Kind::NotFound;
        break;
    case EEXIST:
        kind = Kind::AlreadyExists;
        break;
    case EINTR:
        kind = Kind::Interrupted;
        break;
    default:
        break;
    }
    return IoError{kind, err, std::strerror(err)};
}

IoError IoError::other(std::string message) {
    return IoError{Kind::Other, 0, std::move(message)};
}

std::string Slot::key() const {
    if (is_guest()) return "guest";
    return std::to_string(id); // decimal, "-" for negatives, correct for INT64_MIN
}

std::string Slot::debug() const {
    if (is_guest()) return "Guest";
    return "Person(" + std::to_string(id) + ")";
}

fs::path temp_dir() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return fs::path(t);
    return fs::path("/tmp");
}

fs::path base_dir() {
    if (const char* home = std::getenv("HOME")) return fs::path(home);
    return temp_dir();
}

fs::path data_dir() {
    // path's operator/ puts one separator between the parts unless the base is empty or ends with one.
    return base_dir() / "Library/Application Support/Tolvane Games";
}

std::expected<void, IoError> create_folder(const fs::path& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    fs::create_directories(folder, ec); // mode 0777, narrowed by the umask
    if (ec) return std::unexpected(IoError::from_errno(ec.value()));
    return {};
}

std::uint64_t unix_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : std::uint64_t(secs);
}

Lock& Lock::operator=(Lock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Lock::release() {
    close_quietly(std::exchange(fd_, -1));
}

std::expected<Lock, IoError> lock_or_error(const fs::path& data_file) {
    std::string name = with_suffix(data_file, ".lock");
    // Never through a link, and never waiting for a reader: a pipe planted at the name would block the
    // open itself.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return std::unexpected(open_error(errno));
    if (auto regular = check_regular(fd); !regular) {
        ::close(fd);
        return std::unexpected(regular.error());
    }
    // A signal that interrupts the wait must not leave the caller unlocked while another holder
    // still writes: wait again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int err = errno;
            ::close(fd);
            return std::unexpected(IoError::from_errno(err));
        }
    }
    return Lock(fd);
}

std::optional<Lock> lock(const fs::path& data_file) {
    auto held = lock_or_error(data_file);
    if (!held) return std::nullopt;
    return std::move(*held);
}

std::expected<std::string, IoError> read_bytes(const fs::path& file, std::size_t max_bytes) {
    int fd;
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer forever.
    do
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(open_error(errno));
    if (auto regular = check_regular(fd); !regular) {
        ::close(fd);
        return std::unexpected(regular.error());
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(IoError::from_errno(err));
        }
        if (n == 0) break;
        if (out.size() + std::size_t(n) > max_bytes) {
            ::close(fd);
            return std::unexpected(IoError::from_errno(EFBIG));
        }
        out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return out;
}

std::expected<int, IoError> create_exclusive(const fs::path& file, mode_t mode) {
    // Whatever holds the name goes first: a link is removed, never followed (unlink does not follow
    // it); a folder cannot be removed and fails the creation with the unlink's error.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return std::unexpected(IoError::from_errno(errno));
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    return fd;
}

void remove_stale_temps(const fs::path& data_file) {
    const std::string prefix = data_file.filename().native() + ".tmp.";
    fs::path folder = data_file.parent_path();
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return;
    const auto own = static_cast<long long>(::getpid());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::string name = it->path().filename().native();
        if (!name.starts_with(prefix)) continue;
        // "<pid>.<n>", both decimal: the names write_atomic and the account store give their files.
        std::string_view rest = std::string_view(name).substr(prefix.size());
        std::size_t dot = rest.find('.');
        auto digits = [](std::string_view d) {
            return !d.empty() && d.size() <= 18 &&
                   std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (dot == std::string_view::npos || !digits(rest.substr(0, dot)) || !digits(rest.substr(dot + 1)))
            continue;
        long long pid = std::stoll(std::string(rest.substr(0, dot)));
        // A writer that still runs may be between its write and its rename; only the files of ended
        // processes (and of an earlier process that had this one's id) are litter.
        bool ended =
            pid == own || pid <= 0 || pid > INT_MAX || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
        if (ended) ::unlink(it->path().c_str());
    }
}

std::expected<void, IoError> write_atomic(const fs::path& data_file, std::string_view bytes,
                                          bool under_lock) {
    std::string tmp = with_suffix(data_file, ".tmp");
    if (!under_lock) {
        // Appended piece by piece: g++ 12 takes "literal" + std::string&& for an overlapping copy
        // (-Wrestrict) once it inlines the insert.
        tmp += '.';
        tmp += std::to_string(::getpid());
        tmp += '.';
        tmp += std::to_string(++unlocked_writes);
    }
    // Without the lock the unique temporary file would be litter after a failure; under the lock the
    // shared one stays for the next write to truncate.
    auto fail = [&](IoError e) -> std::expected<void, IoError> {
        if (!under_lock) ::unlink(tmp.c_str());
        return std::unexpected(std::move(e));
    };

    // Created new, never through a link planted at the name: the file renamed into the data file's place
    // is always the one written here.
    auto created = create_exclusive(tmp, 0666);
    if (!created) return fail(created.error());
    int fd = *created;
    if (auto w = write_all(fd, bytes); !w) {
        ::close(fd);
        return fail(w.error());
    }
    if (auto s = full_sync(fd); !s) {
        ::close(fd);
        return fail(s.error());
    }
    ::close(fd);
    if (::rename(tmp.c_str(), data_file.c_str()) != 0) return fail(IoError::from_errno(errno));

    // The rename reaches storage with the folder's own flush; best effort.
    fs::path folder = data_file.parent_path();
    if (!folder.empty()) {
        int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            (void)full_sync(dfd);
            ::close(dfd);
        }
    }
    return {};
}

std::expected<fs::path, IoError> keep_bad_copy(const fs::path& data_file, std::string_view bytes) {
    std::string secs = std::to_string(unix_seconds());
    for (std::uint64_t n = 1;; ++n) {
        std::string suffix = "." + secs;
        if (n > 1) {
            suffix += '-'; // appended, not "-" + std::string&& (see write_atomic)
            suffix += std::to_string(n);
        }
        suffix += ".bad";
        std::string name = with_suffix(data_file, suffix);
        // Owner-only: the copy may hold what the damaged file pointed at or held for its owner alone.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        auto w = write_all(fd, bytes);
        if (w) w = full_sync(fd);
        ::close(fd);
        if (!w) return std::unexpected(w.error());
        return fs::path(name);
    }
}

std::optional<std::uint64_t> newer_version(std::string_view bytes, std::uint64_t mine) {
    auto parsed = parse_strict(bytes);
    if (!parsed) return std::nullopt;
    return newer_version(parsed->value, mine);
}

std::string debug_quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\u{";
                if (c >= 0x10) out += hex[c >> 4];
                out += hex[c & 15];
                out += '}';
            } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                       static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                // U+0080..U+009F, the second block of control characters.
                unsigned char d = static_cast<unsigned char>(text[++i]);
                out += "\\u{";
                out += hex[d >> 4];
                out += hex[d & 15];
                out += '}';
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string LoadReport::debug() const {
    return fmt::format("LoadReport {{ backed_up: {}, skipped: {}, newer: {}, error: {} }}", backed_up,
                       skipped, newer ? fmt::format("Some({})", *newer) : std::string("None"),
                       error ? "Some(" + debug_quoted(*error) + ")" : std::string("None"));
}

} // namespace core::save
