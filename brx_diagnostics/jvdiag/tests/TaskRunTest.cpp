// The run task with real children: what they print lands in the archive, time-outs and stops
// end the whole process group, and an elevated run starts only programs root alone controls.
#include <fstream>
#include <future>
#include <sstream>

#include "brx_diagnostics/jvdiag/tasks/TaskRun.h"
#include "brx_diagnostics/jvdiag/tests/TaskFixture.h"
#include "platform/testsupport/Eventually.h"

namespace jvdiag {
namespace {

using Clock = std::chrono::steady_clock;

// Builds run tasks from configuration words and runs them against the fixture's manager_ and
// stop_. Two probes look from outside the task: gone() asks the process list, temporaryText()
// reads the output collected so far.
class TaskRunTest : public TaskFixture {
protected:
    // The words are the program, its arguments, the archive name and, if wanted, an option such as
    // TIMEOUT. A refused configuration marks the test as failed but still returns the task.
    std::shared_ptr<TaskRun> task(const std::vector<std::u16string>& words) {
        auto run = std::make_shared<TaskRun>();
        EXPECT_TRUE(run->Configure(words)) << plat::toUtf8(words[0]);
        return run;
    }
    // Runs one task on this thread, as a worker would, and packs what it handed in.
    bool runAndPack(const std::shared_ptr<TaskRun>& run) {
        // The result is kept while packing goes on regardless, so a task that returned false can
        // still have its output checked in the archive.
        const bool result = run->ProcessWrap(*manager_, stop_);
        EXPECT_TRUE(manager_->CompressFiles(nullptr));
        return result;
    }
    // No process runs the sleep of that length any more. A SIGKILL ends a process the next
    // time it is scheduled, so right after the kill it may still be listed.
    static bool gone(const std::string& seconds) {
        // pgrep -f searches whole command lines, so the shell whose -c text names the sleep counts
        // as well. The brackets keep the search from finding itself: the pattern matches "sleep"
        // but not the literal "slee[p]" of its own command line. Exit code 1 means no match; an
        // error of pgrep gives another code and does not pass as gone.
        return jvtest::eventually(
            [&] { return jvtest::runCommand("pgrep -f 'slee[p] " + seconds + "'").exitCode == 1; },
            std::chrono::seconds(10));
    }
    // The file is found by the task's id. One that does not exist yet gives an empty string, so a
    // test can poll while the child starts.
    std::string temporaryText(const Task& task) {
        std::ifstream in(root_ + "/work/jvdiag_temp_task_" + std::to_string(task.id()) + ".tmp", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

TEST_F(TaskRunTest, TimeOutEndsTheWholeGroupAndKeepsTheOutput) {
    // The shell waits for a background sleep, so ending the shell alone would leave the sleep
    // behind. The odd length lets gone() tell this sleep from others.
    auto run = task({u"/bin/sh", u"-c \"echo hi; sleep 30.128 & wait\"", u"out.txt", u"TIMEOUT=1"});
    const auto start = Clock::now();
    EXPECT_FALSE(runAndPack(run));
    const auto took = Clock::now() - start;
    // The lower bound shows that the 1 s limit was waited for, with 50 ms of slack; the upper one
    // lies far below the sleep's 30 s.
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(entry("out.txt"), "hi\n");
    EXPECT_TRUE(gone("30.128"));
    EXPECT_NE(log().find("timeout (1s) reached, terminating process"), std::string::npos);
}

TEST_F(TaskRunTest, TwentyChildrenAtOnceEachEndWithTheirOwnOutput) {
    for (int i = 0; i < 20; ++i) {
        const std::u16string n = plat::toUtf16(std::to_string(i));
        // The pause between the two lines gives the children time to overlap, so output landing in
        // the wrong entry would show as a foreign or missing line.
        manager_->AddTask(task({u"/bin/sh", u"-c \"echo start" + n + u"; sleep 0.3; echo end" + n + u"\"",
                                u"run/" + n + u".txt"}));
    }
    // ProcessAll leaves a finished archive: entry() reads it with no CompressFiles call, unlike
    // after a bare ProcessWrap.
    ASSERT_TRUE(manager_->ProcessAll(nullptr));
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(entry("run/" + n + ".txt"), "start" + n + "\nend" + n + "\n");
    }
    EXPECT_NE(log().find("Successful tasks: 20/20"), std::string::npos);
}

TEST_F(TaskRunTest, WhatTheChildWritesIsKeptAsItIs) {
    // A lone "-" stands for no arguments, so echo prints just its newline. Output on stderr is not
    // kept, a child that prints nothing gets no entry, and a program that cannot be found still
    // counts as success. The last case reads end of file from stdin, which leaves x empty.
    struct Case {
        std::vector<std::u16string> words;
        bool result;
        const char* content;  // nullptr: nothing in the archive
    } cases[] = {
        {{u"/bin/sh", u"-c \"printf 'a\\r\\nb\\377'\"", u"raw.bin"}, true, "a\r\nb\377"},
        {{u"/bin/echo", u"-", u"dash.txt"}, true, "\n"},
        {{u"/bin/echo", u"\"two words\" \\\"q\\\"", u"quoted.txt"}, true, "two words \"q\"\n"},
        {{u"/bin/sh", u"-c \"echo only >&2\"", u"stderr.txt"}, true, nullptr},
        {{u"/bin/true", u"-", u"silent.txt"}, true, nullptr},
        {{u"/no/such/program", u"-", u"missing.txt"}, true, nullptr},
        {{u"/bin/e\"cho", u"x", u"quote.txt"}, true, nullptr},
        {{u"/bin/sh", u"-c \"read x; echo got$x\"", u"stdin.txt"}, true, "got\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(task(c.words)->ProcessWrap(*manager_, stop_), c.result) << plat::toUtf8(c.words[2]);
    ASSERT_TRUE(manager_->CompressFiles(nullptr));
    // Absence is tested by substring, which works because no absent name is part of a present one:
    // "quote.txt" does not occur in "quoted.txt".
    const std::string all = names();
    for (const Case& c : cases) {
        const std::string name = plat::toUtf8(c.words[2]);
        if (c.content) EXPECT_EQ(entry(name), c.content) << name;
        else EXPECT_EQ(all.find(name), std::string::npos) << name;
    }
}

TEST_F(TaskRunTest, TimeoutsOutsideTheRangeAreLoggedAndIgnored) {
    // 600 is the highest value accepted here, and the option's name may be in either case. A
    // refused value leaves the default of 10 s; "x" is read as 0 and so gives the same warning as
    // 0.
    struct Case {
        const char16_t* option;
        unsigned long seconds;
        const char* warning;
    } cases[] = {
        {u"TIMEOUT=600", 600, nullptr},
        {u"timeout=20", 20, nullptr},
        {u"TIMEOUT=601", 10, "/bin/true: Invalid timeout 601 - ignored"},
        {u"TIMEOUT=0", 10, "/bin/true: Invalid timeout 0 - ignored"},
        {u"TIMEOUT=x", 10, "/bin/true: Invalid timeout 0 - ignored"},
    };
    for (const Case& c : cases) EXPECT_EQ(task({u"/bin/true", u"-", u"o.txt", c.option})->timeoutSeconds(), c.seconds);
    const std::string text = log();
    for (const Case& c : cases)
        if (c.warning) EXPECT_NE(text.find(c.warning), std::string::npos) << c.warning;
    TaskRun refused;
    // An unknown option or a missing archive name refuses the whole configuration, whereas a bad
    // timeout is merely ignored.
    EXPECT_FALSE(refused.Configure({u"/bin/true", u"-", u"o.txt", u"WAIT=1"}));
    EXPECT_FALSE(refused.Configure({u"/bin/true", u"-"}));
}

TEST_F(TaskRunTest, AStopEndsTheChildAtOnceAndKeepsWhatCame) {
    auto run = task({u"/bin/sh", u"-c \"echo hi; sleep 30.256 & wait\"", u"stopped.txt", u"TIMEOUT=600"});
    // The task needs a thread of its own, since this one has to set stop_ while the child is
    // running.
    auto result = std::async(std::launch::async, [&] { return run->ProcessWrap(*manager_, stop_); });
    // Without this wait the stop could arrive before the child has printed, and there would be
    // nothing to keep.
    ASSERT_TRUE(jvtest::eventually([&] { return temporaryText(*run) == "hi\n"; }, std::chrono::seconds(20)));
    const auto stopped = Clock::now();
    plat::SetEvent(stop_);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Far short of the child's 30 s, with room for a loaded machine.
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(10));
    EXPECT_FALSE(result.get());
    // Nothing has been packed in this test, so the kept text is read from the temporary file.
    EXPECT_EQ(temporaryText(*run), "hi\n");
    EXPECT_TRUE(gone("30.256"));
}

TEST_F(TaskRunTest, ElevatedRunsOnlyProgramsRootAloneControls) {
    // /tmp is writable by all: the programs sit below root's own home instead.
    char folder[] = "/root/jvdiag_run_XXXXXX";
    // mkdtemp writes the final name over the X's, so the template must be a writable array.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string home = folder;
    // Both folders get a copy of the same program and differ in their mode alone: anybody could
    // replace the file in the one with mode 777.
    sh("chmod 755 " + home + " && mkdir -m 755 " + home + "/good && mkdir -m 777 " + home + "/open && cp /bin/echo " +
       home + "/good/ && cp /bin/echo " + home + "/open/");
    EXPECT_TRUE(task({plat::toUtf16(home + "/good/echo"), u"ran", u"good.txt"})->ProcessWrap(*manager_, stop_));
    // A refused program makes the task fail, unlike a missing one, which returns true.
    EXPECT_FALSE(task({plat::toUtf16(home + "/open/echo"), u"ran", u"open.txt"})->ProcessWrap(*manager_, stop_));
    ASSERT_TRUE(manager_->CompressFiles(nullptr));
    EXPECT_EQ(entry("good.txt"), "ran\n");
    EXPECT_EQ(names(), "good.txt\n");
    EXPECT_NE(log().find(home + "/open/echo is not root's alone - not started"), std::string::npos);
    sh("rm -rf " + home);
}

}  // namespace
}  // namespace jvdiag
