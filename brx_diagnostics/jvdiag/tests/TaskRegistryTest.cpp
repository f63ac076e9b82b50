// The registry dump and the value reader on a registry written for the test: values of every
// type, the size limits of binary data, masked secrets, the current user's hive by SID, and
// the errors of bad paths.
#include "brx_diagnostics/jvdiag/tasks/RegHelper.h"
#include "brx_diagnostics/jvdiag/tasks/TaskRegistry.h"
#include "brx_diagnostics/jvdiag/tests/RegistryFixture.h"
#include "brx_diagnostics/jvdiag/tests/TaskFixture.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

using plat::HKEY_LOCAL_MACHINE;
using plat::KEY_WOW64_64KEY;
using testing::setText;
using testing::setValue;

// Without the hive, as the setters take it. The dump's paths carry the hive name in front.
const std::u16string kKey = u"SOFTWARE\\JvDump";
// The security text expected in the header of each HKEY_LOCAL_MACHINE key: owned by SYSTEM, full
// access for SYSTEM and Administrators, read access for Users.
const std::string kMachineSddl = "O:SYD:(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)";

std::vector<unsigned char> bytes(const std::string& text) { return {text.begin(), text.end()}; }
// The number in little-endian order, as REG_DWORD data is stored: 258 becomes 02 01 00 00.
std::vector<unsigned char> dword(std::uint32_t number) {
    return {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
            static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
}

// Each dump runs a whole TaskRegistry task through the fixture's manager and reads the text back
// from the archive, so the expected strings cover the complete output, line ends included.
class TaskRegistryTest : public TaskFixture {
protected:
    // The dump of `words` as the archive holds it (empty when nothing was collected) and the
    // task's result.
    std::string dump(const std::vector<std::u16string>& words, plat::REGSAM view, bool* result = nullptr) {
        auto task = std::make_shared<TaskRegistry>(view);
        EXPECT_TRUE(task->Configure(words));
        manager_->AddTask(task);
        EXPECT_TRUE(manager_->ProcessAll(nullptr));
        if (result) *result = allSucceeded();
        return names().find("dump.txt") == std::string::npos ? std::string() : entry("dump.txt");
    }
    // `bytes` as `base64 -w0` writes them.
    std::string coreutilsBase64(const std::vector<unsigned char>& data) {
        std::ofstream(root_ + "/bin", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return sh("base64 -w0 " + root_ + "/bin");
    }
};

TEST_F(TaskRegistryTest, ValuesByTypeThenSubkeysDepthFirst) {
    // 90000 bytes give 120000 base64 characters and are still written out in full, while the next
    // larger value, 200000 bytes, is replaced by a note of its size.
    const std::vector<unsigned char> fits(90000, 0xA5);
    // An empty name addresses the key's default value, which the dump shows as `""`.
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"", u"top");
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Bin", plat::REG_BINARY, bytes("foobar"));
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Fits", plat::REG_BINARY, fits);
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Mid", plat::REG_BINARY,
             std::vector<unsigned char>(200000, 1));
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Limit", plat::REG_BINARY,
             std::vector<unsigned char>(524288, 2));
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Huge", plat::REG_BINARY,
             std::vector<unsigned char>(600000, 3));
    // The length 4 is given because a plain literal would end at the first null. The two strings
    // "a" and "b" are joined in the dump as "a|b".
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"List", plat::REG_MULTI_SZ,
             testing::textData(std::u16string(u"a\0b\0", 4)));
    // A REG_DWORD with two bytes instead of four is too short to be a number and must come out
    // empty, not as a value read past its end.
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Short", plat::REG_DWORD, {1, 2});
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Max", plat::REG_DWORD, dword(4294967295u));
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Quad", plat::REG_QWORD, std::vector<unsigned char>(8, 1));
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Path", u"%SystemRoot%\\x", plat::REG_EXPAND_SZ);
    // Both secrets are shown as eight asterisks although they have six and seven characters, so
    // the dump does not give away the length. "db_Password" shows that the telling word may be
    // just a part of the value's name.
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Token", u"s3cr3t");
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"db_Password", u"hunter2");
    // Written in the order B, A\Deep, A, but expected as A, A\Deep, B: a key's own subkeys come
    // before its next sibling, and the order of creation does not matter.
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey + u"\\B", u"Inner", u"b");
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey + u"\\A\\Deep", u"Inner", u"deep");
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey + u"\\A", u"Inner", u"a");

    const std::string head = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump] : " + kMachineSddl + "\r\n";
    // The values are expected in the order in which they were written, not sorted by name.
    // REG_EXPAND_SZ keeps its variable unexpanded, and a REG_QWORD is listed as UNKNOWN with no
    // data.
    const std::string values = std::string("\"\"=(REG_SZ):top\r\n") +
                               "\"Bin\"=(REG_BINARY):" + coreutilsBase64(bytes("foobar")) + "\r\n" +
                               "\"Fits\"=(REG_BINARY):" + coreutilsBase64(fits) + "\r\n" +
                               "\"Mid\"=(REG_BINARY):[OMITTED LARGE DATA: 200000 bytes]\r\n"
                               "\"Limit\"=(REG_BINARY):[OMITTED LARGE DATA: 524288 bytes]\r\n"
                               "\"Huge\"=(REG_BINARY):[OMITTED LARGE DATA: 600000 bytes]\r\n"
                               "\"List\"=(REG_MULTI_SZ):a|b\r\n"
                               "\"Short\"=(REG_DWORD):\r\n"
                               "\"Max\"=(REG_DWORD):4294967295\r\n"
                               "\"Quad\"=(UNKNOWN):\r\n"
                               "\"Path\"=(REG_EXPAND_SZ):%SystemRoot%\\x\r\n"
                               "\"Token\"=(REG_SZ):********\r\n"
                               "\"db_Password\"=(REG_SZ):********\r\n";
    // Ties the helper to a known result, so a broken `base64` command shows up here and not as a
    // puzzling difference in the dump.
    EXPECT_EQ(coreutilsBase64(bytes("foobar")), "Zm9vYmFy");
    // The backslash at the end of the requested path must not show up in the headers. When
    // recursing, each key's block ends with an empty line.
    EXPECT_EQ(dump({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\", u"dump.txt"}, KEY_WOW64_64KEY),
              head + values + "\r\n" +
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\A] : " + kMachineSddl + "\r\n\"Inner\"=(REG_SZ):a\r\n\r\n" +
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\A\\Deep] : " + kMachineSddl +
                  "\r\n\"Inner\"=(REG_SZ):deep\r\n\r\n" + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\B] : " +
                  kMachineSddl + "\r\n\"Inner\"=(REG_SZ):b\r\n\r\n");
}

// The same path holds "64" in one view and "32" in the other, so reading the wrong view shows at
// once. The subkey exists only to prove that it is left out.
TEST_F(TaskRegistryTest, NorecurseStopsAtTheKeyAndTheViewsStayApart) {
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"View", u"64");
    setText(HKEY_LOCAL_MACHINE, plat::KEY_WOW64_32KEY, kKey, u"View", u"32");
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey + u"\\Sub", u"Inner", u"x");
    // The option is accepted in any letter case: here mixed, below in lower case. Without
    // recursion no empty line follows the block.
    EXPECT_EQ(dump({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump", u"dump.txt", u"NoRecurse"}, KEY_WOW64_64KEY),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump] : " + kMachineSddl + "\r\n\"View\"=(REG_SZ):64\r\n");
    restart();
    EXPECT_EQ(dump({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump", u"dump.txt", u"norecurse"}, plat::KEY_WOW64_32KEY),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump] : " + kMachineSddl + "\r\n\"View\"=(REG_SZ):32\r\n");
}

TEST_F(TaskRegistryTest, TheCurrentUserIsShownUnderUsersWithHisOwnRights) {
    // The key is written under HKEY_USERS by this SID and then asked for through
    // HKEY_CURRENT_USER, so the dump finds it only if the current user is resolved to the same
    // SID.
    const std::u16string sid = testing::nobodyOwnsThisSession();
    setText(plat::HKEY_USERS, 0, sid + u"\\SOFTWARE\\JvUser", u"Name", u"mine");
    const std::string user = plat::toUtf8(sid);
    // The header names the real place under HKEY_USERS, and the security text has the user as
    // owner and as the only one with access, unlike the machine keys.
    EXPECT_EQ(dump({u"HKEY_CURRENT_USER\\SOFTWARE\\JvUser", u"dump.txt", u"norecurse"}, 0),
              "[HKEY_USERS\\" + user + "\\SOFTWARE\\JvUser] : O:" + user + "D:(A;;KA;;;" + user +
                  ")\r\n\"Name\"=(REG_SZ):mine\r\n");
}

TEST_F(TaskRegistryTest, BadPathsFailWithTheirErrorAndMissingKeysGiveNothing) {
    // An empty `logged` means that no message is looked for.
    struct Case {
        std::u16string path;
        bool result;
        std::string logged;
    };
    // A hive alone is no valid path, and a backslash at the end does not change that: it is gone
    // from the message. Hive names must match in letter case. A key that does not exist is no
    // error; the task succeeds and collects no file.
    const Case cases[] = {
        {u"HKEY_LOCAL_MACHINE", false, "Invalid registry path 'HKEY_LOCAL_MACHINE'"},
        {u"HKEY_LOCAL_MACHINE\\", false, "Invalid registry path 'HKEY_LOCAL_MACHINE'"},
        {u"hkey_local_machine\\SOFTWARE", false, "Invalid HIVE 'hkey_local_machine'"},
        {u"HKEY_NOWHERE\\SOFTWARE", false, "Invalid HIVE 'HKEY_NOWHERE'"},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\NoSuchKey", true, ""},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so the check fails if `dump` does not set
        // it.
        bool result = !c.result;
        EXPECT_EQ(dump({c.path, u"dump.txt"}, 0, &result), "") << plat::toUtf8(c.path);
        EXPECT_EQ(result, c.result) << plat::toUtf8(c.path);
        if (!c.logged.empty()) EXPECT_NE(runLog().find(c.logged), std::string::npos) << c.logged;
        restart();
    }
    // The output name is required: a path on its own is refused by Configure, before any run.
    EXPECT_FALSE(TaskRegistry(0).Configure({u"HKEY_LOCAL_MACHINE\\SOFTWARE"}));
}

TEST_F(TaskRegistryTest, ValueFromRegistryAsTabled) {
    const std::u16string sid = testing::nobodyOwnsThisSession();
    ::setenv("JV_DIAG_EXPANDED", "expanded-value", 1);
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Text", u"plain");
    // Unlike the dump, the value reader replaces variables. The brackets show that the text around
    // the variable is kept.
    setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Exp", u"<%JV_DIAG_EXPANDED%>", plat::REG_EXPAND_SZ);
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Max", plat::REG_DWORD, dword(4294967295u));
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Quad", plat::REG_QWORD, std::vector<unsigned char>(8, 1));
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kKey, u"Bin", plat::REG_BINARY, bytes("foobar"));
    setText(HKEY_LOCAL_MACHINE, plat::KEY_WOW64_32KEY, kKey, u"Text", u"thirty-two");
    setText(plat::HKEY_USERS, 0, sid + u"\\SOFTWARE\\JvUser", u"Name", u"mine");
    // `value` is what the caller's string holds afterwards, on failure as well as on success.
    struct Case {
        std::u16string path;
        plat::REGSAM view;
        bool result;
        std::string value;
        std::string logged;
    };
    // Success does not mean that a value was found: a missing value or key and the types REG_QWORD
    // and REG_BINARY all give true with an empty string. Only a bad path gives false, and then the
    // caller's string stays untouched. "HKEY_LOCAL_MACHINE\Text" is bad because no key stands
    // between the hive and the value name.
    const Case cases[] = {
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\Text", KEY_WOW64_64KEY, true, "plain", ""},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\Text", plat::KEY_WOW64_32KEY, true, "thirty-two", ""},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\Exp", KEY_WOW64_64KEY, true, "<expanded-value>", ""},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\Max", KEY_WOW64_64KEY, true, "4294967295", ""},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\Quad", KEY_WOW64_64KEY, true, "", ""},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\Bin", KEY_WOW64_64KEY, true, "", ""},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\JvDump\\Missing", KEY_WOW64_64KEY, true, "", ""},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\NoKey\\Missing", KEY_WOW64_64KEY, true, "", ""},
        {u"HKEY_CURRENT_USER\\SOFTWARE\\JvUser\\Name", 0, true, "mine", ""},
        {u"HKEY_LOCAL_MACHINE\\Text", 0, false, "old", "Invalid registry path 'HKEY_LOCAL_MACHINE\\Text'"},
        {u"hkey_local_machine\\SOFTWARE\\JvDump\\Text", 0, false, "old", "Invalid HIVE 'hkey_local_machine'"},
    };
    for (const Case& c : cases) {
        // A non-empty start value tells a string that was cleared from one that was left alone.
        std::u16string value = u"old";
        EXPECT_EQ(RegHelper::ValueFromRegistry(c.path, value, c.view), c.result) << plat::toUtf8(c.path);
        EXPECT_EQ(plat::toUtf8(value), c.value) << plat::toUtf8(c.path);
        if (!c.logged.empty()) EXPECT_NE(runLog().find(c.logged), std::string::npos) << c.logged;
    }
}

}  // namespace
}  // namespace jvdiag
