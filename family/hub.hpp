// The client of the family score server: JSON over HTTPS, two blocking calls
// (sign in, post one score). Every outcome is a value; a failure is a HubError
// that tells the sync thread what to do next and the player what happened.
#pragma once

#include "family/account.hpp"
#include "family/queue.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace family {

// Largest answer body read; a longer one is a failed call.
inline constexpr std::size_t MAX_BODY_BYTES = 10u << 20;
// Longest server "error" text kept (characters); the player may be shown it.
inline constexpr std::size_t MAX_SERVER_TEXT = 200;

// Which call an answer belongs to; they read failure statuses differently.
enum class CallKind { SignIn, Score };

// Failure of a score server call.
struct HubError {
    enum class Kind {
        Offline,   // no answer (text: the client's description, for the log only)
        Server,    // a failure that may pass (status, the server's "error" text or empty)
        NotTheHub, // not the score server as expected (status)
        Refused,   // the server refused the request (status, its "error" text)
        SignedOut, // the score call's token was refused (its "error" text)
    };
    Kind kind = Kind::Offline;
    std::uint16_t status = 0; // Server, NotTheHub, Refused
    std::string text;         // Offline, Server, Refused, SignedOut

    static HubError offline(std::string text) { return {Kind::Offline, 0, std::move(text)}; }
    static HubError server(std::uint16_t status, std::string text) {
        return {Kind::Server, status, std::move(text)};
    }
    static HubError not_the_hub(std::uint16_t status) { return {Kind::NotTheHub, status, {}}; }
    static HubError refused(std::uint16_t status, std::string text) {
        return {Kind::Refused, status, std::move(text)};
    }
    static HubError signed_out(std::string text) { return {Kind::SignedOut, 0, std::move(text)}; }

    // The error for a status outside 200..299 and its body, by call kind.
    static HubError from_status(std::uint16_t status, const nlohmann::json& body, CallKind kind);
    // The player's sentence; `host` is the score server's host name.
    std::string message(std::string_view host) const;
    // The debug form for notes: Offline("..."), Server(503, ""), NotTheHub(404), ...
    std::string debug() const;

    bool operator==(const HubError&) const = default;
};

// An answer: the status and the body as JSON (null when it is not JSON).
struct Answer {
    std::uint16_t status = 0;
    nlohmann::json body;
};

// Connection settings. The defaults are the app's; tests shorten the limits and
// name a trust file of their own.
struct HubSettings {
    // A file of trusted certificates (PEM) used instead of the system's trust
    // store; empty: the system's trust store.
    std::string trust_file;
    std::chrono::milliseconds call_limit{15000};   // whole call, first byte to last
    std::chrono::milliseconds connect_limit{8000}; // establishing the connection
};

// The score server client. Owned and used by the sync thread alone, one call
// at a time; keeps its connection for reuse between calls.
class Hub {
  public:
    explicit Hub(std::string_view base_address, HubSettings settings = {});
    ~Hub();
    Hub(Hub&&) noexcept;
    Hub& operator=(Hub&&) noexcept;

    // The base address, trailing "/" removed.
    const std::string& base_address() const { return base_; }
    // The host name of the base address (no scheme, user, port or path).
    std::string host() const;

    // Signs a member in with name (taken as given) and PIN.
    std::expected<Account, HubError> sign_in(std::string_view name, std::string_view pin);
    // Posts one score with the member's token; true when the board already had it.
    std::expected<bool, HubError> post_score(std::string_view token, const PendingScore& score);
    // One POST of a JSON object to base address + path. Every status is an answer;
    // only a request that could not be made or read is Offline.
    std::expected<Answer, HubError> request(std::string_view path, std::optional<std::string_view> token,
                                            const nlohmann::json& body);

  private:
    struct Client;
    std::string base_;
    HubSettings settings_;
    std::unique_ptr<Client> client_;
};

} // namespace family
