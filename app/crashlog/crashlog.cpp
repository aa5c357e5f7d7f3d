// The crash log's line writer over plain POSIX calls: nothing is buffered in the process, so a line
// handed to note() survives a crash that follows it.
#include "app/crashlog/crashlog.hpp"

#include "core/save/save.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace crashlog {

namespace fs = std::filesystem;

fs::path log_path() {
    return core::save::base_dir() / "Library/Logs/Tolvane Games/errors.log";
}

fs::path old_log_path() {
    return fs::path(log_path()).replace_extension("old.log");
}

void note(std::string_view text) {
    const fs::path path = log_path();
    (void)core::save::create_folder(path.parent_path());

    // Only a regular file is measured and moved aside; a link at the name is not followed.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::uintmax_t(st.st_size) > ROTATE_ABOVE)
        (void)::rename(path.c_str(), old_log_path().c_str());

    std::string line = fmt::format("[{}] v0.1.0 {}\n", core::save::unix_seconds(), text);
    // Appended like every data file is read: never through a link planted at the name, and never
    // waiting for a reader of a pipe put there (a note made while crashing must return). Anything but
    // a regular file loses the line, as a folder in the log's place does.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(std::size_t(n));
    }
    ::close(fd);
}

} // namespace crashlog
