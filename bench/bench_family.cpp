// Costs of the family board's score queue and sync turn, beside the save floor.
//   queue_push_into_1000: one Queue::push into a queue file of 1,000 scores (lock, read, strict
//     parse, caps, whole write); the caps keep it at 1,000.
//   write_atomic_of_1000: save::write_atomic of the same file's bytes: the floor of the push.
//   sync_turn_one_score: one Syncer::flush that posts one score to a loopback HTTPS server over a
//     kept connection and removes it from the 1,000-score queue file.
//   post_one_score: Hub::post_score alone against the same server: the network part of a turn.
// Runs in a fresh folder under the temporary folder; the server listens on 127.0.0.1 only.
#include "core/save/save.hpp"
#include "family/queue.hpp"
#include "family/sync.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <httplib.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder() {
        std::string tmpl = (core::save::temp_dir() / "tg-bench-family-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~Folder() { fs::remove_all(path); }
};

family::PendingScore make_score(std::uint64_t n, std::int64_t person) {
    family::PendingScore s;
    s.id = fmt::format("{:032x}", n);
    s.person_id = person;
    s.game = n % 2 ? "dezerodov" : "ravivazuzav";
    s.score = std::uint32_t(n * 37 % 100000);
    s.detail = {{"lines", n % 40}, {"level", n % 15}, {"combo", n % 7}};
    s.played_at = 1'750'000'000'000 + std::int64_t(n) * 1000;
    return s;
}

// 1,000 scores of ten members.
std::vector<family::PendingScore> thousand() {
    std::vector<family::PendingScore> list;
    for (std::uint64_t n = 0; n < 1000; ++n)
        list.push_back(make_score(n, std::int64_t(n % 10) + 1));
    return list;
}

void queue_push_into_1000(benchmark::State& state) {
    Folder dir;
    auto opened = family::Queue::open(dir.path / "scores.json");
    if (!opened) return state.SkipWithError("open failed");
    family::Queue q = std::move(opened->first);
    if (!q.write(thousand())) return state.SkipWithError("write failed");
    std::uint64_t n = 1'000'000;
    for (auto _ : state) {
        auto pushed = q.push(make_score(n++, 3));
        if (pushed.error) state.SkipWithError("push failed");
    }
}
BENCHMARK(queue_push_into_1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void write_atomic_of_1000(benchmark::State& state) {
    Folder dir;
    std::string bytes = family::queue_json(thousand());
    fs::path file = dir.path / "scores.json";
    for (auto _ : state)
        if (!core::save::write_atomic(file, bytes)) state.SkipWithError("write failed");
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(write_atomic_of_1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A loopback HTTPS score server with a certificate made for this run.
struct Server {
    Folder dir;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    std::string cert;

    Server() {
        cert = (dir.path / "cert.pem").string();
        std::string key = (dir.path / "key.pem").string();
        std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                          " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                          key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return;
        server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        server->set_tcp_nodelay(true);
        server->Post("/api/scores", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ok":true})", "application/json");
        });
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        if (server) {
            server->stop();
            thread.join();
        }
    }
};

struct NoStore : family::AccountStore {
    std::expected<std::optional<family::Account>, std::string> load() override {
        return family::Account{3, "Bench", "token"};
    }
    std::expected<void, std::string> save(const family::Account&) override { return {}; }
    std::expected<void, std::string> clear() override { return {}; }
    std::string describe() const override { return "bench"; }
};

void sync_turn_one_score(benchmark::State& state) {
    Server server;
    if (!server.server || server.port <= 0) return state.SkipWithError("no loopback server");
    Folder dir;
    auto opened = family::Queue::open(dir.path / "scores.json");
    if (!opened) return state.SkipWithError("open failed");
    family::Queue q = std::move(opened->first);
    auto list = thousand();
    for (auto& s : list)
        s.person_id = s.person_id == 3 ? 4 : s.person_id; // nothing of the member's own waits
    list.pop_back();
    if (!q.write(list)) return state.SkipWithError("write failed");
    family::HubSettings settings;
    settings.trust_file = server.cert;
    family::Syncer syncer(family::Hub(fmt::format("https://127.0.0.1:{}", server.port), settings),
                          std::make_unique<NoStore>(), std::move(q));
    std::uint64_t n = 1'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        syncer.handle().with([&](family::Shared& s) { s.queue.push(make_score(n++, 3)); });
        state.ResumeTiming();
        if (syncer.flush(family::wall_ms()) != 1) state.SkipWithError("the score did not go out");
    }
}
BENCHMARK(sync_turn_one_score)->UseRealTime()->Unit(benchmark::kMicrosecond);

void post_one_score(benchmark::State& state) {
    Server server;
    if (!server.server || server.port <= 0) return state.SkipWithError("no loopback server");
    family::HubSettings settings;
    settings.trust_file = server.cert;
    family::Hub hub(fmt::format("https://127.0.0.1:{}", server.port), settings);
    auto s = make_score(1, 3);
    for (auto _ : state)
        if (!hub.post_score("token", s)) state.SkipWithError("the post failed");
}
BENCHMARK(post_one_score)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
