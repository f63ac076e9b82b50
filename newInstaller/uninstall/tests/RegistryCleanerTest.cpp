// The registry cleaner on the real registry: DNS values put back in every control set, the
// product's keys and Run values removed, other products' kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/logging/HLXNamespace.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/install-common/JVVpnCustomization.h"
#include "newInstaller/uninstall/RegistryCleaner.h"
#include "newInstaller/uninstall/UninstallConfiguration.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/dns/DnsClient.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

// Seeds registry values, runs the cleaner once over them and reads back what is left. SetUp points
// the resolver file into the state root, prepares that root and clears the namespace, so the tests
// work on the plain product key. The DNS tests go through seedAndRestore or a table of their own,
// after useLeakAddress has fixed which address counts as the product's. The resolver file needs a
// network of its own, so its test runs in a child process and shares files with it through the
// state root.
class RegistryCleanerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resolver file the restore renders is the test's own, never the machine's.
        ::setenv("JV_RESOLV_CONF", plat::statePath("resolv.conf").c_str(), 1);
        // A fatal failure here keeps the test body from running, so no test seeds or cleans a
        // registry whose root could not be prepared.
        ASSERT_TRUE(plat::prepareStateRoot());
        HLXNamespace::instance().setName("");
    }
    // The old values are cleared first, so that the address given is the only customization in
    // force. It has to be called before the cleaner runs.
    void useLeakAddress(const char* address) {
        setup::testhooks::clearCustomizationValues();
        auto values = std::make_unique<setup::CustomizationValues>();
        (*values)["DnsAddressForLeakPrevention"] = address;
        setup::JVVpnCustomization::installValues(std::move(values));
    }
    Win32Registry reg;
};

// One row of a restore table: what is written before the run and what must be there after it. The
// fields are bare pointers, so strings passed with c_str() must outlive the table.
struct Interface {
    const char* key;
    const char* nameServer;
    const char* backup;  // null: no backup value
    const char* expectedNameServer;
    const char* expectedBackup;  // null: gone
};

// An absent value and an empty one can both come back as empty text; only the flag tells them
// apart.
std::string read(Win32Registry& reg, const std::string& key, const char* name, bool& present) {
    std::string value;
    present = reg.getString(key, name, value);
    return value;
}

// All rows are seeded before a single run, so they are also checked against each other's presence.
// The assertions need a void function and leave only this helper, not the calling test.
void seedAndRestore(Win32Registry& reg, const std::vector<Interface>& table) {
    for (const auto& i : table) {
        ASSERT_TRUE(reg.createKeyPath(i.key));
        ASSERT_TRUE(reg.setString(i.key, "NameServer", i.nameServer));
        if (i.backup) ASSERT_TRUE(reg.setString(i.key, "_NameServer", i.backup));
    }
    yp::Configuration config(0, "Corvalt", "Velmora");
    yp::RegistryCleaner(&config).clearDnsSettings();
    for (const auto& i : table) {
        SCOPED_TRACE(i.key);
        bool present = false;
        EXPECT_EQ(read(reg, i.key, "NameServer", present), i.expectedNameServer);
        const std::string backup = read(reg, i.key, "_NameServer", present);
        // Presence is compared first, because a null expectation cannot be compared as text.
        EXPECT_EQ(present, i.expectedBackup != nullptr);
        if (i.expectedBackup) EXPECT_EQ(backup, i.expectedBackup);
    }
}

// The trailing backslash lets an interface name be appended directly. Between them the prefixes
// cover both IP versions, the current control set and two numbered ones.
const std::string kCurrent4 = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
const std::string kCurrent6 = "System\\CurrentControlSet\\Services\\TCPIP6\\Parameters\\Interfaces\\";
const std::string kSet1 = "System\\ControlSet001\\Services\\Tcpip\\Parameters\\Interfaces\\";
const std::string kSet2 = "System\\ControlSet002\\Services\\TCPIP6\\Parameters\\Interfaces\\";

// A NameServer is taken for the product's when it is the leak address, that address in its
// IPv4-mapped form, or text beginning with the product name. Only then is the backup moved back
// and deleted.
TEST_F(RegistryCleanerTest, DnsValuesComeBackInEveryControlSet) {
    useLeakAddress("0.0.0.0");
    // Python's ipaddress spells the mapped 0.0.0.0 its own way ("::ffff:0:0" before 3.13): only
    // the product's text counts.
    auto python = jvtest::runCommand(
        "/usr/bin/python3 -c \"import ipaddress; print(ipaddress.IPv6Address('::ffff:0.0.0.0'))\"");
    ASSERT_EQ(python.exitCode, 0);
    const std::string mapped = python.output.substr(0, python.output.find('\n'));
    // With another spelling the last row is not recognized and keeps both its values, so its
    // expectations and the count of backups below depend on this flag.
    const bool sameSpelling = mapped == "::ffff:0.0.0.0";
    // The array keeps the key strings alive while the rows point into them. Its order is that of
    // the rows.
    const std::string k[] = {kCurrent4 + "{a}", kCurrent6 + "{b}", kSet1 + "{c}", kSet2 + "{d}", kSet1 + "{e}\\sub",
                             kSet1 + "{f}", kSet1 + "{g}", kSet1 + "{h}", kSet1 + "{e}\\sub\\deeper", kSet2 + "{i}"};
    seedAndRestore(reg, {
        {k[0].c_str(), "0.0.0.0", "9.9.9.9", "9.9.9.9", nullptr},
        {k[1].c_str(), "::ffff:0.0.0.0", "2001:db8::1", "2001:db8::1", nullptr},
        {k[2].c_str(), "0.0.0.0", "", "", nullptr},
        {k[3].c_str(), "8.8.8.8", "1.1.1.1", "8.8.8.8", "1.1.1.1"},  // not ours: both stay
        {k[4].c_str(), "Velmora", "10.0.0.1", "10.0.0.1", nullptr},    // one level below an interface
        {k[5].c_str(), "0.0.0.0", "Velmora 1", "", nullptr},           // the product's own text as backup
        {k[6].c_str(), "0.0.0.0", nullptr, "0.0.0.0", nullptr},        // no backup: nothing to put back
        {k[7].c_str(), "Velmora2", "8.8.4.4", "8.8.4.4", nullptr},
        {k[8].c_str(), "0.0.0.0", "7.7.7.7", "0.0.0.0", "7.7.7.7"},    // deeper levels are not visited
        {k[9].c_str(), mapped.c_str(), "6.6.6.6", sameSpelling ? "6.6.6.6" : mapped.c_str(),
         sameSpelling ? nullptr : "6.6.6.6"},
    });
    // As the registry's own tool shows it: only the backups the restore had to keep are left.
    const auto dump = jvtest::runCommand(std::string(JV_TEST_JVREG) + " --view 32 dump 'HKLM\\System'");
    ASSERT_EQ(dump.exitCode, 0);
    size_t backups = 0;
    // The opening quote and underscore in the pattern keep plain NameServer values out of the
    // count.
    for (size_t at = dump.output.find("\"_NameServer\"="); at != std::string::npos;
         at = dump.output.find("\"_NameServer\"=", at + 1))
        ++backups;
    EXPECT_EQ(backups, sameSpelling ? 2u : 3u) << dump.output;
    for (const char* kept : {"\"_NameServer\"=sz:\"1.1.1.1\"", "\"_NameServer\"=sz:\"7.7.7.7\"",
                             "\"NameServer\"=sz:\"9.9.9.9\"", "\"NameServer\"=sz:\"2001:db8::1\"", "\"NameServer\"=sz:\"10.0.0.1\""})
        EXPECT_NE(dump.output.find(kept), std::string::npos) << kept;
}

TEST_F(RegistryCleanerTest, WithoutOrWithABadLeakAddressOnlyTheProductPrefixCounts) {
    for (const char* address : {"", "not-an-address", "2001:db8::1"}) {
        SCOPED_TRACE(address);
        useLeakAddress(address);
        const std::string a = kCurrent4 + "{a}", b = kCurrent4 + "{b}", c = kCurrent6 + "{c}";
        // The same three keys are written again in each pass, since the pass before has deleted
        // the backup of the second one.
        seedAndRestore(reg, {
            {a.c_str(), "0.0.0.0", "9.9.9.9", "0.0.0.0", "9.9.9.9"},
            {b.c_str(), "Velmora", "9.9.9.9", "9.9.9.9", nullptr},
            {c.c_str(), "::ffff:0.0.0.0", "9.9.9.9", "::ffff:0.0.0.0", "9.9.9.9"},
        });
    }
    // The product key's override wins over the customization.
    useLeakAddress("");
    ASSERT_TRUE(reg.createKeyPath("Software\\Corvalt\\Velmora"));
    ASSERT_TRUE(reg.setString("Software\\Corvalt\\Velmora", "OverrideDnsAddressForLeakPrevention", "127.0.0.2"));
    const std::string d = kSet1 + "{d}";
    seedAndRestore(reg, {{d.c_str(), "127.0.0.2", "9.9.9.9", "9.9.9.9", nullptr}});
}

// The marker of an interface that had no NameServer, left with its empty backup by a service
// killed while connected: the value goes. The other marker's empty backup and a real backup
// beside the marker are written back.
TEST_F(RegistryCleanerTest, MarkerOfNoValueWithEmptyBackupDeletesTheValue) {
    useLeakAddress("0.0.0.0");
    // The row owns its key, as the keys are joined in place and a pointer to them would dangle.
    struct Case {
        std::string key;
        const char* nameServer;
        const char* backup;
        const char* expected;  // null: no NameServer left
    };
    const Case cases[] = {
        {kCurrent4 + "{lo}", "Velmora2", "", nullptr},
        {kCurrent6 + "{lo}", "Velmora2", "", nullptr},
        {kSet1 + "{lo}", "Velmora2", "", nullptr},
        {kCurrent4 + "{had-empty}", "Velmora", "", ""},
        {kCurrent4 + "{address}", "0.0.0.0", "", ""},
        {kCurrent4 + "{backed-up}", "Velmora2", "8.8.4.4", "8.8.4.4"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(reg.createKeyPath(c.key));
        ASSERT_TRUE(reg.setString(c.key, "NameServer", c.nameServer));
        ASSERT_TRUE(reg.setString(c.key, "_NameServer", c.backup));
    }
    yp::Configuration config(0, "Corvalt", "Velmora");
    yp::RegistryCleaner(&config).clearDnsSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        bool present = false;
        const std::string value = read(reg, c.key, "NameServer", present);
        // The presence check separates a deleted NameServer from one restored as empty, which the
        // text alone would not show.
        EXPECT_EQ(present, c.expected != nullptr);
        if (c.expected) EXPECT_EQ(value, c.expected);
        // Read only for its flag: the backup is gone in every row, whatever became of NameServer.
        read(reg, c.key, "_NameServer", present);
        EXPECT_FALSE(present);
    }
}

TEST_F(RegistryCleanerTest, ProductKeysAndRunValuesGoOthersStay) {
    useLeakAddress("");
    const std::string folder = plat::statePath("Program Files (x86)/Corvalt/Velmora");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(reg.createKeyPath("Software\\Corvalt\\Velmora\\modules\\m"));
    // The recorded root is what ties the folder, and with it the Run value pointing into it, to
    // the product.
    ASSERT_TRUE(reg.setString("Software\\Corvalt\\Velmora", "InstallationRootDirectory", folder));
    ASSERT_TRUE(reg.createKeyPath("Software\\Corvalt\\Other"));
    // The same product in another namespace is a separate installation, and its key must survive.
    ASSERT_TRUE(reg.createKeyPath("Software\\Corvalt\\NS\\other\\Velmora"));
    const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    ASSERT_TRUE(reg.createKeyPath(run));
    ASSERT_TRUE(reg.setString(run, "Velmora", "\"" + folder + "/Velmora\" -m"));
    ASSERT_TRUE(reg.setString(run, "Other", "\"/opt/other/app\" -m"));
    // Corvalt2 begins with the same text as the company folder, so a plain prefix comparison could
    // take this value for the product's.
    ASSERT_TRUE(reg.setString(run, "Nearby", "\"" + plat::statePath("Program Files (x86)/Corvalt2/Velmora") + "\""));

    yp::Configuration config(0, "Corvalt", "Velmora");
    EXPECT_EQ(yp::RegistryCleaner(&config).uninstall(), 0);
    EXPECT_FALSE(reg.keyExists("Software\\Corvalt\\Velmora"));
    EXPECT_TRUE(reg.keyExists("Software\\Corvalt\\Other"));
    EXPECT_TRUE(reg.keyExists("Software\\Corvalt\\NS\\other\\Velmora"));
    std::string value;
    EXPECT_FALSE(reg.getString(run, "Velmora", value));
    EXPECT_TRUE(reg.getString(run, "Other", value));
    EXPECT_TRUE(reg.getString(run, "Nearby", value));

    // With nothing else left the company key goes too.
    ASSERT_TRUE(reg.deleteTree("Software", "Corvalt"));
    ASSERT_TRUE(reg.createKeyPath("Software\\Corvalt\\Velmora\\updates"));
    yp::Configuration alone(0, "Corvalt", "Velmora");
    yp::RegistryCleaner(&alone).uninstall();
    EXPECT_FALSE(reg.keyExists("Software\\Corvalt"));
}

}  // namespace

namespace {

// The comment, search and options lines are there because a file rebuilt from the name servers
// alone would lose them.
const char kOriginal[] = "# written by hand\nnameserver 192.0.2.53\nsearch example.test\noptions edns0\n";

// In a network namespace of its own with one veth link towards the original server: the DNS
// client seeds its keys from the file, the leak prevention's values and backups are put in as
// the service writes them, then the uninstaller restores.
TEST(RegistryCleanerChild, DISABLED_ResolverFileComesBackByteForByte) {
    // Started by ResolverFileComesBackAfterTheRestore, which sets up the network and writes
    // original.conf. It does not use the fixture, so it sets the resolver path and prepares the
    // root itself.
    const std::string file = plat::statePath("resolv.conf");
    ::setenv("JV_RESOLV_CONF", file.c_str(), 1);
    ASSERT_TRUE(plat::prepareStateRoot());
    // Must be written before the client starts, which reads it to seed the interface keys.
    std::ofstream(file) << kOriginal;
    ASSERT_EQ(plat::dns::startDnsClient().state, plat::dns::ClientState::Active);
    Win32Registry reg;
    std::vector<std::string> interfaces;
    const std::string root = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
    ASSERT_GT(reg.getSubKeys(root, interfaces), 0);
    for (const auto& name : interfaces) {
        ASSERT_TRUE(reg.setString(root + "\\" + name, "NameServer", "0.0.0.0"));
        ASSERT_TRUE(reg.setString(root + "\\" + name, "_NameServer", ""));
    }
    ASSERT_TRUE(plat::dns::renderResolverConfiguration());
    // The file must differ at this point, or the comparison at the end would pass without any
    // restore.
    ASSERT_NE(jvtest::runCommand("cmp -s '" + file + "' '" + plat::statePath("original.conf") + "'").exitCode, 0);

    setup::testhooks::clearCustomizationValues();
    auto values = std::make_unique<setup::CustomizationValues>();
    (*values)["DnsAddressForLeakPrevention"] = "0.0.0.0";
    setup::JVVpnCustomization::installValues(std::move(values));
    yp::Configuration config(0, "Corvalt", "Velmora");
    // Nothing renders the file after this call, so the cleaner has to bring it back itself.
    yp::RegistryCleaner(&config).clearDnsSettings();
    EXPECT_EQ(jvtest::runCommand("cmp '" + file + "' '" + plat::statePath("original.conf") + "'").exitCode, 0);
}

TEST_F(RegistryCleanerTest, ResolverFileComesBackAfterTheRestore) {
    std::ofstream(plat::statePath("original.conf")) << kOriginal;
    EXPECT_TRUE(jvtest::childTestPasses(
        "RegistryCleanerChild.*",
        "unshare -n sh -c 'ip link add jvd0 type veth peer name jvd1 && ip link set jvd1 up && "
        "ip addr add 192.0.2.1/24 dev jvd0 && "
        "ip link set jvd0 up && exec \"$@\"' sh"));
}

}  // namespace
