// The helper's effect on real name resolution: getent through the resolv.conf it renders, and
// dig through systemd-resolved's stub where resolv.conf is resolved's, against two dnsmasq
// servers in network namespaces, also across a kill -9 and a restart.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/StateRoot.h"
#include "platform/dns/ResolvConf.h"
#include "platform/testsupport/RunCommand.h"

namespace {

TEST(DnsRealEffect, TheTunnelsServerAnswersWhileChangedAndTheOriginalComesBackByteForByte) {
    std::string machineBefore;
    // Read outside the namespace before anything runs, for the comparison at the end.
    ASSERT_TRUE(plat::dns::readWholeFile("/etc/resolv.conf", machineBefore));

    const std::string work = plat::statePath("dns-real-effect");
    ASSERT_TRUE(plat::makeDirectories(work));
    // The comment, search and options lines are there so that the comparison after a restore
    // covers more than the nameserver line. The short timeout and single attempt keep a failed
    // lookup brief.
    const std::string original = "# test resolver\nsearch test\nnameserver 10.99.0.1\noptions timeout:1 attempts:1\n";
    ASSERT_TRUE(plat::dns::writeAtomically(work + "/original.conf", original));

    // unshare gives the script its own mount and network namespaces, so what it mounts and the
    // links it makes do not reach the machine and go away with its last process.
    const jvtest::CommandResult run = jvtest::runCommand(
        std::string("unshare -m -n bash ") + JV_TEST_DNS_SCRIPT + " " + JV_TEST_DNS_TOOL + " " + JV_TEST_DNS_HOOK +
        " '" + work + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The whole output is compared, so the order of the steps is checked too. 137 is 128 plus 9,
    // the shell's status for a process ended by SIGKILL. After the kill the tunnel's server still
    // answers, and it does so after a new start as well; the original comes back with restore.
    EXPECT_EQ(run.output,
              "before 192.0.2.1\n"
              "ok register\nok setting\nok setting\nok start\nok metric\nok change\n"
              "changed 192.0.2.2\n"
              "ok restore\n"
              "restored 192.0.2.1\n"
              "restored equal\n"
              "killed 137\n"
              "crashed 192.0.2.2\n"
              "ok start\n"
              "restarted 192.0.2.2\n"
              "ok restore\n"
              "restored-after-crash 192.0.2.1\n"
              "restored-after-crash equal\n"
              "ok quit\n");

    std::string machineAfter;
    ASSERT_TRUE(plat::dns::readWholeFile("/etc/resolv.conf", machineAfter));
    // Shows that the run stayed inside its namespace: the machine's own file was not touched.
    EXPECT_EQ(machineAfter, machineBefore);
}

// Unpacked by scripts/setup.sh, never installed: the machine's resolver stays as it is.
const char* const kResolvedRoot = "/opt/jv-test/systemd-resolved";

TEST(DnsRealEffect, ThroughSystemdResolvedTheTunnelTakesEveryQueryAndTheLinksComeBackAsTheyWere) {
    // The unpacked resolver is optional, so its absence skips the test instead of failing it.
    if (::access((std::string(kResolvedRoot) + "/lib/systemd/systemd-resolved").c_str(), X_OK) != 0)
        GTEST_SKIP() << "systemd-resolved is not unpacked in " << kResolvedRoot << ": run scripts/setup.sh";
    std::string machineBefore;
    ASSERT_TRUE(plat::dns::readWholeFile("/etc/resolv.conf", machineBefore));
    // Remembered because the folder may exist already on a machine that runs resolved; what
    // matters is that the run neither adds nor removes it.
    const bool machineHadResolveFolder = ::access("/run/systemd/resolve", F_OK) == 0;

    const std::string work = plat::statePath("dns-resolved-effect");
    ASSERT_TRUE(plat::makeDirectories(work));
    const jvtest::CommandResult run = jvtest::runCommand(
        std::string("unshare -m -n bash ") + JV_TEST_DNS_RESOLVED_SCRIPT + " " + JV_TEST_DNS_TOOL + " " +
        JV_TEST_DNS_HOOK + " " + kResolvedRoot + " '" + work + "' 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // What resolved holds for the LAN link (vinet) and the tunnel (Velmora), whether the
    // service's record of its changes is there, and which server a query through the stub reached.
    const std::string lan = " default-route-vinet=yes dns-vinet=10.99.0.1 domain-vinet=lan.test";
    // The same string is expected before the change, after a restore and after a crash with a
    // restore, so any setting left behind on either link breaks the match.
    const std::string untouched = lan + " default-route-Velmora=no dns-Velmora= domain-Velmora= record:none\n";
    // While changed, the default route moves from vinet to Velmora but the LAN keeps its server
    // and domain; the domain ~. sends queries for all names to the tunnel's link. The last part
    // has no Velmora fields: after the second kill the record is still held, and a new start and
    // restore must give vinet its default route back without the tunnel link.
    EXPECT_EQ(run.output,
              "before 192.0.2.1 asked: vinet\n"
              "before" + untouched +
              "ok register\nok setting\nok setting\nok start\nok metric\nok change\n"
              "changed 192.0.2.2 asked: Velmora\n"
              "changed default-route-vinet=no dns-vinet=10.99.0.1 domain-vinet=lan.test"
              " default-route-Velmora=yes dns-Velmora=10.98.0.1 domain-Velmora=~. record:held\n"
              "ok restore\n"
              "restored 192.0.2.1 asked: vinet\n"
              "restored" + untouched +
              "killed 137\n"
              "crashed 192.0.2.2 asked: Velmora\n"
              "ok start\n"
              "restarted 192.0.2.2 asked: Velmora\n"
              "ok restore\n"
              "restored-after-crash 192.0.2.1 asked: vinet\n"
              "restored-after-crash" + untouched +
              "ok quit\n"
              "ok start\n"
              "killed 137\n"
              "crashed default-route-vinet=no dns-vinet=10.99.0.1 domain-vinet=lan.test record:held\n"
              "ok start\n"
              "ok restore\n"
              "restored-without-tunnel 192.0.2.1 asked: vinet\n"
              "restored-without-tunnel" + lan + " record:none\n"
              "ok quit\n");

    std::string machineAfter;
    ASSERT_TRUE(plat::dns::readWholeFile("/etc/resolv.conf", machineAfter));
    EXPECT_EQ(machineAfter, machineBefore);
    // Compares existence before and after, so the check holds on machines with and without a
    // running resolved.
    EXPECT_EQ(::access("/run/systemd/resolve", F_OK) == 0, machineHadResolveFolder);
}

}  // namespace
