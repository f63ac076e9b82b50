// The drivelift64 program as its callers start it: a child with argv words, its console
// bytes and exit code, its log; the adapter it makes in a network namespace of the test's own.
#include <gtest/gtest.h>

#include <string>

#include "common/tests/LogTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

const std::string kProgram = JV_TEST_DRIVELIFT;

struct ProgramRun {
    int code;
    std::string console;
};

// Runs the program; the console bytes are compared with what printf makes of the expected text.
ProgramRun drivelift(const std::string& words) {
    const std::string out = plat::statePath("console.out");
    const int code = jvtest::runCommand(kProgram + " " + words + " > '" + out + "' 2>/dev/null").exitCode;
    return {code, jvtest::runCommand("cat '" + out + "'").output};
}

bool sameAsPrintf(const std::string& format) {
    const std::string out = plat::statePath("console.out");
    return jvtest::runCommand("printf '" + format + "' | cmp - '" + out + "'").exitCode == 0;
}

std::string storedGuid() {
    std::string text = jvtest::runCommand(std::string(JV_TEST_JVREG) + " --view 32 get 'HKLM\\SOFTWARE\\Corvalt\\Velmora' DriverGuid").output;
    const size_t open = text.find('{');
    const size_t close = text.find('}');
    return open == std::string::npos || close == std::string::npos ? "" : text.substr(open, close - open + 1);
}

// The driver store's packages (oemN.inf) that carry the product's adapter description.
std::string productPackages() {
    return jvtest::runCommand("grep -l 'Velmora TAP driver' '" + plat::statePath("Windows/INF") + "'/oem*.inf 2>/dev/null")
        .output;
}

TEST(DriveliftProgram, NamesThatWouldLeadOutOfTheirFolderAreRefusedBeforeAnyPath) {
    const struct {
        const char* words;
        const char* message;
    } cases[] = {
        {"install Corvalt Velmora jvvelmoratap ../../x", "Invalid namespace '../../x'"},
        {"install ../x Velmora", "Invalid company '../x'"},
        {"install Corvalt Vel/mora", "Invalid product 'Vel/mora'"},
        {"install Corvalt Velmora 'tap\\x'", "Invalid driver name 'tap\\x'"},
        {"uninstall Corvalt Velmora jvvelmoratap \"$(printf 'a\\tb')\"", "Invalid namespace 'a\\x09b'"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = drivelift(c.words);
        EXPECT_EQ(run.code, 2) << c.words;
        EXPECT_EQ(run.console.rfind(std::string("ERROR:") + c.message + ": a name may not hold", 0), 0u) << run.console;
    }
    // Nothing was written where the names pointed, and no log was opened for them.
    EXPECT_EQ(jvtest::runCommand("find '" + plat::statePath("") + "' -name x -o -name mora -o -name 'a?b'").output, "");
    // The same words with a sound namespace reach the tool's work.
    EXPECT_EQ(drivelift("uninstall Corvalt Velmora jvvelmoratap plain").code, 6);
}

TEST(DriveliftProgram, InstallsAndRemovesTheAdapterItsCallersUse) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_DRIVELIFT_IN_NAMESPACE",
                                           "DriveliftProgram.InstallsAndRemovesTheAdapterItsCallersUse"))
        return;
    ProgramRun run = drivelift("install Corvalt Velmora jvvelmoratap hlx");
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(sameAsPrintf("operation successful\\n")) << run.console;
    const std::string guid = storedGuid();
    ASSERT_EQ(jvtest::runCommand("python3 -c 'import sys, uuid; uuid.UUID(sys.argv[1])' '" + guid + "'").exitCode, 0)
        << guid;
    const std::string links = jvtest::runCommand("ip -d link show type tun").output;
    EXPECT_NE(links.find("persist on"), std::string::npos) << links;
    EXPECT_NE(links.find("alias VelmoraVPNConnection"), std::string::npos) << links;
    // The tun name of the adapter, for OpenVPN's --dev.
    const std::string tun =
        jvtest::runCommand("ip -o link show type tun | awk -F': ' '{printf \"%s\", $2}'").output;
    ASSERT_FALSE(tun.empty());
    // OpenVPN opens that same persistent tun (same index, no second link).
    const std::string before = jvtest::runCommand("ip -o link show type tun").output;
    const auto openvpn = jvtest::runCommand("openvpn --mktun --dev '" + tun + "' --dev-type tun 2>&1");
    EXPECT_EQ(openvpn.exitCode, 0) << openvpn.output;
    EXPECT_NE(openvpn.output.find("TUN/TAP device " + tun + " opened"), std::string::npos) << openvpn.output;
    EXPECT_EQ(jvtest::runCommand("ip -o link show type tun").output.substr(0, before.find('<')),
              before.substr(0, before.find('<')));

    run = drivelift("install Corvalt Velmora jvvelmoratap hlx");
    EXPECT_EQ(run.code, 7);
    EXPECT_TRUE(sameAsPrintf("ERROR:driver already installed\\n")) << run.console;

    run = drivelift("uninstall");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(jvtest::runCommand("ip -o link show type tun").output, "");
    run = drivelift("uninstall extra words are ignored here");
    EXPECT_EQ(run.code, 6);
    EXPECT_TRUE(sameAsPrintf("ERROR:driver guid not in registry or invalid\\n")) << run.console;

    // The package stays in the store after a plain uninstall; full_uninstall takes it away, also
    // with no adapter left (6), and after removing the last adapter (0).
    EXPECT_NE(productPackages(), "");
    run = drivelift("full_uninstall");
    EXPECT_EQ(run.code, 6);
    EXPECT_EQ(productPackages(), "");
    ASSERT_EQ(drivelift("install").code, 0);
    EXPECT_NE(productPackages(), "");
    run = drivelift("full_uninstall");
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(sameAsPrintf("operation successful\\n")) << run.console;
    EXPECT_EQ(jvtest::runCommand("ip -o link show type tun").output, "");
    EXPECT_EQ(productPackages(), "");

    // Without root every write is refused: 2 and nothing made.
    const auto unprivileged =
        jvtest::runCommand("setpriv --reuid=nobody --regid=nogroup --clear-groups " + kProgram + " install 2>/dev/null");
    EXPECT_EQ(unprivileged.exitCode, 2) << unprivileged.output;
    EXPECT_NE(unprivileged.output.find("ERROR:operation failed\n"), std::string::npos) << unprivileged.output;
    EXPECT_EQ(jvtest::runCommand("ip -o link show type tun").output, "");
    EXPECT_EQ(storedGuid(), "");
}

TEST(DriveliftProgram, UsageAndLog) {
    const struct {
        const char* words;
        int code;
        const char* console;
    } cases[] = {
        {"", 3, ""},
        {"Install", 3, "ERROR:operation failed\\n"},
        {"INSTALL", 3, "ERROR:operation failed\\n"},
        {"full_uninstall", 6, "ERROR:driver guid not in registry or invalid\\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const ProgramRun run = drivelift(c.words);
        EXPECT_EQ(run.code, c.code);
        EXPECT_TRUE(sameAsPrintf(c.console)) << run.console;
    }

    // The version line carries the numbers of the program's own version block.
    const std::string block = plat::statePath("version.bin");
    ASSERT_EQ(jvtest::runCommand("objcopy -O binary --only-section=.jv_version '" + kProgram + "' '" + block + "'")
                  .exitCode,
              0);
    std::string version =
        jvtest::runCommand("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
                           "ms,ls=struct.unpack_from('<II',d,8); print('%d.%d.%d.%d' % (ms>>16, ms&0xffff, ls>>16, "
                           "ls&0xffff), end='')\" '" + block + "'")
            .output;
    ASSERT_FALSE(version.empty());
    const std::string log = jvtest::runCommand("cat '" + logtest::machineLogFolder("Velmora", "hlx") + "/drivelift.log'")
                                .output;
    EXPECT_NE(log.find("Version " + version), std::string::npos) << log;
    EXPECT_NE(log.find("exitcode:3"), std::string::npos) << log;
}

}  // namespace
