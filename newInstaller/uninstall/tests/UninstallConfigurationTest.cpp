// What the uninstaller takes for the product's: keys by namespace, the folders to remove and
// the checks on paths read from the registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/logging/HLXNamespace.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/uninstall/UninstallConfiguration.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"

namespace fs = std::filesystem;
using plat::toUtf16;

namespace {

// Checks what a configuration derives from the namespace, the registry and the folders on disk,
// and how the path helpers keep the removal list narrow. The tests of the configuration prepare
// the state root and seed keys and folders first, then construct it; after a change they construct
// another one. This lookup compares exact text, so a path with a trailing slash and the same path
// without one are different entries.
bool listed(const std::vector<std::u16string>& paths, const std::string& path) {
    for (const auto& p : paths)
        if (p == toUtf16(path)) return true;
    return false;
}

// Only a real side-by-side name such as "test" adds an NS level to the keys and the data folder.
// The names "hlx", "default" and the empty one all lead to the same plain locations.
TEST(UninstallConfiguration, KeysAndCommonDataFollowTheNamespace) {
    ASSERT_TRUE(plat::prepareStateRoot());
    struct Case {
        const char* ns;
        const char* productKey;
        const char* companyKey;
        const char* dataEnd;
    } cases[] = {
        {"test", "Software\\Corvalt\\NS\\test\\Velmora", "Software\\Corvalt\\NS\\test", "Corvalt/NS/test/Velmora/"},
        {"hlx", "Software\\Corvalt\\Velmora", "Software\\Corvalt", "Corvalt/Velmora/"},
        {"default", "Software\\Corvalt\\Velmora", "Software\\Corvalt", "Corvalt/Velmora/"},
        {"", "Software\\Corvalt\\Velmora", "Software\\Corvalt", "Corvalt/Velmora/"},
    };
    const std::string data = plat::knownFolderPath(plat::KnownFolder::CommonAppData);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ns);
        // The name is process-wide and has to be set before the configuration is constructed.
        HLXNamespace::instance().setName(c.ns);
        yp::Configuration config(0, "Corvalt", "Velmora");
        EXPECT_EQ(config.productRegistryKey(), c.productKey);
        EXPECT_EQ(config.companyRegistryKey(), c.companyKey);
        const std::string dir = data + "/" + c.dataEnd;
        // The final slash is cut so that it is not doubled, giving ".../Velmora/keys/". The keys
        // folder is listed although the data folder around it is listed too, which works only if
        // the narrower one is added first.
        EXPECT_TRUE(listed(config.getPathsToRemove(), dir.substr(0, dir.size() - 1) + "/keys/"));
        EXPECT_TRUE(listed(config.getPathsToRemove(), dir));
        // No product key has been written, so the locations are known but nothing counts as
        // installed and no service is offered.
        EXPECT_FALSE(config.isInstalled());
        EXPECT_TRUE(config.doGetServices(false).empty());
    }
    // The singleton outlives this test, and a name left behind would move the keys of the tests
    // after it.
    HLXNamespace::instance().setName("");
    // A missing company or product name gives an empty key, not a shortened one that would name a
    // wider part of the registry.
    EXPECT_EQ(yp::Configuration(0, "", "Velmora").productRegistryKey(), "");
    EXPECT_EQ(yp::Configuration(0, "Corvalt", "").relativeProductKey(), "");
}

TEST(UninstallConfiguration, RecordedValuesWithFallbacks) {
    ASSERT_TRUE(plat::prepareStateRoot());
    Win32Registry reg;
    const std::string key = "Software\\Corvalt\\Velmora";
    const std::string root = plat::statePath("Program Files (x86)/Corvalt/Velmora");
    fs::create_directories(root);
    ASSERT_TRUE(reg.createKeyPath(key + "\\updates"));
    // InstallationRootDirectory is not written, so this one value has to serve as installation
    // root and as update root.
    ASSERT_TRUE(reg.setString(key + "\\updates", "InstallDirectory", root));
    ASSERT_TRUE(reg.setString(key, "APP_PATH", root + "/app"));
    // The backslash comes back as a forward slash, as the expected a/b shows.
    ASSERT_TRUE(reg.setString(key, "OverrideCurrentlySelectedDriverName", "a\\b"));
    ASSERT_TRUE(reg.setDword(key, "ProductName", 7));  // unreadable as text: empty
    yp::Configuration config(0, "Corvalt", "Velmora");
    EXPECT_EQ(config.getInstallationRoot(), toUtf16(root));
    EXPECT_EQ(config.getUpdateRoot(), toUtf16(root));
    EXPECT_EQ(config.getAppPath(), toUtf16(root + "/app"));
    EXPECT_EQ(config.getFallbackTunnelingDriverName(), u"a/b");
    EXPECT_EQ(config.getProductName(), u"");
    EXPECT_TRUE(config.isInstalled());
    // Only the company's folder and it is covered: it goes too, after the installation root.
    const auto& paths = config.getPathsToRemove();
    ASSERT_FALSE(paths.empty());
    // The installation root stands before the company folder, because a folder below one already
    // listed would be left out.
    EXPECT_EQ(paths.front(), toUtf16(root));
    EXPECT_TRUE(listed(paths, plat::statePath("Program Files (x86)/Corvalt")));
    // APP_PATH is still there, so reading /x afterwards shows that AppPath comes first and
    // APP_PATH is only the fallback.
    ASSERT_TRUE(reg.setString(key, "AppPath", "/x"));
    ASSERT_TRUE(reg.setString(key, "ProductName", "Velmora VPN"));
    yp::Configuration again(0, "Corvalt", "Velmora");
    EXPECT_EQ(again.getAppPath(), u"/x");
    EXPECT_EQ(again.getProductName(), u"Velmora VPN");
    // Another product of the company keeps the company folder.
    fs::create_directories(plat::statePath("Program Files (x86)/Corvalt/Other"));
    EXPECT_FALSE(listed(yp::Configuration(0, "Corvalt", "Velmora").getPathsToRemove(),
                        plat::statePath("Program Files (x86)/Corvalt")));
    // An SDK uninstall leaves the installation root alone.
    EXPECT_FALSE(listed(yp::Configuration(1, "Corvalt", "Velmora").getPathsToRemove(), root));
}

TEST(UninstallConfiguration, CanonicalPaths) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"\"/opt/a b/Velmora\" -m", u"/opt/a b/Velmora"},
        {u"\"/opt/unclosed -m", u"\"/opt/unclosed -m"},
        {u"\\??\\/opt/driver.sys", u"/opt/driver.sys"},
        {u"\"\\??\\/opt/x\" y", u"/opt/x"},
        {u"/plain -m", u"/plain -m"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(yp::canonicalPath(c.in), c.out);
}

// A path is left out when it equals or lies below one already listed, and entries are never
// replaced, so the result depends on the order of adding.
TEST(UninstallConfiguration, NarrowerFirstAndNeverWidened) {
    const std::string base = plat::statePath("tree");
    fs::create_directories(base + "/a/b/c");
    fs::create_directories(base + "/z");
    // Gives the folder a second name, so that link/b and a/b are the same object under different
    // text.
    fs::create_directory_symlink(base + "/a", base + "/link");
    const std::string a = base + "/a", ab = base + "/a/b", abc = base + "/a/b/c";
    // For a and then link/b, the link leads to a/b, which lies below a, so only a stays. For gone
    // and gone/x there is nothing on disk to compare, so both stay.
    const struct {
        std::vector<std::string> added;
        std::vector<std::string> expected;
    } cases[] = {
        {{a, ab, abc}, {a}},                              // below a listed folder: nothing
        {{abc, ab, a}, {abc, ab, a}},                     // a wider one is added after, never in place
        {{a, a + "/", a + "//"}, {a}},                    // equal by elements
        {{a, base + "/link/b"}, {a}},                     // same object through a link
        {{base + "/gone", base + "/gone/x"}, {base + "/gone", base + "/gone/x"}},  // missing: only equal ones stay out
        {{base + "/gone", base + "/gone"}, {base + "/gone"}},
        {{"", a, base + "/z"}, {a, base + "/z"}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> paths;
        // Added one at a time to the same list, because each call decides against what the earlier
        // ones left there.
        for (const auto& p : c.added) yp::addPathToRemove(paths, toUtf16(p));
        std::vector<std::u16string> expected;
        for (const auto& p : c.expected) expected.push_back(toUtf16(p));
        EXPECT_EQ(paths, expected) << c.added.front();
    }
    // The outer folder is the first argument. The relation is strict: a folder is not its own
    // subfolder, and the sibling z does not contain a/b/c.
    EXPECT_TRUE(yp::isSubfolder(toUtf16(a), toUtf16(abc)));
    EXPECT_FALSE(yp::isSubfolder(toUtf16(abc), toUtf16(a)));
    EXPECT_FALSE(yp::isSubfolder(toUtf16(a), toUtf16(a)));
    EXPECT_FALSE(yp::isSubfolder(toUtf16(base + "/z"), toUtf16(abc)));
}

TEST(UninstallConfiguration, RecordedPathsOfSystemRolesAreDropped) {
    ASSERT_TRUE(plat::prepareStateRoot());
    Win32Registry reg;
    const std::string key = "Software\\Corvalt\\Velmora";
    // Both folders lie beside the product's folder, not in it, so only their recorded paths can
    // bring them into the list.
    const std::string module = plat::statePath("Program Files (x86)/Corvalt/module");
    const std::string update = plat::statePath("Program Files (x86)/Corvalt/update");
    fs::create_directories(module);
    fs::create_directories(update);
    // Valid and refused paths are mixed under both keys, so dropping one must not stop the reading
    // of the others. The update entries sit two levels down, under a name and a version.
    const struct {
        std::string sub;
        std::string path;
    } values[] = {
        {"modules\\root", "/"},
        {"modules\\users", plat::statePath("Users")},
        {"modules\\state", plat::stateRoot()},
        {"modules\\..", module},  // a name is only a key name
        {"updates\\velmora-win32\\1.0", update},
        {"updates\\velmora-win32\\2.0", plat::knownFolderPath(plat::KnownFolder::ProgramFilesX86)},
    };
    for (const auto& v : values) {
        ASSERT_TRUE(reg.createKeyPath(key + "\\" + v.sub));
        ASSERT_TRUE(reg.setString(key + "\\" + v.sub, "path", v.path));
    }
    yp::Configuration config(0, "Corvalt", "Velmora");
    const auto& paths = config.getPathsToRemove();
    EXPECT_TRUE(listed(paths, module));
    EXPECT_TRUE(listed(paths, update));
    // Removing any of these would take along much more than the product: the whole file system,
    // all users' folders, the state root or every installed program.
    for (const std::string& refused : {std::string("/"), plat::statePath("Users"), plat::stateRoot(),
                                       plat::knownFolderPath(plat::KnownFolder::ProgramFilesX86)})
        EXPECT_FALSE(listed(paths, refused)) << refused;
    // Takes a whole command line: the quotes and -m are dropped first, and the remaining path lies
    // below the recorded module folder.
    EXPECT_TRUE(config.isPathCovered(toUtf16("\"" + module + "/Velmora\" -m")));
    // The root was recorded as a module but refused, so it covers nothing, not even itself.
    EXPECT_FALSE(config.isPathCovered(u"/"));
}

// A user's data folder counts only if it is reached without links from a user folder that is not
// hidden.
TEST(UninstallConfiguration, UserFoldersOnlyWhenTheirRealPathMatches) {
    ASSERT_TRUE(plat::prepareStateRoot());
    const std::string users = plat::statePath("Users");
    const std::string tail = "AppData/Local/Corvalt/Velmora";
    fs::create_directories(users + "/alice/" + tail);
    fs::create_directories(users + "/.hidden/" + tail);
    fs::create_directories(users + "/carol/AppData/Local");
    fs::create_directories(plat::statePath("elsewhere/Velmora"));
    // The path under carol exists, but its real location is elsewhere/Velmora; removing it would
    // delete a folder outside the user's own.
    fs::create_directory_symlink(plat::statePath("elsewhere"), users + "/carol/AppData/Local/Corvalt");
    // Leads to alice's data under a second name, which must not be listed beside the real one.
    fs::create_directory_symlink(users + "/alice", users + "/linkeduser");
    fs::create_directories(users + "/bob");  // no data folder
    yp::Configuration config(0, "Corvalt", "Velmora");
    const auto& paths = config.getPathsToRemove();
    EXPECT_TRUE(listed(paths, users + "/alice/" + tail));
    for (const char* name : {"/.hidden/", "/carol/", "/linkeduser/", "/bob/"})
        EXPECT_FALSE(listed(paths, users + name + tail)) << name;
    // The target of the link is not listed under its real path either.
    EXPECT_FALSE(listed(paths, plat::statePath("elsewhere/Velmora")));

    // Without a Users folder the answer is an empty list, not a failure.
    fs::remove_all(users);
    EXPECT_TRUE(yp::Configuration(0, "Corvalt", "Velmora").getAllUserSpecificDataDirectories().empty());
}

TEST(UninstallConfiguration, ServicesOnlyOfAnInstalledProductAndWhenTheyExist) {
    ASSERT_TRUE(plat::prepareStateRoot());
    // Registers a real entry with the service manager, since names are checked for existence. The
    // single quotes are for the shell and keep the double quotes around the program path.
    ASSERT_EQ(jvtest::runCommand(std::string(JV_TEST_SVCCTL) + " sc create JvUninstallSvc '\"/bin/true\"'").exitCode, 0);
    yp::Configuration notInstalled(0, "Corvalt", "Velmora");
    notInstalled.setServiceName(u"JvUninstallSvc");
    // The service exists and its name is set, yet without a product key nothing is returned.
    EXPECT_TRUE(notInstalled.doGetServices(false).empty());

    Win32Registry reg;
    ASSERT_TRUE(reg.createKeyPath("Software\\Corvalt\\Velmora"));
    // The folder does not exist on disk; the registry record alone is enough for the services to
    // be returned.
    ASSERT_TRUE(reg.setString("Software\\Corvalt\\Velmora", "InstallationRootDirectory", plat::statePath("gone")));
    yp::Configuration config(0, "Corvalt", "Velmora");
    config.setServiceName(u"JvUninstallSvc");
    config.setTunnelingDriverName(u"JvNoSuchDriver");
    // The argument chooses between the service, with false, and the tunneling driver, with true.
    // The driver name set here is not registered, so that list is empty.
    EXPECT_EQ(config.doGetServices(false), std::vector<std::u16string>{u"JvUninstallSvc"});
    EXPECT_TRUE(config.doGetServices(true).empty());
    // With a registered name the driver list is filled as well, so it was the missing entry that
    // kept it empty before.
    config.setTunnelingDriverName(u"JvUninstallSvc");
    EXPECT_EQ(config.doGetServices(true), std::vector<std::u16string>{u"JvUninstallSvc"});
}

}  // namespace
