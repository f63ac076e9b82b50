// Several processes on one log file: shared rotation, whole lines, a lock held or abandoned
// by another process, and a lock no other user can take.
//
// The other processes are this test program itself, run with one of the JvBrxLogChild
// helpers below (disabled, so they only run when asked for by name).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/logging/JvBrxLogFile.h"
#include "common/logging/JvBrxLogger.h"
#include "common/tests/LogTestSupport.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"

using namespace logtest;
using Clock = std::chrono::steady_clock;

namespace {

std::string lockPathOf(const std::string& name) {
    return plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/Log/Velmora." + name + ".lock";
}

// Another run of this program with one helper; its standard input and output are pipes.
class Child {
public:
    Child(const std::string& helper, const std::vector<std::string>& env) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=JvBrxLogChild.DISABLED_" + helper};
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            ::execv("/proc/self/exe", argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = ::fdopen(out[0], "r");
    }
    ~Child() {
        if (toChild_ >= 0) ::close(toChild_);
        if (fromChild_) std::fclose(fromChild_);
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line the helper announces (lines of the test framework are skipped).
    std::string expect(const std::string& word) {
        char buffer[512];
        while (fromChild_ && std::fgets(buffer, sizeof buffer, fromChild_)) {
            std::string line(buffer);
            if (line == word + "\n") return word;
        }
        return "<end of output>";
    }
    void say(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(toChild_, text.data(), text.size()) < 0) return;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    FILE* fromChild_ = nullptr;
    bool waited_ = false;
};

std::string waitForLine() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

void announce(const char* word) {
    std::cout << word << std::endl;
}

// How long the logger waits for the file lock before it drops a line.
constexpr long long kLockWaitMs = 500;

// Nanoseconds the calling thread has spent ready to run but waiting for a processor; 0 when
// the kernel does not say.
unsigned long long readyWaitNs() {
    std::ifstream in("/proc/thread-self/schedstat");
    unsigned long long running = 0, waiting = 0;
    in >> running >> waiting;
    return waiting;
}

struct LogTiming {
    long long ms = 0;     // in all
    long long ownMs = 0;  // without the time a loaded machine kept the thread from a processor
};

// Times one request on the process logger. ownMs leaves out the time the thread was ready but
// not running, so a loaded machine does not add to it; a request that waits for the lock
// sleeps in that wait, which does count.
LogTiming timedLog(const char* text) {
    const unsigned long long readyBefore = readyWaitNs();
    const Clock::time_point start = Clock::now();
    jvBrxLogPrintA(4, "Test::run", "%s", text);
    const auto wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    const long long readyNs = static_cast<long long>(readyWaitNs() - readyBefore);
    LogTiming timing;
    timing.ms = wallNs / 1000000;
    timing.ownMs = std::max(0LL, static_cast<long long>(wallNs) - readyNs) / 1000000;
    return timing;
}

// A request that did not wait for the lock (had it waited, it would have slept kLockWaitMs).
::testing::AssertionResult tookTheLockAtOnce(const LogTiming& timing) {
    // The margin below the wait is for a write held up by a busy disk, which counts as the
    // thread's own time.
    if (timing.ownMs < kLockWaitMs - 50) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited " << timing.ownMs << " ms of " << timing.ms << " ms for the lock";
}

}  // namespace

// ---- helpers run in the other processes

// Writes through the process logger, or with JV_LOGTEST_THREADS through that many separate
// loggers of the same file, one per thread, each with its own mark (A1, A2 ...), for
// JV_LOGTEST_MS after "go" (so that every writer is still busy when the others stop).
TEST(JvBrxLogChild, DISABLED_Writer) {
    const std::string mark = std::getenv("JV_LOGTEST_MARK");
    const std::string name = std::getenv("JV_LOGTEST_NAME");
    const char* threads = std::getenv("JV_LOGTEST_THREADS");
    if (!threads) {
        jvBrxLogOpenDefaultNsA("Velmora", name.c_str(), 4, JvBrxLogging::kFlagUtc);
        announce("ready");
        ASSERT_EQ(waitForLine(), "go");
        const int lines = std::atoi(std::getenv("JV_LOGTEST_LINES"));
        for (int i = 0; i < lines; ++i)
            jvBrxLogPrintA(4, "Writer::run", "%s %d %s", mark.c_str(), i, "-------------------------");
        return;  // no close: the logger closes itself at exit
    }
    std::vector<JvBrxLogging::Logger*> loggers;
    for (int t = 0; t < std::atoi(threads); ++t)
        loggers.push_back(jvBrxLogCreateDefaultNsA("Velmora", name.c_str(), 4, JvBrxLogging::kFlagUtc));
    announce("ready");
    ASSERT_EQ(waitForLine(), "go");
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::atoi(std::getenv("JV_LOGTEST_MS")));
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < loggers.size(); ++t) {
        workers.emplace_back([&, t] {
            const std::string own = mark + std::to_string(t);
            for (int i = 0; Clock::now() < end; ++i)
                jvBrxLogPrintTaggedToA(loggers[t], 4, "Writer::run", "%s %d %s", own.c_str(), i, "--------------");
        });
    }
    for (std::thread& w : workers) w.join();
    for (JvBrxLogging::Logger* logger : loggers) jvBrxLogRelease(logger);
}

// Holds the lock of JV_LOGTEST_LOCK; with JV_LOGTEST_APPEND, first appends a line cut short
// to that file, as a writer killed in the middle of its line leaves it.
TEST(JvBrxLogChild, DISABLED_Holder) {
    JvBrxLogging::FileSystem::FileLock lock;
    ASSERT_TRUE(lock.open(std::getenv("JV_LOGTEST_LOCK"), nullptr));
    ASSERT_TRUE(lock.acquire(5000));
    if (const char* file = std::getenv("JV_LOGTEST_APPEND")) {
        const int fd = ::open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string cut = "2024-03-05 14:07:09.042 [0001.0002]  I: Writer::run: " + std::string(1000, 'x');
        ASSERT_EQ(::write(fd, cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
        ::close(fd);
    }
    announce("held");
    waitForLine();
    lock.release();
    announce("released");
}

// ---- the tests

namespace {

// Starts the writers together and waits for them.
void runWriters(const std::vector<std::vector<std::string>>& envs) {
    std::vector<std::unique_ptr<Child>> children;
    for (const auto& env : envs) children.push_back(std::make_unique<Child>("Writer", env));
    for (auto& child : children) ASSERT_EQ(child->expect("ready"), "ready");
    for (auto& child : children) child->say("go");
    for (auto& child : children) EXPECT_EQ(child->wait(), 0);
}

// Exactly "<name>.log", "<name>.1.log" and "<name>.2.log"; every line whole; each writer's
// lines in order; each older file rotated at the first line that took it to 1 KB.
void checkRotatedFiles(const std::string& name) {
    const std::string folder = machineLogFolder("Velmora");
    std::vector<std::string> expected;
    for (const char* suffix : {".1.log", ".2.log", ".log"}) expected.push_back(name + suffix);
    std::vector<std::string> present;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            if (e->d_name[0] != '.') present.push_back(e->d_name);
        }
        ::closedir(dir);
    }
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, expected);

    std::map<std::string, int> lastOf;
    for (const char* suffix : {".2.log", ".1.log", ".log"}) {
        const std::string file = folder + "/" + name + suffix;
        const std::string text = readFile(file);
        const std::vector<std::string> lines = readLines(file);
        ASSERT_FALSE(lines.empty()) << file;
        for (const std::string& line : lines) {
            if (line.empty()) continue;
            ASSERT_TRUE(matchesLineFormat(line)) << file << ": [" << line << "]";
            const std::string message = messageOf(line);
            if (message.compare(0, 13, "Writer::run: ") != 0) continue;
            const std::size_t blank = message.find(' ', 13);
            const std::string mark = message.substr(13, blank - 13);
            const int n = std::stoi(message.substr(blank + 1));
            if (lastOf.count(mark)) {
                EXPECT_GT(n, lastOf[mark]) << mark;
            }
            lastOf[mark] = n;
        }
        if (std::string(suffix) != ".log") {
            EXPECT_GE(text.size(), 1024u) << file;
            EXPECT_LT(text.size() - lines.back().size() - 2, 1024u) << file << ": rotated at its first line past 1 KB";
        }
    }
}

}  // namespace

TEST(JvBrxLogProcess, TwoWritersRotateOneFileIntoExactlyThreeFilesOfWholeLines) {
    ASSERT_TRUE(setLoggingDword(u"Velmora\\shared", u"LogMaxSizeKB", 1));
    runWriters({{"JV_LOGTEST_MARK=A", "JV_LOGTEST_LINES=5000", "JV_LOGTEST_NAME=shared"},
                {"JV_LOGTEST_MARK=B", "JV_LOGTEST_LINES=5000", "JV_LOGTEST_NAME=shared"}});
    checkRotatedFiles("shared");
}

TEST(JvBrxLogProcess, EightLoggersInTwoProcessesRotateOneFileInTurn) {
    ASSERT_TRUE(setLoggingDword(u"Velmora\\crowd", u"LogMaxSizeKB", 1));
    runWriters({{"JV_LOGTEST_MARK=A", "JV_LOGTEST_MS=500", "JV_LOGTEST_NAME=crowd", "JV_LOGTEST_THREADS=4"},
                {"JV_LOGTEST_MARK=B", "JV_LOGTEST_MS=500", "JV_LOGTEST_NAME=crowd", "JV_LOGTEST_THREADS=4"}});
    checkRotatedFiles("crowd");
}

TEST(JvBrxLogProcess, TwoWritersLoseNoLineOfASharedFile) {
    ASSERT_TRUE(setLoggingDword(u"Velmora\\all", u"LogMaxSizeKB", 16384));
    Child a("Writer", {"JV_LOGTEST_MARK=A", "JV_LOGTEST_LINES=5000", "JV_LOGTEST_NAME=all"});
    Child b("Writer", {"JV_LOGTEST_MARK=B", "JV_LOGTEST_LINES=5000", "JV_LOGTEST_NAME=all"});
    ASSERT_EQ(a.expect("ready"), "ready");
    ASSERT_EQ(b.expect("ready"), "ready");
    a.say("go");
    b.say("go");
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);

    std::map<char, int> next = {{'A', 0}, {'B', 0}};
    int banners = 0, closings = 0;
    for (const std::string& line : readLines(machineLogFolder("Velmora") + "/all.log")) {
        if (line.empty()) continue;
        ASSERT_TRUE(matchesLineFormat(line)) << "[" << line << "]";
        const std::string message = messageOf(line);
        if (message.compare(0, 26, "***  LOGGING STARTED  *** ") == 0) ++banners;
        if (message == "***  LOG AUTO-CLOSED ***") ++closings;
        if (message.compare(0, 13, "Writer::run: ") != 0) continue;
        const char mark = message[13];
        ASSERT_EQ(std::stoi(message.substr(15)), next[mark]) << line;
        ++next[mark];
    }
    EXPECT_EQ(next['A'], 5000);
    EXPECT_EQ(next['B'], 5000);
    EXPECT_EQ(banners, 2);
    EXPECT_EQ(closings, 2) << "each process's logger closed itself at exit";
}

TEST(JvBrxLogProcess, ALockHeldByAnotherProcessDropsLinesWithoutHanging) {
    jvBrxLogOpenDefaultNs(u"Velmora", u"held", 4, JvBrxLogging::kFlagUtc);
    EXPECT_TRUE(tookTheLockAtOnce(timedLog("before")));
    Child holder("Holder", {"JV_LOGTEST_LOCK=" + lockPathOf("held")});
    ASSERT_EQ(holder.expect("held"), "held");

    // About a second of requests (at least two) while the other process holds the lock.
    const Clock::time_point start = Clock::now();
    int attempts = 0;
    while (attempts < 2 || Clock::now() - start < std::chrono::milliseconds(1000)) {
        const LogTiming timing = timedLog(("during " + std::to_string(attempts++)).c_str());
        // A loaded machine only adds to the wait; the clock's rounding may take a little off.
        EXPECT_GE(timing.ms, kLockWaitMs - 20) << "waited for the lock";
        EXPECT_LT(timing.ownMs, 20 * kLockWaitMs) << "but gave up";
    }
    holder.say("release");
    ASSERT_EQ(holder.expect("released"), "released");
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(tookTheLockAtOnce(timedLog("after")));
    jvBrxLogClose();

    std::vector<std::string> got;
    for (const std::string& line : readLines(machineLogFolder("Velmora") + "/held.log")) {
        if (!line.empty()) got.push_back(messageOf(line));
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], "Test::run: before");
    EXPECT_EQ(got[2], "Test::run: after");
}

TEST(JvBrxLogProcess, ALockAbandonedByADeadProcessIsTakenAtOnce) {
    jvBrxLogOpenDefaultNs(u"Velmora", u"abandoned", 4, JvBrxLogging::kFlagUtc);
    Child holder("Holder", {"JV_LOGTEST_LOCK=" + lockPathOf("abandoned")});
    ASSERT_EQ(holder.expect("held"), "held");
    holder.kill();
    EXPECT_TRUE(tookTheLockAtOnce(timedLog("after the holder died")));
    jvBrxLogClose();
    EXPECT_NE(readFile(machineLogFolder("Velmora") + "/abandoned.log").find("Test::run: after the holder died\r\n"),
              std::string::npos);
}

TEST(JvBrxLogProcess, AWriterKilledInTheMiddleOfALineLeavesTheTrueSizeToTheNext) {
    // The writers count the current file's size in their lock; the bytes of a writer that
    // died before it could count them must not slip past the limit.
    ASSERT_TRUE(setLoggingDword(u"Velmora\\cut", u"LogMaxSizeKB", 1));
    jvBrxLogOpenDefaultNs(u"Velmora", u"cut", 4, JvBrxLogging::kFlagUtc);
    jvBrxLogPrintA(4, "Test::run", "before");
    const std::string current = machineLogFolder("Velmora") + "/cut.log";
    const std::string before = readFile(current);
    ASSERT_LT(before.size(), 1024u);
    Child holder("Holder", {"JV_LOGTEST_LOCK=" + lockPathOf("cut"), "JV_LOGTEST_APPEND=" + current});
    ASSERT_EQ(holder.expect("held"), "held");
    holder.kill();

    EXPECT_TRUE(tookTheLockAtOnce(timedLog("after the writer died")));
    jvBrxLogClose();
    const std::string older = readFile(machineLogFolder("Velmora") + "/cut.1.log");
    ASSERT_GE(older.size(), 1024u) << "the rotated file holds the cut line";
    EXPECT_EQ(older.compare(0, before.size(), before), 0);
    EXPECT_EQ(older.back(), 'x') << "the cut line ends it";
    const std::vector<std::string> lines = readLines(current);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(messageOf(lines[0]), "Test::run: after the writer died");
    EXPECT_EQ(messageOf(lines[1]), "***  LOGGING ENDED  ***");
}

TEST(JvBrxLogProcess, NoOtherUserCanOpenOrPlantTheServiceLock) {
    jvBrxLogOpenDefaultNs(u"Velmora", u"svc", 4, JvBrxLogging::kFlagUtc);
    jvBrxLogPrintA(4, "Test::run", "x");
    const std::string lock = lockPathOf("svc");
    ASSERT_TRUE(exists(lock));
    // Let everybody reach the folders, so only the lock's own protection stands in the way.
    for (std::string folder = lock.substr(0, lock.rfind('/')); folder.size() >= plat::stateRoot().size();
         folder = folder.substr(0, folder.rfind('/')))
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        struct stat st {};
        if (::stat(lock.c_str(), &st) != 0) ::_exit(11);  // visible, so the folders are open
        if (::open(lock.c_str(), O_RDONLY) >= 0 || errno != EACCES) ::_exit(12);
        const std::string planted = lock.substr(0, lock.rfind('/')) + "/Velmora.other.lock";
        if (::open(planted.c_str(), O_RDWR | O_CREAT, 0666) >= 0 || errno != EACCES) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no such user, 11: lock not visible, 12: lock opened, 13: lock planted";
    jvBrxLogClose();
}
