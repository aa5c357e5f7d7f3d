// The account file: strict reading, the owner-only whole-file write, and two
// processes signing in at once.
#include "family/account.hpp"
#include "support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using family::Account;
using family::FileStore;
using namespace family_test;

using test_support::mode_of;

// load() answers in two layers: the outer one says whether the reading worked, the inner one
// whether an account is there. A missing file is a success with an empty inner value, which keeps
// "signed out" apart from "can't be read".
TEST(AccountFile, MissingLoadsAsNobodyAndClearsFine) {
    TempDir dir;
    FileStore store(dir / "account.json");
    auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->has_value());
    EXPECT_TRUE(store.clear().has_value());
    EXPECT_EQ(store.describe(), "file " + (dir / "account.json").string());
}

TEST(AccountFile, ReadsStrictly) {
    struct Case {
        std::string bytes;
        std::optional<Account> account; // nothing: unreadable
    };
    // The accepted rows show what strict reading still allows: blanks around the object, unknown
    // members, another member order, a zero or negative personId and empty texts. Among the
    // refused ones, 5.0 is not taken for an integer, 9223372036854775808 is one more than a signed
    // 64-bit number holds, and a repeated "token" is an error instead of the last one winning.
    const Case cases[] = {
        {R"({"personId":5,"name":"Ada","token":"t"})", Account{5, "Ada", "t"}},
        {" \n{\"token\":\"t\",\"extra\":[1,{}],\"name\":\"Ada\",\"personId\":-2}\t\n",
         Account{-2, "Ada", "t"}},
        {R"({"personId":0,"name":"","token":""})", Account{0, "", ""}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {R"({"personId":"5","name":"Ada","token":"t"})", std::nullopt},
        {R"({"personId":5,"name":"Ada"})", std::nullopt},
        {R"({"personId":5.0,"name":"Ada","token":"t"})", std::nullopt},
        {R"({"personId":9223372036854775808,"name":"Ada","token":"t"})", std::nullopt},
        {R"({"personId":5,"name":"Ada","token":"t","token":"u"})", std::nullopt},
        {R"({"personId":5,"name":"Ada","token":"t"} x)", std::nullopt},
        {R"([5,"Ada","t"])", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    TempDir dir;
    FileStore store(dir / "account.json");
    // One store serves all rows while the file changes under it, so load() has to read the disk on
    // each call and may not remember the row before.
    for (const auto& c : cases) {
        spit(dir / "account.json", c.bytes);
        auto loaded = store.load();
        if (c.account) {
            ASSERT_TRUE(loaded.has_value()) << c.bytes << ": " << loaded.error();
            EXPECT_EQ(**loaded, *c.account) << c.bytes;
        } else {
            ASSERT_FALSE(loaded.has_value()) << c.bytes;
            EXPECT_TRUE(loaded.error().starts_with("account file unreadable: ")) << loaded.error();
            EXPECT_EQ(slurp(dir / "account.json"), c.bytes) << "an unreadable file is left as it is";
        }
    }
}

TEST(AccountFile, SaveWritesOwnerOnlyCompactFileIntoANewFolderAndReadsBack) {
    TempDir dir;
    fs::path path = dir / "deeper/still/account.json";
    FileStore store(path);
    mode_t old = ::umask(0); // even with no mask the file stays owner-only
    Account a{-9, "A \"quoted\" \\ name", "tok\"en\\"};
    auto saved = store.save(a);
    ::umask(old);
    // The mask belongs to the whole process. It is put back before this check because a failing
    // ASSERT returns at once and would leave it at 0 for later tests.
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(mode_of(path), 0600u);
    // Pins the exact bytes: no spaces, the order personId, name, token, and a backslash before
    // each quote and backslash.
    EXPECT_EQ(slurp(path), R"({"personId":-9,"name":"A \"quoted\" \\ name","token":"tok\"en\\"})");
    EXPECT_EQ(**store.load(), a);
    // No temporary file is left beside it.
    for (auto& e : fs::directory_iterator(path.parent_path()))
        EXPECT_EQ(e.path().filename(), "account.json");
    // Clearing brings back the state of a missing file: the load succeeds and finds nobody.
    ASSERT_TRUE(store.clear().has_value());
    EXPECT_FALSE(store.load()->has_value());
}

TEST(AccountFile, AWiderFileOrALeftOverTmpNeverMakesTheAccountReadableByOthers) {
    TempDir dir;
    fs::path path = dir / "account.json";
    spit(path, R"({"personId":1,"name":"Old","token":"old"})");
    ::chmod(path.c_str(), 0644);
    // A ".tmp" left over by an older writer, world-readable, and a link where a
    // careless writer would write through it.
    fs::path tmp = path;
    tmp += ".tmp";
    spit(tmp, "left over");
    ::chmod(tmp.c_str(), 0644);
    fs::path victim = dir / "victim";
    spit(victim, "victim");
    // Takes the names account.json.tmp.<pid>.<n> for this process and n from 0 to 63, each as a
    // link to the victim. A save that opened one of them for writing and followed it would
    // overwrite the victim's text.
    for (int n = 0; n < 64; ++n) {
        fs::path pid_tmp = path;
        pid_tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(n);
        fs::create_symlink(victim, pid_tmp);
    }

    FileStore store(path);
    ASSERT_TRUE(store.save(Account{2, "New", "secret"}).has_value());
    // The second save replaces a file that the store itself wrote, the first one a file with mode
    // 0644; neither old mode nor old content may carry over.
    ASSERT_TRUE(store.save(Account{3, "Newer", "secret2"}).has_value());
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(slurp(victim), "victim");
    EXPECT_EQ(**store.load(), (Account{3, "Newer", "secret2"}));
}

TEST(AccountFile, AFailedSaveKeepsTheOldFileAndLeavesNoSecretBehind) {
    TempDir dir;
    fs::path path = dir / "account.json";
    FileStore store(path);
    ASSERT_TRUE(store.save(Account{1, "Old", "old"}).has_value());
    // A name that is not UTF-8 can't be written as JSON: the save fails before the rename.
    auto saved = store.save(Account{2, "bad \xff name", "secret"});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(**store.load(), (Account{1, "Old", "old"}));
    // The listing would show a temporary file that still holds the new token.
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "account.json");

    // The account path is a folder that is not empty: the rename fails.
    TempDir other;
    fs::path folder = other / "account.json";
    fs::create_directories(folder / "x");
    FileStore blocked(folder);
    saved = blocked.save(Account{2, "New", "secret"});
    ASSERT_FALSE(saved.has_value());
    EXPECT_FALSE(saved.error().empty());
    // Here the temporary file was already complete when the rename failed, so the save has to
    // remove it itself.
    for (auto& e : fs::directory_iterator(other.path()))
        EXPECT_EQ(e.path().filename(), "account.json");
    EXPECT_FALSE(blocked.load().has_value()); // reading a folder is an error, not "signed out"
}

TEST(AccountFile, APipeOrALinkInTheFilesPlaceLoadsAsAnErrorAtOnce) {
    TempDir dir;
    fs::path path = dir / "account.json";
    spit(dir / "victim", R"({"personId":1,"name":"Someone","token":"theirs"})");
    {
        // A plain open of a named pipe for reading blocks until a writer comes, so the load must
        // learn the file's type without such a wait.
        test_support::HostilePipes pipe({path});
        auto loaded = FileStore(path).load();
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), "not a regular file");
        EXPECT_FALSE(pipe.opened()) << "the load waited for the pipe";
    }
    fs::remove(path);
    // The target holds a valid account. A load that followed the link would succeed and return a
    // token from another file, so the error can only come from refusing the link.
    fs::create_symlink(dir / "victim", path);
    auto loaded = FileStore(path).load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "a symbolic link; not followed");
}

TEST(AccountFile, TheLoadAtStartUpRemovesTheTemporaryFilesOfKilledWriters) {
    TempDir dir;
    fs::path path = dir / "account.json";
    FileStore store(path);
    ASSERT_TRUE(store.save(Account{1, "Ada", "t"}).has_value());
    // The child ends at once and is reaped, which yields the pid of a process that is gone. Files
    // named after it look like those of a writer that was killed halfway.
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    for (int n : {0, 1, 2})
        spit(dir / ("account.json.tmp." + std::to_string(ended) + "." + std::to_string(n)),
             R"({"personId":1,"name":"Ada","token":"t"})");
    // A new store, as at start-up: the same load() that returns the account also clears away the
    // three leftovers.
    EXPECT_EQ(**FileStore(path).load(), (Account{1, "Ada", "t"}));
    EXPECT_EQ(test_support::entries(dir.path()), std::vector<std::string>{"account.json"});
}

TEST(AccountFile, TheTokenStaysOutOfTheDebugForm) {
    // The whole text is compared, so the token can't turn up in some other place of it.
    EXPECT_EQ(family::debug(Account{5, "Ada", "s3cret"}),
              R"(Account { personId: 5, name: "Ada", token: <hidden> })");
}

TEST(AccountFile, TwoProcessesSavingAtOnceAlwaysLeaveAWholeAccount) {
    TempDir dir;
    fs::path path = dir / "account.json";
    // Each writer's token is 300 equal letters derived from its id, 'b' for 1 and 'c' for 2. A cut
    // file or a mix of both writers' bytes would not match that pattern. The return value becomes
    // the child's exit code.
    auto writer = [&](std::int64_t id) {
        FileStore store(path);
        for (int i = 0; i < 200; ++i)
            if (!store.save(Account{id, "Member " + std::to_string(id), std::string(300, char('a' + id))}))
                return 1;
        return 0;
    };
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = ::fork();
        // _exit skips destructors and exit handlers, so a child doesn't tear down the folder or
        // the test program's state that it inherited from the parent.
        if (kids[k] == 0) ::_exit(writer(k + 1));
    }
    FileStore reader(path);
    for (int i = 0; i < 200; ++i) {
        // Reads while both children write. Finding nobody is fine as long as no save has finished,
        // but an error would mean that a half-written file was visible.
        auto loaded = reader.load();
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        if (*loaded) {
            EXPECT_EQ((*loaded)->token, std::string(300, char('a' + (*loaded)->person_id)));
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        ::waitpid(k, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed in a writer";
    }
    // Both writers have ended here, so an account must exist. Which one is left depends on timing,
    // hence either id passes.
    auto last = reader.load();
    ASSERT_TRUE(last.has_value() && last->has_value());
    EXPECT_TRUE((*last)->person_id == 1 || (*last)->person_id == 2);
}

} // namespace
