// Event log exports through the built-in command: the shrinking window on a scripted exporter,
// the channels of a real journal (built by systemd-journal-remote from export text python3
// writes) read back with journalctl, and the classic copy when journalctl is missing.
#include <sys/stat.h>

#include <signal.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "brx_diagnostics/jvdiag/tasks/EventLog.h"
#include "brx_diagnostics/jvdiag/tasks/TaskBuiltin.h"
#include "brx_diagnostics/jvdiag/tests/TaskFixture.h"
#include "platform/testsupport/Eventually.h"

namespace jvdiag {
namespace {

constexpr long long kMiB = 1024 * 1024;

// The hooks these tests set are namespace functions, not members of the fixture, so a value left
// behind would still be in force for the next test of the same process.
class EventLogTest : public TaskFixture {
protected:
    void TearDown() override {
        testhooks::setJournalCommand({});
        testhooks::setClassicLogFolder({});
        TaskFixture::TearDown();
    }
    // One eventlog line; what the archive holds under "events" (empty when nothing), and
    // whether the task succeeded.
    std::string exportLog(const std::u16string& channel, bool* succeeded) {
        // Takes the whole route of a task: configure it from its three words, hand it to the
        // manager, run, then look into the archive.
        auto task = std::make_shared<TaskBuiltin>();
        EXPECT_TRUE(task->Configure({u"eventlog", channel, u"events"}));
        manager_->AddTask(task);
        // True is expected here even in the cases where the export fails, so a failed task shows
        // only through allSucceeded().
        EXPECT_TRUE(manager_->ProcessAll(nullptr));
        *succeeded = allSucceeded();
        // A missing entry and an empty one both come back as an empty string, which is why callers
        // check `succeeded` as well.
        return names().find("events") == std::string::npos ? std::string() : entry("events");
    }
    // The MESSAGE fields of an export, sorted.
    std::set<std::string> messages(const std::string& exported) {
        // A set hides repeated entries and their order; it shows which entries were selected, not
        // how often. The "=" in the prefix keeps out longer field names that merely begin with
        // MESSAGE.
        std::set<std::string> found;
        std::istringstream in(exported);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("MESSAGE=", 0) == 0) found.insert(line.substr(8));
        return found;
    }
};

TEST_F(EventLogTest, TheWindowShrinksUntilTheExportFitsAndTheLastOneStays) {
    // Writes the size of its call's line of `sizes` (or dies after 1 MiB on "die") and notes
    // the window it was given.
    const std::string script = root_ + "/exporter";
    std::ofstream(script) << "#!/bin/sh\n"
                             "prev=; for a in \"$@\"; do [ \"$prev\" = --since ] && echo \"$a\" >> "
                          << root_ << "/calls; prev=$a; done\n"
                          << "size=$(sed -n \"$(wc -l < " << root_ << "/calls)p\" " << root_ << "/sizes)\n"
                          << "if [ \"$size\" = die ]; then head -c 1048576 /dev/zero; kill -9 $$; fi\n"
                             "head -c \"$size\" /dev/zero\n";
    sh("chmod 755 " + script);
    testhooks::setJournalCommand({script});
    struct Case {
        std::vector<std::string> sizes;
        std::string calls;
        long long kept;  // -1: nothing collected
        std::string logged;
    };
    // The first window is 15 days in seconds. The others are 10/14, 7/14, 5/14, 3/14 and 2/14 of
    // it, cut to whole seconds: 1296000 * 10 / 14 = 925714.28, expected as 925714.
    const std::string all = "-1296000s\n-925714s\n-648000s\n-462857s\n-277714s\n-185142s\n";
    // The sizes enclose the limit: 15 MiB is accepted at the first try, while 16 MiB is refused in
    // all six windows, and the sixth export is then kept with a message. In the fourth case a
    // complete 20 MiB export came before the failure, and it must not be left as the result
    // either. 137 is 128 plus 9, the signal the script kills itself with.
    const Case cases[] = {
        {{std::to_string(20 * kMiB), std::to_string(10 * kMiB)}, "-1296000s\n-925714s\n", 10 * kMiB, ""},
        {{std::to_string(15 * kMiB)}, "-1296000s\n", 15 * kMiB, ""},
        {std::vector<std::string>(6, std::to_string(16 * kMiB)), all, 16 * kMiB, "File size is still too long"},
        {{std::to_string(20 * kMiB), "die"}, "-1296000s\n-925714s\n", -1, "Failed to export System to "},
        {{"die"}, "-1296000s\n", -1, " : 137"},
    };
    const std::string target = root_ + "/System";
    for (const Case& c : cases) {
        std::ofstream sizes(root_ + "/sizes");
        for (const std::string& size : c.sizes) sizes << size << "\n";
        // Closing flushes the sizes to disk before the exporter script reads them.
        sizes.close();
        // The script counts the lines of `calls` to find its turn, so lines of the previous case
        // would make it read the wrong size.
        sh("rm -f " + root_ + "/calls");
        // The log keeps growing over the cases; searching from this offset stops a message of an
        // earlier case from satisfying this one.
        const std::size_t mark = log().size();
        EXPECT_EQ(EventLog(u"System").Collect(plat::toUtf16(target)), c.kept >= 0);
        EXPECT_EQ(sh("cat " + root_ + "/calls"), c.calls);
        struct stat data {};
        if (c.kept >= 0) {
            ASSERT_EQ(::stat(target.c_str(), &data), 0);
            EXPECT_EQ(data.st_size, c.kept);
        } else {
            EXPECT_NE(::stat(target.c_str(), &data), 0) << "no partial export is left";
        }
        if (!c.logged.empty()) EXPECT_NE(log().find(c.logged, mark), std::string::npos) << c.logged;
    }
    // Through the task: a dying exporter fails it and nothing is collected.
    std::ofstream(root_ + "/sizes") << "die\n";
    sh("rm -f " + root_ + "/calls");
    bool succeeded = true;
    EXPECT_EQ(exportLog(u"System", &succeeded), "");
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(sh("ls " + root_ + "/work"), "");
}

TEST_F(EventLogTest, AStopEndsAHangingExporterAtOnceAndLeavesNoPartialExport) {
    // An exporter that writes part of an export and then hangs, as one stuck on a journal file.
    const std::string script = root_ + "/exporter";
    // The pid is written under another name and then moved, so the waiting test never reads a
    // half-written number. exec keeps the process id, so that pid is also the pid of the sleep.
    std::ofstream(script) << "#!/bin/sh\necho $$ > " << root_ << "/pid.tmp && mv " << root_ << "/pid.tmp " << root_
                          << "/pid\necho __CURSOR=s\nexec sleep 3600\n";
    sh("chmod 755 " + script);
    testhooks::setJournalCommand({script});
    auto task = std::make_shared<TaskBuiltin>();
    ASSERT_TRUE(task->Configure({u"eventlog", u"System", u"events"}));
    // The task runs on its own thread because this one has to wait for the exporter and then
    // signal the stop.
    auto result = std::async(std::launch::async, [&] { return task->ProcessWrap(*manager_, stop_); });
    std::string pid;
    ASSERT_TRUE(jvtest::eventually([&] { return !(pid = sh("cat " + root_ + "/pid 2>/dev/null")).empty(); },
                                   std::chrono::seconds(20)));
    plat::SetEvent(stop_);
    // Twenty seconds is far less than the exporter's sleep of an hour, so a task that ends in time
    // did not just wait for it.
    const bool ended = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // The future of std::async blocks in its destructor until the task returns, so the failing
    // assertion below would hang as well without this kill.
    if (!ended) ::kill(std::stoi(pid), SIGKILL);  // the hang this case is about: let the task end
    ASSERT_TRUE(ended) << "the stop did not end the export";
    EXPECT_FALSE(result.get());
    // Signal 0 only tests whether the process exists. A zombie would still count, so the exporter
    // must also have been reaped.
    EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the exporter still runs";
    EXPECT_EQ(sh("ls " + root_ + "/work"), "");
    EXPECT_NE(log().find("Failed to export System to " + root_ + "/work/System : 1223"), std::string::npos);
}

// The oldest entry is 20 days old, 1728000 s against a first window of 1296000 s. The mail entry
// is recent but belongs to none of the three channels, so neither may turn up below.
TEST_F(EventLogTest, ChannelsOfARealJournal) {
    // Export text as journald writes it, in time order; one entry older than every window.
    sh("cd " + root_ + " && /usr/bin/python3 - <<'EOF'\n"
       "import time\n"
       "now = int(time.time() * 1e6)\n"
       "entries = [\n"
       " (20 * 86400, dict(MESSAGE='old kernel', _TRANSPORT='kernel')),\n"
       " (9, dict(MESSAGE='kernel', _TRANSPORT='kernel')),\n"
       " (8, dict(MESSAGE='system unit', _TRANSPORT='stdout', _SYSTEMD_UNIT='cron.service', "
       "_SYSTEMD_SLICE='system.slice')),\n"
       " (7, dict(MESSAGE='init', _TRANSPORT='journal', _PID='1', _SYSTEMD_UNIT='init.scope', _SYSTEMD_SLICE='-.slice')),\n"
       " (6, dict(MESSAGE='user unit', _TRANSPORT='stdout', _SYSTEMD_USER_UNIT='app.service', "
       "_SYSTEMD_UNIT='user@1000.service', _SYSTEMD_SLICE='user-1000.slice', _UID='1000')),\n"
       " (5, dict(MESSAGE='other user unit', _TRANSPORT='stdout', _SYSTEMD_USER_UNIT='other.service', "
       "_SYSTEMD_UNIT='user@1000.service', _SYSTEMD_SLICE='user-1000.slice', _UID='1000')),\n"
       " (5, dict(MESSAGE='product service', _TRANSPORT='stdout', _SYSTEMD_UNIT='Velmora\\\\x20Service.service', "
       "_SYSTEMD_SLICE='system.slice')),\n"
       " (4, dict(MESSAGE='auth', _TRANSPORT='syslog', SYSLOG_FACILITY='4')),\n"
       " (3, dict(MESSAGE='authpriv', _TRANSPORT='syslog', SYSLOG_FACILITY='10')),\n"
       " (2, dict(MESSAGE='mail', _TRANSPORT='syslog', SYSLOG_FACILITY='2', _SYSTEMD_SLICE='user-1000.slice')),\n"
       "]\n"
       "with open('in.export', 'w') as f:\n"
       "  for i, (age, e) in enumerate(entries):\n"
       "    f.write('__REALTIME_TIMESTAMP=%d\\n__MONOTONIC_TIMESTAMP=%d\\n' % (now - age * 1000000, 1000 + i))\n"
       "    f.write('_BOOT_ID=0123456789abcdef0123456789abcdef\\n_HOSTNAME=test\\n')\n"
       "    f.write(''.join('%s=%s\\n' % kv for kv in e.items()) + '\\n')\n"
       "EOF\n"
       "/lib/systemd/systemd-journal-remote -o " +
       root_ + "/test.journal " + root_ + "/in.export 2>/dev/null");
    // --file keeps journalctl on the journal built above, away from the one of the machine running
    // the test.
    testhooks::setJournalCommand({"/usr/bin/journalctl", "--file", root_ + "/test.journal"});
    // The product's service as the installer registers it.
    sh("mkdir -p '" + plat::statePath("Services") + "' && touch '" + plat::statePath("Services") +
       "/Velmora\\x20Service.service'");
    struct Case {
        std::u16string channel;
        std::set<std::string> messages;
    };
    // The product's service is expected in both System and Application, unlike the other system
    // unit. The lower-case "security" must still select facilities 4 and 10.
    const Case cases[] = {
        {u"System", {"kernel", "system unit", "init", "product service"}},
        {u"Application", {"user unit", "other user unit", "product service"}},
        {u"security", {"auth", "authpriv"}},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected result, so the check cannot pass on a value that
        // was never written.
        bool succeeded = false;
        const std::string exported = exportLog(c.channel, &succeeded);
        EXPECT_TRUE(succeeded) << plat::toUtf8(c.channel);
        EXPECT_EQ(messages(exported), c.messages) << plat::toUtf8(c.channel);
        EXPECT_NE(exported.find("__REALTIME_TIMESTAMP="), std::string::npos);
        restart();
    }
    bool succeeded = true;
    EXPECT_EQ(exportLog(u"Microsoft-Windows-Windows Defender/WHC", &succeeded), "");
    EXPECT_FALSE(succeeded);
    // The slash in the channel name becomes an underscore in the file name; otherwise it would
    // name a subfolder of the work folder.
    EXPECT_NE(runLog().find("Failed to export Microsoft-Windows-Windows Defender/WHC to " + root_ +
                         "/work/Microsoft-Windows-Windows Defender_WHC : 15007"),
              std::string::npos);
}

TEST_F(EventLogTest, WithoutJournalctlTheClassicFileIsCopiedAndAFailedCopyFails) {
    // This path does not exist, which is what sends the export to the classic log folder.
    testhooks::setJournalCommand({root_ + "/no-journalctl"});
    sh("mkdir " + root_ + "/log && printf 'one\\ntwo\\n' > " + root_ + "/log/syslog");
    testhooks::setClassicLogFolder(root_ + "/log");
    bool succeeded = false;
    EXPECT_EQ(exportLog(u"System", &succeeded), "one\ntwo\n");
    EXPECT_TRUE(succeeded);
    restart();

    // The folder holds only `syslog`, the file System is copied from, so Security has nothing to
    // open.
    EXPECT_EQ(exportLog(u"Security", &succeeded), "");
    EXPECT_FALSE(succeeded);
    EXPECT_NE(runLog().find("Failed to open event log Security : 2"), std::string::npos);
    restart();

    // A target already there: the copy fails, and so does the task.
    sh("echo planted > " + root_ + "/work/System");
    EXPECT_EQ(exportLog(u"System", &succeeded), "");
    EXPECT_FALSE(succeeded);
    EXPECT_NE(runLog().find("Failed to backup event log : "), std::string::npos);
    // The file that was there first keeps its content: the failed copy neither overwrites nor
    // removes it.
    EXPECT_EQ(sh("cat " + root_ + "/work/System"), "planted\n");
}

}  // namespace
}  // namespace jvdiag
