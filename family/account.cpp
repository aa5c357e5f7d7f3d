// The account store on "account.json". The file holds the member's token, so
// it is only ever created owner-only: each write makes a fresh temporary file
// of its own (never reusing or following a file that is already there) and
// renames it over the account file.
#include "family/account.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"
#include "core/save/save.hpp"
#include "family/text.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace family {

std::string debug(const Account& account) {
    return fmt::format("Account {{ personId: {}, name: {}, token: <hidden> }}", account.person_id,
                       core::save::debug_quoted(account.name));
}

std::expected<std::string, std::string> account_json(const Account& account) {
    auto name = core::save::to_compact(Json(account.name));
    auto token = core::save::to_compact(Json(account.token));
    if (!name || !token) return std::unexpected(!name ? name.error() : token.error());
    return fmt::format("{{\"personId\":{},\"name\":{},\"token\":{}}}", account.person_id, *name, *token);
}

std::expected<std::optional<Account>, std::string> FileStore::load() {
    // Loaded once at start-up: the temporary files that killed writers left
    // (each holding a token) go first.
    core::save::remove_stale_temps(path_);
    auto bytes = core::save::read_bytes(path_, 1u << 20);
    if (!bytes && bytes.error().kind == core::save::IoError::Kind::NotFound) return std::optional<Account>{};
    if (!bytes) return std::unexpected(bytes.error().message);
    auto unreadable = [](std::string_view why) {
        return std::unexpected(fmt::format("account file unreadable: {}", why));
    };
    auto parsed = core::save::parse_strict(*bytes);
    if (!parsed) return unreadable(parsed.error());
    for (const char* key : {"/personId", "/name", "/token"})
        if (parsed->repeats(key)) return unreadable(fmt::format("`{}` is given twice", key + 1));
    const core::save::Fields f(parsed->value);
    if (!f.is_object()) return unreadable("not a JSON object");
    Account account;
    if (!f.has("personId")) return unreadable("missing field `personId`");
    if (!f.read("personId", account.person_id))
        return unreadable("`personId` is not a signed 64-bit integer");
    if (!f.has("name")) return unreadable("missing field `name`");
    if (!f.read("name", account.name)) return unreadable("`name` is not a string");
    if (!f.has("token")) return unreadable("missing field `token`");
    if (!f.read("token", account.token)) return unreadable("`token` is not a string");
    return account;
}

namespace {

// The system's text for the last failure.
std::string errno_text() {
    return core::save::IoError::from_errno(errno).message;
}

// Every write gets a temporary name of its own (process id and a count), so two
// instances signing in at once never write into one file.
std::filesystem::path fresh_tmp_name(const std::filesystem::path& path) {
    static std::atomic<std::uint64_t> count{0};
    std::filesystem::path tmp = path;
    tmp += fmt::format(".tmp.{}.{}", ::getpid(), count.fetch_add(1));
    return tmp;
}

} // namespace

std::expected<void, std::string> FileStore::save(const Account& account) {
    std::error_code ec;
    if (path_.has_parent_path()) {
        std::filesystem::create_directories(path_.parent_path(), ec);
        if (ec) return std::unexpected(ec.message());
    }
    std::filesystem::path tmp = fresh_tmp_name(path_);
    // A file of this name can only be left by an earlier process with the same
    // id; it goes, and the new one is created exclusively (no link followed).
    auto created = core::save::create_exclusive(tmp, 0600);
    if (!created) return std::unexpected(created.error().message);
    int fd = *created;
    auto fail = [&](std::string e) {
        if (fd >= 0) ::close(fd);
        // The temporary file holds the token: it is not left behind.
        ::unlink(tmp.c_str());
        return std::unexpected(std::move(e));
    };
    if (::fchmod(fd, 0600) != 0) return fail(errno_text());
    auto content = account_json(account);
    if (!content) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(content.error());
    }
    if (auto w = core::save::write_all(fd, *content); !w) return fail(w.error().message);
    if (auto f = core::save::full_sync(fd); !f) return fail(f.error().message);
    if (::close(fd) != 0) {
        fd = -1;
        return fail(errno_text());
    }
    fd = -1;
    if (::rename(tmp.c_str(), path_.c_str()) != 0) return fail(errno_text());
    return {};
}

std::expected<void, std::string> FileStore::clear() {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_text());
    return {};
}

std::string FileStore::describe() const {
    return fmt::format("file {}", path_text(path_));
}

} // namespace family
