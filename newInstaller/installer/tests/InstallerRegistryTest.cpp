// The installer's registry chores: the uninstall entry and the pending reboot operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "newInstaller/installer/PendingFileOperations.h"
#include "newInstaller/installer/UninstallationEntries.h"
#include "platform/OsVersion.h"
#include "platform/Registry.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Runs the installer's registry code through the platform layer and checks what is left in the
// registry. One test writes the uninstall entry and reads it back with the jvreg tool, in a
// process of its own. The other stores raw pending operations through SessionManagerKey, lets
// removePendingFileOperationsInFolder work on them and compares the data unit by unit. Both write
// under HKEY_LOCAL_MACHINE, so they need write access there.
const std::string kJvreg = JV_TEST_JVREG;
constexpr const char16_t* kSessionManager = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char16_t* kValue = u"PendingFileRenameOperations";

// Ends each string with a NUL but leaves out the extra NUL that closes a whole multi-string, so
// results can be joined and the callers add the last one. An operation is a source and a target:
// list({"a", ""}) gives "a", NUL, NUL, which is a deletion.
std::u16string list(std::initializer_list<std::u16string> strings) {
    std::u16string data;
    for (const auto& s : strings) data += s + u'\0';
    return data;
}

struct SessionManagerKey {
    plat::HKEY key = nullptr;
    SessionManagerKey() {
        EXPECT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, 0,
                                        plat::KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  plat::ERROR_SUCCESS);
    }
    ~SessionManagerKey() { plat::RegCloseKey(key); }
    // The size counts the NULs inside the data but not the one std::u16string keeps behind it, so
    // a case can store a list that lacks its end.
    void set(plat::DWORD type, const std::u16string& data) const {
        ASSERT_EQ(plat::RegSetValueExW(key, kValue, 0, type, reinterpret_cast<const plat::BYTE*>(data.data()),
                                       static_cast<plat::DWORD>(data.size() * sizeof(char16_t))),
                  plat::ERROR_SUCCESS);
    }
    // Returns the stored units with their NULs, or "?" when the value cannot be read, which none
    // of the stored lists equals.
    std::u16string get(plat::DWORD& type) const {
        plat::DWORD size = 0;
        if (plat::RegQueryValueExW(key, kValue, nullptr, &type, nullptr, &size) != plat::ERROR_SUCCESS) return u"?";
        std::vector<char16_t> data(size / sizeof(char16_t));
        plat::RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<plat::BYTE*>(data.data()), &size);
        return std::u16string(data.begin(), data.end());
    }
};

TEST(InstallerRegistry, UninstallEntryHoldsTheFiveValues) {
    EXPECT_EQ(getProductVersionText(), u"2.69.35.0");
    // The system's list exists on every machine.
    plat::HKEY list = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, UninstallationEntries::kUninstallKey, 0, nullptr, 0,
                                    plat::KEY_ALL_ACCESS, nullptr, &list, nullptr),
              plat::ERROR_SUCCESS);
    plat::RegCloseKey(list);
    UninstallationEntries::Install(u"Velmora", u"/opt/Velmora/jvvpnuninstall.exe");
    UninstallationEntries::Install(u"Velmora", u"/opt/Velmora/jvvpnuninstall.exe");  // an existing key: overwritten
    // The program's own view: 32-bit for a program the platform runs as a 32-bit one.
    const std::string view = plat::isWow64() ? " --view 32" : "";
    const std::string dump =
        jvtest::runCommand(kJvreg + view +
                           " dump 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvalt Velmora'")
            .output;
    // jvreg lists values by name.
    const std::string expected = "\"DisplayIcon\"=sz:\"/opt/Velmora/jvvpnuninstall.exe\"\n"
                                 "\"DisplayName\"=sz:\"Velmora\"\n"
                                 "\"DisplayVersion\"=sz:\"2.69.35.0\"\n"
                                 "\"Publisher\"=sz:\"Corvalt Corporation\"\n"
                                 "\"UninstallString\"=sz:\"/opt/Velmora/jvvpnuninstall.exe\"\n\n";
    // The block must match without gaps up to the empty line, so an extra value sorting after
    // DisplayIcon fails the test.
    EXPECT_NE(dump.find(expected), std::string::npos) << dump;
}

TEST(InstallerRegistry, PendingOperationsInTheFolderAreDropped) {
    SessionManagerKey key;
    struct Case {
        std::u16string folder;
        std::u16string before;
        std::u16string after;
    };
    const std::u16string keep = list({u"\\??\\/P/V/1/a.dll", u""});
    // Differs from the folder under test only in case and must survive: paths are compared
    // case-sensitively.
    const std::u16string lowerCase = list({u"\\??\\/p/v/2/x", u""});
    // Five operations, of which the first and last stay. The three that go are a deletion inside
    // the folder, the deletion of the folder itself, named without its slash, and a move whose
    // target alone lies inside.
    const std::u16string example = keep + list({u"\\??\\/P/V/2/b.dll", u"", u"\\??\\/P/V/2", u"",
                                                u"\\??\\/tmp/new.dll", u"\\??\\/P/V/2/new.dll"}) +
                                   lowerCase + u'\0';
    const Case cases[] = {
        {u"/P/V/2/", example, keep + lowerCase + u'\0'},
        {u"/P/V/2/", list({u"\\??\\/P/V/2/b.dll", u""}) + u'\0', std::u16string(1, u'\0')},  // nothing left
        {u"/P/V/2/", keep + u'\0', keep + u'\0'},                                            // no match: as it was
        {u"/P/V/2", example, example},                                                       // refused: no final /
        {u"", example, example},
        // Without its final NUL the walk stops at the data's end.
        {u"/P/V/2/", keep + u"\\??\\/P/V/2/c", keep + u'\0'},
    };
    for (const Case& c : cases) {
        key.set(plat::REG_MULTI_SZ, c.before);
        removePendingFileOperationsInFolder(c.folder);
        // Starts at 0 so that a failed query cannot pass for REG_MULTI_SZ.
        plat::DWORD type = 0;
        EXPECT_EQ(key.get(type), c.after) << std::string(c.folder.begin(), c.folder.end());
        EXPECT_EQ(type, plat::REG_MULTI_SZ);
    }

    // Another type is left alone; no list at all is no error.
    key.set(plat::REG_SZ, u"\\??\\/P/V/2/b.dll");
    removePendingFileOperationsInFolder(u"/P/V/2/");
    plat::DWORD type = 0;
    EXPECT_EQ(key.get(type), u"\\??\\/P/V/2/b.dll");
    EXPECT_EQ(type, plat::REG_SZ);
    ASSERT_EQ(plat::RegDeleteValueW(key.key, kValue), plat::ERROR_SUCCESS);
    removePendingFileOperationsInFolder(u"/P/V/2/");
    // Still unreadable: the call did not create an empty list.
    EXPECT_EQ(key.get(type), u"?");
}

}  // namespace
