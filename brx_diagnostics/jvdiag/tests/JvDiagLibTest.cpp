// The facade on the state root's folders and registry: the variables, the namespaces and a
// whole run from the working folder to the archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "brx_diagnostics/jvdiag/engine/JvDiagLib.h"
#include "brx_diagnostics/jvdiag/tests/TestTask.h"
#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"

namespace jvdiag {
namespace {

using jvtest::runCommand;

std::string utf8(const std::u16string& text) { return plat::toUtf8(text); }

// Flushes the logger first, because lines still buffered would be missing from the file read here.
// The result is UTF-8 whether the log is stored as UTF-16 or as plain bytes.
std::string logText() {
    jvBrxLogFlush();
    std::ifstream in(plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/Log/BRX/jvdiag.log",
                     std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    std::string raw = out.str();
    // 0xFF is the first byte of a little-endian UTF-16 byte order mark. Without it, or with fewer
    // than two bytes (a missing log reads as empty), the bytes are returned as they are.
    if (raw.size() < 2 || static_cast<unsigned char>(raw[0]) != 0xFF) return raw;
    // The two mark bytes are left out and the rest is counted in 16-bit units, so a 10-byte file
    // gives 4 units.
    std::u16string wide((raw.size() - 2) / 2, u'\0');
    std::memcpy(wide.data(), raw.data() + 2, wide.size() * 2);
    return plat::toUtf8(wide);
}

// Each test gets the log opened before its body and closed after it, so logText() can read what
// the library wrote. The tests hand stop_ to the JvDiagLib they build as a local, which is
// destroyed before TearDown closes the handle.
class JvDiagLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        jvBrxLogOpenDefaultNsA("BRX", "jvdiag", 5, 0);
        // A manual-reset event that starts unsignalled. No test here sets it, so no run is asked
        // to stop.
        stop_ = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
        ASSERT_NE(stop_, nullptr);
    }
    void TearDown() override {
        plat::CloseHandle(stop_);
        jvBrxLogClose();
    }
    plat::HANDLE stop_ = nullptr;
};

TEST_F(JvDiagLibTest, VariablesComeFromTheKnownFoldersAndAreLogged) {
    JvDiagLib lib(stop_);
    const VariableMap& vars = lib.variables();
    // The exact count makes this test fail when a variable is added or removed, even one not
    // checked by name below.
    EXPECT_EQ(vars.size(), 16u);
    EXPECT_EQ(utf8(vars.at(u"WINDOWS")), plat::statePath("Windows"));
    EXPECT_EQ(utf8(vars.at(u"SYSTEM32")), plat::statePath("Windows/System32"));
    EXPECT_EQ(utf8(vars.at(u"PROFILES")), plat::statePath("Users"));
    EXPECT_EQ(utf8(vars.at(u"COMMON_APPDATA")), plat::knownFolderPath(plat::KnownFolder::CommonAppData));
    EXPECT_EQ(vars.at(u"TEMP").back(), u'/');
    EXPECT_EQ(vars.at(u"SECURETEMP"), lib.workingDirectory());
    const std::string text = logText();
    for (const auto& [name, value] : vars)
        EXPECT_NE(text.find("'" + utf8(name) + "' -> '" + utf8(value) + "'"), std::string::npos) << utf8(name);
    EXPECT_NE(text.find("Working directory (inner): '" + utf8(lib.workingDirectory()) + "'"), std::string::npos);
}

TEST_F(JvDiagLibTest, NamespacesFromTheRegistryAndTheFoldersSorted) {
    Win32Registry registry;
    registry.setAccessFlags(plat::KEY_WOW64_32KEY);
    // The names are picked to collide: "Default" here and the folder "default" differ only in
    // case, while "only-registry" exists in both places and must be listed once.
    ASSERT_TRUE(registry.createKeyPath(u"SOFTWARE\\Corvalt\\NS\\Default"));
    ASSERT_TRUE(registry.createKeyPath(u"SOFTWARE\\Corvalt\\NS\\only-registry"));
    const std::string folders = plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/NS";
    ASSERT_TRUE(plat::makeDirectories(folders + "/default"));
    ASSERT_TRUE(plat::makeDirectories(folders + "/Beta"));
    ASSERT_TRUE(plat::makeDirectories(folders + "/only-registry"));
    // A plain file beside the folders must not turn up as a namespace.
    std::ofstream(folders + "/not-a-folder") << "x";
    // Without the LocalLow value its namespaced variables are empty.
    Win32Registry user;
    user.setRootKey(plat::HKEY_CURRENT_USER);
    user.setAccessFlags(plat::KEY_WOW64_64KEY);
    user.deleteValue(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                     u"{A520A1A4-1780-4FF6-BD18-167343C5AF16}");

    // Built only after the keys, folders and the deleted value are in place, so that it sees them
    // all.
    JvDiagLib lib(stop_);
    std::vector<std::string> names;
    for (const auto& [name, vars] : lib.namespaceVariables()) names.push_back(utf8(name));
    // The folder "Beta" comes out in lower case while the registry's "Default" keeps its capital,
    // so "Default" and "default" stay separate entries. Upper case sorts first: 'D' is 0x44, 'b'
    // is 0x62.
    EXPECT_EQ(names, (std::vector<std::string>{"Default", "beta", "default", "only-registry"}));

    EXPECT_TRUE(lib.variables().at(u"USER_APPDATA_LOCALLOW").empty());
    const VariableMap& beta = lib.namespaceVariables().at(u"beta");
    const std::string common = utf8(lib.variables().at(u"COMMON_APPDATA"));
    // With this base empty too, the loop below could pass by comparing only empty strings.
    ASSERT_FALSE(lib.variables().at(u"USER_APPDATA_LOCAL").empty());
    // Three checked by name next, plus the four folder variables of the loop.
    EXPECT_EQ(beta.size(), 7u);
    EXPECT_EQ(utf8(beta.at(u"NS")), "beta");
    EXPECT_EQ(utf8(beta.at(u"NS_REG_ROOT")), "SOFTWARE\\Corvalt\\NS\\beta");
    EXPECT_EQ(utf8(beta.at(u"NS_COMMON_APPDATA")), common + "/Corvalt/NS/beta");
    // Every folder variable follows its base, and is empty with it (the service accounts have
    // no profile here).
    for (const std::u16string base : {u"USER_APPDATA_LOCAL", u"NETWORKSERVICE_APPDATA_LOCAL",
                                      u"LOCALSERVICE_APPDATA_LOCAL", u"USER_APPDATA_LOCALLOW"}) {
        const std::string value = utf8(lib.variables().at(base));
        EXPECT_EQ(utf8(beta.at(u"NS_" + base)), value.empty() ? "" : value + "/Corvalt/NS/beta") << utf8(base);
    }
    for (const auto& [ns, vars] : lib.namespaceVariables()) EXPECT_TRUE(vars.at(u"NS_USER_APPDATA_LOCALLOW").empty());
}

TEST_F(JvDiagLibTest, ARunPacksTheArchiveAndLeavesNoWorkingFolder) {
    const std::string archive = plat::statePath("out.zip");
    std::string working;
    {
        // The inner scope ends the library's life before the working folder is checked again; its
        // path is copied out for that.
        JvDiagLib lib(stop_);
        working = utf8(lib.workingDirectory());
        ASSERT_FALSE(working.empty());
        struct stat status {};
        ASSERT_EQ(::stat(working.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0755u);  // root is an administrator: the protected folder
        // A refused output file must not spoil the object: the next call, with an existing folder,
        // has to succeed on the same instance.
        EXPECT_FALSE(lib.SetOutputFile(plat::toUtf16(plat::statePath("no/such/out.zip")), 9));
        ASSERT_TRUE(lib.SetOutputFile(plat::toUtf16(archive), 12));
        lib.taskManager().AddTask(std::make_shared<TestTask>(u"a.txt", std::vector<std::string>{"a"}));
        ASSERT_TRUE(lib.Process(nullptr));
        // Process leaves the folder in place; it is gone only once the library has been destroyed.
        EXPECT_EQ(::access(working.c_str(), F_OK), 0);
    }
    EXPECT_NE(::access(working.c_str(), F_OK), 0);
    EXPECT_NE(runCommand("unzip -t '" + archive + "'").output.find("No errors detected"), std::string::npos);
    // Level 12 kept 9.
    EXPECT_NE(runCommand("zipinfo -v '" + archive + "'").output.find("(deflation):               maximum"),
              std::string::npos);
    EXPECT_NE(logText().find("Output file: " + archive), std::string::npos);
}

}  // namespace
}  // namespace jvdiag
