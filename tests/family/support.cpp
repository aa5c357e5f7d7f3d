// Test support of the family board.
#include "support.hpp"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace family_test {

namespace {

// Makes a self-signed P-256 certificate for the loopback address.
Tls make_tls(const fs::path& dir) {
    Tls t{dir / "cert.pem", dir / "key.pem"};
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                      t.key.string() + "' -out '" + t.cert.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(t.cert))
        ADD_FAILURE() << "openssl could not make a test certificate";
    return t;
}

} // namespace

const Tls& trusted_tls() {
    static TempDir dir;
    static Tls tls = make_tls(dir.path());
    return tls;
}

const Tls& untrusted_tls() {
    static TempDir dir;
    static Tls tls = make_tls(dir.path());
    return tls;
}

family::HubSettings test_settings(std::chrono::milliseconds call_limit) {
    family::HubSettings s;
    s.trust_file = trusted_tls().cert.string();
    s.call_limit = call_limit;
    s.connect_limit = std::chrono::milliseconds(2000);
    return s;
}

TestServer::TestServer(const Tls& tls) : server_(tls.cert.c_str(), tls.key.c_str()) {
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

TestServer::~TestServer() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
}

void TestServer::on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

void TestServer::answer(const std::string& path, int status, std::string body) {
    on(path, [status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json");
    });
}

void TestServer::hang(const std::string& path) {
    on(path, [this](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, std::chrono::seconds(20), [&] { return closing_; });
        res.status = 200;
        res.set_content("{\"ok\":true}", "application/json");
    });
}

std::vector<Seen> TestServer::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

int closed_port() {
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

family::PendingScore score(std::string id, std::int64_t person, std::optional<std::int64_t> played_at,
                           std::uint32_t tries, std::string game, std::uint32_t points) {
    family::PendingScore s;
    s.id = std::move(id);
    s.person_id = person;
    s.game = std::move(game);
    s.score = points;
    s.played_at = played_at;
    s.tries = tries;
    return s;
}

} // namespace family_test
