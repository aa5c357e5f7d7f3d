// File steps shared by the family board's stores.
#include "family/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace family {

// Bounded by the bytes actually read rather than by a size asked beforehand, so a file that grows
// during the read still meets the limit.
std::expected<std::optional<std::string>, std::error_code> read_whole(const std::filesystem::path& path,
                                                                      std::size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is copied before close, which may overwrite it.
            std::error_code ec(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(ec);
        }
        if (n == 0) break;
        // Checked before the append, so out never holds more than max_bytes; a file of exactly
        // that length passes.
        if (out.size() + std::size_t(n) > max_bytes) {
            ::close(fd);
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        }
        out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(out));
}

// One write may take only part: if 4 of 10 bytes go, the view moves on to the remaining 6. An
// error can therefore come after some bytes are already written.
std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno, std::generic_category()};
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

std::error_code full_flush(int fd) {
    for (;;) {
#ifdef F_FULLFSYNC
        // fsync on Apple systems may leave data in the drive's own cache, so the stronger call is
        // used where it exists.
        int r = ::fcntl(fd, F_FULLFSYNC);
#else
        int r = ::fsync(fd);
#endif
        if (r == 0) return {};
        if (errno != EINTR) return {errno, std::generic_category()};
    }
}

std::string error_text(const std::error_code& ec) {
    return ec.message();
}

} // namespace family
