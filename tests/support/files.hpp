// Files for tests: a fresh folder per test (tests run in parallel processes),
// a temporary HOME, and whole-file reads and writes.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

// A new empty folder under the temporary folder, removed with everything in it.
class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "tg-test") {
        std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// An environment variable set to a value while the object lives; the old value (or its absence) comes
// back after.
class SetEnv {
  public:
    SetEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~SetEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    SetEnv(const SetEnv&) = delete;
    SetEnv& operator=(const SetEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// A TempDir set as HOME while the object lives; the old HOME comes back after.
class TempHome {
  public:
    explicit TempHome(std::string_view prefix = "tg-home") : dir_(prefix), home_("HOME", dir_.path()) {}
    const fs::path& path() const { return dir_.path(); }
    // The data folder and the crash log under this HOME.
    fs::path data_dir() const { return path() / "Library/Application Support/Tolvane Games"; }
    fs::path log_file() const { return path() / "Library/Logs/Tolvane Games/errors.log"; }

  private:
    TempDir dir_;
    SetEnv home_;
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The names of the folder's entries, sorted.
inline std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The names of the damaged copies (".bad") in a folder, sorted.
inline std::vector<std::string> bad_copies(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& n : entries(dir))
        if (n.ends_with(".bad")) out.push_back(n);
    return out;
}

// Named pipes planted in a data file's place. Code that opens one the ordinary way waits forever for
// the other end; so that such code fails its test instead of hanging it, the pipes are opened from
// the other side again and again once a few seconds have passed (code that never waits is done long
// before). `opened` tells whether anyone had to be let go that way.
class HostilePipes {
  public:
    explicit HostilePipes(std::vector<fs::path> paths) : paths_(std::move(paths)) {
        for (const auto& p : paths_)
            if (::mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + p.string());
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::seconds(3), [this] { return stop_; })) return;
            while (!stop_) {
                for (const auto& p : paths_) {
                    // Read and write ends at once: a waiting reader or writer goes on.
                    int fd = ::open(p.c_str(), O_RDWR | O_NONBLOCK);
                    if (fd >= 0) ::close(fd);
                }
                opened_ = true;
                wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
            }
        });
    }
    ~HostilePipes() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    HostilePipes(const HostilePipes&) = delete;
    HostilePipes& operator=(const HostilePipes&) = delete;
    bool opened() const { return opened_; }

  private:
    std::vector<fs::path> paths_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> opened_{false};
    std::thread thread_;
};

// Whether a pipe is still what lies at the path (nothing replaced it).
inline bool is_pipe(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The permission bits of a file (not following a link).
inline unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace test_support
