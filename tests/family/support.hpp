// Test support of the family board: fresh temporary folders, a certificate made
// at test time, and a loopback HTTPS score server that records what it got.
#pragma once

#include "family/hub.hpp"
#include "family/queue.hpp"
#include "support/files.hpp"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace family_test {

namespace fs = std::filesystem;

// A fresh folder of its own, removed with everything in it at the end.
struct TempDir : test_support::TempDir {
    TempDir() : test_support::TempDir("tg-family") {}
    fs::path operator/(const std::string& name) const { return path() / name; }
};

// A self-signed certificate for 127.0.0.1 and its key, made once per process.
struct Tls {
    fs::path cert, key;
};
const Tls& trusted_tls();
// A second certificate that no test trusts.
const Tls& untrusted_tls();

// Settings that trust the test certificate, with short time limits.
family::HubSettings test_settings(std::chrono::milliseconds call_limit = std::chrono::milliseconds(3000));

// One request as the server received it.
struct Seen {
    std::string path;
    std::string body;
    httplib::Headers headers;
    int remote_port = 0;

    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A loopback HTTPS server on 127.0.0.1 and a free port. Answers come from
// the handler of the request's path; without one, 404.
class TestServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit TestServer(const Tls& tls = trusted_tls());
    ~TestServer();

    // Sets the handler of a path (may change while the server runs).
    void on(const std::string& path, Handler handler);
    // Answers every request of a path with this status and body.
    void answer(const std::string& path, int status, std::string body);
    // Makes every request of a path wait until the server goes (a hanging peer).
    void hang(const std::string& path);

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::vector<Seen> seen() const;

  private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool closing_ = false;
    std::map<std::string, Handler> handlers_;
    std::vector<Seen> seen_;
};

// A loopback port on which nothing listens.
int closed_port();

// A score with the given id, member, play time and tries.
family::PendingScore score(std::string id, std::int64_t person, std::optional<std::int64_t> played_at = {},
                           std::uint32_t tries = 0, std::string game = "dezerodov",
                           std::uint32_t points = 10);

// The whole content of a file ("" when it is missing).
using test_support::slurp;
using test_support::spit;

} // namespace family_test
