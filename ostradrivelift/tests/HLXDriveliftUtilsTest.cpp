/*
 * Checks the driver helper functions by driving them against the platform layer's registry,
 * service manager and log, then comparing what they return, what they leave stored and what they
 * logged. The fixture opens the drivelift log before a test body runs, and the helpers' messages
 * are read back from that file as evidence of the branch taken. OS version, namespace and sleep
 * overrides are process-wide state, so they are undone after each fixture test. Two service tests
 * need a live process: one ignores the stop signal, and the other is a second run of this test
 * program that owns a driver until a file tells it to stop.
 */
#include "ostradrivelift/HLXDriveliftUtils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/logging/HLXNamespace.h"
#include "common/logging/JvBrxLogger.h"
#include "common/tests/LogTestSupport.h"
#include "common/text/HLXStringUtils.h"
#include "platform/OsVersion.h"
#include "platform/Registry.h"
#include "platform/StateRoot.h"
#include "platform/ErrorText.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/DriverServices.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

using HLXStringUtils::utf8ToWide;
using HLXStringUtils::wideToUtf8;
namespace utils = HLXDriveliftUtils;

// The path carries no hive name because the helpers take it as it stands, while setUbr supplies
// HKEY_LOCAL_MACHINE itself. Both must reach the same key for the build and update level to be
// read together.
const char16_t* const kCurrentVersion = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

class HLXDriveliftUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown does not put this back, so the process stays 64-bit for whatever runs next.
        plat::setProcessIs64Bit(true);
        // The product and component names decide where logged() looks: the Velmora machine folder
        // and drivelift.log. Change them together.
        jvBrxLogOpen(u"default", u"Velmora", u"drivelift", 5, JvBrxLogging::kFlagUtc);
    }
    void TearDown() override {
        // The log is closed before the overrides are dropped. Passing nullopt removes the fake OS
        // version, and an empty function removes the sleep hook, which may hold references to a
        // finished test's locals.
        jvBrxLogClose();
        plat::testhooks::setOsVersion(std::nullopt);
        HLXNamespace::instance().setName("");
        utils::testhooks::setSleep({});
    }

    // The messages logged so far ("<tag>: <text>" each).
    static std::vector<std::string> logged() {
        // The flush comes first so that messages still held by the logger are in the file when it
        // is read.
        jvBrxLogFlush();
        std::vector<std::string> messages;
        for (const std::string& line : logtest::readLines(logtest::machineLogFolder("Velmora") + "/drivelift.log"))
            messages.push_back(logtest::messageOf(line));
        return messages;
    }
    // Searches the whole log for a substring, not just the lines added since the last check. A
    // text shared by two cases can therefore be satisfied by the earlier one, and expecting false
    // means the text appears nowhere in the log. On a miss the full log goes into the failure
    // message.
    static ::testing::AssertionResult loggedLine(const std::string& text) {
        std::string all;
        for (const std::string& message : logged()) {
            if (message.find(text) != std::string::npos) return ::testing::AssertionSuccess();
            all += message + "\n";
        }
        return ::testing::AssertionFailure() << "not logged: " << text << "\nlog:\n" << all;
    }

    static void setUbr(plat::DWORD ubr) {
        plat::HKEY key = nullptr;
        // Creates the key or opens the existing one. A failed ASSERT here leaves only this helper,
        // and the calling test carries on.
        ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, kCurrentVersion, 0, nullptr, 0, plat::KEY_WRITE,
                                        nullptr, &key, nullptr),
                  plat::ERROR_SUCCESS);
        ASSERT_EQ(plat::RegSetValueExW(key, u"UBR", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&ubr),
                                       sizeof ubr),
                  plat::ERROR_SUCCESS);
        plat::RegCloseKey(key);
    }
};

// Each row sets a registry build and update level, then checks the driver folder and the callout
// decision. For build 17134 the limit is update level 320: 319 gives win10, 320 gives
// win10-retpoline.
TEST_F(HLXDriveliftUtilsTest, DriverFolderFollowsTheRetpolineTableAndTheCalloutBuild) {
    char exe[4096] = {};
    // readlink adds no terminator. The zeroed buffer and the size less one guarantee that the path
    // ends in a null character.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    // Two steps up from the program: /out/tests/prog becomes /out/tests, then /out, so the
    // expected base is /out/driver-x64/.
    const std::u16string folder =
        utils::getDirectoryOfPath(utils::getDirectoryOfPath(utf8ToWide(exe))) + u"/driver-x64/";

    // The folder and the callout answer are separate decisions: 19041 gets the retpoline folder
    // but no callout, 19042 gets both. A build may be written in hex, as 0x4A63 is 19043.
    // Unreadable or empty builds fall back to win10 without callout, and version 6.3 uses the base
    // folder itself. A null message means the log is not checked for that row.
    struct Case {
        plat::DWORD major, minor;
        const char* currentBuild;
        plat::DWORD ubr;
        const char* subfolder;
        bool callout;
        const char* message;
    } cases[] = {
        {10, 0, "17763", 0, "win10-retpoline/", false, "Current build:17763, update level:0"},
        {10, 0, "17134", 319, "win10/", false, "Too old update level:319, required:320"},
        {10, 0, "17134", 320, "win10-retpoline/", false, nullptr},
        {10, 0, "17000", 698, "win10/", false, "Too old update level:698, required:699"},
        {10, 0, "17000", 699, "win10-retpoline/", false, nullptr},
        {10, 0, "10586", 0, "win10-retpoline/", false, "Too old build for wfp callout:10586"},
        {10, 0, "22000", 0, "win10-retpoline/", true, nullptr},
        {10, 0, "19041", 0, "win10-retpoline/", false, "Too old build for wfp callout:19041"},
        {10, 0, "19042", 0, "win10-retpoline/", true, nullptr},
        {10, 0, "0x4A63", 0, "win10-retpoline/", true, "Current build:19043"},
        {10, 0, "junk", 0, "win10/", false, "Failed to convert build num str to int"},
        {10, 0, "", 0, "win10/", false, "Couldn't read CurrentBuild"},
        {6, 3, "9600", 0, "", true, "OS ver: 6, 3"},
    };
    // A fresh registry holds the build the OS reports and update revision 0.
    plat::DWORD seededUbr = 7;
    // These checks must run before the loop, which overwrites both values.
    EXPECT_EQ(wideToUtf8(utils::readStringFromRegistry(kCurrentVersion, u"CurrentBuild")),
              std::to_string(plat::osVersion().build));
    // The variable starts at 7, so the 0 checked next must have been written by the read.
    EXPECT_TRUE(utils::readDwordFromRegistry(kCurrentVersion, u"UBR", seededUbr));
    EXPECT_EQ(seededUbr, 0u);

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.currentBuild) + " UBR " + std::to_string(c.ubr));
        // The reported build stays 19045 in every row, so differences between rows with the same
        // major version come from the registry values.
        plat::testhooks::setOsVersion(plat::OsVersionInfo{c.major, c.minor, 19045});
        ASSERT_TRUE(utils::storeStringInRegistry(kCurrentVersion, u"CurrentBuild", utf8ToWide(c.currentBuild)));
        setUbr(c.ubr);
        EXPECT_EQ(wideToUtf8(utils::getTunnelingDriverFilePath(u"jvtap.inf")),
                  wideToUtf8(folder) + c.subfolder + "jvtap.inf");
        EXPECT_EQ(utils::canUseWfpCalloutDriver(utils::isMatchingOsVersion(true)), c.callout);
        // Checked after both calls, since the expected message may come from the folder choice or
        // from the callout check.
        if (c.message) EXPECT_TRUE(loggedLine(c.message));
    }
}

// Writes through the path the helper builds and reads back through the 32-bit view at the plain
// path, which shows that both name the same key. An empty namespace and "default" share one key,
// while "test" adds NS\test before the product.
TEST_F(HLXDriveliftUtilsTest, ProductKeyIsWhatTheThirtyTwoBitViewReads) {
    struct Case {
        const char* ns;
        const char* key32;
    } cases[] = {
        {"", "HKLM\\SOFTWARE\\Corvalt\\Velmora"},
        {"default", "HKLM\\SOFTWARE\\Corvalt\\Velmora"},
        {"test", "HKLM\\SOFTWARE\\Corvalt\\NS\\test\\Velmora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        HLXNamespace::instance().setName(c.ns);
        const std::u16string key = utils::productRegistryKeyPath("Corvalt", "Velmora");
        // The text differs per namespace, so the value the first case leaves in the shared key
        // cannot satisfy the second.
        const std::string value = std::string("stored for ") + c.ns;
        ASSERT_TRUE(utils::storeStringInRegistry(key, u"X", utf8ToWide(value)));
        // A separate process does the reading, so the value must be visible outside this one.
        EXPECT_EQ(jvtest::runCommand(std::string(JV_TEST_JVREG) + " --view 32 get '" + c.key32 + "' X").output,
                  "sz:\"" + value + "\"\n");
        EXPECT_EQ(wideToUtf8(utils::readStringFromRegistry(key, u"X")), value);
    }
    // Without a company name the result is an empty path, not a partial one.
    EXPECT_TRUE(utils::productRegistryKeyPath("", "Velmora").empty());
}

TEST_F(HLXDriveliftUtilsTest, RegistryReadsTakeAnyTypeAndLogFailuresWithTheSystemText) {
    const std::string key = "HKLM\\SOFTWARE\\Corvalt\\Driver";
    // The seven bytes are A, B and a null in UTF-16, followed by one odd byte. The string read
    // must stop at the null and ignore the tail, although the value's type is binary.
    ASSERT_EQ(jvtest::runCommand(std::string(JV_TEST_JVREG) + " set '" + key + "' Bin binary 41004200000043" +
                                 " && " + JV_TEST_JVREG + " set '" + key + "' Count dword 0x2A")
                  .exitCode,
              0);
    EXPECT_EQ(wideToUtf8(utils::readStringFromRegistry(u"SOFTWARE\\Corvalt\\Driver", u"Bin")), "AB");
    plat::DWORD number = 7;
    EXPECT_TRUE(utils::readDwordFromRegistry(u"SOFTWARE\\Corvalt\\Driver", u"Count", number));
    EXPECT_EQ(number, 42u);

    // A missing value reads as an empty string, so the log is what tells it apart from a stored
    // empty one.
    EXPECT_EQ(utils::readStringFromRegistry(u"SOFTWARE\\Corvalt\\Driver", u"DriverGuid"), u"");
    EXPECT_TRUE(loggedLine("RegQueryValueExW failed err 0x2 for SOFTWARE\\Corvalt\\Driver\\DriverGuid"));
    std::string systemText = wideToUtf8(plat::systemMessage(2));
    // Cuts the line ending off the system text. If the text held nothing else, npos + 1 wraps to 0
    // and the string becomes empty.
    systemText.erase(systemText.find_last_not_of("\r\n") + 1);
    EXPECT_TRUE(loggedLine("HLXDriveliftUtils: 2: " + systemText));
    // The variable still holds 42 here, so the 0 below shows that a failed read overwrites its
    // output.
    EXPECT_FALSE(utils::readDwordFromRegistry(u"SOFTWARE\\Corvalt\\Nothing", u"Count", number));
    EXPECT_EQ(number, 0u);
    EXPECT_TRUE(loggedLine("RegOpenKeyEx failed 0x2 for SOFTWARE\\Corvalt\\Nothing"));
}

// A stopped driver service: a different display name leaves it, the matching one deletes it.
TEST_F(HLXDriveliftUtilsTest, UninstallChecksTheDisplayNameBeforeDeleting) {
    plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    // The service is created but not started, so a stop request finds nothing running.
    plat::SC_HANDLE service = plat::CreateServiceW(manager, u"jvtestdrv", u"Test Driver", plat::SERVICE_ALL_ACCESS,
                                                   plat::SERVICE_WIN32_OWN_PROCESS, plat::SERVICE_DEMAND_START,
                                                   plat::SERVICE_ERROR_NORMAL, u"/bin/true", nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    // A deleted service stays in the database while a handle to it is open, so this one is closed
    // before the uninstall. exists() closes its own handle for the same reason.
    plat::CloseServiceHandle(service);
    auto exists = [&] {
        plat::SC_HANDLE found = plat::OpenServiceW(manager, u"jvtestdrv", plat::SERVICE_QUERY_STATUS);
        if (found) plat::CloseServiceHandle(found);
        return found != nullptr;
    };

    // The names differ only in letter case, and that is enough to keep the service: the comparison
    // is exact.
    utils::uninstallDriverServiceWithDescription(u"jvtestdrv", u"test driver", true);
    EXPECT_TRUE(exists());
    EXPECT_TRUE(loggedLine("Found service 'jvtestdrv' but display name is different: Test Driver"));

    // The stop fails because the service is not running, yet the delete still follows. A failed
    // stop does not end the removal.
    utils::uninstallDriverServiceWithDescription(u"jvtestdrv", u"Test Driver", true);
    EXPECT_FALSE(exists());
    EXPECT_TRUE(loggedLine("Could not stop service, err:0x426"));  // not running: 1062
    EXPECT_TRUE(loggedLine("Deleting service"));

    // The service is gone by now, so the call ends at the lookup with 1060.
    utils::uninstallDriverServiceWithDescription(u"jvtestdrv", u"", false);
    EXPECT_TRUE(loggedLine("Service 'jvtestdrv' not found, error: 1060"));
    plat::CloseServiceHandle(manager);
}

// A service that takes the stop but never stops: five queries, 500 ms apart, then the delete.
TEST_F(HLXDriveliftUtilsTest, AStuckServiceIsDeletedAfterFiveQueries) {
    std::vector<unsigned> sleeps;
    // Records the requested waits instead of sleeping, so the test does not spend the two seconds
    // they add up to.
    utils::testhooks::setSleep([&sleeps](unsigned ms) { sleeps.push_back(ms); });
    plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    // An ignored signal stays ignored across exec, so sleep disregards TERM as the shell did. exec
    // also keeps the process id, which the cleanup below relies on, and the 30 seconds limit how
    // long a leftover process can live.
    plat::SC_HANDLE service = plat::CreateServiceW(
        manager, u"jvstuck", nullptr, plat::SERVICE_ALL_ACCESS, plat::SERVICE_WIN32_OWN_PROCESS,
        plat::SERVICE_DEMAND_START, plat::SERVICE_ERROR_NORMAL, u"/bin/sh -c \"trap '' TERM; exec sleep 30\"", nullptr,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(plat::StartServiceW(service, 0, nullptr));

    utils::uninstallDriverServiceWithDescription(u"jvstuck", u"", true);
    // Five queries have four gaps, so there is no wait after the last one.
    EXPECT_EQ(sleeps, (std::vector<unsigned>{500, 500, 500, 500}));
    EXPECT_TRUE(loggedLine("Stopped service"));
    EXPECT_TRUE(loggedLine("Deleting service"));
    EXPECT_FALSE(loggedLine("Could not delete service"));
    // Marked: it goes with its process.
    EXPECT_FALSE(plat::DeleteService(service));
    // This error proves that the uninstall's own delete was accepted. The record remains because
    // the process runs and this handle is open.
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SERVICE_MARKED_FOR_DELETE);
    plat::SERVICE_STATUS_PROCESS status{};
    plat::DWORD bytes = 0;
    // The process ignores TERM, so it is ended with SIGKILL. The check for an id above 0 matters,
    // because kill with 0 would signal this test's own process group.
    if (plat::QueryServiceStatusEx(service, plat::SC_STATUS_PROCESS_INFO, reinterpret_cast<plat::LPBYTE>(&status),
                                   sizeof status, &bytes) &&
        status.dwProcessId > 0)
        ::kill(static_cast<pid_t>(status.dwProcessId), SIGKILL);
    plat::CloseServiceHandle(service);
    plat::CloseServiceHandle(manager);
}

// A kernel driver record whose image another process runs.
const char16_t* const kForeignDriverKey = u"SYSTEM\\CurrentControlSet\\Services\\jvforeign";

// The child: runs the driver image until the parent leaves the file "done".
TEST(HLXDriveliftUtilsChild, DISABLED_RunsTheDriver) {
    // The image is registered in this process and not in the parent's test, which makes this
    // process the one that runs the driver.
    plat::registerDriverImage("jvforeign.sys", [](const std::string&) { return plat::DWORD{0}; },
                              [](const std::string&) {});
    plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    plat::SC_HANDLE service = plat::OpenServiceW(manager, u"jvforeign", plat::SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(plat::StartServiceW(service, 0, nullptr));
    // A timeout is recorded without leaving the test, so the driver is still stopped and the
    // handles are closed.
    EXPECT_TRUE(jvtest::eventually([] { return logtest::exists(plat::statePath("done")); }));
    plat::SERVICE_STATUS status{};
    EXPECT_TRUE(plat::ControlService(service, plat::SERVICE_CONTROL_STOP, &status));
    plat::CloseServiceHandle(service);
    plat::CloseServiceHandle(manager);
}

// The stop is refused (1052) while another process runs the image; the delete marks the
// record, which goes at that process's stop.
TEST_F(HLXDriveliftUtilsTest, ADriverRunByAnotherProcessIsMarkedForDelete) {
    // The record is written straight into the registry, with just the type and image path, instead
    // of through CreateServiceW.
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, kForeignDriverKey, 0, nullptr, 0, plat::KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr),
              plat::ERROR_SUCCESS);
    const plat::DWORD type = plat::SERVICE_KERNEL_DRIVER;
    const std::u16string image = u"\\SystemRoot\\System32\\drivers\\jvforeign.sys";
    plat::RegSetValueExW(key, u"Type", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&type), 4);
    // The size is in bytes and includes the terminator: 42 characters give (42 + 1) * 2 = 86.
    plat::RegSetValueExW(key, u"ImagePath", 0, plat::REG_EXPAND_SZ, reinterpret_cast<const plat::BYTE*>(image.c_str()),
                         static_cast<plat::DWORD>((image.size() + 1) * 2));
    plat::RegCloseKey(key);

    // The trailing & puts the child in the background, so exit code 0 says that the shell launched
    // it and not that its test passed. Its output goes to child.log, which the last check prints
    // on failure.
    ASSERT_EQ(jvtest::runCommand(jvtest::childTestCommand("HLXDriveliftUtilsChild.DISABLED_RunsTheDriver") +
                                 " > '" + plat::statePath("child.log") + "' 2>&1 &")
                  .exitCode,
              0);
    // Returns 0 when the service cannot be opened or queried; real service states start at 1. The
    // handles are opened and closed on each call, so polling does not itself keep a deleted record
    // in place.
    auto state = [] {
        plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT);
        plat::SC_HANDLE service = plat::OpenServiceW(manager, u"jvforeign", plat::SERVICE_QUERY_STATUS);
        plat::SERVICE_STATUS_PROCESS status{};
        plat::DWORD bytes = 0;
        const bool read = service && plat::QueryServiceStatusEx(service, plat::SC_STATUS_PROCESS_INFO,
                                                               reinterpret_cast<plat::LPBYTE>(&status), sizeof status,
                                                               &bytes);
        if (service) plat::CloseServiceHandle(service);
        plat::CloseServiceHandle(manager);
        return read ? status.dwCurrentState : plat::DWORD{0};
    };
    // The uninstall must wait for the running state, or its stop could arrive before the child has
    // started the driver.
    ASSERT_TRUE(jvtest::eventually([&] { return state() == plat::SERVICE_RUNNING; }));

    utils::uninstallDriverServiceWithDescription(u"jvforeign", u"", true);
    // 0x41C is 1052, the refusal. As with a service that is not running, the delete is still
    // tried.
    EXPECT_TRUE(loggedLine("Could not stop service, err:0x41C"));
    EXPECT_TRUE(loggedLine("Deleting service"));
    EXPECT_FALSE(loggedLine("Could not delete service"));
    EXPECT_EQ(state(), plat::SERVICE_RUNNING);  // marked, still there

    // Lets the child stop its driver. State 0 then means that the marked record has gone, which
    // takes a moment and is therefore polled.
    jvtest::runCommand("touch '" + plat::statePath("done") + "'");
    EXPECT_TRUE(jvtest::eventually([&] { return state() == 0; })) << jvtest::readFile(plat::statePath("child.log"));
}

TEST_F(HLXDriveliftUtilsTest, SysFileVersionAgainstTheInstalledText) {
    const std::string sys = plat::statePath("jvwfpcallout.sys");
    const std::string block = plat::statePath("block.bin");
    // Packs thirteen little-endian 32-bit numbers, 52 bytes, and adds them as a section to a copy
    // of /bin/true. The third and fourth hold the version, two 16-bit halves each: 9 and 24, then
    // 6 and 601, read as 9.24.6.601.
    ASSERT_EQ(jvtest::runCommand("python3 -c \"import struct,sys; open(sys.argv[1],'wb').write(struct.pack('<13I', "
                                 "0xFEEF04BD, 0x10000, (9<<16)|24, (6<<16)|601, 0, 0, 0, 0, 4, 3, 6, 0, 0))\" " +
                                 block + " && objcopy --add-section .jv_version=" + block + " /bin/true " + sys)
                  .exitCode,
              0);
    const std::u16string path = utf8ToWide(sys);
    struct Case {
        const char16_t* installed;
        bool same;
        const char* message;
    } cases[] = {
        {u"9.24.6", true, "Compare driver version strings, installed:9.24.6, included:9.24.6.601"},
        {u"9.24.6.601", true, nullptr},
        {u"9.24.6.600", false, nullptr},
        {u"9.25", false, nullptr},
        {u"nine", false, "Failed to parse version str:nine"},
        {u"", false, "Empty version str, cannot compare"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.installed));
        EXPECT_EQ(utils::isSameVersionAsInSysFile(path, c.installed), c.same);
        if (c.message) EXPECT_TRUE(loggedLine(c.message));
    }
    // The plain /bin/true has no added section, so no version can be read and the answer is false.
    EXPECT_FALSE(utils::isSameVersionAsInSysFile(u"/bin/true", u"1.2"));
    EXPECT_TRUE(loggedLine("Failed to get version number of file:/bin/true"));
    EXPECT_FALSE(utils::isSameVersionAsInSysFile(u"", u"1.2"));
    EXPECT_TRUE(loggedLine("Did not find path for current sys file"));
}

}  // namespace
