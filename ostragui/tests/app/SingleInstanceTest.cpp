// The single-instance checks between real processes: a probe program per GUI, as this user,
// after a kill -9, and as another user (setpriv --reuid 65534); the all-users lock also within
// one process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ostragui/app/SingleInstanceChecker.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/PipedChild.h"

extern char** environ;

namespace {

// One probe process: its first line is read at start; closing its input ends it.
class Probe {
public:
    Probe(const std::string& mode, bool otherUser = false) : child_(words(mode, otherUser)) {
        // Its log lines go to the console too; the answer is the line that starts "another=".
        for (std::string line; !answered() && child_.readLine(line);) line_ = line;
    }
    void stop() { child_.stop(); }
    void kill9() { child_.kill9(); }
    bool another() const { return line_.rfind("another=1", 0) == 0; }
    bool answered() const { return line_.rfind("another=", 0) == 0; }
    std::string name() const {
        const auto at = line_.find("name=");
        return at == std::string::npos ? std::string() : line_.substr(at + 5, line_.find('\n') - at - 5);
    }
    const std::string& line() const { return line_; }

private:
    static std::vector<std::string> words(const std::string& mode, bool otherUser) {
        std::vector<std::string> words;
        if (otherUser) words = {"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"};
        words.push_back(JV_INSTANCE_PROBE);
        words.push_back(mode);
        return words;
    }
    jvtest::PipedChild child_;
    std::string line_;
};

// The hash as sha256sum computes it over the UTF-8 bytes.
TEST(SingleInstance, HashIsSha256OfTheUtf8Bytes) {
    EXPECT_EQ(sha256HexOfUtf8(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256HexOfUtf8(QString::fromUtf8("vlmr\xc3\xa4")), "40fae1e893fe3a351eeb7357d85d1e4db7effafc7f2f4a9f43a343122e183824");
}

// One GUI per user: the second start is refused until the first ends, also by kill -9.
TEST(SingleInstance, SecondStartOfOneUserIsRefused) {
    Probe first("instance");
    ASSERT_TRUE(first.answered()) << first.line();
    EXPECT_FALSE(first.another());
    EXPECT_EQ(first.name().size(), 64u);
    {
        Probe second("instance");
        EXPECT_TRUE(second.another()) << second.line();
        EXPECT_EQ(second.name(), first.name());
        Probe attached("attach");
        EXPECT_TRUE(attached.another());
    }
    first.kill9();
    Probe afterCrash("instance");
    EXPECT_FALSE(afterCrash.another()) << afterCrash.line();
}

// Another user has a key of its own and runs beside the first.
TEST(SingleInstance, AnotherUserIsNotBlocked) {
    ASSERT_EQ(::chmod(plat::stateRoot().c_str(), 0755), 0);
    Probe mine("instance");
    ASSERT_FALSE(mine.another()) << mine.line();
    Probe theirs("instance", true);
    ASSERT_TRUE(theirs.answered()) << theirs.line();
    EXPECT_FALSE(theirs.another());
    EXPECT_NE(theirs.name(), mine.name());
}

// The all-users lock: one name for every user; held while the checker lives, across users.
TEST(SingleInstance, AllUsersLockBetweenRootAndNobody) {
    ASSERT_EQ(::chmod(plat::stateRoot().c_str(), 0755), 0);
    {
        Probe root("alluser");
        ASSERT_TRUE(root.answered()) << root.line();
        EXPECT_FALSE(root.another());
        EXPECT_EQ(root.name().rfind("Global\\VlmrGlAll", 0), 0u) << root.name();
        Probe nobody("alluser", true);
        ASSERT_TRUE(nobody.answered()) << nobody.line();
        EXPECT_EQ(nobody.name(), root.name());
        EXPECT_TRUE(nobody.another());
        Probe rootAgain("alluser");
        EXPECT_TRUE(rootAgain.another());
    }
    {
        // Released by root: any user may take it, and then root is the one kept out.
        Probe nobody("alluser", true);
        EXPECT_FALSE(nobody.another()) << nobody.line();
        Probe root("alluser");
        EXPECT_TRUE(root.another());
    }
    Probe afterBoth("alluser");
    EXPECT_FALSE(afterBoth.another());
}

// Two checkers of one process: the second finds the lock taken; once the first goes, a third
// takes it, and the lock file stays one that every user can open but not change.
TEST(SingleInstance, AllUsersLockTwiceInOneProcess) {
    auto first = std::make_unique<SingleAccessForAllUsersChecker>();
    EXPECT_FALSE(first->anotherUserHasAccess());
    SingleAccessForAllUsersChecker second;
    EXPECT_TRUE(second.anotherUserHasAccess());
    Probe other("alluser");
    EXPECT_TRUE(other.another());
    other.stop();
    first.reset();
    SingleAccessForAllUsersChecker third;
    EXPECT_FALSE(third.anotherUserHasAccess());
    struct stat st;
    const std::string file = plat::AllUsersLock::pathFor(SingleAccessForAllUsersChecker::lockName().toStdU16String());
    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A link planted where the lock file goes is never followed: the lock counts as held.
TEST(SingleInstance, AllUsersLockRefusesALink) {
    const std::string file = plat::AllUsersLock::pathFor(SingleAccessForAllUsersChecker::lockName().toStdU16String());
    const std::string target = plat::statePath("elsewhere");
    auto made = std::make_unique<SingleAccessForAllUsersChecker>();  // makes the folder
    ASSERT_FALSE(made->anotherUserHasAccess());
    made.reset();
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
    SingleAccessForAllUsersChecker checker;
    EXPECT_TRUE(checker.anotherUserHasAccess());
    struct stat st;
    EXPECT_NE(::stat(target.c_str(), &st), 0);
}

// A failure to make the segment counts as another instance, but is logged with its error.
TEST(SingleInstance, FailureIsLoggedWithItsError) {
    const std::string run = plat::statePath("run");
    ASSERT_EQ(std::system(("mkdir -p " + run + " && rm -rf " + run + "/kobj && touch " + run + "/kobj").c_str()), 0);
    const std::string log = plat::statePath("probe.log");
    ASSERT_EQ(std::system(("JV_LOG_LEVEL=6 " JV_INSTANCE_PROBE " instance </dev/null >" + log + " 2>&1").c_str()), 0);
    FILE* file = std::fopen(log.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    EXPECT_NE(text.find("another=1"), std::string::npos) << text;
    EXPECT_NE(text.find("Cannot create the instance segment:"), std::string::npos) << text;
}

}  // namespace
