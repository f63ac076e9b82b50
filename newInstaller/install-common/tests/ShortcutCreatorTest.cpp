// Shortcuts as desktop entries: what desktop-file-validate accepts, where they lie under the
// state root, and what the removal by the recorded product name may touch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/winutil/Win32Registry.h"
#include "newInstaller/install-common/ShortcutCreator.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"

namespace fs = std::filesystem;

namespace {

// The key under which the tests record the product name that RemoveOldShortcuts goes by.
const std::u16string kProductKey = u"SOFTWARE\\Corvalt\\Velmora";

class Shortcuts : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test works on folders or
    // keys that were not set up.
    void SetUp() override {
        ASSERT_TRUE(plat::prepareStateRoot());
        desktop = plat::knownFolderPath(plat::KnownFolder::CommonDesktop);
        programs = plat::knownFolderPath(plat::KnownFolder::CommonPrograms);
        ASSERT_TRUE(registry.createKeyPath(kProductKey));
        ASSERT_TRUE(registry.setString(kProductKey, std::u16string(u"AppPath"), std::u16string(u"/opt/Velmora app")));
    }
    // Plays the part of an earlier installation, whose recorded name decides which shortcuts are
    // removed.
    void recordProductName(const std::u16string& name) {
        ASSERT_TRUE(registry.setString(kProductKey, std::u16string(u"ProductName"), name));
    }
    static void touch(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
    }
    Win32Registry registry;
    std::string desktop;
    std::string programs;
};

// Joins the exit code with all output, error stream included. Only "0:" passes, so a mere warning
// or hint with exit code 0 fails the test as well.
std::string validate(const std::string& path) {
    const auto result = jvtest::runCommand("desktop-file-validate '" + path + "' 2>&1");
    return std::to_string(result.exitCode) + ":" + result.output;
}

TEST_F(Shortcuts, ProgramsAndSupportToolBecomeValidDesktopEntries) {
    ShortcutCreator creator;
    ASSERT_TRUE(creator.UpdateShortcuts(u"Velmora", u"Corvalt.Velmora", u"/opt/Velmora app/Velmora",
                                        u"/opt/Velmora app/jvdiag_32"));
    const std::string common = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
    // The desktop and the start menu must get the same text, byte for byte, so it is written once.
    const std::string program = common +
                                "Name=Velmora\nExec=\"/opt/Velmora app/Velmora\"\nPath=/opt/Velmora app\n"
                                "Icon=/opt/Velmora app/velmora.png\nStartupWMClass=Corvalt.Velmora\n";
    const struct {
        std::string path;
        std::string text;
    } entries[] = {
        {desktop + "/Velmora.desktop", program},
        {programs + "/Velmora/Velmora.desktop", program},
        {programs + "/Velmora/Support Tool.desktop",
         common + "Name=Support Tool\nExec=\"/opt/Velmora app/jvdiag_32\"\nPath=/opt/Velmora app\n"
                  "Icon=/opt/Velmora app/velmora.png\nX-Velmora-NoPinOnInstall=true\n"},
    };
    for (const auto& entry : entries) {
        EXPECT_EQ(jvtest::readFile(entry.path), entry.text) << entry.path;
        EXPECT_EQ(validate(entry.path), "0:") << entry.path;
        // Every user may read the entry, but only its owner may change it.
        EXPECT_EQ(fs::status(entry.path).permissions(), fs::perms(0644)) << entry.path;
    }
    // Nothing else lies in the two folders (no half-written files).
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(programs + "/Velmora"), fs::directory_iterator()), 2);
}

TEST_F(Shortcuts, ExecQuotesTheTargetAsTheSpecificationAsks) {
    // Two rules apply one after the other. Quoting puts a backslash before $, `, " and \, and the
    // rule for string values then doubles each backslash. So $ gets two backslashes in front, and
    // a single backslash in the path becomes four. A percent sign is doubled because it would
    // otherwise start a field code.
    const struct {
        std::u16string target;
        std::string exec;
    } cases[] = {
        {u"/opt/a/Velmora", "Exec=\"/opt/a/Velmora\""},
        {u"/opt/$HOME/`id`/Velmora", "Exec=\"/opt/\\\\$HOME/\\\\`id\\\\`/Velmora\""},
        {u"/opt/q\"uote/back\\slash/100%/V", "Exec=\"/opt/q\\\\\"uote/back\\\\\\\\slash/100%%/V\""},
    };
    for (const auto& c : cases) {
        const auto text = DesktopEntryText(u"N", c.target, u"", u"", u"", false, u"");
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(c.exec + "\n"), std::string::npos) << *text;
        const std::string path = plat::statePath("case.desktop");
        // The stream is a temporary and closes at once, so the validator sees the complete file.
        std::ofstream(path) << *text;
        EXPECT_EQ(validate(path), "0:") << *text;
    }
    // A line break in the target would start a second Exec line, so no text is returned at all.
    EXPECT_FALSE(DesktopEntryText(u"N", u"/opt/a\nExec=/bin/evil", u"", u"", u"", false, u""));
}

TEST_F(Shortcuts, EmptyApplicationNameStillMakesTheSupportTool) {
    ShortcutCreator creator;
    // An empty name skips both program entries but is no failure. It also names no subfolder, so
    // the support tool lands directly in the programs folder.
    EXPECT_TRUE(creator.CreateShortcuts(u"", u"Corvalt.Velmora", u"/opt/v/Velmora", u"/opt/v/jvdiag_32"));
    EXPECT_FALSE(fs::exists(desktop + "/.desktop"));
    EXPECT_FALSE(fs::exists(programs + "/.desktop"));
    EXPECT_EQ(validate(programs + "/Support Tool.desktop"), "0:");
}

TEST_F(Shortcuts, OverlongPathsAreRefusedWhole) {
    const std::u16string name(300, u'n');
    ShortcutCreator creator;
    EXPECT_FALSE(creator.CreateShortcuts(name, u"id", u"/opt/v/Velmora", u"/opt/v/jvdiag_32"));
    // The support tool is missing too, although its own name is short: its folder would carry the
    // overlong name.
    EXPECT_EQ(std::distance(fs::directory_iterator(programs), fs::directory_iterator()), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 0);
    EXPECT_FALSE(MakePath(u"/f", u"", name));
    // Backslashes become folder levels, and an empty file name leaves the closing slash.
    EXPECT_EQ(MakePath(u"/f", u"A\\B", u""), std::u16string(u"/f/A/B/"));
}

TEST_F(Shortcuts, OldShortcutsGoByTheRecordedNameAndNeverOutsideTheStartMenu) {
    // Files outside the start menu a hostile ProductName would reach.
    const std::string outside = plat::statePath("ProgramData/Microsoft/outside");
    // The first four rows are usable names, and only shortcuts the recorded name leads to may go.
    // In the others the name climbs with "..", starts at the root or carries a drive, and nothing
    // may be removed.
    const struct {
        std::u16string recorded;
        std::vector<std::string> made;     // below the start-menu programs folder
        std::vector<std::string> kept;     // relative to the programs folder
    } cases[] = {
        {u"Velmora", {"Velmora/Velmora.desktop", "Velmora/Support Tool.desktop"}, {}},
        // Levels: the support tool and the folders go, each level only when empty.
        {u"A\\B", {"A/B/Support Tool.desktop"}, {}},
        {u"C\\D", {"C/D/Support Tool.desktop", "C/other.desktop"}, {"C/other.desktop"}},
        {u"E\\F", {"E/F/Support Tool.desktop", "E/F/other.desktop"}, {"E/F/other.desktop"}},
        {u"..\\..\\outside", {}, {}},
        {u"A\\..\\..\\..\\outside", {}, {}},
        {u"/outside", {}, {}},
        {u"C:\\outside", {}, {}},
    };
    for (const auto& c : cases) {
        fs::create_directories(outside);
        touch(outside + "/Support Tool.desktop");
        touch(outside + "/outside.desktop");
        // The file that would be lost if a refused name were cut down to its last part, "outside",
        // and then used.
        touch(desktop + "/outside.desktop");
        for (const std::string& file : c.made) touch(programs + "/" + file);
        if (c.recorded == u"Velmora") touch(desktop + "/Velmora.desktop");
        recordProductName(c.recorded);
        ShortcutCreator().RemoveOldShortcuts();
        // Adds the recorded name to the failures reported below, as all rows run through the same
        // checks.
        SCOPED_TRACE(plat::toUtf8(c.recorded));
        EXPECT_TRUE(fs::exists(outside + "/Support Tool.desktop"));
        EXPECT_TRUE(fs::exists(outside + "/outside.desktop"));
        EXPECT_TRUE(fs::exists(desktop + "/outside.desktop"));
        EXPECT_FALSE(fs::exists(desktop + "/Velmora.desktop"));
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(programs))
            if (!entry.is_directory()) left.push_back(fs::relative(entry.path(), programs).string());
        // No row keeps more than one file, so the order in which the folder is read does not
        // matter.
        EXPECT_EQ(left, c.kept);
        // Empties the programs folder so that files kept by one row cannot show up in the next.
        fs::remove_all(programs);
        fs::create_directories(programs);
    }
    // A missing name touches nothing.
    touch(programs + "/Velmora/Velmora.desktop");
    // The file just made bears the usual product name, so falling back on a built-in name when
    // none is recorded would delete it.
    ASSERT_TRUE(registry.deleteValue(kProductKey, std::u16string(u"ProductName")));
    ShortcutCreator().RemoveOldShortcuts();
    EXPECT_TRUE(fs::exists(programs + "/Velmora/Velmora.desktop"));
}

TEST(ShortcutNames, ExtensionAndLevels) {
    EXPECT_EQ(AddLnkExtension(u"Velmora"), u"Velmora.desktop");
    EXPECT_EQ(AddLnkExtension(u"V.desktop"), u"V.desktop");
    // With nothing before it, ".desktop" counts as the name and not as an extension, so one is
    // added. An empty name stays empty, which lets callers see that there is none.
    EXPECT_EQ(AddLnkExtension(u".desktop"), u".desktop.desktop");
    EXPECT_EQ(AddLnkExtension(u""), u"");
    EXPECT_EQ(RemoveTrailingBackslash(u"A\\B\\"), u"A\\B");
    // The closing backslash is dropped and the rest become slashes, ready to be joined to the
    // programs folder.
    EXPECT_EQ(ShortcutFolderLevels(u"A\\B\\"), std::optional<std::u16string>(u"A/B"));
    // A name is refused whole if any level is "." or "..", if a level is empty, if it begins with
    // a separator, or if it holds a drive colon. Nothing is repaired or shortened.
    for (const char16_t* refused : {u"..", u"A\\..\\B", u"A\\\\B", u"\\A", u"/A", u"C:A", u".\\A"})
        EXPECT_FALSE(ShortcutFolderLevels(refused)) << plat::toUtf8(refused);
}

}  // namespace
