// The netsh forms that rename a connection and switch its link, in a network namespace of
// the test's own with persistent tuns as the adapters.
#include <gtest/gtest.h>

#include <string>

#include "platform/InterfaceMap.h"
#include "platform/StateRoot.h"
#include "platform/dns/SystemCommand.h"
#include "platform/net/ConnectionNames.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

const std::string kFirst = "{0a1b2c3d-0000-4000-8000-000000000001}";
const std::string kSecond = "{0a1b2c3e-0000-4000-8000-000000000002}";

std::string linkLine(const std::string& guid) {
    return jvtest::runCommand("ip -d link show dev " + plat::interfaceNameForGuid(guid)).output;
}

TEST(NetshInterface, RenameAndAdminStateReachTheLink) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_NETSH_IN_NAMESPACE", "NetshInterface.RenameAndAdminStateReachTheLink"))
        return;
    for (const std::string& guid : {kFirst, kSecond}) {
        std::string error;
        ASSERT_TRUE(plat::ensurePersistentTunnel(guid, &error)) << error;
    }
    ASSERT_TRUE(plat::net::setConnectionName(kFirst, "Ethernet"));
    ASSERT_TRUE(plat::net::setConnectionName(kSecond, "Ethernet 2"));
    const std::string planted = plat::statePath("P");

    struct Case {
        std::u16string command;
        int exitCode;
    };
    const Case cases[] = {
        {u"netsh interface set interface name=\"Ethernet\" newname=\"Velmora VPNConnection\"", 0},
        {u"netsh interface set interface name=\"Ethernet 2\" newname=\"velmora vpnconnection\"", 1},  // taken
        {u"netsh interface set interface name=\"Nope\" newname=\"X\"", 1},
        {u"netsh interface set interface name=\"x\" & touch " + std::u16string(planted.begin(), planted.end()) +
             u" & \"\" newname=\"Y\"",
         1},
        {u"netsh interface set interface name=\"Ethernet 2\" newname=\"A\tB\"", 1},
        {u"netsh interface set interface name=\"Ethernet 2\" admin=sideways", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::dns::runSystemCommand(c.command), c.exitCode) << std::string(c.command.begin(), c.command.end());
    EXPECT_NE(jvtest::runCommand("test -e '" + planted + "'").exitCode, 0);
    EXPECT_NE(linkLine(kFirst).find("alias Velmora VPNConnection"), std::string::npos) << linkLine(kFirst);
    EXPECT_EQ(plat::net::connectionName(kFirst), "Velmora VPNConnection");
    EXPECT_EQ(plat::net::connectionName(kSecond), "Ethernet 2");
    EXPECT_EQ(linkLine(kSecond).find("alias"), std::string::npos);

    EXPECT_EQ(plat::dns::runSystemCommand(u"netsh interface set interface name=\"Ethernet 2\" admin=enabled"), 0);
    EXPECT_NE(linkLine(kSecond).find(",UP"), std::string::npos) << linkLine(kSecond);
    EXPECT_EQ(plat::dns::runSystemCommand(u"netsh interface set interface name=\"ethernet 2\" admin=disabled"), 0);
    EXPECT_EQ(linkLine(kSecond).find(",UP"), std::string::npos) << linkLine(kSecond);
}

}  // namespace
