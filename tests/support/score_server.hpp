// A loopback HTTPS score server for the tests of the family board and of the
// app: a certificate made at test time for 127.0.0.1, and a cpp-httplib server
// bound to 127.0.0.1 only that records what it got. Header-only, so both test
// programs share one copy.
#pragma once

#include "support/files.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace score_server {

namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1 and its key.
struct Tls {
    fs::path cert, key;
};

// Makes a self-signed P-256 certificate for the loopback address in `dir`.
inline Tls make_tls(const fs::path& dir) {
    Tls t{dir / "cert.pem", dir / "key.pem"};
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                      t.key.string() + "' -out '" + t.cert.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(t.cert))
        ADD_FAILURE() << "openssl could not make a test certificate";
    return t;
}

// The certificate the tests trust, made once per process.
inline const Tls& trusted_tls() {
    static test_support::TempDir dir("tg-tls");
    static Tls tls = make_tls(dir.path());
    return tls;
}

// A second certificate that no test trusts.
inline const Tls& untrusted_tls() {
    static test_support::TempDir dir("tg-tls");
    static Tls tls = make_tls(dir.path());
    return tls;
}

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

    explicit TestServer(const Tls& tls = trusted_tls()) : server_(tls.cert.c_str(), tls.key.c_str()) {
        server_.set_keep_alive_timeout(1);
        server_.set_tcp_nodelay(true);
        auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
            Handler h;
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(Seen{req.path, req.body, req.headers, req.remote_port});
                if (auto it = handlers_.find(req.path); it != handlers_.end()) h = it->second;
            }
            if (h)
                h(req, res);
            else
                res.status = 404;
        };
        server_.Post(".*", dispatch);
        server_.Get(".*", dispatch);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("the test server could not bind to 127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that runs: wait until it does.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~TestServer() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }

    // Sets the handler of a path (may change while the server runs).
    void on(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[path] = std::move(handler);
    }
    // Answers every request of a path with this status and body.
    void answer(const std::string& path, int status, std::string body) {
        on(path, [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    // Makes every request of a path wait until the server goes (a hanging peer).
    void hang(const std::string& path) {
        on(path, [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, std::chrono::seconds(20), [&] { return closing_; });
            res.status = 200;
            res.set_content("{\"ok\":true}", "application/json");
        });
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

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
inline int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(fd); // bound but never listening: a connection is refused
    return port;
}

} // namespace score_server
