// The signed-in member and where the device keeps them: "account.json" in the
// data folder, owner-only. The token inside is the member's secret for score
// posts; it is written to that file and nowhere else.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace family {

// The signed-in member as the score server gave them at sign-in.
struct Account {
    std::int64_t person_id = 0; // "personId"
    std::string name;           // "name"
    std::string token;          // "token": never logged, noted or shown

    bool operator==(const Account&) const = default;
};

// Debug form for notes and logs, the token left out:
// Account { personId: 5, name: "Ada", token: <hidden> }.
std::string debug(const Account& account);

// Where the sync side keeps the account. Errors cross as texts.
class AccountStore {
  public:
    virtual ~AccountStore() = default;
    // The stored account, nothing when none is stored, or an error text.
    virtual std::expected<std::optional<Account>, std::string> load() = 0;
    virtual std::expected<void, std::string> save(const Account& account) = 0;
    // Forgets the account; a missing file is no error.
    virtual std::expected<void, std::string> clear() = 0;
    // Where the account is kept, for notes.
    virtual std::string describe() const = 0;
};

// The account store on one file. The file is one compact JSON object
// {"personId":..,"name":..,"token":..}, mode 0600, replaced whole by a rename.
class FileStore final : public AccountStore {
  public:
    explicit FileStore(std::filesystem::path path) : path_(std::move(path)) {}

    std::expected<std::optional<Account>, std::string> load() override;
    std::expected<void, std::string> save(const Account& account) override;
    std::expected<void, std::string> clear() override;
    std::string describe() const override;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The file's content for an account (compact, keys in file order).
std::expected<std::string, std::string> account_json(const Account& account);

} // namespace family
