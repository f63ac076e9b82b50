// The launcher entry's progress on a private dbus-daemon, read back by dbus-monitor as the
// docks would get it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <chrono>
#include <string>
#include <thread>

#include "brx_diagnostics/jvdiag/dialogs/LauncherProgress.h"
#include "platform/testsupport/RunCommand.h"

namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Ends the private bus's processes and removes its folder however the test leaves.
struct BusCleanup {
    std::string folder;
    std::string pids;  // space-separated
    ~BusCleanup() {
        if (!pids.empty()) jvtest::runCommand("kill " + pids + " 2>/dev/null");
        jvtest::runCommand("rm -rf '" + folder + "'");
    }
};

// Waits (bounded) until `path` holds `part` at least `times` times; its text.
std::string waitFor(const std::string& path, const std::string& part, std::size_t times = 1) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text = jvtest::runCommand("cat '" + path + "' 2>/dev/null").output;
        if (count(text, part) >= times) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return text;
}

TEST(LauncherProgress, TheTimersValuesAndTheEndArriveOnTheSessionBus) {
    char folder[] = "/tmp/jvdiag_bus_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    BusCleanup cleanup{dir, ""};
    const auto daemon = jvtest::runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1 "
                                           "--address='unix:path=" + dir + "/bus'");
    ASSERT_EQ(daemon.exitCode, 0) << daemon.output;
    const std::string address = firstLine(daemon.output);
    const std::string daemonPid = firstLine(daemon.output.substr(daemon.output.find('\n') + 1));
    ASSERT_FALSE(daemonPid.empty()) << daemon.output;
    cleanup.pids = daemonPid;
    const std::string log = dir + "/monitor.log";
    const std::string monitorPid =
        firstLine(jvtest::runCommand("dbus-monitor --address '" + address +
                                     "' \"type='signal',interface='com.canonical.Unity.LauncherEntry'\" > '" +
                                     log + "' 2>&1 & echo $!")
                      .output);
    cleanup.pids += " " + monitorPid;
    // The monitor announces itself before it sees anything.
    ASSERT_NE(waitFor(log, "NameLost").find("NameLost"), std::string::npos) << jvtest::runCommand("cat " + log).output;

    auto progress = std::make_shared<jvdiag::Progress>();
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), "launcher-test");
        ASSERT_TRUE(bus.isConnected());
        jvdiag::LauncherProgress launcher(progress, bus, "application://Corvalt.Monoclave.Diagnostics.desktop");
        ASSERT_TRUE(launcher.Start());
        EXPECT_FALSE(launcher.Start());  // once
        progress->Set(1, 3, 12);
        launcher.OnTimer();
        launcher.OnTimer();  // unchanged: nothing sent
        progress->Set(2, 12, 12);
        launcher.OnTimer();
        launcher.Stop();
        launcher.Stop();  // once
        QDBusConnection::disconnectFromBus("launcher-test");
    }
    const std::string seen = waitFor(log, "boolean false");

    EXPECT_EQ(count(seen, "member=Update"), 4u) << seen;
    EXPECT_EQ(count(seen, "string \"application://Corvalt.Monoclave.Diagnostics.desktop\""), 4u) << seen;
    EXPECT_EQ(count(seen, "path=/com/corvalt/Monoclave/Diagnostics;"), 4u) << seen;
    // In order: shown at 0, 3 of 12, 12 of 12, hidden.
    const std::size_t shown = seen.find("double 0\n");
    const std::size_t quarter = seen.find("double 0.25\n");
    const std::size_t whole = seen.find("double 1\n");
    const std::size_t hidden = seen.find("boolean false");
    ASSERT_NE(shown, std::string::npos) << seen;
    EXPECT_LT(shown, quarter) << seen;
    EXPECT_LT(quarter, whole) << seen;
    EXPECT_LT(whole, hidden) << seen;
    EXPECT_EQ(count(seen, "boolean true"), 3u) << seen;

    // Without a bus nothing starts.
    jvdiag::LauncherProgress none(progress, QDBusConnection("no-such-connection"), "application://x.desktop");
    EXPECT_FALSE(none.Start());
}

}  // namespace
