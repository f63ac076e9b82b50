// The interface map (GUID text <-> tun name) and the OpenVPN launch adaptation built on it.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/InterfaceMap.h"
#include "platform/OpenVpnLaunch.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// One GUID in two spellings: tests register or ask with one and expect the other, which shows that
// the map compares normalized text.
const std::string kGuid = "{6A1F3E2B-0C4D-4E5F-8A9B-0C1D2E3F4A5B}";
const std::string kNormal = "{6a1f3e2b-0c4d-4e5f-8a9b-0c1d2e3f4a5b}";

TEST(InterfaceMap, GuidTextsAndNames) {
    // Normalizing lowers the case and adds missing braces. A lone opening brace is refused, as are
    // a missing digit, a wrong separator and a digit that is not hexadecimal; the answer is then
    // an empty string.
    EXPECT_EQ(plat::normalizeGuidText(kGuid), kNormal);
    EXPECT_EQ(plat::normalizeGuidText("6a1f3e2b-0c4d-4e5f-8a9b-0c1d2e3f4a5b"), kNormal);
    for (const char* bad : {"", "{6a1f3e2b-0c4d-4e5f-8a9b-0c1d2e3f4a5}", "{6a1f3e2b_0c4d-4e5f-8a9b-0c1d2e3f4a5b}",
                            "6a1f3e2b-0c4d-4e5f-8a9b-0c1d2e3f4a5g", "{6a1f3e2b-0c4d-4e5f-8a9b-0c1d2e3f4a5b"})
        EXPECT_EQ(plat::normalizeGuidText(bad), "") << bad;
    // The prefix and the GUID's first eight digits make 13 characters, within the 15 that an
    // interface name may have.
    EXPECT_EQ(plat::defaultInterfaceName(kGuid), "jvtun6a1f3e2b");
    // The last good name has exactly 15 characters, the longest that fits the kernel's 16-byte
    // field with its terminator; the list below tries 16.
    for (const char* good : {"jvtun0", "tun-1.a_b", "abcdefghijklmno"}) EXPECT_TRUE(plat::isValidInterfaceName(good)) << good;
    for (const char* bad : {"", ".", "..", "abcdefghijklmnop", "a b", "a/b", "a:b", "a\nb"})
        EXPECT_FALSE(plat::isValidInterfaceName(bad)) << bad;
}

TEST(InterfaceMap, RegistersLooksUpAndKeepsNamesUnique) {
    const std::string other = "{00000000-0000-0000-0000-000000000001}";
    // Later tests register this GUID and leave it in the map, so this expectation needs a state
    // root without their entry.
    EXPECT_EQ(plat::interfaceNameForGuid(kGuid), "");
    ASSERT_TRUE(plat::registerInterface(kGuid, "jvtun0"));
    EXPECT_EQ(plat::interfaceNameForGuid(kNormal), "jvtun0");
    EXPECT_EQ(plat::guidForInterfaceName("jvtun0"), kNormal);
    EXPECT_FALSE(plat::registerInterface(other, "jvtun0"));  // held by another GUID
    // The file puts a blank between GUID and name, so a name containing one is refused.
    EXPECT_FALSE(plat::registerInterface(other, "has space"));
    EXPECT_FALSE(plat::registerInterface("not-a-guid", "jvtun9"));
    ASSERT_TRUE(plat::registerInterface(other, "jvtun1"));
    ASSERT_TRUE(plat::registerInterface(kGuid, "jvtun2"));  // renamed
    // Registering a GUID again replaces its pair, which gives up the old name.
    EXPECT_EQ(plat::guidForInterfaceName("jvtun0"), "");
    // Another process reads the same pairs from the file.
    const auto file = jvtest::runCommand("cat '" + plat::statePath("Network/interfaces") + "'");
    // The comparison is exact, order included: the other GUID's line comes first although it was
    // registered second.
    EXPECT_EQ(file.output, other + " jvtun1\n" + kNormal + " jvtun2\n");
    EXPECT_TRUE(plat::unregisterInterface(kGuid));
    // False tells the caller that there was nothing left to remove.
    EXPECT_FALSE(plat::unregisterInterface(kGuid));
    EXPECT_EQ(plat::interfaceNameForGuid(kGuid), "");
    EXPECT_EQ(plat::interfaceNameForGuid(other), "jvtun1");
}

TEST(OpenVpnLaunch, ArgumentsSkipTheWindowsOnlyOptionsBeforeTheConfig) {
    // An empty program turns the hook off, so the expected lists hold only the skipped options.
    // The setting outlasts a single test, which is why the hook's own test clears it at its end.
    plat::openvpn::setDnsHookProgram("");
    // OpenVPN takes every name up to the next "--" as an argument of the first option, and then
    // passes over those options where it does not know them instead of failing.
    const std::vector<std::string> skip{"--ignore-unknown-option", "route-mod-default", "ignore-netsh-ipv6-errors",
                                        "register-dns", "block-outside-dns", "tap-sleep", "dhcp-pre-release",
                                        "windows-driver"};
    std::vector<std::string> expected = skip;
    expected.insert(expected.end(), {"--config", "stdin"});
    EXPECT_EQ(plat::openvpn::adaptArguments({"--config", "stdin"}), expected);
    // The insertion point is the first "--config": what stood before it stays in front and a
    // second one stays behind. OpenVPN reads its arguments in order, so the names must be known
    // before the configuration is parsed.
    expected = {"--verb", "3"};
    expected.insert(expected.end(), skip.begin(), skip.end());
    expected.insert(expected.end(), {"--config", "stdin", "--config", "x"});
    EXPECT_EQ(plat::openvpn::adaptArguments({"--verb", "3", "--config", "stdin", "--config", "x"}), expected);
    // Without a "--config" the options go to the very front.
    expected = skip;
    expected.push_back("--version");
    EXPECT_EQ(plat::openvpn::adaptArguments({"--version"}), expected);
}

TEST(OpenVpnLaunch, TheDnsHookGoesBeforeTheConfigOnlyWhenItsProgramIsThere) {
    const std::vector<std::string> config{"--config", "stdin"};
    // A plain path as it is; one with blanks or quotes (an installation under "Program Files
    // (x86)") in single quotes, as OpenVPN's command parser takes it back literally.
    const std::string spaced = plat::statePath("Program Files (x86)/a\"b\\c/jvdnshook");
    // The hook is added only for an executable file, so a real one is put at the awkward path,
    // which has blanks, parentheses, a double quote and a backslash.
    ASSERT_EQ(jvtest::runCommand("install -D -m 755 /bin/true '" + spaced + "'").exitCode, 0);
    for (const auto& [path, command] : {std::pair<std::string, std::string>{"/bin/true", "/bin/true"},
                                        {spaced, "'" + spaced + "'"}}) {
        plat::openvpn::setDnsHookProgram(path);
        const std::vector<std::string> adapted = plat::openvpn::adaptArguments(config);
        // OpenVPN runs user scripts only from security level 2 on. The state root is handed over
        // through the environment, so the hook works on the same state as this process.
        const std::vector<std::string> hook{"--script-security", "2", "--up", command, "--down", command,
                                            "--setenv", "JV_STATE_ROOT", plat::stateRoot(), "--config", "stdin"};
        // Must stop the test on failure: the next line steps back from the end by this size and
        // would leave a shorter vector.
        ASSERT_GE(adapted.size(), hook.size());
        EXPECT_EQ(std::vector<std::string>(adapted.end() - hook.size(), adapted.end()), hook);
    }
    // Missing, not executable, or a path no quoting carries: no hook.
    const std::string plainFile = plat::statePath("not-a-program");
    ASSERT_EQ(jvtest::runCommand("install -m 644 /dev/null '" + plainFile + "'").exitCode, 0);
    // This file is executable, so only its path rules it out: an apostrophe would end the single
    // quotes early. The shell command therefore uses double quotes here.
    const std::string quoted = plat::statePath("it's/jvdnshook");
    ASSERT_EQ(jvtest::runCommand("install -D -m 755 /bin/true \"" + quoted + "\"").exitCode, 0);
    for (const std::string& path : {std::string("/nonexistent/jvdnshook"), plainFile, std::string("/tmp/a b"), quoted}) {
        plat::openvpn::setDnsHookProgram(path);
        const std::vector<std::string> without = plat::openvpn::adaptArguments(config);
        EXPECT_EQ(std::count(without.begin(), without.end(), "--up"), 0) << path;
    }
    plat::openvpn::setDnsHookProgram("");
}

TEST(OpenVpnLaunch, ConfigurationRewritesOnlyTheWindowsLines) {
    ASSERT_TRUE(plat::registerInterface(kGuid, "jvtun7"));
    // The same two lines stand inside the inline key block and again at top level; only the latter
    // may change, as inline content is data.
    const std::string text =
        "<key>\ndev-node " + kGuid + "\nverify-x509-name a subjectAltNameDNS\n</key>\nclient\ndev tun\n"
        "dev-node " + kGuid + "\nverify-x509-name vpn.example subjectAltNameDNS\nverify-x509-name vpn.example name-prefix\n"
        "<connection>\nremote h 1 udp\n</connection>\n";
    std::string adapted, error;
    ASSERT_TRUE(plat::openvpn::adaptConfiguration(text, adapted, error)) << error;
    // One "dev-node" line becomes two: the registered name, and the type, which OpenVPN cannot
    // infer from a name that does not start with "tun". "subjectAltNameDNS" becomes "name", while
    // "name-prefix" is kept.
    EXPECT_EQ(adapted,
              "<key>\ndev-node " + kGuid + "\nverify-x509-name a subjectAltNameDNS\n</key>\nclient\ndev tun\n"
              "dev jvtun7\ndev-type tun\nverify-x509-name vpn.example name\nverify-x509-name vpn.example name-prefix\n"
              "<connection>\nremote h 1 udp\n</connection>\n");
}

TEST(OpenVpnLaunch, UnknownGuidGetsTheDefaultNameRegistered) {
    std::string adapted, error;
    const std::string guid = "{b0b0cafe-0000-4000-8000-000000000000}";
    // The input has no final line break and the output gets none. The name comes from the digits
    // b0b0cafe, and adapting also registers it, as the lookup below shows.
    ASSERT_TRUE(plat::openvpn::adaptConfiguration("dev-node " + guid, adapted, error));
    EXPECT_EQ(adapted, "dev jvtunb0b0cafe\ndev-type tun");
    EXPECT_EQ(plat::interfaceNameForGuid(guid), "jvtunb0b0cafe");
    EXPECT_FALSE(plat::openvpn::adaptConfiguration("client\ndev-node nothing-like-a-guid\n", adapted, error));
    // The error quotes the rejected value.
    EXPECT_NE(error.find("nothing-like-a-guid"), std::string::npos);
}

}  // namespace
