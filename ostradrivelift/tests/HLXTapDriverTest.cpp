// The TAP adapter commands against the platform's device tree: each adapter is a persistent
// tun in a network namespace of the test's own; values are read back with jvreg.
#include "ostradrivelift/HLXTapDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "common/tests/LogTestSupport.h"
#include "ostradrivelift/tests/DriveliftTestLog.h"
#include "common/text/HLXStringUtils.h"
#include "ostradrivelift/DriveliftSettings.h"
#include "ostradrivelift/HLXDriveliftUtils.h"
#include "platform/InterfaceMap.h"
#include "platform/OsVersion.h"
#include "platform/Registry.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

using HLXStringUtils::utf8ToWide;
using HLXStringUtils::wideToUtf8;

const std::string kJvreg = JV_TEST_JVREG;

// Gives each test fresh settings, an open log and a fixed Windows 10 build, and replaces the wait
// for the driver GUID with a counter. Tests that create adapters also move into their own network
// namespace.
class HLXTapDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setProcessIs64Bit(true);
        // The settings are global and TearDown leaves them alone, so this reset is what undoes a
        // driver name changed by an earlier test.
        driveliftSettings() = DriveliftSettings{};
        jvBrxLogOpen(u"default", u"Velmora", u"drivelift", 5, JvBrxLogging::kFlagUtc);
        // The reported version and the CurrentBuild value are set to the same build, since
        // choosing the driver folder also reads the registry.
        plat::testhooks::setOsVersion(plat::OsVersionInfo{10, 0, 19045});
        ASSERT_TRUE(HLXDriveliftUtils::storeStringInRegistry(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                                             u"CurrentBuild", u"19045"));
        // Counts waits instead of sleeping and checks that each asks for one second. The hook
        // captures this fixture, so TearDown has to remove it before the object is destroyed.
        Drivelift::testhooks::setGuidWaitSleep([this](unsigned ms) {
            EXPECT_EQ(ms, 1000u);
            ++sleeps;
        });
    }
    void TearDown() override {
        Drivelift::testhooks::setGuidWaitSleep(nullptr);
        jvBrxLogClose();
        plat::testhooks::setOsVersion(std::nullopt);
    }

    // Reads a product value through the 32-bit view and strips the quoting: sz:"abc" has 8
    // characters, and 8 - 5 = 3 are taken from position 4, giving abc. A missing value and a
    // stored empty string both come back as "".
    static std::string stored(const std::string& value) {
        auto result = jvtest::runCommand(kJvreg + " --view 32 get 'HKLM\\SOFTWARE\\Corvalt\\Velmora' " + value);
        std::string text = result.output;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // jvreg shows a string as sz:"text".
        if (text.size() >= 5 && text.compare(0, 4, "sz:\"") == 0 && text.back() == '"')
            return text.substr(4, text.size() - 5);
        // A value that is not a string is returned in angle brackets, so it cannot pass for the
        // expected text.
        return result.exitCode == 0 ? "<" + text + ">" : "";
    }

    // A DWORD in the 64-bit view (the platform's test switches) or the tool's own view.
    static void setDword(const std::u16string& key, const char16_t* name, plat::DWORD value, bool view64) {
        plat::HKEY handle = nullptr;
        // Adding 0 leaves the view to the process default, where the product's own settings are
        // read. The 64-bit flag is used for the test switches.
        const plat::REGSAM sam = plat::KEY_WRITE | (view64 ? plat::KEY_WOW64_64KEY : 0);
        ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, sam, nullptr, &handle,
                                        nullptr),
                  plat::ERROR_SUCCESS);
        ASSERT_EQ(plat::RegSetValueExW(handle, name, 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value),
                                       sizeof value),
                  plat::ERROR_SUCCESS);
        plat::RegCloseKey(handle);
    }
    // Does nothing when the key or the value is absent, so it can be called before anything has
    // been set.
    static void clearValue(const std::u16string& key, const char16_t* name, bool view64) {
        plat::HKEY handle = nullptr;
        const plat::REGSAM sam = plat::KEY_WRITE | (view64 ? plat::KEY_WOW64_64KEY : 0);
        if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, sam, &handle) != plat::ERROR_SUCCESS) return;
        plat::RegDeleteValueW(handle, name);
        plat::RegCloseKey(handle);
    }

    // Lists the tun links of the current network namespace and is empty when there are none.
    // Comparing with "" is meaningful because the tests using it run in a namespace of their own.
    static std::string tunLinks() { return jvtest::runCommand("ip -o link show type tun").output; }

    static ::testing::AssertionResult loggedLine(const std::string& text) {
        return drivelifttest::loggedLine(text);
    }

    // Uses the same lookup as the driver folder test, so the result depends on the OS version and
    // build set in SetUp.
    static std::u16string infPath() {
        return HLXDriveliftUtils::getTunnelingDriverFilePath(u"jvvelmoratap.inf");
    }

    // Starts at 0 for each test because gtest builds a new fixture object. A test that loops over
    // cases must reset it itself.
    int sleeps = 0;
};

TEST_F(HLXTapDriverTest, InstallMakesAPersistentTunTheRemovalTakesAway) {
    // When this returns true the body is skipped in this process. The name passed must match this
    // test's own name, so rename both together.
    if (jvtest::rerunInOwnNetworkNamespace("JV_TAP_IN_NAMESPACE",
                                           "HLXTapDriverTest.InstallMakesAPersistentTunTheRemovalTakesAway"))
        return;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Drivelift::installTapDriver(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const std::string guid = stored("DriverGuid");
    // A GUID in braces has 38 characters: 32 hex digits, 4 hyphens and 2 braces. The Python parser
    // then checks the digits and accepts the braces.
    ASSERT_EQ(guid.size(), 38u) << guid;
    EXPECT_EQ(jvtest::runCommand("python3 -c 'import sys, uuid; uuid.UUID(sys.argv[1])' '" + guid + "'").exitCode, 0);
    // No waits means the GUID was found at the first attempt.
    EXPECT_EQ(sleeps, 0);
    const std::string link = plat::interfaceNameForGuid(guid);
    ASSERT_FALSE(link.empty());
    const std::string details = jvtest::runCommand("ip -d link show dev " + link).output;
    // Persistence lets the link outlive the process that made it.
    EXPECT_NE(details.find("persist on"), std::string::npos) << details;
    EXPECT_NE(details.find("alias VelmoraVPNConnection"), std::string::npos) << details;
    EXPECT_EQ(stored("DriverInterfaceName"), "VelmoraVPNConnection");

    // With a working adapter in place, both the install and the update check answer 7, and the
    // link found below is still the same one.
    EXPECT_EQ(Drivelift::installTapDriver(), 7);
    EXPECT_EQ(Drivelift::uninstallIfUpdateRequired(), 7);
    EXPECT_TRUE(loggedLine("installed version is already correct:" ));
    EXPECT_EQ(plat::interfaceNameForGuid(guid), link);

    // Removal has to clear both sides, the link and the stored GUID. With the GUID gone, the
    // second call has nothing to look for and returns 6.
    EXPECT_EQ(Drivelift::uninstallAllVelmoraTapDrivers(false), 0);
    EXPECT_EQ(tunLinks(), "");
    EXPECT_EQ(stored("DriverGuid"), "");
    EXPECT_EQ(Drivelift::uninstallAllVelmoraTapDrivers(false), 6);
    EXPECT_TRUE(loggedLine("Driver guids not found"));

    // The adapter's link went away (as after a reboot without the service): a fresh one.
    ASSERT_EQ(Drivelift::installTapDriver(), 0);
    const std::string first = stored("DriverGuid");
    // Deletes the link behind the installer's back, so the registry still names a GUID that no
    // link has.
    ASSERT_EQ(jvtest::runCommand("ip link del " + plat::interfaceNameForGuid(first)).exitCode, 0);
    EXPECT_EQ(Drivelift::installTapDriver(), 0);
    EXPECT_TRUE(loggedLine("Found GUID from registry, but driver not found. Reinstalling."));
    const std::string second = stored("DriverGuid");
    EXPECT_EQ(second.size(), 38u);
    // The stale GUID is replaced and not reused for the new adapter.
    EXPECT_NE(second, first);
    EXPECT_NE(tunLinks().find(plat::interfaceNameForGuid(second)), std::string::npos);
}

// A failed driver update or a GUID that never shows leaves no device and no DriverGuid.
TEST_F(HLXTapDriverTest, FailedInstallationsRemoveTheNewDevice) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_TAP_IN_NAMESPACE",
                                           "HLXTapDriverTest.FailedInstallationsRemoveTheNewDevice"))
        return;
    // A value here named after a system call makes that call fail with the stored error code.
    const std::u16string switches = u"SOFTWARE\\JvTest\\Devices";
    const std::u16string product = driveliftProductKey();
    struct Case {
        const char16_t* call;
        plat::DWORD error;
        int maxWait;  // -1: absent
        int result;
        int sleeps;
        const char* console;
        const char* logged;
    };
    // Update errors 1072 and 1460 give result 1 and a reboot request, while 5 gives 2; the console
    // text is the same for the three. In the GUID rows the wait limit sets the attempts: 3500 ms
    // allows 3 with 2 sleeps between them, 500 ms allows no sleep, and no limit gives 10 attempts
    // with 9 sleeps.
    const Case cases[] = {
        {u"UpdateDriverForPlugAndPlayDevicesW", 1072, -1, 1, 0, "UpdateFn failed\nFailed with err:2\n", "Ask to reboot"},
        {u"UpdateDriverForPlugAndPlayDevicesW", 1460, -1, 1, 0, "UpdateFn failed\nFailed with err:2\n", "Ask to reboot"},
        {u"UpdateDriverForPlugAndPlayDevicesW", 5, -1, 2, 0, "UpdateFn failed\nFailed with err:2\n",
         "Update failed, uninstall new driver"},
        {u"SetupDiOpenDevRegKey", 2, 500, 2, 0, "Unable to locate GUID for device id:ROOT\\NET\\0000\n",
         "Unable to locate GUID for device id: ROOT\\NET\\0000"},
        {u"SetupDiOpenDevRegKey", 2, 3500, 2, 2, "Unable to locate GUID for device id:ROOT\\NET\\0000\n",
         "num attempts:3"},
        {u"SetupDiOpenDevRegKey", 2, -1, 2, 9, "Unable to locate GUID for device id:ROOT\\NET\\0000\n",
         "num attempts:10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.call) + " " + std::to_string(c.error) + " wait " + std::to_string(c.maxWait));
        // The fixture lives through the whole loop, so the count has to start again for each case.
        sleeps = 0;
        setDword(switches, c.call, c.error, true);
        if (c.maxWait >= 0)
            setDword(product, u"MaxWaitForDriverGuid", static_cast<plat::DWORD>(c.maxWait), false);
        else
            clearValue(product, u"MaxWaitForDriverGuid", false);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(Drivelift::installTapDriver(), c.result);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
        // The switch is cleared before the checks, so the failure cannot carry over into the next
        // case.
        clearValue(switches, c.call, true);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_TRUE(loggedLine(c.logged));
        EXPECT_EQ(tunLinks(), "");
        EXPECT_EQ(stored("DriverGuid"), "");
        // Error output is merged in so that it shows on failure. Later rows expect the number 0000
        // again, which works because each failed install has removed its device.
        const std::string tree = jvtest::runCommand(kJvreg + " dump 'HKLM\\SYSTEM\\CurrentControlSet\\Enum' 2>&1").output;
        EXPECT_EQ(tree.find("ROOT\\NET\\0000"), std::string::npos) << tree;
    }
}

TEST_F(HLXTapDriverTest, BadInputFailsBeforeAnyDeviceIsMade) {
    // An INF that is not there: the class lookup fails first.
    driveliftSettings().driverName = u"jvmissingdriver";
    ::testing::internal::CaptureStdout();
    // The lookup fails before a device exists, so the tree below must hold no ROOT\NET entry. That
    // is also why this test needs no network namespace.
    EXPECT_EQ(Drivelift::installTapDriver(), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Failed with err:2\n");
    EXPECT_TRUE(loggedLine("SetupDiGetINFClass failed 0x2"));
    const std::string tree = jvtest::runCommand(kJvreg + " dump 'HKLM\\SYSTEM\\CurrentControlSet\\Enum' 2>&1").output;
    EXPECT_EQ(tree.find("ROOT\\NET"), std::string::npos) << tree;

    // A stored value that is no GUID counts as none.
    ASSERT_TRUE(Drivelift::storeDriverGuid(u"not-a-guid"));
    // Storing accepts the text as it is, and the check happens on reading, where a malformed GUID
    // turns into an empty one. The uninstall then returns 6, as if nothing were stored.
    EXPECT_EQ(Drivelift::getDriverGuid(), u"");
    EXPECT_TRUE(loggedLine("Invalid GUID (not-a-guid), CLSIDFromString err:"));
    EXPECT_EQ(Drivelift::uninstallAllVelmoraTapDrivers(false), 6);

    // A GUID nobody has: not found among the present devices.
    ASSERT_TRUE(Drivelift::storeDriverGuid(u"{0b1c6c51-93a4-4c0c-8a3c-6b1e36a7e5a1}"));
    // A well-formed GUID without a device gives 5, whereas no usable GUID gives 6.
    EXPECT_EQ(Drivelift::uninstallAllVelmoraTapDrivers(false), 5);
    EXPECT_TRUE(loggedLine("Added installed guid to list"));
}

TEST_F(HLXTapDriverTest, ConnectionNamesAndRemovalOrder) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_TAP_IN_NAMESPACE", "HLXTapDriverTest.ConnectionNamesAndRemovalOrder"))
        return;
    // Two adapters: the second finds the first candidate taken.
    ASSERT_EQ(Drivelift::installDriver(infPath(), u"jvvelmoratap"), 0);
    // The next install overwrites the stored GUID, so the first one has to be saved now.
    const std::string first = stored("DriverGuid");
    // installDriver adds another adapter even though one exists, where installTapDriver would
    // return 7.
    ASSERT_EQ(Drivelift::installDriver(infPath(), u"jvvelmoratap"), 0);
    const std::string second = stored("DriverGuid");
    ASSERT_NE(first, second);
    // The plain name belongs to the first adapter, so the second gets the suffix 1, both in the
    // registry and as the link's alias.
    EXPECT_EQ(stored("DriverInterfaceName"), "VelmoraVPNConnection1");
    EXPECT_NE(jvtest::runCommand("ip -d link show dev " + plat::interfaceNameForGuid(second)).output.find(
                  "alias VelmoraVPNConnection1"),
              std::string::npos);

    // A stored name built to break out of a command line runs nothing.
    const std::string marker = plat::statePath("P");
    // The quote would end a quoted argument, and the text after & would then run as a command that
    // creates the marker file.
    const std::u16string hostile = utf8ToWide("x\" & touch " + marker + " & \"");
    // The connection's name is stored under the adapter's GUID, so this changes the second adapter
    // only.
    const std::u16string connection =
        u"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
        utf8ToWide(second) + u"\\Connection";
    ASSERT_TRUE(HLXDriveliftUtils::storeStringInRegistry(connection, u"Name", hostile));
    std::u16string name;
    // The stored name does not contain the product, so a rename is tried and fails. The absent
    // marker file shows that no part of the name was run as a command.
    EXPECT_FALSE(Drivelift::updateConnectionName(utf8ToWide(second), name));
    EXPECT_TRUE(loggedLine("Renaming connection name failed"));
    EXPECT_FALSE(logtest::exists(marker));

    // A name with the product in it is kept.
    ASSERT_TRUE(HLXDriveliftUtils::storeStringInRegistry(connection, u"Name", u"Velmora VPN"));
    // The name is kept and handed back through the second argument, without a new number or a
    // rename.
    EXPECT_TRUE(Drivelift::updateConnectionName(utf8ToWide(second), name));
    EXPECT_EQ(name, u"Velmora VPN");

    // Both go, in the class key's order; the stored GUID is not listed twice.
    EXPECT_EQ(Drivelift::uninstallAllVelmoraTapDrivers(false), 0);
    jvBrxLogFlush();
    std::vector<std::string> order;
    // Keeps the text from the opening brace on, which is the GUID alone, in the order in which the
    // removals were logged.
    for (const std::string& line : logtest::readLines(logtest::machineLogFolder("Velmora") + "/drivelift.log"))
        if (line.find("Uninstalling: {") != std::string::npos) order.push_back(line.substr(line.find('{')));
    // The second GUID is found both as the stored value and among the adapters, yet it must appear
    // once.
    EXPECT_EQ(order, (std::vector<std::string>{first, second}));
    EXPECT_EQ(tunLinks(), "");

    // A device whose link vanished is not found: 5.
    ASSERT_EQ(Drivelift::installTapDriver(), 0);
    // The stored GUID remains while its link is gone. Uninstalling reports 5 here, whereas
    // installing in the same state makes a new adapter.
    ASSERT_EQ(jvtest::runCommand("ip link del " + plat::interfaceNameForGuid(stored("DriverGuid"))).exitCode, 0);
    EXPECT_EQ(Drivelift::uninstallAllVelmoraTapDrivers(false), 5);
}

TEST_F(HLXTapDriverTest, LegacyServiceGoesOnlyWithTheAdapterDescription) {
    // The removed case comes first, which frees the service name for the second case to create it
    // again.
    const struct {
        const char16_t* display;
        bool removed;
    } cases[] = {{u"Velmora TAP driver", true}, {u"Other TAP driver", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.display));
        plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager, nullptr);
        plat::SC_HANDLE service = plat::CreateServiceW(
            manager, u"tap0901", c.display, plat::SERVICE_ALL_ACCESS, plat::SERVICE_WIN32_OWN_PROCESS,
            plat::SERVICE_DEMAND_START, plat::SERVICE_ERROR_NORMAL, u"/bin/true",
            nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(service, nullptr) << plat::GetLastError();
        // An open handle would keep a deleted service in the database, and the lookup below would
        // still find it.
        plat::CloseServiceHandle(service);
        // The result is 6 in both cases because no adapter GUID is stored. It does not tell
        // whether the service was removed, so that is checked separately.
        EXPECT_EQ(Drivelift::uninstallAllVelmoraTapDrivers(true), 6);
        service = plat::OpenServiceW(manager, u"tap0901", plat::SERVICE_ALL_ACCESS);
        EXPECT_EQ(service == nullptr, c.removed);
        // The service with the other display name survives the call, so the test deletes it to
        // leave nothing behind.
        if (service) {
            plat::DeleteService(service);
            plat::CloseServiceHandle(service);
        }
        plat::CloseServiceHandle(manager);
    }
}

}  // namespace
