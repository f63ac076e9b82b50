// The running service builds the real subsystems: jvvpnservice in a network namespace of its
// own, asked over its UI channel by a real client (e2e_ipc_client), its answers checked
// against the kernel's tables and the registry the subsystems keep.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ostraservice/service/tests/ServiceProcess.h"
#include "platform/InterfaceMap.h"

namespace {

using namespace servicetest;

const std::string kClient = JV_IPC_CLIENT_PROGRAM;

// Settings of the service in namespace t1, as an administrator would set them with jvreg.
std::string setting(const std::string& name, const std::string& type, const std::string& value) {
    return "\"$REG\" --view 32 set 'HKLM\\SOFTWARE\\Corvalt\\NS\\t1\\Velmora' " + name + " " + type + " '" + value +
           "' || exit 9; ";
}

std::string clientFolder() { return kClient.substr(0, kClient.rfind('/')); }

// "get_networks" is answered from network protection's provider: the white-listed veth with
// a gateway in a router namespace is one identified network (its id the network list's
// profile of the gateway's hardware address and the interface map's adapter GUID), the link
// without a gateway is not listed.
TEST(ServiceWiringTest, GetNetworksAnswersNetworkProtectionsList) {
    const std::string router = plat::statePath("router.ns");
    const std::string script =
        setting("WhiteListedVirtualInterfaces", "multi_sz", "ROOT\\VETH") +
        setting("AllowedClientPaths", "multi_sz", clientFolder()) +
        "R='" + router + "'; touch \"$R\"; unshare --net=\"$R\" true || exit 9; "
        "trap 'umount \"$R\"' EXIT; "
        "nsenter --net=\"$R\" ip link add jvlan0 type veth peer name jvgw0 && "
        "nsenter --net=\"$R\" ip link set jvlan0 netns $$ && "
        "nsenter --net=\"$R\" ip addr add 192.168.1.1/24 dev jvgw0 && nsenter --net=\"$R\" ip link set jvgw0 up && "
        "nsenter --net=\"$R\" ip link add jvwan0 type veth peer name jvwan1 && "
        "nsenter --net=\"$R\" ip link set jvwan0 netns $$ && nsenter --net=\"$R\" ip link set jvwan1 up && "
        "ip addr add 192.168.1.20/24 dev jvlan0 && ip link set jvlan0 up && "
        "ip addr add 203.0.113.5/24 dev jvwan0 && ip link set jvwan0 up && "
        "ip route add default via 192.168.1.1 dev jvlan0 || exit 9; "
        // One datagram makes the kernel resolve the gateway's hardware address.
        "for i in $(seq 100); do python3 -c 'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM)"
        ".sendto(b\"x\", (\"192.168.1.1\", 9))' 2>/dev/null; ip neigh show 192.168.1.1 | grep -q lladdr && break; "
        "sleep 0.05; done; "
        "echo \"gw=$(ip neigh show 192.168.1.1 dev jvlan0 | sed -n 's/.*lladdr \\([0-9a-f:]*\\).*/\\1/p' | tr -d :)\"; "
        "\"$SVC\" --namespace t1 & pid=$!; waitfor LOG 'OstraMain.*Ready' || exit 9; "
        "\"" + kClient + "\" --namespace t1 ask '{\"get_networks\":{}}'; echo \"client=$?\"; "
        "\"$CTL\" t1 stop; wait $pid; echo \"exit=$?\"";
    const auto result = inNamespace(script);
    ASSERT_NE(result.output.find("client=0"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("exit=0"), std::string::npos) << result.output;

    const auto gwAt = result.output.find("gw=");
    ASSERT_NE(gwAt, std::string::npos);
    const std::string gatewayMac = result.output.substr(gwAt + 3, 12);
    const auto profile = jvtest::runCommand(
        "'" + kJvreg + "' --view 64 get 'HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkList\\"
        "Signatures\\Unmanaged\\gw-" + gatewayMac + "' ProfileGuid");
    ASSERT_EQ(profile.exitCode, 0) << profile.output << result.output;
    std::string profileGuid = profile.output.substr(profile.output.find(':') + 1);
    profileGuid = profileGuid.substr(0, profileGuid.find_last_not_of("\n ") + 1);
    if (profileGuid.size() >= 2 && profileGuid.front() == '"') profileGuid = profileGuid.substr(1, profileGuid.size() - 2);
    ASSERT_EQ(profileGuid.size(), 36u) << profile.output;
    const std::string lanGuid = plat::guidForInterfaceName("jvlan0");
    ASSERT_EQ(lanGuid.size(), 38u);

    const auto replyAt = result.output.find("reply: ");
    ASSERT_NE(replyAt, std::string::npos) << result.output;
    const auto reply = nlohmann::json::parse(
        result.output.substr(replyAt + 7, result.output.find('\n', replyAt) - replyAt - 7), nullptr, false);
    ASSERT_TRUE(reply.is_object()) << result.output;
    const auto& list = reply["networkinfo_list"]["networkinfolist"];
    ASSERT_EQ(list.size(), 1u) << reply.dump();
    EXPECT_EQ(list[0]["id"], profileGuid + lanGuid.substr(1, 36)) << reply.dump();
    EXPECT_EQ(list[0]["displayname"], "Network");
    EXPECT_EQ(list[0]["is_connected"], true);
    EXPECT_EQ(list[0]["is_trusted"], false);
    EXPECT_EQ(list[0]["is_wifi"], false);
}

}  // namespace
