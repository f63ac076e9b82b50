// Collect and collect-by-text on real trees, read back from the archive with unzip.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "brx_diagnostics/jvdiag/tasks/TaskCollectByText.h"
#include "brx_diagnostics/jvdiag/tests/TaskFixture.h"

namespace jvdiag {
namespace {

// Builds small source trees with shell commands, runs collect tasks over them and compares the
// archive's names and contents, and the log, with what each pattern should give. The helpers
// return configured tasks, and run() queues them in the fixture's manager_ and writes the archive
// that names() and entry() then read. Refusals are checked by calling Process() on a task
// directly, with no archive involved. The race test hands its tasks to a recording manager
// instead, so that it can repeat them many times against one tree.
class TaskCollectTest : public TaskFixture {
protected:
    // A refused Configure fails the test but does not stop it, so the task comes back either way.
    // Words hold the source pattern, the destination and then any options.
    std::shared_ptr<TaskCollect> collect(const std::vector<std::u16string>& words) {
        auto task = std::make_shared<TaskCollect>();
        EXPECT_TRUE(task->Configure(words)) << plat::toUtf8(words[0]);
        return task;
    }
    std::shared_ptr<TaskCollectByText> byText(const std::vector<std::u16string>& words) {
        auto task = std::make_shared<TaskCollectByText>();
        EXPECT_TRUE(task->Configure(words)) << plat::toUtf8(words[0]);
        return task;
    }
    // Queue order matters when two tasks reach the same file, since the first one decides its
    // name.
    bool run(const std::vector<std::shared_ptr<Task>>& tasks) {
        for (const auto& task : tasks) manager_->AddTask(task);
        return manager_->ProcessAll(nullptr);
    }
};

TEST_F(TaskCollectTest, EachFormTakesWhatItNames) {
    sh("cd " + src() + " && mkdir -p app/a/logs/deep app/b/logs app/c tree/x && echo one > app/a/logs/1.log && "
       "echo deep > app/a/logs/deep/2.log && echo b > app/b/logs/3.log && echo c > app/c/4.log && "
       "echo t > tree/t.txt && echo x > tree/x/y.txt && echo s > single.txt && echo i > into.txt");
    // Every source once: the manager keeps the first task's name for a file seen twice.
    ASSERT_TRUE(run({
        collect({src16("/single.txt"), u"renamed.txt"}),
        collect({src16("/into.txt"), u"\\into\\"}),
        collect({src16("/tree"), u"plain\\"}),  // a folder without RECURSIVE: nothing
        collect({src16("/tree/"), u"rec\\", u"RECURSIVE"}),
        collect({src16("/app/*/logs"), u"mid\\", u"recursive"}),
        collect({src16("/app/*/*.LOG"), u"flat\\"}),
        collect({src16("/app/none*"), u"none\\"}),
    }));
    EXPECT_EQ(names(),
              "flat/c/4.log\ninto/into.txt\nmid/a/logs/1.log\nmid/a/logs/deep/2.log\nmid/b/logs/3.log\n"
              "rec/t.txt\nrec/x/y.txt\nrenamed.txt\n");
    EXPECT_EQ(entry("mid/a/logs/deep/2.log"), "deep\n");
    EXPECT_EQ(entry("renamed.txt"), "s\n");
}

TEST_F(TaskCollectTest, RefusalsCollectNothing) {
    struct Case {
        std::vector<std::u16string> words;
        const char* message;  // logged, or nullptr for a silent failure
    } cases[] = {
        {{u"*.log", u"out\\"}, "Failed to split pattern '*.log'"},
        {{src16("/*.log"), u"file.txt"}, "Can't collect with a wildcard to a file 'file.txt'"},
        {{src16(""), u"file.txt", u"RECURSIVE"}, "Can't collect recursively to file 'file.txt'"},
        {{src16("/missing.txt"), u"out\\"}, nullptr},
    };
    // collect() already expects Configure to accept these words, so the refusal has to come from
    // Process.
    for (const Case& c : cases) EXPECT_FALSE(collect(c.words)->Process()) << plat::toUtf8(c.words[0]);
    TaskCollect refused;
    // Values just outside the ranges, a number with a suffix, an empty number and an unknown
    // option are each refused by Configure.
    for (const std::u16string option : {u"MAXAGE=0", u"MAXAGE=1001", u"MAXSIZE=10001", u"MAXSIZE=1k", u"MAXSIZE=",
                                        u"DEPTH=2"})
        EXPECT_FALSE(refused.Configure({u"/tmp", u"out\\", option})) << plat::toUtf8(option);
    // The upper limits themselves are allowed, option names ignore case, and the same object can
    // be configured after earlier refusals.
    EXPECT_TRUE(refused.Configure({u"/tmp", u"out\\", u"maxage=1000", u"MAXSIZE=10000"}));
    TaskCollectByText emptyText;
    // Empty text passes Configure and is refused only when the task is processed.
    ASSERT_TRUE(emptyText.Configure({src16(), u"", u"out\\"}));
    EXPECT_FALSE(emptyText.Process());
    const std::string text = log();
    for (const Case& c : cases)
        if (c.message) EXPECT_NE(text.find(c.message), std::string::npos) << c.message;
    EXPECT_NE(text.find("Can't use empty text pattern for collecting by text action"), std::string::npos);
}

TEST_F(TaskCollectTest, SizeAgeAndTextFilters) {
    // The files sit on both sides of each limit. Sizes count in whole kB: 2047 bytes give 1 and
    // pass MAXSIZE=1, while 2048 give 2. Ages count in whole days: 30 days and 23 hours give 30
    // and pass MAXAGE=30, while 31 days do not. In huge.txt the word starts right after 10485760
    // bytes of filler, so the file is 10485767 bytes long.
    sh("cd " + src() + " && mkdir size age text && cd size && head -c 2047 /dev/zero > small && "
       "head -c 2048 /dev/zero > big && cd ../age && echo a > recent && "
       "touch -d \"$(date -d '30 days ago 23 hours ago')\" recent && echo o > old && "
       "touch -d \"$(date -d '31 days ago')\" old && echo f > future && touch -d 'tomorrow' future && "
       "cd ../text && printf 'one\\r\\nthe Needle here\\r\\n' > hit.txt && echo 'the needle here' > case.txt && "
       "{ head -c 10485760 /dev/zero | tr '\\0' x; echo Needle; } > huge.txt");
    ASSERT_TRUE(run({
        collect({src16("/size/*"), u"size\\", u"MAXSIZE=1"}),
        collect({src16("/age/*"), u"age\\", u"MAXAGE=30"}),
        byText({src16("/text/*.txt"), u"Needle", u"text\\"}),
    }));
    const std::string all = names();
    // The added newline makes the name match up to its end, as names() gives one name a line.
    for (const char* taken : {"size/small", "age/recent", "age/future", "text/hit.txt"})
        EXPECT_NE(all.find(std::string(taken) + "\n"), std::string::npos) << taken;
    // case.txt shows that the text search, unlike the file patterns, respects case.
    for (const char* skipped : {"size/big", "age/old", "text/case.txt", "text/huge.txt"})
        EXPECT_EQ(all.find(std::string(skipped) + "\n"), std::string::npos) << skipped;
    const std::string text = log();
    // The path contains this test's own temporary folder, so lines logged by other tests cannot
    // satisfy the check.
    EXPECT_NE(text.find(src() + "/size/big': too large: 2kB"), std::string::npos);
    EXPECT_NE(text.find(src() + "/age/old': too old: 31d"), std::string::npos);
    EXPECT_NE(text.find("Reading of text file error: 8"), std::string::npos);
}

// The two folders have the same content because one is reached through a wildcard and the other as
// a plain folder, and a file seen twice would keep only its first name. The folder link points at
// root_, so following it would bring in shadow and lead back into the source tree.
TEST_F(TaskCollectTest, LinksInAUserFolderStayOut) {
    // A root-only file, and a folder anyone may write to with links planted towards it.
    for (const std::string folder : {"/shared", "/walked"})
        sh("echo secret > " + root_ + "/shadow && chmod 600 " + root_ + "/shadow && mkdir -m 1777 " + src() +
           folder + " && echo mine > " + src() + folder + "/own.log && ln -s " + root_ + "/shadow " + src() +
           folder + "/planted.log && ln -s " + root_ + " " + src() + folder + "/folder");
    auto single = collect({src16("/shared/planted.log"), u"single.log"});
    // Even handed in directly, the archive writer does not follow the link.
    manager_->AddFileToCompress(src16("/shared/planted.log"), u"direct.log");
    ASSERT_TRUE(run({collect({src16("/shared/*"), u"p\\", u"RECURSIVE"}), collect({src16("/walked"), u"r\\", u"RECURSIVE"})}));
    EXPECT_EQ(names(), "p/own.log\nr/own.log\n");
    // Naming the link itself as the source fails the task, rather than succeeding with nothing
    // collected.
    EXPECT_FALSE(single->Process());
}

// A user who keeps swapping a folder of his own and a link to a root-only folder, at two
// depths, while root collects: nothing of the root-only folders ever reaches the archive.
TEST_F(TaskCollectTest, ALinkSwapRaceLeaksNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string user = src() + "/user";
    // mkdtemp creates root_ with mode 0700, so it is opened to let the user reach his own tree.
    // The secret folder mirrors the names the tasks look for: with sub swapped, sub/a.log would be
    // secret/a.log, and with Corvalt swapped, Log/b.log would come from secret/Log.
    sh("chmod 755 " + root_ + " && mkdir -m 700 " + root_ + "/secret " + root_ + "/secret/Log && "
       "echo SECRET > " + root_ + "/secret/a.log && echo SECRET > " + root_ + "/secret/Log/b.log && "
       "mkdir -p " + user + "/Corvalt/Log/sub && echo top > " + user + "/Corvalt/Log/top.log && "
       "echo mine > " + user + "/Corvalt/Log/sub/a.log && chown -R 65534:65534 " + user);
    // The setup reaches the secret for a reader that follows paths; the user himself cannot.
    ASSERT_EQ(sh("ln -s " + root_ + "/secret /tmp/probe_$$ && cat /tmp/probe_$$/a.log; rm -f /tmp/probe_$$"),
              "SECRET\n");
    // The counter lives in a shared mapping made before the fork; an ordinary variable would be
    // copied, and the parent would never see it change.
    auto* swaps = static_cast<std::atomic<unsigned>*>(
        ::mmap(nullptr, sizeof(std::atomic<unsigned>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(swaps, MAP_FAILED);
    new (swaps) std::atomic<unsigned>(0);
    const std::string base = user + "/Corvalt", baseLink = user + "/CorvaltLink";
    const std::string sub = base + "/Log/sub", subLink = base + "/Log/lnk";
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    // Groups are dropped first and the user id last, because after setuid the process may no
    // longer change its groups. If any setup step fails the child exits, the counter stays still
    // and the wait in the parent reports it.
    if (swapper == 0) {
        // Plain system calls only: this child of a threaded parent runs as the user.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        if (::symlink((root_ + "/secret").c_str(), baseLink.c_str()) != 0) ::_exit(3);
        if (::symlink((root_ + "/secret").c_str(), subLink.c_str()) != 0) ::_exit(4);
        // RENAME_EXCHANGE swaps two names in one step, so neither path is ever missing. The base
        // folder is swapped there and back in each round, which leaves it in place for the next
        // swap of sub, whose path runs through it; sub itself changes sides once a round. Only the
        // parent's SIGKILL ends the loop.
        for (;;) {
            ::syscall(SYS_renameat2, AT_FDCWD, sub.c_str(), AT_FDCWD, subLink.c_str(), RENAME_EXCHANGE);
            ::syscall(SYS_renameat2, AT_FDCWD, base.c_str(), AT_FDCWD, baseLink.c_str(), RENAME_EXCHANGE);
            ::syscall(SYS_renameat2, AT_FDCWD, base.c_str(), AT_FDCWD, baseLink.c_str(), RENAME_EXCHANGE);
            swaps->fetch_add(1);
        }
    }
    // What the archive would be given: the checked copies, read when they are handed in.
    struct Recorder : TaskManager {
        using TaskManager::TaskManager;
        // Reads the copy at once and removes it, so that repeated runs do not fill the working
        // folder. The source path is ignored, since only the copy's bytes would reach an archive.
        void AddFileToCompress(const std::u16string&, const std::u16string& name, const std::u16string& copy) override {
            std::ifstream in(plat::toUtf8(copy));
            packed += plat::toUtf8(name) + ": " + std::string(std::istreambuf_iterator<char>(in), {});
            ::unlink(plat::toUtf8(copy).c_str());
        }
        std::string packed;
    } recorder(stop_);
    recorder.SetWorkingDirectory(plat::toUtf16(root_ + "/work"));
    // Counts the runs that collected the user's own file. Without it, tasks that collected nothing
    // at all would pass as leaking nothing.
    unsigned tops = 0;
    std::string leaks;
    for (int run = 0; run < 100 && leaks.empty(); ++run) {
        // Each run starts after at least one more swap (bounded wait).
        const unsigned seen = swaps->load();
        // Waits up to 10000 sleeps of 1 ms, about ten seconds, for the counter to move.
        for (int i = 0; i < 10000 && swaps->load() == seen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(swaps->load(), seen) << "the swapping user made no progress";
        recorder.packed.clear();
        // One task walks down from Log and the other matches sub through a wildcard, so both ways
        // of entering a folder meet the swaps. Their results are ignored, because a run that finds
        // a link in place of a folder may rightly fail.
        for (const auto& task : {collect({plat::toUtf16(base + "/Log/"), u"logs\\", u"RECURSIVE"}),
                                 collect({plat::toUtf16(base + "/Log/*/*.log"), u"w\\"})})
            task->ProcessWrap(recorder, stop_);
        if (recorder.packed.find("SECRET") != std::string::npos) leaks = recorder.packed;
        if (recorder.packed.find("logs/top.log: top") != std::string::npos) ++tops;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    ::munmap(swaps, sizeof(std::atomic<unsigned>));
    EXPECT_EQ(leaks, "");
    // The user's own log reached the archive whenever the base folder was his at the open.
    EXPECT_GT(tops, 0u);
}

}  // namespace
}  // namespace jvdiag
