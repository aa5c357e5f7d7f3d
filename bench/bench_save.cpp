// Costs of saving, each beside the physical floor of the same durable write.
//   write_atomic/2048, /204800: save::write_atomic of a 2 KB and a 200 KB document (temporary file,
//     full flush, rename, folder flush).
//   bare_fsync/2048, /204800: one write of the same bytes to an open file and an fsync: the floor.
//   keeper_flush_writes: one Keeper::flush_unless that writes (lock, read, strict parse, merge, write
//     of a document with four ~2 KB players).
// Runs in a fresh folder under the temporary folder (TMPDIR picks the disk to measure).
#include "app/keep/keep.hpp"
#include "core/save/save.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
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

} // namespace
