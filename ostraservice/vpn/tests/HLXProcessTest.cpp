// HLXProcess against real children (sh, cat, sleep, printf, readlink): output delivery,
// standard input, exit codes, terminate, the children of a process, and what happens when
// the owner or the whole service goes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ostraservice/vpn/HLXProcess.h"
#include "platform/Process.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/RunCommand.h"

namespace {

using namespace std::chrono_literals;

// Collects output and the completion of one child; waits are bounded only as a guard.
class Observed {
public:
    // Leaving output or errors false keeps whatever callback the process already has for that
    // stream, so a test can call setOutputCallback(nullptr) first and still attach for the error
    // stream. The lambdas capture this object by pointer.
    void attach(HLXProcess& process, bool output = true, bool errors = false) {
        if (output) process.setOutputCallback([this](const HLXProcessOutputCallbackArgs& args) { add(out_, args); });
        if (errors) process.setErrorCallback([this](const HLXProcessOutputCallbackArgs& args) { add(err_, args); });
        process.setCompletionCallback([this](const HLXProcessCompletionCallbackArgs& args) {
            std::lock_guard<std::mutex> lock(mutex_);
            completion_ = args;
            ++completions_;
            changed_.notify_all();
        });
    }
    // The predicate looks at the counter, so a completion that arrived before this call is still
    // seen and the wait returns at once. False means that 60 seconds went by without one.
    bool waitCompleted() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 60s, [this] { return completions_ > 0; });
    }
    std::string out() {
        std::lock_guard<std::mutex> lock(mutex_);
        return out_;
    }
    std::string err() {
        std::lock_guard<std::mutex> lock(mutex_);
        return err_;
    }
    HLXProcessCompletionCallbackArgs completion() {
        std::lock_guard<std::mutex> lock(mutex_);
        return completion_;
    }
    int completions() {
        std::lock_guard<std::mutex> lock(mutex_);
        return completions_;
    }
    // The maximum is taken over both streams, because add() serves the output and the error
    // callback alike.
    std::size_t largestChunk() {
        std::lock_guard<std::mutex> lock(mutex_);
        return largest_;
    }

private:
    // Joining the chunks loses their boundaries, so the largest size is recorded here while a
    // chunk is still separate.
    void add(std::string& to, const HLXProcessOutputCallbackArgs& args) {
        std::lock_guard<std::mutex> lock(mutex_);
        to += args.output;
        largest_ = std::max(largest_, args.output.size());
    }
    // Guards the fields below: callbacks write them while the test thread waits or polls, which is
    // why the accessors return copies made under the lock.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    std::size_t largest_ = 0;
    HLXProcessCompletionCallbackArgs completion_;
    // A count instead of a flag, so a test can tell one completion from a repeated one, or from
    // none after a failed start.
    int completions_ = 0;
};

using jvtest::eventually;

TEST(HLXProcessTest, EchoesStdinThroughOutputAndCompletesWithExitStatus) {
    HLXProcess process;
    Observed observed;
    observed.attach(process);
    // cat ends only at end of file, so the shell gets to exit 3 only after closeStdin() below. The
    // status 3 also shows that the child left by itself, since terminate() gives 1.
    process.setCommand("/bin/sh", {"-c", "cat; exit 3"});
    ASSERT_TRUE(process.start());
    EXPECT_TRUE(process.isRunning());
    EXPECT_GT(process.processId(), 0);
    // 65536 bytes of repeating a to z. The period of 26 does not divide 2048 (the remainder is
    // 20), so a full chunk that is lost, doubled or swapped with its neighbour shifts the letters
    // and breaks the comparison.
    std::string input(64 * 1024, '\0');
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(process.writeToStdin(input));
    ASSERT_TRUE(process.closeStdin());
    ASSERT_TRUE(observed.waitCompleted());
    EXPECT_EQ(observed.out(), input);
    // With at most 2048 bytes in a chunk, the 65536 bytes need at least 32 callbacks, so this also
    // shows that the input came back in pieces.
    EXPECT_LE(observed.largestChunk(), 2048u);
    EXPECT_EQ(observed.completion().exitCode, 3);
    EXPECT_TRUE(observed.completion().started);
    // Checked with no further wait, so the running state and the pid must already be reset by the
    // time the completion callback has reported.
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(process.processId(), -1);
    EXPECT_EQ(observed.completions(), 1);
}

TEST(HLXProcessTest, ArgumentsArriveAsGiven) {
    HLXProcess process;
    Observed observed;
    observed.attach(process);
    // printf applies its format again for each remaining argument, giving one bracketed line
    // apiece. The empty argument must survive as [], and $HOME and the quotes must stay literal,
    // which would fail if the arguments were joined or passed through a shell.
    process.setCommand("/usr/bin/printf", {"[%s]\n", "a b", "", "$HOME", "c'd\"e"});
    ASSERT_TRUE(process.start());
    ASSERT_TRUE(observed.waitCompleted());
    EXPECT_EQ(observed.out(), "[a b]\n[]\n[$HOME]\n[c'd\"e]\n");
}

TEST(HLXProcessTest, DefaultOutputCallbackCollectsForTheCompletion) {
    HLXProcess process;
    std::mutex mutex;
    std::condition_variable done;
    std::string collected;
    bool finished = false;
    // No output callback is set here, so the text has to come from the stream the default one
    // fills. It is copied out as a string inside the callback, under the lock the waiting thread
    // uses.
    process.setCompletionCallback([&](const HLXProcessCompletionCallbackArgs& args) {
        std::lock_guard<std::mutex> lock(mutex);
        collected = args.collectedOutput->str();
        finished = true;
        done.notify_all();
    });
    process.setCommand("/bin/sh", {"-c", "echo hello; echo world"});
    ASSERT_TRUE(process.start());
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, 60s, [&] { return finished; }));
    EXPECT_EQ(collected, "hello\nworld\n");
}

TEST(HLXProcessTest, StreamsWithoutCallbackGoToDevNull) {
    HLXProcess process;
    // Passing null removes the default collecting callback. The attach() below is told to leave
    // output alone, otherwise it would install a callback again and standard output would be
    // captured.
    process.setOutputCallback(nullptr);
    Observed observed;
    observed.attach(process, false, true);
    // The child reports through standard error because its standard output is the thing examined.
    // The first line names the target of descriptor 1, the second that of descriptor 0.
    process.setCommand("/usr/bin/python3", {"-c", "import os,sys; sys.stderr.write(os.readlink('/proc/self/fd/1') + '\\n' + os.readlink('/proc/self/fd/0') + '\\n')"});
    ASSERT_TRUE(process.start());
    ASSERT_TRUE(observed.waitCompleted());
    const std::string err = observed.err();
    EXPECT_EQ(err.substr(0, err.find('\n')), "/dev/null");
    // The second line must begin with "pipe:". After "/dev/null" the newline is at offset 9, so
    // the match has to be at offset 10.
    EXPECT_EQ(err.find("pipe:"), err.find('\n') + 1);  // stdin is always our pipe
}

TEST(HLXProcessTest, ExitCodes) {
    struct Case {
        const char* script;
        bool terminate;
        int32_t exitCode;
    };
    // Death by a signal is reported the way a shell does it, as 128 plus the number: 143 for
    // SIGTERM and 137 for SIGKILL. An end through terminate() is reported as 1 instead. exec makes
    // sleep take over the shell's pid, so terminate() hits the sleeper itself and leaves no
    // grandchild.
    const Case cases[] = {
        {"exit 0", false, 0},
        {"exit 7", false, 7},
        {"kill -TERM $$", false, 128 + SIGTERM},
        {"kill -KILL $$", false, 128 + SIGKILL},
        {"exec sleep 100", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        HLXProcess process;
        Observed observed;
        observed.attach(process);
        process.setCommand("/bin/sh", {"-c", c.script});
        ASSERT_TRUE(process.start());
        if (c.terminate) {
            EXPECT_TRUE(process.isRunning());
            EXPECT_TRUE(process.terminate());
            // Asked before waiting for the completion: terminate() must have cleared the running
            // state by the time it returns.
            EXPECT_FALSE(process.isRunning());
        }
        ASSERT_TRUE(observed.waitCompleted());
        EXPECT_EQ(observed.completion().exitCode, c.exitCode);
        EXPECT_TRUE(process.terminate());  // not running: true
    }
}

TEST(HLXProcessTest, WritesToAGoneReaderFailWithoutSigpipe) {
    HLXProcess process;
    Observed observed;
    observed.attach(process);
    // The child closes its standard input and keeps running.
    process.setCommand("/bin/sh", {"-c", "exec 0<&-; echo closed; exec sleep 100"});
    ASSERT_TRUE(process.start());
    // The echo comes after the close in the script, so seeing this line proves that the read end
    // is gone. Writing earlier could still succeed, because the pipe would buffer the data.
    ASSERT_TRUE(eventually([&] { return observed.out() == "closed\n"; }));
    EXPECT_FALSE(process.writeToStdin(std::string(100000, 'x')));
    EXPECT_TRUE(process.isRunning());  // the test process is alive: no SIGPIPE
    EXPECT_TRUE(process.terminate());
    ASSERT_TRUE(observed.waitCompleted());
    EXPECT_FALSE(process.writeToStdin("late"));  // not running
}

TEST(HLXProcessTest, ClosedStdinRefusesWrites) {
    HLXProcess process;
    process.setCommand("/bin/sleep", {"100"});
    ASSERT_TRUE(process.start());
    const int64_t pid = process.processId();
    EXPECT_FALSE(process.start());  // one launch per object: the first child stays
    EXPECT_EQ(process.processId(), pid);
    // An empty write succeeds while the pipe is open, so it has to come before the close.
    // Afterwards both a second close and a write report false.
    EXPECT_TRUE(process.writeToStdin(""));
    EXPECT_TRUE(process.closeStdin());
    EXPECT_FALSE(process.closeStdin());
    EXPECT_FALSE(process.writeToStdin("x"));
    EXPECT_TRUE(process.terminate());
}

TEST(HLXProcessTest, MissingProgramFailsToStart) {
    HLXProcess process;
    Observed observed;
    observed.attach(process);
    process.setCommand("/nonexistent/openvpn", {"--config", "stdin"});
    // The failed exec must surface from start() itself, not as a child that starts and then exits
    // with an error code, so no completion is delivered either.
    EXPECT_FALSE(process.start());
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(process.processId(), -1);
    EXPECT_EQ(observed.completions(), 0);
}

TEST(HLXProcessTest, UnwatchableChildIsKilledAndStartFails) {
    const auto before = plat::childProcessesOf(::getpid());
    // The switch is static and so affects the whole test program. It is turned off right after
    // start(), before the result is checked, so that a failing check cannot leave it on for later
    // tests.
    HLXProcess::setExitWatchFailsForTesting(true);
    HLXProcess process;
    Observed observed;
    observed.attach(process);
    process.setCommand("/bin/sleep", {"100"});
    const bool started = process.start();
    HLXProcess::setExitWatchFailsForTesting(false);
    EXPECT_FALSE(started);
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(plat::childProcessesOf(::getpid()), before);  // killed and reaped
    EXPECT_EQ(observed.completions(), 0);
}

TEST(HLXProcessTest, DestroyingTheObjectDoesNotWaitForTheChild) {
    // Declared outside the block because the process object, and with it processId(), is gone when
    // the child is looked up.
    int64_t pid = 0;
    {
        HLXProcess process;
        Observed observed;
        observed.attach(process, true, true);
        process.setCommand("/bin/sleep", {"100"});
        ASSERT_TRUE(process.start());
        pid = process.processId();
    }  // returns while sleep runs
    EXPECT_TRUE(plat::processIsAlive(static_cast<pid_t>(pid)));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Its exit watcher still reaps it: no zombie stays behind.
    EXPECT_TRUE(eventually([pid] { return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }));
}

TEST(HLXProcessTest, ChildStartedFromAShortLivedThreadOutlivesIt) {
    HLXProcess process;
    Observed observed;
    observed.attach(process);
    // Exits 5 on SIGTERM (the parent-death signal), 9 once it reads a line.
    process.setCommand("/bin/sh", {"-c", "trap 'exit 5' TERM; read line; exit 9"});
    bool started = false;
    // Linux sends the parent-death signal when the thread that created the child ends, not just
    // when the whole process does. The join makes that thread end before the child gets its line,
    // so a child tied to it would exit 5 instead of 9.
    std::thread([&] { started = process.start(); }).join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(process.writeToStdin("go\n"));
    ASSERT_TRUE(observed.waitCompleted());
    EXPECT_EQ(observed.completion().exitCode, 9);
}

// A shell whose one child sleeps; answers the shell's and the sleeper's pids.
std::pair<pid_t, pid_t> startShellWithSleeper(HLXProcess& process) {
    // The trailing true keeps the shell from replacing itself with sleep as its last command, so
    // the sleeper is a separate child.
    process.setCommand("/bin/sh", {"-c", "sleep 100; true"});
    if (!process.start()) return {0, 0};
    const pid_t shell = static_cast<pid_t>(process.processId());
    // The shell forks some time after start() returns, hence the polling. A sleeper pid of 0 tells
    // the caller that no child appeared, and the tests assert on it before using either pid.
    if (!eventually([shell] { return plat::childProcessesOf(shell).size() == 1; })) return {shell, 0};
    return {shell, plat::childProcessesOf(shell).front()};
}

TEST(HLXProcessTest, TerminateChildProcessesKillsAStubbornGrandchildAfterTwentyPasses) {
    HLXProcess process;
    const auto pids = startShellWithSleeper(process);
    const pid_t shell = pids.first, sleeper = pids.second;
    ASSERT_GT(sleeper, 0);
    int passes = 0;
    // The callback receives the length of each pass and here only counts, so the 20 passes of 50
    // ms, 1000 ms in total, go by without a real delay.
    HLXProcess::terminateChildProcesses(shell, [&passes](int ms) {
        EXPECT_EQ(ms, 50);
        ++passes;
    });
    EXPECT_EQ(passes, 20);
    EXPECT_TRUE(eventually([sleeper] { return !plat::processIsAlive(sleeper); }));
    EXPECT_TRUE(process.terminate());
}

TEST(HLXProcessTest, TerminateChildProcessesLetsAChildThatLeavesGo) {
    HLXProcess process;
    const auto pids = startShellWithSleeper(process);
    const pid_t shell = pids.first, sleeper = pids.second;
    ASSERT_GT(sleeper, 0);
    int passes = 0;
    HLXProcess::terminateChildProcesses(shell, [&](int) {
        // The sleeper is ended during the first pass, and the callback returns only once it is
        // gone. The next look at the shell's children then finds none, so the count stops at 1
        // instead of reaching 20.
        if (++passes == 1) {
            ::kill(sleeper, SIGTERM);
            EXPECT_TRUE(eventually([sleeper] { return !plat::processIsAlive(sleeper); }));
        }
    });
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(process.terminate());
    // A pid of 0 must return without a single pass, so the count stays at 1.
    HLXProcess::terminateChildProcesses(0, [&](int) { ++passes; });
    EXPECT_EQ(passes, 1);
}

TEST(HLXProcessTest, KillingTheServiceLeavesNoChildRunning) {
    HLXProcess helper;
    Observed observed;
    observed.attach(helper);
    helper.setCommand(JV_TEST_PROCESS_CHILD, {});
    ASSERT_TRUE(helper.start());
    // Output can arrive in pieces. Waiting for the newline ensures that the whole pid is there
    // before it is parsed, not just its first digits.
    ASSERT_TRUE(eventually([&] { return observed.out().find('\n') != std::string::npos; }));
    const pid_t grandchild = static_cast<pid_t>(std::stoll(observed.out()));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(plat::processIsAlive(grandchild));  // outlived the thread that started it
    ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
    ASSERT_TRUE(observed.waitCompleted());
    EXPECT_EQ(observed.completion().exitCode, 128 + SIGKILL);
    // The grandchild is not a child of this process, so it cannot be waited for and is polled.
    // Nothing here signals it: its end has to follow from the death of the helper.
    EXPECT_TRUE(eventually([grandchild] { return !plat::processIsAlive(grandchild); }));
}

}  // namespace
