/*
 * Tests the installer of the WFP callout driver from outside, through its exit codes, its log, the
 * service and the image file on disk. Each test builds its own starting state on the emulated
 * Windows platform: an OS build, a changed version block, a forced package call result or a
 * hand-made service. The fixture opens the log and sets a supported build first, as the tests
 * depend on both. The codes expected here are 0 for done, 1 for reboot needed, 2 for failure, 5
 * for driver not found and 7 for nothing to do.
 */
#include "ostradrivelift/HLXCalloutDriverInstaller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "common/tests/LogTestSupport.h"
#include "ostradrivelift/tests/DriveliftTestLog.h"
#include "common/text/HLXStringUtils.h"
#include "ostradrivelift/HLXDriveliftUtils.h"
#include "platform/OsVersion.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/RunCommand.h"

namespace {

using HLXStringUtils::utf8ToWide;
using HLXStringUtils::wideToUtf8;
namespace callout = HLXCalloutDriverInstaller;

// queryConfig and some expected log lines spell this name out again, so they must change together
// with it.
const char16_t* const kName = u"jvvelmorawfpcallout";

class HLXCalloutDriverInstallerTest : public ::testing::Test {
protected:
    // Build 19045 lies above the installer's limit, so a test that does not care about the OS gate
    // can install at once. Log level 5 and the product Velmora fit the log file that loggedLine
    // reads.
    void SetUp() override {
        plat::setProcessIs64Bit(true);
        jvBrxLogOpen(u"default", u"Velmora", u"drivelift", 5, JvBrxLogging::kFlagUtc);
        setBuild(19045);
    }
    void TearDown() override {
        jvBrxLogClose();
        // Drops the version override, so the build chosen by one test does not reach the next
        // through the hook.
        plat::testhooks::setOsVersion(std::nullopt);
    }

    // Sets the build in two places, the version hook and the registry's CurrentBuild, so that both
    // sources agree. ASSERT_TRUE needs a void function and leaves only this helper, not the
    // calling test.
    static void setBuild(plat::DWORD build) {
        plat::testhooks::setOsVersion(plat::OsVersionInfo{10, 0, build});
        ASSERT_TRUE(HLXDriveliftUtils::storeStringInRegistry(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                                             u"CurrentBuild", utf8ToWide(std::to_string(build))));
    }

    static ::testing::AssertionResult loggedLine(const std::string& text) {
        return drivelifttest::loggedLine(text);
    }

    static std::string queryConfig() {
        return jvtest::runCommand(std::string(JV_TEST_SVCCTL) + " sc qc jvvelmorawfpcallout").output;
    }
};

TEST_F(HLXCalloutDriverInstallerTest, InstallAndUninstallFollowTheOsGateAndTheService) {
    // 19041 and 19042 are the two sides of the limit: the first refuses the install, the second
    // accepts it.
    setBuild(19041);
    EXPECT_EQ(callout::installWfpCalloutDriver(kName), 2);
    EXPECT_TRUE(loggedLine("Trying to install wfp callout driver in unsupported OS"));
    // On an unsupported build the uninstall calls report 0 although nothing is installed. On a
    // supported one the same situation gives 5, as checked further down.
    EXPECT_EQ(callout::uninstallAllWfpCalloutDrivers(kName), 0);
    EXPECT_EQ(callout::uninstallAllWfpCalloutDriversIfUpdateRequired(kName), 0);
    EXPECT_FALSE(callout::isDriverServiceInstalled(kName));

    setBuild(19042);
    EXPECT_EQ(callout::installWfpCalloutDriver(kName), 0);
    const std::string config = queryConfig();
    // Service type 1 is a kernel driver.
    EXPECT_NE(config.find("TYPE               : 1"), std::string::npos) << config;
    EXPECT_NE(config.find("jvwfpcallout.sys"), std::string::npos) << config;
    EXPECT_EQ(callout::installWfpCalloutDriver(kName), 7);
    EXPECT_TRUE(loggedLine("Wfp callout driver service exists already (name:jvvelmorawfpcallout)"));

    // The installed SYS is the installation's: nothing to do.
    EXPECT_EQ(callout::uninstallAllWfpCalloutDriversIfUpdateRequired(kName), 7);
    EXPECT_TRUE(loggedLine("Current driver already correct, no need to uninstall, version is:"));

    // The image the package put in the drivers folder goes with the service.
    const std::string image = callout::getSystemDirectory() + "drivers/jvwfpcallout.sys";
    // The file must be seen here first, otherwise its absence after the uninstall would prove
    // nothing.
    EXPECT_EQ(::access(image.c_str(), F_OK), 0) << image;
    EXPECT_EQ(callout::uninstallAllWfpCalloutDrivers(kName), 0);
    EXPECT_FALSE(callout::isDriverServiceInstalled(kName));
    EXPECT_NE(::access(image.c_str(), F_OK), 0) << image;
    EXPECT_TRUE(loggedLine("Driver file removed:" + image));
    EXPECT_EQ(callout::uninstallAllWfpCalloutDrivers(kName), 5);
    EXPECT_TRUE(loggedLine("DiUninstallDriver failed since driver not found"));

    EXPECT_EQ(callout::installWfpCalloutDriver(u""), 2);
    EXPECT_EQ(callout::uninstallAllWfpCalloutDrivers(u""), 2);
    EXPECT_EQ(callout::uninstallAllWfpCalloutDriversIfUpdateRequired(u""), 2);
    EXPECT_TRUE(loggedLine("Driver name missing"));
}

TEST_F(HLXCalloutDriverInstallerTest, ADifferentInstalledVersionIsUninstalled) {
    ASSERT_EQ(callout::installWfpCalloutDriver(kName), 0);
    // The path comes from the installed service, so the version block is changed in the very file
    // the installer will look at.
    std::u16string installed;
    ASSERT_TRUE(callout::getSysFilePathOfCurrentlyInstalledService(kName, installed));
    EXPECT_EQ(wideToUtf8(installed), callout::getSystemDirectory() + "drivers/jvwfpcallout.sys");

    // The installed image gets another version block: 1.2.3.4.
    const std::string block = plat::statePath("other.bin");
    // Packs 13 little 32-bit words, 52 bytes. The third and fourth hold the version: (1<<16)|2
    // gives 1.2 and (3<<16)|4 gives 3.4. Only the installed image is changed, so it now differs
    // from the installation's SYS file.
    ASSERT_EQ(jvtest::runCommand("python3 -c \"import struct,sys; open(sys.argv[1],'wb').write(struct.pack('<13I', "
                                 "0xFEEF04BD, 0x10000, (1<<16)|2, (3<<16)|4, 0, 0, 0, 0, 4, 3, 6, 0, 0))\" " +
                                 block + " && objcopy --update-section .jv_version=" + block + " '" +
                                 wideToUtf8(installed) + "'")
                  .exitCode,
              0);
    // The result is 0 instead of the 7 that an equal version gives, so the driver really was
    // uninstalled.
    EXPECT_EQ(callout::uninstallAllWfpCalloutDriversIfUpdateRequired(kName), 0);
    EXPECT_TRUE(loggedLine(", current:1.2.3.4"));
    EXPECT_TRUE(loggedLine("Uninstalling required"));
    EXPECT_FALSE(callout::isDriverServiceInstalled(kName));
}

// The package calls' answers, made by the platform's failure switch for tests.
TEST_F(HLXCalloutDriverInstallerTest, PackageCallResultsBecomeExitCodes) {
    const std::string jvreg = std::string(JV_TEST_JVREG) + " set 'HKLM\\SOFTWARE\\JvTest\\Devices' ";
    // A number makes the package call fail with that error: 5 shows up as 0x5 in the log, while
    // the installer returns its general failure code 2.
    ASSERT_EQ(jvtest::runCommand(jvreg + "DiInstallDriverW dword 5").exitCode, 0);
    EXPECT_EQ(callout::installWfpCalloutDriver(kName), 2);
    EXPECT_TRUE(loggedLine("DiInstallDriver failed, err:0x5"));

    // Replaces the number under the same value name, so the call now succeeds but asks for a
    // restart. The result 1 instead of 7 also shows that the failed attempt left no service
    // behind.
    ASSERT_EQ(jvtest::runCommand(jvreg + "DiInstallDriverW sz restart").exitCode, 0);
    EXPECT_EQ(callout::installWfpCalloutDriver(kName), 1);
    EXPECT_TRUE(loggedLine("Driver installed, need reboot:1"));

    // The service from the install above is still there, so this checks both the failure code and
    // the deletion that happens in spite of it.
    ASSERT_EQ(jvtest::runCommand(jvreg + "DiUninstallDriverW dword 5").exitCode, 0);
    EXPECT_EQ(callout::doUninstall(kName), 2);
    EXPECT_FALSE(callout::isDriverServiceInstalled(kName));  // the service goes all the same
}

// Without a package in the store the service still goes, stopped or not; its image outside
// the drivers folder is not the package's and stays.
TEST_F(HLXCalloutDriverInstallerTest, AServiceWithoutPackageIsDeletedAllTheSame) {
    const std::string program = plat::statePath("other-program");
    ASSERT_EQ(jvtest::runCommand("cp /bin/true '" + program + "'").exitCode, 0);
    // Creating the service directly, without the installer, is what leaves the driver store
    // without a matching package.
    plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    plat::SC_HANDLE service = plat::CreateServiceW(manager, kName, nullptr, plat::SERVICE_ALL_ACCESS,
                                                   plat::SERVICE_WIN32_OWN_PROCESS, plat::SERVICE_DEMAND_START,
                                                   plat::SERVICE_ERROR_NORMAL, utf8ToWide(program).c_str(), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    // Windows keeps a service marked for deletion until its last handle is closed, so both handles
    // go before the installer is asked to delete it.
    plat::CloseServiceHandle(service);
    plat::CloseServiceHandle(manager);

    // The service name alone decides: an ordinary program's service under this name also counts as
    // installed.
    EXPECT_EQ(callout::installWfpCalloutDriver(kName), 7);
    // 5 reports the missing driver package, yet the service is gone afterwards.
    EXPECT_EQ(callout::uninstallAllWfpCalloutDriversIfUpdateRequired(kName), 5);
    EXPECT_TRUE(loggedLine("Uninstalling required"));
    EXPECT_FALSE(callout::isDriverServiceInstalled(kName));
    EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program;
}

TEST_F(HLXCalloutDriverInstallerTest, SystemRootPathsBecomeFilePaths) {
    const std::string system = callout::getSystemDirectory();
    ASSERT_FALSE(system.empty());
    // Names are appended to this folder without a separator, here and in the other tests, so the
    // closing slash is part of the contract.
    EXPECT_EQ(system.back(), '/');
    struct Case {
        const char* path;
        std::string converted;
    } cases[] = {
        {"\\SystemRoot\\System32\\drivers\\X.sys", system + "drivers/X.sys"},
        {"\\systemroot\\SYSTEM32\\a.sys", system + "a.sys"},
        {"C:\\Other\\a.sys", "C:\\Other\\a.sys"},
        {"\\SystemRoot\\System3", "\\SystemRoot\\System3"},
    };
    for (const Case& c : cases) EXPECT_EQ(wideToUtf8(callout::convertSystemRootPath(utf8ToWide(c.path))), c.converted);
    // A leading slash shows that the result is an absolute path of the host.
    EXPECT_EQ(wideToUtf8(callout::getWfpCalloutDriverFilePath(kName, u"sys")).substr(0, 1), "/");
}

}  // namespace
