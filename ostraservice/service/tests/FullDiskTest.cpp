// The installed programs on a machine whose disk is full: the state root on a small tmpfs
// with no block left (a mount namespace of the test's own). Each program runs into a log it
// cannot keep and files it cannot write, and ends with its own exit code, never a signal
// (SIGBUS was what a mapped file without its blocks gave).
#include <gtest/gtest.h>

#include <string>

#include "ostraservice/service/tests/ServiceProcess.h"

namespace {

using namespace servicetest;

TEST(FullDiskTest, EveryProgramEndsWithItsExitCodeAndNoSignal) {
    struct Case {
        const char* name;
        std::string command;
        int exitCode;
    };
    const Case cases[] = {
        {"service", "'" + kService + "' --namespace t1", 3},
        {"installer", "'" + std::string(JV_INSTALLER_PROGRAM) + "'", 7},
        {"driver tool", "'" + std::string(JV_DRIVER_TOOL_PROGRAM) + "' install Corvalt Velmora jvvelmoratap hlx", 2},
        {"diagnostics tool", "'" + std::string(JV_DIAGNOSTICS_PROGRAM) + "' -s --out \"$ROOT/d.zip\"", 1},
    };
    // A signal must show as one: the sanitizer would otherwise turn SIGBUS into exit 1.
    std::string script =
        "set -u; export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:handle_sigbus=0\"; OUT=\"$JV_STATE_ROOT/out\"; ROOT=\"$JV_STATE_ROOT/full\"; "
        "mkdir -p \"$ROOT\" && mount -t tmpfs -o size=1m,mode=0755 tmpfs \"$ROOT\" || exit 9; "
        "export JV_STATE_ROOT=\"$ROOT/state\" JV_RESOLV_CONF=\"$ROOT/resolv.conf\"; mkdir -p \"$JV_STATE_ROOT\"; "
        ": > \"$JV_RESOLV_CONF\"; ip link set lo up; "
        "dd if=/dev/zero of=\"$ROOT/filler\" bs=4k 2>/dev/null; "
        "[ \"$(stat -f -c %a \"$ROOT\")\" = 0 ] || { echo 'not full'; exit 9; }; ";
    for (const Case& c : cases) {
        script += "timeout -s KILL 120 " + c.command +  " > \"$OUT\" 2>&1; echo \"" + c.name + "=$?\"; cat \"$OUT\"; ";
    }
    std::string quoted;
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const auto result = jvtest::runCommand("unshare -m -n bash -c '" + quoted + "' 2>&1");
    ASSERT_EQ(result.output.find("not full"), std::string::npos) << result.output;
    for (const Case& c : cases) {
        EXPECT_NE(result.output.find(std::string(c.name) + "=" + std::to_string(c.exitCode) + "\n"), std::string::npos)
            << c.name << "\n" << result.output;
    }
    EXPECT_NE(result.output.find("jvvpnservice: the service status could not be recorded"), std::string::npos)
        << result.output;
}

}  // namespace
