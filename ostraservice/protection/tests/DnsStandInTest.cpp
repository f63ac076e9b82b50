// The DNS stand-in the helper works through: the command runner, the metric commands, the
// OpenVPN hook and the resolver configuration rendered from the registry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/HLXDnsHelper.h"
#include "ostraservice/protection/tests/DnsTestSupport.h"
#include "platform/InterfaceMap.h"
#include "platform/OpenVpnLaunch.h"
#include "platform/StateRoot.h"
#include "platform/dns/DnsClient.h"
#include "platform/dns/ResolvConf.h"
#include "platform/dns/ResolvedLinks.h"
#include "platform/dns/SystemCommand.h"

namespace {

using dnstest::valueOf;

const std::string kTunnel = "{0a0b0c0d-1111-4222-8333-444455556666}";

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::u16string tcpip(bool ipv6, const std::string& guid) {
    return plat::dns::interfaceKey(ipv6 ? plat::dns::Family::V6 : plat::dns::Family::V4, guid);
}

// The tunnel link's InterfaceMetric, or "<none>".
std::string metricOf(bool ipv6) {
    plat::DWORD metric = 0;
    return plat::dns::readDword(tcpip(ipv6, kTunnel), u"InterfaceMetric", metric) ? std::to_string(metric) : "<none>";
}

TEST(DnsMetric, TheCommandsNameTheAdapterAndSetItsMetricInBothFamilies) {
    ASSERT_TRUE(plat::registerInterface(kTunnel, "Velmora"));
    SettingsManager::instance().setStringValue("DriverInterfaceName", "Velmora");
    HLXDnsHelper helper;
    dnstest::LogCapture log;
    EXPECT_TRUE(helper.enableMetricBasedDnsLeakPrevention());
    EXPECT_TRUE(log.contains("Running command:netsh interface ipv4 set interface \"Velmora\" metric=1"));
    EXPECT_TRUE(log.contains("Running command:netsh interface ipv6 set interface \"Velmora\" metric=1"));
    EXPECT_EQ(metricOf(false), "1");
    EXPECT_EQ(metricOf(true), "1");
}

TEST(DnsMetric, SettingTextThatWouldChangeTheCommandRunsNothing) {
    ASSERT_TRUE(plat::registerInterface(kTunnel, "Velmora"));
    const std::string planted = plat::statePath("planted");
    const struct {
        std::string name;
        const char* metric;
    } cases[] = {
        {"x\" & touch " + planted + " & \"", "1"},
        {"Velmora\n", "1"},
        {"Velmora", "0"},
        {"Velmora", "10000"},
        {"Velmora", "1;touch"},
        {"Velmora", ""},
        {"", "1"},
    };
    for (const auto& c : cases) {
        SettingsManager::instance().setStringValue("DriverInterfaceName", c.name);
        SettingsManager::instance().setStringValue("MetricValueForLeakPrevention", c.metric);
        HLXDnsHelper helper;
        dnstest::LogCapture log;
        EXPECT_FALSE(helper.enableMetricBasedDnsLeakPrevention()) << c.name << " / " << c.metric;
        EXPECT_FALSE(log.contains("Running command:")) << c.name << " / " << c.metric;
    }
    EXPECT_FALSE(exists(planted));
    EXPECT_EQ(metricOf(false), "<none>");
}

TEST(DnsCommandRunner, OnlyTheKnownFormsAreCarriedOut) {
    ASSERT_TRUE(plat::registerInterface(kTunnel, "Velmora"));
    const std::string planted = plat::statePath("planted");
    const struct {
        std::u16string command;
        int exitCode;
    } cases[] = {
        {u"netsh interface ipv4 set interface \"Velmora\" metric=5", 0},
        {u"netsh interface ipv6 set interface \"Velmora\" metric=9999", 0},
        {u"ipconfig.exe /flushdns", 0},
        {u"ipconfig.exe /registerdns", 0},
        {u"netsh interface ipv4 set interface \"x\" & touch " + plat::toUtf16(planted) + u" & \"\" metric=1", 1},
        {u"netsh interface ipv4 set interface Velmora metric=1", 1},
        {u"netsh interface ipv4 set interface \"Velmora\" metric=1 && true", 1},
        {u"netsh interface ipv4 set interface \"Unknown\" metric=1", 1},
        {u"netsh interface ipv5 set interface \"Velmora\" metric=1", 1},
        {u"netsh interface ipv4 set interface \"Velmora\" metric=0", 1},
        {u"netsh interface ipv4 set interface \"Vel\"mora\" metric=1", 1},
        {u"ipconfig.exe /release", 1},
        {u"touch " + plat::toUtf16(planted), 1},
        {u"", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::dns::runSystemCommand(c.command), c.exitCode) << plat::toUtf8(c.command);
    EXPECT_FALSE(exists(planted));
    EXPECT_EQ(metricOf(false), "5");
    EXPECT_EQ(metricOf(true), "9999");
}

TEST(DnsOpenVpnHook, UpRecordsThePushedServersAndDownClearsThem) {
    ASSERT_TRUE(plat::registerInterface(kTunnel, "Velmora"));
    const std::string hook = JV_TEST_DNS_HOOK;
    const jvtest::CommandResult up = jvtest::runCommand(
        "env dev=Velmora script_type=up foreign_option_1='dhcp-option DOMAIN vpn.test' "
        "foreign_option_2='dhcp-option DNS 10.8.0.1' foreign_option_3='dhcp-option DNS6 fd00::1' "
        "foreign_option_4='dhcp-option DNS 10.8.0.2' foreign_option_5='dhcp-option DNS x;y' " +
        hook + " Velmora 1500 1500 10.8.0.6 10.8.0.5 init");
    EXPECT_EQ(up.exitCode, 0);
    EXPECT_EQ(valueOf(tcpip(false, kTunnel), u"DhcpNameServer"), "10.8.0.1 10.8.0.2");
    EXPECT_EQ(valueOf(tcpip(true, kTunnel), u"DhcpNameServer"), "fd00::1");

    EXPECT_EQ(jvtest::runCommand("env dev=Velmora script_type=down " + hook + " Velmora 1500 1500 init").exitCode, 0);
    EXPECT_EQ(valueOf(tcpip(false, kTunnel), u"DhcpNameServer"), "");
    EXPECT_EQ(valueOf(tcpip(true, kTunnel), u"DhcpNameServer"), "");

    // A link the map does not know: nothing written, and OpenVPN still goes on (exit 0).
    EXPECT_EQ(jvtest::runCommand("env dev=other script_type=up foreign_option_1='dhcp-option DNS 10.9.0.1' " + hook +
                                 " other 1500 1500 init")
                  .exitCode,
              0);
    EXPECT_EQ(valueOf(tcpip(false, plat::dns::guidForLinkName("other")), u"DhcpNameServer"), "<none>");
}

TEST(DnsResolvConf, NameServerLinesAreReplacedWhereTheyStoodAndEverythingElseKept) {
    const struct {
        const char* text;
        std::vector<std::string> servers;
        const char* rendered;
    } cases[] = {
        {"# head\nsearch lan\nnameserver 1.1.1.1\noptions edns0\nnameserver 9.9.9.9\n", {"10.8.0.1", "fd00::1"},
         "# head\nsearch lan\nnameserver 10.8.0.1\nnameserver fd00::1\noptions edns0\n"},
        {"search lan\n", {"10.8.0.1"}, "search lan\nnameserver 10.8.0.1\n"},
        {"nameserver 1.1.1.1\n", {}, ""},
        {"#nameserver 1.1.1.1\nnameserver\t8.8.8.8", {"10.8.0.1"}, "#nameserver 1.1.1.1\nnameserver 10.8.0.1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::dns::withNameServers(c.text, c.servers), c.rendered) << c.text;
    // Server lists as Windows writes them: blanks or commas; markers and broken words give nothing.
    EXPECT_EQ(plat::dns::addressesOf(std::string("1.1.1.1,fd00::1 Velmora\f10.8.0.1 10::1\0x 300.1.1.1", 50)),
              (std::vector<std::string>{"1.1.1.1", "fd00::1", "10.8.0.1"}));
    EXPECT_EQ(plat::dns::nameServersOf("nameserver 1.1.1.1\n# nameserver 2.2.2.2\n nameserver  ::1 \nsearch x\n"),
              (std::vector<std::string>{"1.1.1.1", "::1"}));
}

class DnsRender : public ::testing::Test {
protected:
    void SetUp() override {
        path = plat::dns::resolvConfPath();
        ASSERT_EQ(path.rfind(plat::stateRoot(), 0), 0u) << "tests render their own file only";
        ASSERT_TRUE(plat::makeDirectories(path.substr(0, path.rfind('/'))));
        ASSERT_TRUE(plat::dns::writeAtomically(path, original));
    }
    std::string file() const {
        std::string bytes;
        EXPECT_TRUE(plat::dns::readWholeFile(path, bytes));
        return bytes;
    }
    // Loopback carries the configured server in these tests: it is the one link every
    // namespace has.
    std::u16string loopbackKey() const { return tcpip(false, plat::guidForInterfaceName("lo")); }

    const std::string original = "# kept as it is\nsearch lan\nnameserver 127.0.0.1\noptions edns0 trust-ad";
    std::string path;
};

TEST_F(DnsRender, MarkersEmptyTheFileAndTheSeededTreeBringsTheOriginalBack) {
    const plat::dns::StartResult started = plat::dns::startDnsClient();
    ASSERT_EQ(started.state, plat::dns::ClientState::Active) << started.detail;
    EXPECT_TRUE(started.seeded);
    ASSERT_FALSE(plat::guidForInterfaceName("lo").empty());
    EXPECT_EQ(valueOf(loopbackKey(), u"DhcpNameServer"), "127.0.0.1");
    EXPECT_EQ(plat::dns::renderedNameServers(), std::vector<std::string>{"127.0.0.1"});

    EXPECT_TRUE(plat::dns::DnsFlushResolverCache());  // nothing changed: the file is not touched
    EXPECT_EQ(file(), original);
    EXPECT_FALSE(exists(plat::dns::originalCopyPath()));

    dnstest::setValue(loopbackKey(), u"NameServer", "Velmora");
    EXPECT_EQ(plat::dns::DhcpNotifyConfigChange(nullptr, nullptr, plat::FALSE, 0, 0, 0, 0), plat::ERROR_SUCCESS);
    EXPECT_EQ(file(), "# kept as it is\nsearch lan\noptions edns0 trust-ad\n");
    std::string copy;
    ASSERT_TRUE(plat::dns::readWholeFile(plat::dns::originalCopyPath(), copy));
    EXPECT_EQ(copy, original);

    dnstest::setValue(loopbackKey(), u"NameServer", "127.0.0.2 127.0.0.1");
    EXPECT_TRUE(plat::dns::DnsFlushResolverCache());
    EXPECT_EQ(file(), "# kept as it is\nsearch lan\nnameserver 127.0.0.2\nnameserver 127.0.0.1\noptions edns0 trust-ad\n");

    dnstest::setValue(loopbackKey(), u"NameServer", "");
    EXPECT_TRUE(plat::dns::DnsFlushResolverCache());
    EXPECT_EQ(file(), original);
    EXPECT_FALSE(exists(plat::dns::originalCopyPath()));
}

TEST_F(DnsRender, AStartAfterACrashKeepsTheChangeAndRestoresOnceTheTreeIsBack) {
    ASSERT_TRUE(plat::dns::startDnsClient().seeded);
    dnstest::setValue(loopbackKey(), u"NameServer", "Velmora2");
    ASSERT_TRUE(plat::dns::DnsFlushResolverCache());
    const std::string changed = file();
    ASSERT_NE(changed, original);

    // The process died here; the next start sees the copy and a tree that is still changed.
    plat::dns::StartResult restarted = plat::dns::startDnsClient();
    EXPECT_EQ(restarted.state, plat::dns::ClientState::Active);
    EXPECT_FALSE(restarted.seeded);
    EXPECT_FALSE(restarted.restoredOriginal);
    EXPECT_EQ(file(), changed);

    // Restored while the service was down: the next start puts the original back.
    dnstest::deleteValue(loopbackKey(), u"NameServer");
    restarted = plat::dns::startDnsClient();
    EXPECT_TRUE(restarted.restoredOriginal);
    EXPECT_EQ(file(), original);
    EXPECT_FALSE(exists(plat::dns::originalCopyPath()));
}

TEST_F(DnsRender, KeysThatLostEveryValueGiveTheOriginalBackAtTheNextRender) {
    ASSERT_TRUE(plat::dns::startDnsClient().seeded);
    dnstest::setValue(loopbackKey(), u"NameServer", "Velmora2");
    ASSERT_TRUE(plat::dns::DnsFlushResolverCache());
    ASSERT_NE(file(), original);

    dnstest::deleteValue(loopbackKey(), u"NameServer");
    dnstest::deleteValue(loopbackKey(), u"DhcpNameServer");
    EXPECT_TRUE(plat::dns::DnsFlushResolverCache());
    EXPECT_EQ(file(), original);
    EXPECT_FALSE(exists(plat::dns::originalCopyPath()));
    EXPECT_TRUE(plat::dns::DnsFlushResolverCache());
    EXPECT_EQ(file(), original);
}

// Killed while changed, the hive lost or damaged before the next start (power cut, an admin's
// reset): the keys say nothing of the change any more, so the held original must go back, and
// stay back across later renders and starts. Each case is a service stand-in of its own
// (protection_dns_tool), on a state root and resolver file of its own.
TEST(DnsRenderAfterCrash, AHiveLostOrDamagedStillGivesTheOriginalBack) {
    const struct {
        const char* name;
        const char* damage;
        const char* keysAfter;  // the loopback key's DhcpNameServer after the restarts
    } cases[] = {
        {"emptied", R"(rm -f "$JV_STATE_ROOT"/Registry/machine.db*)", "sz:\"127.0.0.1\""},
        {"unreadable",
         R"(rm -f "$JV_STATE_ROOT"/Registry/machine.db-*
            printf 'this is not a database at all' > "$JV_STATE_ROOT"/Registry/machine.db)",
         "unreadable"},
    };
    const std::string original = "# kept as it is\nsearch lan\nnameserver 127.0.0.1\noptions edns0 trust-ad\n";
    for (const auto& c : cases) {
        const std::string root = plat::statePath(c.name);
        ASSERT_TRUE(plat::makeDirectories(root + "/state"));
        ASSERT_TRUE(plat::dns::writeAtomically(root + "/original.conf", original));
        const std::string script = "export JV_STATE_ROOT='" + root + "/state' JV_RESOLV_CONF='" + root +
                                   "/resolv.conf'\nW='" + root + "'\ntool='" JV_TEST_DNS_TOOL "'\njvreg='" JV_TEST_JVREG
                                   "'\n" + R"sh(
cp "$W/original.conf" "$JV_RESOLV_CONF"
state() {
    cmp -s "$JV_RESOLV_CONF" "$W/original.conf" && echo "$1 original" || echo "$1 changed"
    [ -e "$JV_STATE_ROOT/Network/resolv.conf.original" ] && echo "$1 copy held" || echo "$1 no copy"
}
(printf 'setting OverrideDnsLeakPreventionMode 4\nstart\ncrash {5e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b}\n' |
    "$tool" >/dev/null 2>&1) 2>/dev/null
echo "killed $?"
state crashed
)sh" + c.damage + R"sh(
printf 'start\nrestore\nquit\n' | "$tool" 2>/dev/null | tail -1
state restarted
printf 'start\nrestore\nquit\n' | "$tool" 2>/dev/null | tail -1
state again
lo=$(grep ' lo$' "$JV_STATE_ROOT/Network/interfaces" | cut -d' ' -f1)
echo "keys $("$jvreg" get "HKLM\System\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\\$lo" DhcpNameServer 2>/dev/null || echo unreadable)"
)sh";
        ASSERT_TRUE(plat::dns::writeAtomically(root + "/case.sh", script));
        const jvtest::CommandResult run = jvtest::runCommand("bash '" + root + "/case.sh'");
        EXPECT_EQ(run.output, std::string("killed 137\ncrashed changed\ncrashed copy held\n"
                                          "ok quit\nrestarted original\nrestarted no copy\n"
                                          "ok quit\nagain original\nagain no copy\n"
                                          "keys ") + c.keysAfter + "\n")
            << c.name;
    }
}

// For the scripts below: the stand-in tool `$tool` as a coprocess, and `step`, which sends it
// one command and prints its one-line reply.
const std::string kToolSession = R"sh(coproc SERVICE { "$tool" 2>/dev/null; }
step() {
    echo "$*" >&"${SERVICE[1]}"
    local reply
    read -r reply <&"${SERVICE[0]}"
    echo "$reply"
}
)sh";

// The VPN goes off while the state root is full: the helper cannot take its own NameServer
// back, and rendered as they stand the keys would leave the resolver file without a server. The
// original is put back as it was (its copy kept), and once space returns a retry makes the keys
// and the file agree again. The state root is a small tmpfs in a mount namespace of its own.
TEST(DnsRestoreOnFullDisk, TheOriginalIsBackWhileTheKeysCannotBeWrittenAndTheRetryEndsTheChange) {
    const std::string work = plat::statePath("full-disk");
    ASSERT_TRUE(plat::makeDirectories(work + "/state"));
    const std::string original = "# kept as it is\nsearch lan\nnameserver 127.0.0.1\noptions edns0 trust-ad\n";
    ASSERT_TRUE(plat::dns::writeAtomically(work + "/original.conf", original));
    const std::string script = "W='" + work + "'\ntool='" JV_TEST_DNS_TOOL "'\n" + R"sh(
set -u
mount --make-rprivate / && mount -t tmpfs -o size=16m tmpfs "$W/state" || exit 9
export JV_STATE_ROOT="$W/state" JV_RESOLV_CONF="$W/resolv.conf"
cp "$W/original.conf" "$JV_RESOLV_CONF"
ip link set lo up
)sh" + kToolSession + R"sh(state() {
    cmp -s "$JV_RESOLV_CONF" "$W/original.conf" && echo "$1 original" || echo "$1 changed"
    [ -e "$JV_STATE_ROOT/Network/resolv.conf.original" ] && echo "$1 copy held" || echo "$1 no copy"
}
step setting OverrideDnsLeakPreventionMode 4
step start
step change '{5e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b}'
state changed
dd if=/dev/zero of="$JV_STATE_ROOT/filler" bs=64k 2>/dev/null
[ "$(stat -f -c %a "$JV_STATE_ROOT")" = 0 ] || echo "not full"
step restore
state full
step restore
state "still full"
rm "$JV_STATE_ROOT/filler"
step restore
state freed
step quit
)sh";
    ASSERT_TRUE(plat::dns::writeAtomically(work + "/case.sh", script));
    const jvtest::CommandResult run = jvtest::runCommand("unshare -m -n bash '" + work + "/case.sh'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output,
              "ok setting\nok start\nok change\nchanged changed\nchanged copy held\n"
              "failed restore\nfull original\nfull copy held\n"
              "failed restore\nstill full original\nstill full copy held\n"
              "ok restore\nfreed original\nfreed no copy\nok quit\n");
}

// The VPN connects while the state root is full: the resolver file cannot take the change (its
// original cannot be kept aside), so DNS would stay outside the tunnel. The change says so, and
// once space returns a second change renders it, also when the keys already took the first one
// (here with no inode left: the registry's log still has room, as it often has with no block
// left). The state root is a small tmpfs in a mount namespace of its own.
TEST(DnsChangeOnFullDisk, TheChangeIsNotInEffectWhileFullAndTheRetryRendersIt) {
    const struct {
        const char* name;
        const char* registerDns;  // with it on, the change's ipconfig /flushdns renders as well
        const char* fill;
    } cases[] = {
        {"blocks", "1", R"sh(dd if=/dev/zero of="$JV_STATE_ROOT/fill/filler" bs=64k 2>/dev/null
[ "$(stat -f -c %a "$JV_STATE_ROOT")" = 0 ] || echo "not full")sh"},
        {"inodes", "0", R"sh(i=0
while : 2>/dev/null >"$JV_STATE_ROOT/fill/$i"; do i=$((i + 1)); done
[ "$(stat -f -c %d "$JV_STATE_ROOT")" = 0 ] || echo "not full")sh"},
    };
    const std::string original = "search lan\nnameserver 127.0.0.1\n";
    for (const auto& c : cases) {
        const std::string work = plat::statePath(std::string("full-disk-change-") + c.name);
        ASSERT_TRUE(plat::makeDirectories(work + "/state"));
        ASSERT_TRUE(plat::dns::writeAtomically(work + "/original.conf", original));
        const std::string script = "W='" + work + "'\ntool='" JV_TEST_DNS_TOOL "'\njvreg='" JV_TEST_JVREG
                                   "'\nregisterDns=" + c.registerDns + "\n" + R"sh(
set -u
mount --make-rprivate / && mount -t tmpfs -o size=16m,nr_inodes=400 tmpfs "$W/state" || exit 9
export JV_STATE_ROOT="$W/state" JV_RESOLV_CONF="$W/resolv.conf"
cp "$W/original.conf" "$JV_RESOLV_CONF"
ip link set lo up && ip link add jvtun type veth peer name jvtunp && ip link set jvtunp up &&
    ip link set jvtun up || exit 8
tunnel='{5e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b}'
key="HKLM\System\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\\$tunnel"
)sh" + kToolSession + R"sh(state() {
    grep -q '^nameserver 10\.8\.0\.1$' "$JV_RESOLV_CONF" && echo "$1 tunnel" || echo "$1 not tunnel"
}
step setting OverrideDnsLeakPreventionMode 4
step setting VpnServiceDnsRegisterEnabled "$registerDns"
step register "$tunnel" jvtun
step start
"$jvreg" add "$key" >/dev/null && "$jvreg" set "$key" NameServer sz 10.8.0.1 >/dev/null || exit 7
mkdir "$JV_STATE_ROOT/fill"
)sh" + c.fill + R"sh(
step change "$tunnel"
state full
step change "$tunnel"
state "still full"
rm -rf "$JV_STATE_ROOT/fill"
step change "$tunnel"
state freed
step change "$tunnel"
state again
"$jvreg" delete "$key" NameServer >/dev/null  # the tunnel's own servers go at its down
step restore
cmp -s "$JV_RESOLV_CONF" "$W/original.conf" && echo "restored original" || echo "restored changed"
step quit
)sh";
        ASSERT_TRUE(plat::dns::writeAtomically(work + "/case.sh", script));
        const jvtest::CommandResult run = jvtest::runCommand("unshare -m -n bash '" + work + "/case.sh'");
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
        EXPECT_EQ(run.output,
                  "ok setting\nok setting\nok register\nok start\n"
                  "failed change\nfull not tunnel\nfailed change\nstill full not tunnel\n"
                  "ok change\nfreed tunnel\nok change\nagain tunnel\n"
                  "ok restore\nrestored original\nok quit\n")
            << c.name;
    }
}

TEST_F(DnsRender, MetricOrdersTheLinks) {
    ASSERT_TRUE(plat::dns::startDnsClient().seeded);
    // A second present link: loopback's IPv6 key stands in for it with its own metric.
    const std::u16string v6 = tcpip(true, plat::guidForInterfaceName("lo"));
    dnstest::setValue(v6, u"NameServer", "::ffff:127.0.0.9 ::1");
    EXPECT_EQ(plat::dns::renderedNameServers(), (std::vector<std::string>{"127.0.0.1", "127.0.0.9", "::1"}));
    ASSERT_TRUE(plat::dns::writeDword(v6, u"InterfaceMetric", 1));
    EXPECT_EQ(plat::dns::renderedNameServers(), (std::vector<std::string>{"127.0.0.9", "::1", "127.0.0.1"}));
}

TEST_F(DnsRender, AFileOfSystemdResolvedIsLeftAloneWhileResolvedIsNotOnTheBus) {
    const std::string link = plat::statePath("resolv-link.conf");
    ASSERT_EQ(::symlink("/run/systemd/resolve/stub-resolv.conf", link.c_str()), 0);
    ::setenv("JV_RESOLV_CONF", link.c_str(), 1);
    const plat::dns::StartResult started = plat::dns::startDnsClient();
    // No resolved on the (test's empty) system bus: the file stays as it is.
    EXPECT_EQ(started.state, plat::dns::ClientState::SystemdResolved);
    EXPECT_NE(started.detail.find("system bus"), std::string::npos) << started.detail;
    EXPECT_FALSE(started.seeded);
    EXPECT_TRUE(plat::dns::DnsFlushResolverCache());
    EXPECT_FALSE(exists(plat::dns::seededListPath()));
    EXPECT_FALSE(exists(plat::dns::originalCopyPath()));
    EXPECT_FALSE(exists(plat::dns::resolvedStatePath()));
    EXPECT_FALSE(plat::dns::changesHeld());
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/run/systemd/resolve/stub-resolv.conf");
    ::setenv("JV_RESOLV_CONF", path.c_str(), 1);
}

}  // namespace

namespace {

TEST(DnsOpenVpnHook, AStockOpenVpnRunsTheHookThatTheLaunchAdaptationAdds) {
    const std::string guid = "{7b3c1d2e-4f50-4a61-8b72-9c8d7e6f5a4b}";
    ASSERT_TRUE(plat::registerInterface(guid, "Velmora"));
    const std::string work = plat::statePath("openvpn-hook");
    ASSERT_TRUE(plat::makeDirectories(work));
    plat::openvpn::setDnsHookProgram(JV_TEST_DNS_HOOK);
    std::string arguments;
    for (const auto& argument : plat::openvpn::adaptArguments({"--config", "stdin"})) arguments += argument + "\n";
    plat::openvpn::setDnsHookProgram("");
    ASSERT_NE(arguments.find("--up\n" + std::string(JV_TEST_DNS_HOOK) + "\n"), std::string::npos) << arguments;
    std::string config, error;
    ASSERT_TRUE(plat::openvpn::adaptConfiguration(
        "client\ndev-node " + guid + "\nproto udp\nremote 127.0.0.1 11940\nnobind\nblock-outside-dns\n"
        "ca " + work + "/ca.crt\ncert " + work + "/client.crt\nkey " + work + "/client.key\nverb 3\n",
        config, error))
        << error;
    ASSERT_TRUE(plat::dns::writeAtomically(work + "/client.args", arguments));
    ASSERT_TRUE(plat::dns::writeAtomically(work + "/client.conf", config));

    const jvtest::CommandResult run = jvtest::runCommand(std::string("unshare -n bash ") + JV_TEST_DNS_OPENVPN_SCRIPT +
                                                         " " + JV_TEST_JVREG + " '" + work + "' '" + guid + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "up sz:\"10.8.0.1 10.8.0.2\" sz:\"fd00::53\"\ndown sz:\"\" sz:\"\"\n")
        << jvtest::runCommand("cat '" + work + "/client.log'").output;
}

}  // namespace
