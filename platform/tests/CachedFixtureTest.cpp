// The fixture cache against the real openssl: every made entry holds a fresh random key, so
// equal bytes show a copy and different bytes a new make.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/StateRoot.h"
#include "platform/testsupport/CachedFixture.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"

namespace {

struct Case {
    const char* name;
    bool failing;       // the recipe exits 3 after writing a file
    bool madeBefore;    // an earlier use made the entry
    bool agedBefore;    // ... and it is older than the lifetime
    int users;          // first users at once, each in a process of its own (1: this process)
    int expectedRuns;   // how often the recipe ran in all; 0: at least once, at most `users`
    bool sameAsBefore;  // the key equals the earlier use's
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"FirstUseMakes", false, false, false, 1, 1, false},
    {"SecondUseCopiesTheSameBytes", false, true, false, 1, 1, true},
    {"FailingRecipeCachesNothingAndReportsIt", true, true, false, 1, 2, false},
    {"TwentyConcurrentFirstUsersGetIdenticalFiles", false, false, false, 20, 0, false},
    {"OldEntryIsMadeAgain", false, true, true, 1, 2, false},
};

class CachedFixture : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // A cache of this test's own, gone with its state root.
        const char* tmp = std::getenv("TMPDIR");
        if (tmp) savedTmp_ = tmp;
        hadTmp_ = tmp != nullptr;
        ::setenv("TMPDIR", plat::stateRoot().c_str(), 1);
        runs_ = plat::statePath("runs");
        recipe_ = "echo run >> '" + runs_ +
                  "'; openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out key.pem 2>/dev/null && "
                  "chmod 600 key.pem && openssl pkey -in key.pem -pubout -out pub.pem && echo made" +
                  (GetParam().failing ? "; exit 3" : "");
    }
    void TearDown() override {
        if (hadTmp_)
            ::setenv("TMPDIR", savedTmp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    int runs() const {
        const std::string text = jvtest::readFile(runs_);
        int count = 0;
        for (std::size_t at = text.find("run"); at != std::string::npos; at = text.find("run", at + 1)) ++count;
        return count;
    }

    std::string runs_;
    std::string recipe_;

private:
    std::string savedTmp_;
    bool hadTmp_ = false;
};

TEST_P(CachedFixture, Behaves) {
    const Case& c = GetParam();
    const std::string entry = jvtest::cachedFixtureEntry(recipe_);
    std::string keyBefore;
    if (c.madeBefore) {
        const std::string before = plat::statePath("before");
        const jvtest::CommandResult first = jvtest::cachedFixture(recipe_, before);
        EXPECT_EQ(first.exitCode, c.failing ? 3 : 0);
        keyBefore = jvtest::readFile(before + "/key.pem");
        if (c.agedBefore) {
            const auto old = std::chrono::system_clock::now() - jvtest::kFixtureLifetime - std::chrono::minutes(1);
            const timespec stamp{std::chrono::system_clock::to_time_t(old), 0};
            const timespec times[2] = {stamp, stamp};
            ASSERT_EQ(::utimensat(AT_FDCWD, (entry + "/" + jvtest::kFixtureOutputName).c_str(), times, 0), 0);
        }
    }

    std::vector<std::string> folders;
    for (int i = 0; i < c.users; ++i) folders.push_back(plat::statePath("user" + std::to_string(i)));
    if (c.users == 1) {
        const jvtest::CommandResult result = jvtest::cachedFixture(recipe_, folders[0]);
        EXPECT_EQ(result.exitCode, c.failing ? 3 : 0);
        EXPECT_EQ(result.output, "made\n");
    } else {
        // Every child waits on the pipe, so all of them start at once when it closes.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (const std::string& folder : folders) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                char byte;
                (void)!::read(go[0], &byte, 1);
                const jvtest::CommandResult result = jvtest::cachedFixture(recipe_, folder);
                ::_exit(result.exitCode == 0 && result.output == "made\n" ? 0 : 1);
            }
            ASSERT_GT(child, 0);
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }

    if (c.expectedRuns > 0) {
        EXPECT_EQ(runs(), c.expectedRuns);
    } else {
        EXPECT_GE(runs(), 1);
        EXPECT_LE(runs(), c.users);
    }
    if (c.failing) {
        EXPECT_FALSE(std::filesystem::exists(entry));
        EXPECT_FALSE(std::filesystem::exists(folders[0] + "/key.pem"));
        return;
    }
    // Every user got the entry's files, the same bytes and the key's private mode.
    const std::string key = jvtest::readFile(entry + "/key.pem");
    const std::string pub = jvtest::readFile(entry + "/pub.pem");
    ASSERT_NE(key.find("BEGIN PRIVATE KEY"), std::string::npos) << key;
    for (const std::string& folder : folders) {
        EXPECT_EQ(jvtest::readFile(folder + "/key.pem"), key) << folder;
        EXPECT_EQ(jvtest::readFile(folder + "/pub.pem"), pub) << folder;
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + jvtest::kFixtureOutputName));
        struct stat st;
        ASSERT_EQ(::stat((folder + "/key.pem").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The public key is the private key's: the files are openssl's own, whole.
    EXPECT_EQ(jvtest::runCommand("openssl pkey -in '" + folders[0] + "/key.pem' -pubout").output, pub);
    if (c.madeBefore) EXPECT_EQ(key == keyBefore, c.sameAsBefore);
    // No scratch or retired folder is left behind.
    int entries = 0;
    for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(entry).parent_path())) {
        (void)item;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CachedFixture, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
