// The score server client on libcurl. HTTPS only, the peer's certificate and
// host name verified, redirects never followed, the body bounded while it is
// read, and one easy handle kept so that its connection is reused.
// libcurl and its TLS libraries (some 5 MiB resident) are loaded at the first
// call, not at start-up: most sessions never send a score.
#include "family/hub.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"
#include "core/save/save.hpp"
#include "family/text.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <mutex>

namespace family {

namespace {

using Json = nlohmann::json;

#if defined(__APPLE__)
constexpr const char* CURL_LIBRARY = "libcurl.4.dylib";
#else
constexpr const char* CURL_LIBRARY = "libcurl.so.4";
#endif

// The libcurl calls this client makes, looked up in the loaded library.
struct Curl {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    void (*easy_reset)(CURL*);
    // Variadic, and called through a pointer, so nothing converts or checks the argument: each
    // call must pass exactly the type the option expects (long, curl_off_t or a pointer), hence
    // the 0L and long(...) forms in request.
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// False when the library lacks the name; F comes from the member passed as out, so that member's
// declared type must match the real function.
template <class F> bool look_up(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

// The library, loaded and set up once for the process (it stays loaded); null
// when it cannot be loaded or lacks a call.
const Curl* curl() {
    // The static's initializer runs once even if threads race for it. A failure is remembered as
    // well: after a null, every later call gets null without another attempt to load.
    static const Curl* loaded = []() -> const Curl* {
        void* library = dlopen(CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static Curl c{};
        bool ok = look_up(library, "curl_global_init", c.global_init) &&
                  look_up(library, "curl_easy_init", c.easy_init) &&
                  look_up(library, "curl_easy_cleanup", c.easy_cleanup) &&
                  look_up(library, "curl_easy_reset", c.easy_reset) &&
                  look_up(library, "curl_easy_setopt", c.easy_setopt) &&
                  look_up(library, "curl_easy_perform", c.easy_perform) &&
                  look_up(library, "curl_easy_getinfo", c.easy_getinfo) &&
                  look_up(library, "curl_easy_strerror", c.easy_strerror) &&
                  look_up(library, "curl_slist_append", c.slist_append) &&
                  look_up(library, "curl_slist_free_all", c.slist_free_all);
        // Global set-up has to succeed before any easy handle is made, so its failure counts as no
        // library at all.
        if (!ok || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &c;
    }();
    return loaded;
}

// Whether the token can stand in a header value: visible characters, blanks,
// tabs and bytes above 127; never CR, LF, NUL or another control character.
bool header_safe(std::string_view token) {
    // Read as unsigned char so that UTF-8 bytes stay above 127; as a signed char 0xC3 would be
    // negative, fall below 0x20 and be rejected.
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

// libcurl calls this for each piece of the body. The length is tested before the append, so text
// never passes MAX_BODY_BYTES (10485760): with 10485000 bytes held, a piece of 1000 is refused
// whole. too_long lets request tell this stop from other write failures.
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

// Defined here so that the header needs no curl types. A non-null easy can only have come from a
// loaded library, so curl() is not null in the destructor.
struct Hub::Client {
    CURL* easy = nullptr;
    ~Client() {
        if (easy) curl()->easy_cleanup(easy);
    }
};

Hub::Hub(std::string_view base_address, HubSettings settings)
    : settings_(std::move(settings)), client_(std::make_unique<Client>()) {
    // Paths given to request begin with "/", so the base must not end in one; "//" at the end
    // loses both.
    while (!base_address.empty() && base_address.back() == '/')
        base_address.remove_suffix(1);
    base_ = std::string(base_address);
}

// Defaulted here, not in the header, because destroying or moving the unique_ptr needs the
// complete Client type.
Hub::~Hub() = default;
Hub::Hub(Hub&&) noexcept = default;
Hub& Hub::operator=(Hub&&) noexcept = default;

// Cuts in a fixed order: scheme, then everything from the first "/", "?" or "#", then the user
// part, then the port. The path goes before the search for "@", since a path may hold one too.
// "ada@board:8443/x" gives "board".
std::string Hub::host() const {
    std::string_view s = base_;
    if (auto p = s.find("://"); p != std::string_view::npos) s.remove_prefix(p + 3);
    s = s.substr(0, s.find_first_of("/?#"));
    if (auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    if (s.starts_with('[')) // an IPv6 literal keeps its brackets
        return std::string(s.substr(0, s.find(']') + 1));
    return std::string(s.substr(0, s.find(':')));
}

// Checks the library, token and body before anything is sent, then runs one blocking transfer.
// Failures up to and including an unreadable body become Offline; a received status of any value
// goes back as an Answer for the caller to judge.
std::expected<Answer, HubError> Hub::request(std::string_view path, std::optional<std::string_view> token,
                                             const Json& body) {
    const Curl* api = curl();
    // The handle is made at the first call and kept. If making it fails, easy stays null and the
    // next call tries again; client_ itself is null once the Hub has been moved from.
    if (api && client_ && !client_->easy) client_->easy = api->easy_init();
    CURL* c = client_ ? client_->easy : nullptr;
    if (!c) return std::unexpected(HubError::offline("the HTTP client could not be made"));
    // A CR or LF in the token would end the Authorization line and start another header, so such a
    // token is turned down before the header is built.
    if (token && !header_safe(*token))
        return std::unexpected(HubError::offline("the token holds characters a request header can't carry"));
    auto payload = core::save::to_compact(body);
    if (!payload)
        return std::unexpected(
            HubError::offline(fmt::format("the request body can't be written: {}", payload.error())));
    std::string url = base_ + std::string(path);

    // Reset the options of the last call; the connection cache stays.
    api->easy_reset(c);
    // Zeroed so that an empty first byte later means libcurl wrote no description.
    char error_buffer[CURL_ERROR_SIZE] = {};
    Body answer;
    curl_slist* headers = nullptr;
    headers = api->slist_append(headers, "content-type: application/json");
    std::string auth;
    if (token) {
        auth = fmt::format("Authorization: Bearer {}", *token);
        headers = api->slist_append(headers, auth.c_str());
    }
    headers = api->slist_append(headers, "Expect:"); // no 100-continue round trip

    api->easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    api->easy_setopt(c, CURLOPT_URL, url.c_str());
    api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    api->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Clearing CAPATH matters: with CAINFO alone, a default certificate folder could still be
    // consulted beside the named file.
    if (!settings_.trust_file.empty()) {
        api->easy_setopt(c, CURLOPT_CAINFO, settings_.trust_file.c_str());
        api->easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Keeps libcurl from using signals for its timeouts, which would disturb the other threads of
    // the process.
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The whole-call limit includes connecting: with the defaults, a connection that takes 8 s
    // leaves 7 s for the rest.
    api->easy_setopt(c, CURLOPT_TIMEOUT_MS, long(settings_.call_limit.count()));
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(settings_.connect_limit.count()));
    api->easy_setopt(c, CURLOPT_USERAGENT, "Tolvane Games/0.1.0");
    api->easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    api->easy_setopt(c, CURLOPT_POST, 1L);
    api->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(payload->size()));
    // libcurl keeps only the pointer, so payload must live until easy_perform returns. The size
    // set above means the data is not measured by a terminating NUL.
    api->easy_setopt(c, CURLOPT_POSTFIELDS, payload->data());
    // Refuses a body whose announced length is too large; on_body catches one that announces no
    // length.
    api->easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MAX_BODY_BYTES));
    api->easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api->easy_setopt(c, CURLOPT_WRITEDATA, &answer);

    CURLcode rc = api->easy_perform(c);
    long status = 0;
    api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The header list and the buffer go before any return; the handle keeps
    // no pointer into them past this call.
    api->easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    api->easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    api->slist_free_all(headers);

    // Tested before rc in general, because a stop in on_body also shows up as a failed transfer,
    // with a less useful text.
    if (answer.too_long || rc == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(
            HubError::offline(fmt::format("the answer's body is longer than {} bytes", MAX_BODY_BYTES)));
    if (rc != CURLE_OK) {
        std::string why = error_buffer[0] ? std::string(error_buffer) : std::string(api->easy_strerror(rc));
        return std::unexpected(HubError::offline(std::move(why)));
    }
    if (!valid_utf8(answer.text))
        return std::unexpected(HubError::offline("the answer's body is not valid UTF-8"));
    Answer out;
    // A status that does not fit 16 bits becomes 0, which both callers treat as a failure.
    out.status = status < 0 || status > 65535 ? 0 : std::uint16_t(status);
    auto parsed = core::save::parse_strict(answer.text);
    // A body that is not JSON is no error here. A 502 with an HTML page becomes status 502 with a
    // null body, which from_status turns into Server(502, "").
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
    // A 2xx status alone does not prove a sign-in. The id must be positive because the score queue
    // uses person 0 for scores without an owner.
    if (!b.read("personId", account.person_id) || account.person_id <= 0 || !b.read("name", account.name) ||
        !b.read("token", account.token))
        return std::unexpected(HubError::not_the_hub(answer->status));
    return account;
}

std::expected<bool, HubError> Hub::post_score(std::string_view token, const PendingScore& score) {
    // clientId is the queue entry's own id, so a repeated post of one entry carries the same id
    // and the server can answer "duplicate".
    Json body = {{"clientId", score.id},
                 {"detail", score.detail.is_object() ? score.detail : Json::object()},
                 {"game", score.game},
                 {"score", score.score}};
    // Left out rather than sent as null when the time is unknown.
    if (score.played_at) body["playedAt"] = *score.played_at;
    auto answer = request("/api/scores", token, body);
    if (!answer) return std::unexpected(answer.error());
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(HubError::from_status(answer->status, answer->body, CallKind::Score));
    const core::save::Fields b(answer->body);
    // Without "ok": true a 2xx answer is still an error, so a page from some other server is never
    // taken for a stored score. A missing "duplicate" counts as false.
    if (b.flag("ok") != true) return std::unexpected(HubError::not_the_hub(answer->status));
    return b.flag("duplicate") == true;
}

// Without an "error" text the status alone decides: 404 gives NotTheHub, 503 gives Server. With a
// text, the call kind matters for 401 and the remaining 4xx: 403 is Refused for a sign-in but
// Server for a score.
HubError HubError::from_status(std::uint16_t status, const Json& body, CallKind kind) {
    auto text = error_text(body);
    if (!text) return status < 500 ? not_the_hub(status) : server(status, {});
    std::string t = std::move(*text);
    if (status == 400 || status == 422) return refused(status, std::move(t));
    if (status == 401)
        return kind == CallKind::SignIn ? refused(401, std::move(t)) : signed_out(std::move(t));
    // Must come before the last line, or a sign-in answered with 503 and a text would be Refused
    // instead of a failure that may pass.
    if (status == 408 || status == 425 || status >= 500 || status < 400) return server(status, std::move(t));
    return kind == CallKind::SignIn ? refused(status, std::move(t)) : server(status, std::move(t));
}

// Only Refused and SignedOut show the server's own words; the Offline and Server texts stay out of
// the player's sentence and appear in debug().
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
