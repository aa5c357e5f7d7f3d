// The score server client on libcurl. HTTPS only, the peer's certificate and
// host name verified, redirects never followed, the body bounded while it is
// read, and one easy handle kept so that its connection is reused.
#include "family/hub.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"
#include "core/save/save.hpp"
#include "family/text.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <mutex>

namespace family {

namespace {

using Json = nlohmann::json;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whether the token can stand in a header value: visible characters, blanks,
// tabs and bytes above 127; never CR, LF, NUL or another control character.
bool header_safe(std::string_view token) {
    for (unsigned char c : token)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

// The server's "error" text when the body has one, cut to a sane length.
std::optional<std::string> error_text(const Json& body) {
    const std::string* text = core::save::Fields(body).text("error");
    if (!text) return std::nullopt;
    return cut_text(*text, MAX_SERVER_TEXT);
}

struct Body {
    std::string text;
    bool too_long = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    std::size_t n = size * count;
    if (body->text.size() + n > MAX_BODY_BYTES) {
        body->too_long = true;
        return 0; // makes the transfer fail at once
    }
    body->text.append(data, n);
    return n;
}

} // namespace

struct Hub::Client {
    CURL* easy = nullptr;
    ~Client() {
        if (easy) curl_easy_cleanup(easy);
    }
};

Hub::Hub(std::string_view base_address, HubSettings settings)
    : settings_(std::move(settings)), client_(std::make_unique<Client>()) {
    global_init();
    while (!base_address.empty() && base_address.back() == '/')
        base_address.remove_suffix(1);
    base_ = std::string(base_address);
    client_->easy = curl_easy_init();
}

Hub::~Hub() = default;
Hub::Hub(Hub&&) noexcept = default;
Hub& Hub::operator=(Hub&&) noexcept = default;

std::string Hub::host() const {
    std::string_view s = base_;
    if (auto p = s.find("://"); p != std::string_view::npos) s.remove_prefix(p + 3);
    s = s.substr(0, s.find_first_of("/?#"));
    if (auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    if (s.starts_with('[')) // an IPv6 literal keeps its brackets
        return std::string(s.substr(0, s.find(']') + 1));
    return std::string(s.substr(0, s.find(':')));
}

std::expected<Answer, HubError> Hub::request(std::string_view path, std::optional<std::string_view> token,
                                             const Json& body) {
    CURL* c = client_ ? client_->easy : nullptr;
    if (!c) return std::unexpected(HubError::offline("the HTTP client could not be made"));
    if (token && !header_safe(*token))
        return std::unexpected(HubError::offline("the token holds characters a request header can't carry"));
    auto payload = core::save::to_compact(body);
    if (!payload)
        return std::unexpected(
            HubError::offline(fmt::format("the request body can't be written: {}", payload.error())));
    std::string url = base_ + std::string(path);

    // Reset the options of the last call; the connection cache stays.
    curl_easy_reset(c);
    char error_buffer[CURL_ERROR_SIZE] = {};
    Body answer;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "content-type: application/json");
    std::string auth;
    if (token) {
        auth = fmt::format("Authorization: Bearer {}", *token);
        headers = curl_slist_append(headers, auth.c_str());
    }
    headers = curl_slist_append(headers, "Expect:"); // no 100-continue round trip

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.trust_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, settings_.trust_file.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(settings_.call_limit.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(settings_.connect_limit.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Tolvane Games/0.1.0");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(payload->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload->data());
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MAX_BODY_BYTES));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);

    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The header list and the buffer go before any return; the handle keeps
    // no pointer into them past this call.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);

    if (answer.too_long || rc == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(
            HubError::offline(fmt::format("the answer's body is longer than {} bytes", MAX_BODY_BYTES)));
    if (rc != CURLE_OK) {
        std::string why = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
        return std::unexpected(HubError::offline(std::move(why)));
    }
    if (!valid_utf8(answer.text))
        return std::unexpected(HubError::offline("the answer's body is not valid UTF-8"));
    Answer out;
    out.status = status < 0 || status > 65535 ? 0 : std::uint16_t(status);
    auto parsed = core::save::parse_strict(answer.text);
    out.body = parsed ? std::move(parsed->value) : Json(nullptr);
    return out;
}

std::expected<Account, HubError> Hub::sign_in(std::string_view name, std::string_view pin) {
    Json body = {{"app", true}, {"name", std::string(name)}, {"pin", std::string(pin)}};
    auto answer = request("/api/session", std::nullopt, body);
    if (!answer) return std::unexpected(answer.error());
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(HubError::from_status(answer->status, answer->body, CallKind::SignIn));
    const core::save::Fields b(answer->body);
    Account account;
    if (!b.read("personId", account.person_id) || account.person_id <= 0 || !b.read("name", account.name) ||
        !b.read("token", account.token))
        return std::unexpected(HubError::not_the_hub(answer->status));
    return account;
}

std::expected<bool, HubError> Hub::post_score(std::string_view token, const PendingScore& score) {
    Json body = {{"clientId", score.id},
                 {"detail", score.detail.is_object() ? score.detail : Json::object()},
                 {"game", score.game},
                 {"score", score.score}};
    if (score.played_at) body["playedAt"] = *score.played_at;
    auto answer = request("/api/scores", token, body);
    if (!answer) return std::unexpected(answer.error());
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(HubError::from_status(answer->status, answer->body, CallKind::Score));
    const core::save::Fields b(answer->body);
    if (b.flag("ok") != true) return std::unexpected(HubError::not_the_hub(answer->status));
    return b.flag("duplicate") == true;
}

HubError HubError::from_status(std::uint16_t status, const Json& body, CallKind kind) {
    auto text = error_text(body);
    if (!text) return status < 500 ? not_the_hub(status) : server(status, {});
    std::string t = std::move(*text);
    if (status == 400 || status == 422) return refused(status, std::move(t));
    if (status == 401)
        return kind == CallKind::SignIn ? refused(401, std::move(t)) : signed_out(std::move(t));
    if (status == 408 || status == 425 || status >= 500 || status < 400) return server(status, std::move(t));
    return kind == CallKind::SignIn ? refused(status, std::move(t)) : server(status, std::move(t));
}

std::string HubError::message(std::string_view host) const {
    switch (kind) {
    case Kind::Offline:
        return fmt::format("Can't reach {}. Check the internet connection and try again.", host);
    case Kind::Server:
        return fmt::format("{} had a problem. Try again in a minute.", host);
    case Kind::NotTheHub:
        return fmt::format("{} isn't answering right now. Try again later.", host);
    case Kind::Refused:
    case Kind::SignedOut:
        return text;
    }
    return text;
}

std::string HubError::debug() const {
    using core::save::debug_quoted;
    switch (kind) {
    case Kind::Offline:
        return fmt::format("Offline({})", debug_quoted(text));
    case Kind::Server:
        return fmt::format("Server({}, {})", status, debug_quoted(text));
    case Kind::NotTheHub:
        return fmt::format("NotTheHub({})", status);
    case Kind::Refused:
        return fmt::format("Refused({}, {})", status, debug_quoted(text));
    case Kind::SignedOut:
        return fmt::format("SignedOut({})", debug_quoted(text));
    }
    return {};
}

} // namespace family
