// The task manager on real files: archives checked with unzip, zipinfo and python3 zipfile.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>

#include "brx_diagnostics/jvdiag/engine/TaskManager.h"
#include "brx_diagnostics/jvdiag/tests/TestTask.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/KnownFolders.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace jvdiag {
namespace {

using jvtest::CommandResult;
using jvtest::runCommand;

// A file that cannot be opened reads as an empty string, the same as an empty file, so a test that
// needs the difference must also look at the name itself, as the `access` checks do.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The search resumes one character after the start of each match, so overlapping matches count:
// "aa" is found twice in "aaa".
int countOf(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Gives each test a new folder under /tmp with the archive at its top and the task manager's
// temporary files in `work` below it. Keeping the two apart lets a test fill, mount over or list
// one without touching the other.
class TaskManagerTest : public ::testing::Test {
protected:
    // The folder has to exist before the manager is pointed at it, and the event before the
    // manager is built on it. A failed ASSERT here makes gtest skip the test body, but TearDown
    // still runs.
    void SetUp() override {
        jvBrxLogOpenDefaultNsA("BRX", "jvdiag", 5, 0);
        char folder[] = "/tmp/jvdiag_engine_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root_ = folder;
        ASSERT_EQ(::mkdir((root_ + "/work").c_str(), 0700), 0);
        // Manual reset and initially unset: once a test sets the event it stays set for every
        // thread that waits on it, however many there are.
        stop_ = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
        ASSERT_NE(stop_, nullptr);
        manager_ = std::make_unique<TaskManager>(stop_);
        manager_->SetWorkingDirectory(plat::toUtf16(root_ + "/work"));
    }
    void TearDown() override {
        // The manager was built on `stop_` and works in the folder, so it goes first, then the
        // event, then the files. The log is closed last, so whatever the manager's destruction may
        // log still has a place to go.
        manager_.reset();
        plat::CloseHandle(stop_);
        runCommand("rm -rf '" + root_ + "'");
        jvBrxLogClose();
    }
    std::string archive() const { return root_ + "/out.zip"; }
    // The manager takes ownership of the compressor, so the tests look at the result only through
    // the file on disk. The archive's name is fixed per test by `archive()`. A level above 9 can
    // be passed on purpose, as one test does with 12.
    void useArchive(int level = 9) {
        auto compressor = ZipCompressor::create(plat::toUtf16(archive()), level);
        ASSERT_TRUE(compressor);
        manager_->SetCompressor(std::move(compressor));
    }
    // Returns the log as UTF-8 whichever way it was written. The flush comes first because the
    // file is read straight from disk and buffered lines would be missing from it.
    std::string log() {
        jvBrxLogFlush();
        const std::string path =
            plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/Log/BRX/jvdiag.log";
        std::string raw = readFile(path);
        // 0xFF cannot occur in UTF-8, so as a first byte it marks the UTF-16 little-endian byte
        // order mark FF FE. The two mark bytes are skipped and the rest is copied as 16-bit units;
        // an odd last byte is dropped by the division.
        if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF) {
            std::u16string wide((raw.size() - 2) / 2, u'\0');
            std::memcpy(wide.data(), raw.data() + 2, wide.size() * 2);
            return plat::toUtf8(wide);
        }
        return raw;
    }
    // `zipinfo -1` prints one bare entry name per line in archive order. That order depends on
    // which worker finished first, so callers sort the list or put it into a set before comparing.
    std::vector<std::string> names() {
        std::vector<std::string> result;
        std::istringstream lines(runCommand("zipinfo -1 '" + archive() + "'").output);
        for (std::string line; std::getline(lines, line);) result.push_back(line);
        return result;
    }

    std::string root_;
    plat::HANDLE stop_ = nullptr;
    std::unique_ptr<TaskManager> manager_;
};

// Of the 200 tasks, 20 form the ten same-name pairs, 20 have backslash names, 20 have a namespace
// and 140 are plain. With one of each pair dropped, 190 entries are expected. `expected` holds
// lower-case names because either spelling of a pair may be the one that gets in.
TEST_F(TaskManagerTest, TwoHundredTasksPackEveryFileOnceUnderCleanNames) {
    useArchive();
    int duplicates = 0;
    std::set<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        std::u16string name;
        std::u16string ns;
        // i = 0 gives "dup/Same0.txt" and i = 10 gives "DUP/same0.TXT", since i / 20 is 0 for
        // both. Only the first of each pair adds an expected name; the second adds to the
        // duplicate count, which ends at 10.
        if (i % 10 == 0) {
            // Ten groups of two: the same name in other letter case.
            name = i % 20 == 0 ? u"dup/Same" + plat::toUtf16(std::to_string(i / 20)) + u".txt"
                               : u"DUP/same" + plat::toUtf16(std::to_string(i / 20)) + u".TXT";
            if (i % 20 == 0) expected.insert("dup/same" + std::to_string(i / 20) + ".txt");
            else ++duplicates;
        } else if (i % 10 == 1) {
            // Unescaped, the name is `\\lead\back\1.txt`: both leading separators must go and the
            // inner backslashes must become slashes, which gives "lead/back/1.txt".
            name = u"\\\\lead\\back\\" + plat::toUtf16(std::to_string(i)) + u".txt";
            expected.insert("lead/back/" + std::to_string(i) + ".txt");
        } else if (i % 10 == 2) {
            // The namespace becomes a folder prefix and the name's own leading slash is dropped:
            // "/ns/2.txt" in `Alpha` is stored as "NS/Alpha/ns/2.txt".
            ns = u"Alpha";
            name = u"/ns/" + plat::toUtf16(std::to_string(i)) + u".txt";
            expected.insert("ns/alpha/ns/" + std::to_string(i) + ".txt");
        } else {
            name = u"plain/" + plat::toUtf16(std::to_string(i)) + u".txt";
            expected.insert("plain/" + std::to_string(i) + ".txt");
        }
        // The second line grows by 37 characters per task, from empty for task 0 to 7363 for task
        // 199, so mixed-up contents would also differ in size.
        manager_->AddTask(std::make_shared<TestTask>(
            name, std::vector<std::string>{"task " + std::to_string(i), std::string(i * 37, 'x')}, ns));
    }
    ASSERT_TRUE(manager_->ProcessAll(nullptr));

    EXPECT_NE(runCommand("unzip -t '" + archive() + "'").output.find("No errors detected"), std::string::npos);
    std::set<std::string> folded;
    for (const std::string& name : names()) {
        EXPECT_EQ(name.find('\\'), std::string::npos) << name;
        EXPECT_NE(name.front(), '/') << name;
        // "/ns/" in lower case occurs only in the names of the namespace tasks, so this picks them
        // out. `rfind` with position 0 tests for a prefix, here with the original letter case that
        // the folded set below cannot check.
        if (name.find("/ns/") != std::string::npos) EXPECT_EQ(name.rfind("NS/Alpha/", 0), 0u) << name;
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // `insert` reports false when the lower-case name is already there, so two entries that
        // differ only in letter case fail here.
        EXPECT_TRUE(folded.insert(lower).second) << name;
    }
    EXPECT_EQ(folded, expected);
    EXPECT_EQ(countOf(log(), "Ignored duplicate file"), duplicates);

    // Every entry's bytes equal the temporary file it names on its first line.
    const CommandResult check = runCommand(
        "python3 -c \"import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist():\n"
        "  d=z.read(i)\n"
        "  src=d.split(b'\\r\\n')[0][len(b'source='):]\n"
        "  assert open(src,'rb').read()==d, i.filename\n"
        "  assert i.compress_type==8\n"
        "print(len(z.infolist()))\" '" + archive() + "' 2>&1");
    // The script opens the temporary files named in the entries, so they must still be on disk
    // after ProcessAll has returned. An assert that fails in python gives a non-zero exit code,
    // and `2>&1` puts its traceback into the failure message. Compression type 8 is deflate.
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, std::to_string(expected.size()) + "\n");
}

TEST_F(TaskManagerTest, NonAsciiNamesCarryTheUtf8FlagAndTimesAreLocal) {
    const char* previous = std::getenv("TZ");
    // The value is copied because the pointer from `getenv` may no longer be valid once `setenv`
    // has changed the variable.
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
    const std::string source = root_ + "/source.txt";
    std::ofstream(source) << "hallo\n";
    const time_t mtime = 1700000000;  // 22:13:20 UTC, 03:43 the next day in Kolkata
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    useArchive();
    // The task has no lines of its own and hands in the existing file instead, so the entry's time
    // comes from a file whose modification time the test has set.
    auto task = std::make_shared<TestTask>(u"Grüße.txt", std::vector<std::string>{});
    task->collectPath = plat::toUtf16(source);
    manager_->AddTask(task);
    const bool result = manager_->ProcessAll(nullptr);
    // The zone is put back before the result is asserted: a failed ASSERT leaves the test at once,
    // and later tests in the same process would then run in Kolkata time. That is why the result
    // is held in a variable first.
    if (previous) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    ASSERT_TRUE(result);

    const std::string listing = runCommand("unzip -l '" + archive() + "'").output;
    EXPECT_NE(listing.find("Grüße.txt"), std::string::npos) << listing;
    // zipinfo -v does not print the flag word: python reads it from the central directory.
    const CommandResult flags = runCommand(
        "python3 -c \"import zipfile,sys; i=zipfile.ZipFile(sys.argv[1]).infolist()[0]; "
        "print(i.filename, hex(i.flag_bits & 0x800))\" '" + archive() + "'");
    // Bit 0x800 of the flag word says that the name is UTF-8. Without it python would decode the
    // bytes as code page 437 and print a different name.
    EXPECT_EQ(flags.output, "Grüße.txt 0x800\n");
    // Makes sure that the system knows the zone at all. Without its zone data the name would fall
    // back to UTC, and the check below would fail for a reason that has nothing to do with the
    // archive.
    const std::string there = runCommand("TZ=Asia/Kolkata date -d @" + std::to_string(mtime) + " +%H:%M").output;
    ASSERT_EQ(there, "03:43\n");
    // The time field of a zip entry is a wall-clock time without a zone, so reading it with TZ=UTC
    // shows what was stored. A time stored as UTC would appear as 22:13.
    EXPECT_NE(runCommand("TZ=UTC zipinfo '" + archive() + "'").output.find(" 03:43 "), std::string::npos);
}

TEST_F(TaskManagerTest, StopWhileATaskBlocksGivesFalseAndNoArchive) {
    useArchive();
    std::promise<void> started;
    std::promise<void> release;
    // A shared future can be copied into the lambda, which a plain future cannot. `started` is
    // captured by reference and must outlive the task's run, which `run.get()` below ensures.
    std::shared_future<void> released = release.get_future().share();
    auto blocking = std::make_shared<TestTask>(u"blocked.txt", std::vector<std::string>{"x"});
    blocking->hook = [&started, released] {
        started.set_value();
        released.wait();
    };
    manager_->AddTask(blocking);
    // ProcessAll blocks until the run is over, so it gets a thread of its own and the test thread
    // stays free to set the stop and release the task.
    auto run = std::async(std::launch::async, [this] { return manager_->ProcessAll(nullptr); });
    // The stop must arrive while the task is inside its hook. Set earlier it could end the run
    // before the task began, and set after the release it could come too late, with the run
    // already succeeding.
    started.get_future().wait();
    plat::SetEvent(stop_);
    // ProcessAll ends its wait on the stop and then joins the workers: release the task.
    release.set_value();
    EXPECT_FALSE(run.get());
    EXPECT_NE(::access(archive().c_str(), F_OK), 0);
    EXPECT_NE(log().find("Aborted"), std::string::npos);
}

TEST_F(TaskManagerTest, FiltersDropTheRestUncountedAndProgressEndsFull) {
    useArchive();
    // The pattern is upper case while the names are "a/one.log" and "c/three.Log": the match
    // ignores letter case and `*` also covers the folder part.
    manager_->SetFilters({u"*.LOG"});
    const std::vector<std::u16string> files = {u"a/one.log", u"b/two.txt", u"c/three.Log", u"d/four.dat"};
    for (const std::u16string& name : files)
        manager_->AddTask(std::make_shared<TestTask>(name, std::vector<std::string>{"line"}));
    std::mutex mutex;
    std::vector<std::tuple<ProgressPhase, unsigned, unsigned>> calls;
    // The lock keeps `calls` intact should the callback be entered from more than one thread. It
    // is read without the lock further down, after ProcessAll has returned.
    ASSERT_TRUE(manager_->ProcessAll([&](ProgressPhase phase, unsigned processed, unsigned added) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(phase, processed, added);
    }));
    std::vector<std::string> listed = names();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a/one.log", "c/three.Log"}));
    ASSERT_FALSE(calls.empty());
    // 4 tasks and 2 accepted files.
    EXPECT_EQ(calls.back(), std::make_tuple(ProgressPhase::Compressing, 6u, 6u));
    EXPECT_EQ(std::get<0>(calls.front()), ProgressPhase::Tasks);
    // A file dropped by the filter must not be reported as a duplicate either.
    EXPECT_EQ(countOf(log(), "duplicate"), 0);
}

TEST_F(TaskManagerTest, BadInputFailsOnlyItsTask) {
    useArchive(12);
    auto longLine = std::make_shared<TestTask>(u"long.txt", std::vector<std::string>{std::string(131070, 'y')});
    auto fits = std::make_shared<TestTask>(u"fits.txt", std::vector<std::string>{std::string(131069 - 8, 'y')});
    auto planted = std::make_shared<TestTask>(u"planted.txt", std::vector<std::string>{"z"});
    // The temporary file's name is made from the task's id, so the file can be planted only once
    // the task object exists, and it must be there before ProcessAll. The task has to fail on it
    // instead of writing over it.
    std::ofstream(root_ + "/work/jvdiag_temp_task_" + std::to_string(planted->id()) + ".tmp") << "planted";
    auto missing = std::make_shared<TestTask>(u"missing.txt", std::vector<std::string>{});
    // The two bad sources differ: a path that does not exist leaves no trace in the log, while a
    // folder in place of a file is logged as failing to open.
    missing->collectPath = plat::toUtf16(root_ + "/nothing-here");
    auto folder = std::make_shared<TestTask>(u"folder.txt", std::vector<std::string>{});
    folder->collectPath = plat::toUtf16(root_ + "/work");
    for (const auto& task : {longLine, fits, planted, missing, folder}) manager_->AddTask(task);
    ASSERT_TRUE(manager_->ProcessAll(nullptr));

    // The long line's task still committed its first line; the planted file was left alone.
    std::vector<std::string> listed = names();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"fits.txt", "long.txt"}));
    EXPECT_EQ(readFile(root_ + "/work/jvdiag_temp_task_" + std::to_string(planted->id()) + ".tmp"), "planted");
    const std::string text = log();
    // Three tasks count as successful though only two files reach the archive, so this number
    // cannot be derived from the number of entries.
    EXPECT_NE(text.find("Successful tasks: 3/5"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to open '" + root_ + "/work/jvdiag_temp_task_"), std::string::npos);
    // The quote right after "/work" keeps this apart from the message checked just above, where
    // the path goes on to the temporary file.
    EXPECT_NE(text.find("Failed to open '" + root_ + "/work'"), std::string::npos);
    EXPECT_EQ(text.find("nothing-here"), std::string::npos);
    // Level 12 keeps 9: the same bytes as zip -9 would not be comparable; the entry says so.
    EXPECT_NE(runCommand("zipinfo -v '" + archive() + "'").output.find("maximum"), std::string::npos);

    // A missing target folder makes `create` fail, and it must not create the folders on the way:
    // not even the topmost one may exist afterwards.
    EXPECT_FALSE(ZipCompressor::create(plat::toUtf16(root_ + "/no/such/folder/out.zip")));
    EXPECT_NE(::access((root_ + "/no").c_str(), F_OK), 0);
}

// Tasks appended to another run after it as one unit, even when the head fails. `order` has no
// lock, which holds only as long as the members of a chain run one after the other.
TEST_F(TaskManagerTest, ChainsRunInOrderAndCountAsOne) {
    useArchive();
    std::vector<int> order;
    auto head = std::make_shared<TestTask>(u"head.txt", std::vector<std::string>{"h"});
    head->fail = true;
    auto second = std::make_shared<TestTask>(u"second.txt", std::vector<std::string>{"s"});
    auto third = std::make_shared<TestTask>(u"third.txt", std::vector<std::string>{"t"});
    head->hook = [&order] { order.push_back(1); };
    second->hook = [&order] { order.push_back(2); };
    third->hook = [&order] { order.push_back(3); };
    head->AppendTask(second);
    head->AppendTask(third);
    manager_->AddTask(head);
    auto unconfigured = std::make_shared<TestTask>(u"never.txt", std::vector<std::string>{"n"});
    unconfigured->unconfigure();
    manager_->AddTask(unconfigured);
    manager_->AddTask(std::make_shared<TestTask>(u"alone.txt", std::vector<std::string>{"a"}));
    ASSERT_TRUE(manager_->ProcessAll(nullptr));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    const std::string text = log();
    // Three tasks were added: the chain, which fails through its head, the unconfigured one, which
    // is refused, and "alone.txt", the single success. The two appended tasks do not raise the
    // total.
    EXPECT_NE(text.find("Successful tasks: 1/3"), std::string::npos) << text;
    EXPECT_NE(text.find("Not configured task"), std::string::npos);
    // The four entries are the three chain members and "alone.txt". The head's file is packed
    // although its task failed.
    EXPECT_EQ(names().size(), 4u);
}

// A full working folder: a task whose output could not be written counts as failed even when
// it says it succeeded; the run goes on and its archive, elsewhere, is complete.
TEST_F(TaskManagerTest, ATaskWhoseWritesFailedCountsAsFailed) {
    // The first pass only starts this same test again in a child process with the variable set and
    // a mount namespace of its own. The body below runs in that child, and its outcome becomes the
    // result of the first pass. Without root the test is skipped.
    if (!std::getenv("JVDIAG_OWN_MOUNTS")) {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
        EXPECT_TRUE(jvtest::childTestPasses("TaskManagerTest.ATaskWhoseWritesFailedCountsAsFailed",
                                            "JVDIAG_OWN_MOUNTS=1 unshare -m"));
        return;
    }
    // Marks all mounts private, so that the tmpfs mounted below does not spread to the rest of the
    // system.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // The working folder a 64 KiB tmpfs, seen only in this namespace, filled up.
    const std::string work = root_ + "/work";
    ASSERT_EQ(runCommand("mount -t tmpfs -o size=64k t '" + work + "'").exitCode, 0);
    runCommand("head -c 1M /dev/zero > '" + work + "/filler'");
    // `head` is expected to run out of space, so its exit code says nothing. This append proves
    // that the folder is really full; otherwise the tasks could still write and the test would
    // check nothing.
    ASSERT_NE(runCommand("echo x >> '" + work + "/filler'").exitCode, 0);
    ASSERT_TRUE(std::ofstream(root_ + "/kept.txt") << "kept\n");
    useArchive();

    auto collects = std::make_shared<TestTask>(u"kept.txt", std::vector<std::string>{});
    collects->collectPath = plat::toUtf16(root_ + "/kept.txt");
    auto ignores = std::make_shared<TestTask>(u"ignored.txt", std::vector<std::string>{"lost"});
    ignores->ignoreWrites = true;
    auto checks = std::make_shared<TestTask>(u"checked.txt", std::vector<std::string>{"lost"});
    for (const auto& task : {collects, ignores, checks}) manager_->AddTask(task);
    EXPECT_TRUE(manager_->ProcessAll(nullptr));
    const std::string text = log();
    // 28 is the Linux error number ENOSPC, no space left on device.
    EXPECT_NE(text.find("Task::WriteDataToFile: Failed to write to file: 28"), std::string::npos) << text;
    // The compared text is 21 characters long, 18 up to the counts and 3 for "1/3". If it is
    // absent, `find` returns npos, which would make `substr` throw; the `min` turns that into an
    // empty string and an ordinary failure.
    EXPECT_EQ(text.substr(std::min(text.find("Successful tasks: "), text.size()), 21), "Successful tasks: 1/3");
    EXPECT_EQ(runCommand("unzip -p '" + archive() + "' kept.txt").output, "kept\n");
    // The mount has to go before TearDown, because `rm -rf` cannot remove a folder that is still a
    // mount point.
    runCommand("umount '" + work + "'");
}

TEST_F(TaskManagerTest, AnArchiveWithoutFilesIsKeptEmpty) {
    useArchive();
    // No file matches, yet the run counts as a success: a valid archive with no entries is the
    // expected result, not a missing file.
    manager_->SetFilters({u"*.none"});
    manager_->AddTask(std::make_shared<TestTask>(u"a.txt", std::vector<std::string>{"a"}));
    ASSERT_TRUE(manager_->ProcessAll(nullptr));
    const CommandResult check =
        runCommand("python3 -c \"import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))\" '" +
                   archive() + "'");
    EXPECT_EQ(check.output, "0\n");
    // No tasks at all: false.
    TaskManager idle(stop_);
    // The event shared with the fixture has not been set in this test, so the false result does
    // not come from a stop.
    EXPECT_FALSE(idle.ProcessAll(nullptr));
}

class FailingStartManager : public TaskManager {
public:
    using TaskManager::TaskManager;

protected:
    // Lets the first five workers start and refuses from the sixth on. The count is tested first,
    // so the base class is not called for a worker that is to fail.
    bool startWorker(std::vector<std::thread>& workers) override {
        return workers.size() < 5 && TaskManager::startWorker(workers);
    }
};

TEST_F(TaskManagerTest, AWorkerThatCannotStartFailsTheRunAndDeletesTheArchive) {
    FailingStartManager manager(stop_);
    manager.SetWorkingDirectory(plat::toUtf16(root_ + "/work"));
    manager.SetCompressor(ZipCompressor::create(plat::toUtf16(archive())));
    // From `create` on, the archive is built in a hidden file beside the target,
    // ".out.zip.<something>.tmp". `grep -c` counts it, so exactly one must exist before the run.
    ASSERT_EQ(runCommand("cd '" + root_ + "' && ls -A | grep -c '^\\.out\\.zip\\..*\\.tmp$'").output, "1\n");
    for (int i = 0; i < 30; ++i)
        manager.AddTask(std::make_shared<TestTask>(u"t" + plat::toUtf16(std::to_string(i)), std::vector<std::string>{"x"}));
    EXPECT_FALSE(manager.ProcessAll(nullptr));
    // `ls -A` lists hidden names too, so neither the archive nor its temporary file may remain.
    // The manager is still alive here: the cleanup belongs to the failed run and not to the
    // destructor.
    EXPECT_EQ(runCommand("ls -A '" + root_ + "'").output, "work\n");
}

// A file at the asked name is replaced only by a complete archive: a run that fails or stops
// leaves it as it was, with nothing else beside it.
TEST_F(TaskManagerTest, AFileAtTheNameIsReplacedOnlyByACompleteArchive) {
    // Run again in a mount namespace of its own, for the small folder below.
    if (!std::getenv("JVDIAG_OWN_MOUNTS")) {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
        EXPECT_TRUE(jvtest::childTestPasses("TaskManagerTest.AFileAtTheNameIsReplacedOnlyByACompleteArchive",
                                            "JVDIAG_OWN_MOUNTS=1 unshare -m"));
        return;
    }
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // The three cases are: a compressor dropped without being completed, one that completes, and
    // one that runs out of space. Only the second may replace the existing file.
    const struct {
        bool complete;
        bool fullFolder;  // the folder too small for the archive: completing it fails
    } cases[] = {{false, false}, {true, false}, {true, true}};
    // Random data hardly compresses, so 1 MiB of it is certain not to fit into the 64 KiB folder.
    // Zeros would shrink enough to fit.
    ASSERT_EQ(runCommand("head -c 1M /dev/urandom > '" + root_ + "/big.bin'").exitCode, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.complete) + std::to_string(c.fullFolder));
        const std::string folder = root_ + "/target";
        ASSERT_EQ(runCommand("mkdir '" + folder + "'").exitCode, 0);
        // The small folder: a 64 KiB tmpfs, seen only in this namespace.
        if (c.fullFolder) ASSERT_EQ(runCommand("mount -t tmpfs -o size=64k t '" + folder + "'").exitCode, 0);
        const std::string name = folder + "/keep.zip";
        ASSERT_TRUE(std::ofstream(name) << "precious\n");
        {
            // The inner block ends the compressor's life before the folder is examined, so the
            // checks after it also cover what its destructor cleans up.
            auto compressor = ZipCompressor::create(plat::toUtf16(name));
            ASSERT_TRUE(compressor);
            const bool added = compressor->AddFile({plat::toUtf16(root_ + "/big.bin"), "big.bin"});
            // Even with data already added, the old file has to be readable under its name.
            // Comparing inside EXPECT_TRUE keeps a wrong file's contents, possibly a megabyte of
            // binary, out of the test output.
            EXPECT_TRUE(readFile(name) == "precious\n");
            // In the full folder the failure may show in AddFile or only in `complete()`,
            // depending on when the data is written out. Either one is accepted, as long as the
            // pair does not report success.
            if (c.complete) EXPECT_EQ(added && compressor->complete(), !c.fullFolder);
        }
        if (c.complete && !c.fullFolder) {
            // The exit code of a pipeline is that of its last command, so this is `cmp` comparing
            // the extracted bytes with the source.
            EXPECT_EQ(runCommand("unzip -p '" + name + "' big.bin | cmp - '" + root_ + "/big.bin'").exitCode, 0);
            EXPECT_EQ(runCommand("stat -c %a '" + name + "'").output, "600\n");
        } else {
            EXPECT_TRUE(readFile(name) == "precious\n");
        }
        EXPECT_EQ(runCommand("ls -A '" + folder + "'").output, "keep.zip\n");
        // Unmounted first, since a mount point cannot be removed, and removed so that `mkdir`
        // finds the name free in the next case.
        if (c.fullFolder) runCommand("umount '" + folder + "'");
        runCommand("rm -rf '" + folder + "'");
    }
    // A link at the name is refused and its target left alone; so is a folder.
    ASSERT_EQ(runCommand("echo victim > '" + root_ + "/victim' && ln -s victim '" + root_ + "/link.zip' && mkdir '" +
                         root_ + "/dir.zip'").exitCode, 0);
    EXPECT_FALSE(ZipCompressor::create(plat::toUtf16(root_ + "/link.zip")));
    EXPECT_FALSE(ZipCompressor::create(plat::toUtf16(root_ + "/dir.zip")));
    EXPECT_EQ(readFile(root_ + "/victim"), "victim\n");
    // The full listing also shows that the two refused calls left no hidden temporary file behind.
    EXPECT_EQ(runCommand("ls -A '" + root_ + "'").output, "big.bin\ndir.zip\nlink.zip\nvictim\nwork\n");
}

}  // namespace
}  // namespace jvdiag
