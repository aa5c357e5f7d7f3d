// Costs of saving, each beside the physical floor of the same durable write.
//   write_atomic/2048, /204800: save::write_atomic of a 2 KB and a 200 KB document (temporary file,
//     full flush, rename, folder flush).
//   bare_fsync/2048, /204800: one write of the same bytes to an open file and an fsync: the floor.
//   keeper_flush_writes: one Keeper::flush_unless that writes (lock, read, strict parse, merge, write
//     of a document with four ~2 KB players).
//   strict_parse/<shape>/<MB>, plain_parse/<shape>/<MB>: save::parse_strict against a plain
//     nlohmann::json::parse of the same bytes; the strict reader must stay within 3x of the plain one
//     for every shape up to the largest file a store reads (64 MB). Shapes: 0 objects that each repeat
//     a key, 1 the same under one long key, 2 a document without repeats (a keep file's shape),
//     3 repeats in every object of a chain nested 127 deep under long keys.
// Runs in a fresh folder under the temporary folder (TMPDIR picks the disk to measure).
#include "app/keep/document.hpp"
#include "core/save/json.hpp"
#include "core/save/save.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder() {
        std::string tmpl = (core::save::temp_dir() / "tg-bench-save-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~Folder() { fs::remove_all(path); }
};

void write_atomic(benchmark::State& state) {
    Folder dir;
    std::string bytes(std::size_t(state.range(0)), 'x');
    fs::path file = dir.path / "doc.json";
    for (auto _ : state)
        if (!core::save::write_atomic(file, bytes)) state.SkipWithError("write failed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(write_atomic)->Arg(2048)->Arg(204800)->UseRealTime()->Unit(benchmark::kMicrosecond);

void bare_fsync(benchmark::State& state) {
    Folder dir;
    std::string bytes(std::size_t(state.range(0)), 'x');
    std::string file = (dir.path / "doc.json").string();
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0666);
    for (auto _ : state) {
        if (::pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()) || ::fsync(fd) != 0)
            state.SkipWithError("write failed");
    }
    ::close(fd);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(bare_fsync)->Arg(2048)->Arg(204800)->UseRealTime()->Unit(benchmark::kMicrosecond);

struct Rec {
    std::int64_t n = 0;
    std::string board;
    bool operator==(const Rec&) const = default;
    nlohmann::json to_json() const { return {{"n", n}, {"board", board}}; }
    static std::optional<Rec> from_json(const nlohmann::json& j) {
        if (!j.is_object() || !j.contains("n") || !j["n"].is_number_integer() || !j.contains("board") ||
            !j["board"].is_string())
            return std::nullopt;
        return Rec{j["n"].get<std::int64_t>(), j["board"].get<std::string>()};
    }
};

void keeper_flush_writes(benchmark::State& state) {
    Folder dir;
    ::setenv("HOME", dir.path.c_str(), 1);
    auto keeper = keep::Keeper<Rec>::open("bench-game.json", "bench");
    const std::string board(2000, '0');
    for (std::int64_t id = 1; id <= 3; ++id) { // other players already in the document
        keeper.stage(core::save::Slot::person(id), Rec{id, board});
        keeper.flush_unless();
    }
    std::int64_t n = 0;
    for (auto _ : state) {
        keeper.stage(core::save::Slot::guest(), Rec{++n, board});
        keeper.flush_unless();
    }
}
BENCHMARK(keeper_flush_writes)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A document of about `bytes` bytes of the given shape (see the file comment).
std::string document(int shape, std::size_t bytes) {
    std::string s;
    s.reserve(bytes + 4096);
    auto repeats_until = [&](std::size_t end) {
        bool first = true;
        while (s.size() < end) {
            if (!first) s += ',';
            first = false;
            s += R"({"a":0,"b":[1,2],"a":1})";
        }
    };
    switch (shape) {
    case 0:
        s += '[';
        repeats_until(bytes);
        s += ']';
        break;
    case 1:
        s += "{\"" + std::string(bytes / 4, 'k') + "\":[";
        repeats_until(bytes);
        s += "]}";
        break;
    case 2: {
        s += R"({"version":1,"players":{)";
        for (std::size_t id = 1; s.size() < bytes; ++id)
            s += (id > 1 ? "," : "") + fmt::format(R"("{}":{{"board":"{}","n":{},"moves":[1,2,3]}})", id,
                                                   std::string(200, '0'), id);
        s += "}}";
        break;
    }
    default: {
        const std::string key(bytes / 1024, 'k');
        std::size_t levels = 125;
        for (std::size_t i = 0; i < levels; ++i)
            s += "{\"" + key + "\":";
        s += '[';
        repeats_until(bytes);
        s += ']';
        for (std::size_t i = 0; i < levels; ++i)
            s += "}";
    }
    }
    return s;
}

void strict_parse(benchmark::State& state) {
    const std::string doc = document(int(state.range(0)), std::size_t(state.range(1)) << 20);
    for (auto _ : state) {
        auto parsed = core::save::parse_strict(doc);
        if (!parsed) state.SkipWithError(parsed.error().c_str());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}

void plain_parse(benchmark::State& state) {
    const std::string doc = document(int(state.range(0)), std::size_t(state.range(1)) << 20);
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}

void parse_shapes(benchmark::internal::Benchmark* b) {
    for (int shape = 0; shape < 4; ++shape)
        for (int mb : {1, 64})
            b->Args({shape, mb});
}
BENCHMARK(strict_parse)->Apply(parse_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_parse)->Apply(parse_shapes)->Unit(benchmark::kMillisecond);

} // namespace
