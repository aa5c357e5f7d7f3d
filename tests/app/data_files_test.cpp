// Every data file of the app against what someone may leave in its place or beside it: the whole app
// starts over pipes and links at the files' names, never waits for a pipe, never writes through a link
// planted at a side file's name, and clears the temporary files that killed writers left.
#include "family_support.hpp"

#include <sys/wait.h>

namespace {

using namespace family_app_test;
using family::SubmitOutcome;
using test_support::slurp;
using test_support::spit;
namespace fs = std::filesystem;

// The files of the family board, then the keep documents and the per-player record files.
const std::vector<std::string> FAMILY_FILES = {"scores.json", "account.json"};
const std::vector<std::string> STORE_FILES = {
    "dezerodov-game.json",   "ravivazuzav-game.json", "sudoku-game.json", "vavuzizov-level.json",
    "roduzedizuz-game.json", "sudoku.json",           "vavuzizov.json",   "roduzedizuz.json",
};

std::vector<std::string> all_files() {
    std::vector<std::string> all = FAMILY_FILES;
    all.insert(all.end(), STORE_FILES.begin(), STORE_FILES.end());
    return all;
}

// TMPDIR set to a folder of the test's own while it lives, for the score queue's fallback.
struct TempTmpdir {
    test_support::TempDir dir{"tg-tmpdir"};
    test_support::SetEnv tmpdir{"TMPDIR", dir.path()};
    const fs::path& path() const { return dir.path(); }
};

// A pipe, or a link to another file, at every data file's name (a pipe also at each ".lock"): the app
// starts without waiting for any pipe or reading through any link; each store notes what it met in
// the crash log, the sign-in is read as signed out and the score queue moves to the temporary folder.
TEST(DataFiles, APipeOrALinkAtEveryDataFileNeitherBlocksNorRedirectsTheStart) {
    struct Case {
        const char* name;
        bool pipe;
        const char* error;
    };
    const Case cases[] = {{"named pipes", true, "not a regular file"},
                          {"links", false, "a symbolic link; not followed"}};
    (void)score_server::trusted_tls(); // made before TMPDIR moves, so it outlives each case's folder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        TempTmpdir tmp;
        std::optional<test_support::HostilePipes> pipes;
        fs::path victim;
        FamilyApp a(430, 880, [&](const fs::path& data) {
            fs::create_directories(data);
            victim = data.parent_path() / "victim.json";
            spit(victim, R"({"version":1,"players":{}})");
            std::vector<fs::path> planted;
            for (const std::string& f : all_files()) {
                if (c.pipe) {
                    planted.push_back(data / f);
                    planted.push_back(data / (f + ".lock"));
                } else {
                    fs::create_symlink(victim, data / f);
                }
            }
            if (c.pipe) pipes.emplace(planted);
        });
        const fs::path data = a.data_folder();
        EXPECT_EQ(a.screen(), Screen::Picker);
        if (pipes) {
            EXPECT_FALSE(pipes->opened()) << "the start waited for a pipe";
        }

        const std::string crash_log = slurp(a.home.log_file());
        for (const std::string& f : STORE_FILES)
            EXPECT_NE(crash_log.find((data / f).string() + ": " + c.error), std::string::npos) << f;
        EXPECT_TRUE(
            logs.contains("family: sign-in couldn't be read (" + std::string(c.error) + "); signed out"));
        EXPECT_TRUE(logs.contains("family: data folder " + data.string() + ": " + c.error));
        SubmitOutcome out = family::submit_score(a.family(), "dezerodov", 9, nlohmann::json::object());
        EXPECT_TRUE(std::holds_alternative<SubmitOutcome::KeptOnDevice>(out.value));
        EXPECT_TRUE(fs::exists(tmp.path() / fmt::format("tolvane-games-{}", ::geteuid()) /
                               "tolvane-games-scores.json"));

        for (const std::string& f : all_files())
            EXPECT_TRUE(c.pipe ? test_support::is_pipe(data / f) : fs::is_symlink(data / f)) << f;
        EXPECT_EQ(slurp(victim), R"({"version":1,"players":{}})");
    }
}

// Every data file is damaged, so the start repairs each one; beside each, a link planted at its
// temporary name, or (second pass) at its lock file's name. The repairs write files of their own:
// the links' targets stay as they were, no lock is taken through a link, and the damaged copies are
// the owner's alone.
TEST(DataFiles, RepairsAtTheStartNeverGoThroughALinkBesideTheFile) {
    for (const char* side : {".tmp", ".lock"}) {
        SCOPED_TRACE(side);
        fs::path victim, absent;
        FamilyApp a(430, 880, [&](const fs::path& data) {
            fs::create_directories(data);
            victim = data.parent_path() / "victim";
            absent = data.parent_path() / "made-through-a-link";
            spit(victim, "someone else's");
            for (const std::string& f : all_files()) {
                spit(data / f, "not json");
                fs::create_symlink(std::string_view(side) == ".tmp" ? victim : absent, data / (f + side));
            }
        });
        const fs::path data = a.data_folder();
        EXPECT_EQ(slurp(victim), "someone else's");
        EXPECT_FALSE(fs::exists(absent)) << "a lock file was made through the link";
        std::vector<std::string> repaired = STORE_FILES;
        repaired.push_back("scores.json"); // the account file is only read at the start
        for (const std::string& f : repaired) {
            SCOPED_TRACE(f);
            EXPECT_FALSE(fs::is_symlink(data / f));
            EXPECT_NE(slurp(data / f), "not json");
            std::vector<std::string> copies;
            for (const std::string& n : test_support::bad_copies(data))
                if (n.starts_with(f + ".")) copies.push_back(n);
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(slurp(data / copies[0]), "not json");
            EXPECT_EQ(test_support::mode_of(data / copies[0]), 0600u);
        }
    }
}

// The temporary files that writers killed between creating and renaming them left beside every data
// file (an account's holds its token) are gone once the app has started.
TEST(DataFiles, TheStartClearsTemporaryFilesThatKilledWritersLeft) {
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    FamilyApp a(430, 880, [&](const fs::path& data) {
        fs::create_directories(data);
        for (const std::string& f : all_files())
            for (int n : {0, 1})
                spit(data / fmt::format("{}.tmp.{}.{}", f, ended, n), "half written");
    });
    for (const std::string& name : test_support::entries(a.data_folder()))
        EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
}

} // namespace
