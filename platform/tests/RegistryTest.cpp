/*
 * Exercises the registry calls against the stored hives: names, types, sizes, the 32-bit and
 * 64-bit views, access rules, seeded values and deletion. The work is split between this process,
 * a child program and the jvreg tool, so that what one writes another must read back; the child
 * prints the status code and, for a read, the value after it. The tests count on this process
 * being root and seen as 32-bit. Elevation and bitness are state of the whole process, so a test
 * that changes them puts them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <algorithm>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/KnownFolders.h"
#include "platform/OsVersion.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/Sessions.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/tests/TestProcess.h"

using namespace plat;

namespace {

// Owns an HKEY for a test.
class Key {
public:
    Key() = default;
    explicit Key(HKEY h) : h_(h) {}
    ~Key() {
        if (h_) RegCloseKey(h_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Hands the address to a create or open call, which stores the handle there. What h_ held
    // before is not closed, so one Key should take one successful open.
    HKEY* out() { return &h_; }
    HKEY get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

LSTATUS create(HKEY root, const char16_t* path, REGSAM sam, Key* key, DWORD* disposition = nullptr) {
    return RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, key->out(), disposition);
}

// Asks for the size with a null buffer, then reads into a buffer of that size. An empty result
// stands for both a failure and a value with no data; rc tells them apart. The first call already
// fills in the type.
std::vector<BYTE> query(HKEY key, const char16_t* name, DWORD* type = nullptr, LSTATUS* rc = nullptr) {
    DWORD size = 0;
    LSTATUS r = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (r == ERROR_SUCCESS) r = RegQueryValueExW(key, name, nullptr, type, data.data(), &size);
    if (rc) *rc = r;
    return r == ERROR_SUCCESS ? data : std::vector<BYTE>();
}

// Builds the stored form of a string, low byte first and two zero bytes at the end, so x becomes
// 78 00 00 00.
std::vector<BYTE> utf16z(const std::u16string& text) {
    std::vector<BYTE> out;
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Data of any size but 4 gives 0, so a missing value cannot pass for an expected 5 or 9.
DWORD dword(const std::vector<BYTE>& d) {
    DWORD v = 0;
    if (d.size() == 4) std::memcpy(&v, d.data(), 4);
    return v;
}

using plattest::childProgram;
std::string jvreg() { return JV_TEST_JVREG; }

// Sqlite's own view of a stored value: the bytes as hex.
std::string storedHex(const std::string& valueName) {
    // Reads the machine hive without the registry calls, so a layout mistake made alike in writing
    // and reading would still show. The lookup goes by value name alone, whatever the key, and
    // takes the first row: names passed here must be unique in the file. No file or no row gives
    // an empty string.
    sqlite3* db = nullptr;
    std::string hex;
    if (sqlite3_open_v2(registryMachineFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT hex(data) FROM vals WHERE name=?", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, valueName.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) == SQLITE_ROW) hex = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    // Closed also when the open failed, since SQLite can hand out a handle then too.
    sqlite3_close(db);
    return hex;
}

// Sets the elevation for a scope. The destructor removes the override instead of bringing back an
// earlier one, so these do not nest. A child process is told through JV_TEST_ELEVATED in its
// environment instead.
class ElevationOverride {
public:
    explicit ElevationOverride(bool elevated) { testhooks::setElevated(elevated); }
    ~ElevationOverride() { testhooks::setElevated(std::nullopt); }
};

}  // namespace

TEST(Registry, ValueWrittenByOneProcessIsReadByAnotherWithOtherCase) {
    // For a write the child prints the status alone; for a read it prints the status and the
    // value, as in 0 7 below.
    const auto w = plattest::run({childProgram(), "set-dword", "HKLM", "SOFTWARE\\T", "Value", "5"});
    ASSERT_EQ(w.out, "0\n");
    Key k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\t", 0, KEY_READ, k.out()), ERROR_SUCCESS);
    DWORD type = 0;
    const auto data = query(k.get(), u"VALUE", &type);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(dword(data), 5u);

    // And the other way round: this process writes, a second one reads.
    DWORD seven = 7;
    ASSERT_EQ(RegSetValueExW(k.get(), u"value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&seven), 4), ERROR_ACCESS_DENIED)
        << "a key opened for reading refuses writes";
    Key w2;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", KEY_SET_VALUE, &w2), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(w2.get(), u"value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&seven), 4), ERROR_SUCCESS);
    EXPECT_EQ(plattest::run({childProgram(), "get-dword", "HKLM", "software\\T", "Value"}).out, "0 7\n");
}

TEST(Registry, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
    Key k;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\MixedCase\\Child", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    const auto v = utf16z(u"x");
    ASSERT_EQ(RegSetValueExW(k.get(), u"ValueName", 0, REG_SZ, v.data(), static_cast<DWORD>(v.size())), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k.get(), u"VALUENAME", 0, REG_SZ, v.data(), static_cast<DWORD>(v.size())), ERROR_SUCCESS);
    char16_t name[64];
    DWORD len = 64;
    ASSERT_EQ(RegEnumValueW(k.get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, len), u"ValueName");
    // len is the room on entry and the name's length without its terminator on return, so it is
    // set anew before each call.
    len = 64;
    EXPECT_EQ(RegEnumValueW(k.get(), 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    DWORD disposition = 0;
    Key again;
    // Only the parent is named here, in capitals: it must be found and not made a second time, and
    // its child keeps its spelling.
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"SOFTWARE\\MIXEDCASE", KEY_READ, &again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    len = 64;
    ASSERT_EQ(RegEnumKeyExW(again.get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, len), u"Child");
}

TEST(Registry, StoredBytesHaveWindowsLayouts) {
    // jvreg builds the values from typed input; sqlite3 shows the stored bytes.
    struct Case {
        std::vector<std::string> set;
        const char* name;
        const char* hex;
    } cases[] = {
        {{"multi_sz", "a", "b"}, "Multi", "61000000620000000000"},
        {{"sz", "ab"}, "Text", "610062000000"},
        {{"expand_sz", "%X%"}, "Expand", "2500580025000000"},
        {{"dword", "0x01020304"}, "Dword", "04030201"},
        {{"qword", "5"}, "Qword", "0500000000000000"},
        {{"binary", "00ff10"}, "Binary", "00FF10"},
        {{"sz", "\xc3\xa9"}, "Accent", "E9000000"},
    };
    // Each row uses another value name because storedHex looks at names only. For Multi the units
    // are a, NUL, b, NUL, NUL: 5 units, 10 bytes. The dword 0x01020304 is stored from its low byte
    // on, 04 03 02 01, and the UTF-8 bytes c3 a9 become the single unit 00E9 before the
    // terminator.
    for (const auto& c : cases) {
        std::vector<std::string> argv = {jvreg(), "set", "HKLM\\SOFTWARE\\Layouts", c.name};
        argv.insert(argv.end(), c.set.begin(), c.set.end());
        ASSERT_EQ(plattest::run(argv).exitCode, 0) << c.name;
        EXPECT_EQ(storedHex(c.name), c.hex) << c.name;
    }
    // Read back through the API: REG_MULTI_SZ [a, b] is exactly ten bytes.
    Key k;
    // The tool wrote to the 64-bit tree, so this 32-bit process has to ask for that view.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Layouts", 0, KEY_READ | KEY_WOW64_64KEY, k.out()),
              ERROR_SUCCESS);
    DWORD type = 0;
    const auto multi = query(k.get(), u"Multi", &type);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(multi, (std::vector<BYTE>{0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}));
    EXPECT_EQ(plattest::run({jvreg(), "get", "HKLM\\SOFTWARE\\Layouts", "multi"}).out, "multi_sz:\"a\",\"b\"\n");
}

TEST(Registry, QueryValueSizeProtocol) {
    Key k;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Sizes", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    const auto text = utf16z(u"hello");  // 12 bytes
    ASSERT_EQ(RegSetValueExW(k.get(), u"S", 0, REG_SZ, text.data(), static_cast<DWORD>(text.size())), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // A null buffer asks for type and size only: hello is 5 units and a terminator, 12 bytes.
    EXPECT_EQ(RegQueryValueExW(k.get(), u"S", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(type, REG_SZ);
    BYTE small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    size = sizeof small;
    // Too little room fails but still reports the 12 bytes needed, so a caller can grow the buffer
    // and try again.
    EXPECT_EQ(RegQueryValueExW(k.get(), u"S", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    BYTE exact[12];
    size = sizeof exact;
    EXPECT_EQ(RegQueryValueExW(k.get(), u"S", nullptr, nullptr, exact, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(exact, exact + 12), text);

    size = 0;
    EXPECT_EQ(RegQueryValueExW(k.get(), u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The reserved argument must be null, and a buffer must come with its size.
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExW(k.get(), u"S", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(k.get(), u"S", nullptr, nullptr, exact, nullptr), ERROR_INVALID_PARAMETER);

    // The default value has the empty name; a null name means it too.
    const auto def = utf16z(u"d");
    ASSERT_EQ(RegSetValueExW(k.get(), nullptr, 0, REG_SZ, def.data(), static_cast<DWORD>(def.size())), ERROR_SUCCESS);
    EXPECT_EQ(query(k.get(), u""), def);

    Key missing;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\NoSuchKey", 0, KEY_READ, missing.out()),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(std::uintptr_t{0x7777})), ERROR_INVALID_HANDLE);
}

TEST(Registry, NonRootWritesUnderMachineAreDenied) {
    ASSERT_EQ(::geteuid(), 0u) << "this test runs as root and drops to nobody";
    ASSERT_EQ(plattest::run({childProgram(), "set-dword", "HKLM", "SOFTWARE\\Shared", "V", "1"}).out, "0\n");
    // Other users need read and search rights on the state root, or nobody's reads would fail for
    // a reason that has nothing to do with the registry's own rules.
    ASSERT_EQ(::chmod(stateRoot().c_str(), 0755), 0);

    // A real non-root process: reads work, writes and creates give 5.
    const long nobody = 65534;
    // The last argument is the uid the child runs under. It gets 0 and the value for the read, and
    // 5, ERROR_ACCESS_DENIED, for the writes, also where the key does not exist yet or lies in the
    // hive of S-1-5-18, the system account.
    EXPECT_EQ(plattest::run({childProgram(), "get-dword", "HKLM", "SOFTWARE\\Shared", "V"}, {}, nobody).out, "0 1\n");
    EXPECT_EQ(plattest::run({childProgram(), "set-dword", "HKLM", "SOFTWARE\\Shared", "V", "2"}, {}, nobody).out, "5\n");
    EXPECT_EQ(plattest::run({childProgram(), "set-dword", "HKLM", "SOFTWARE\\New", "V", "2"}, {}, nobody).out, "5\n");
    EXPECT_EQ(plattest::run({childProgram(), "set-dword", "HKU", "S-1-5-18\\Software\\X", "V", "2"}, {}, nobody).out, "5\n");

    // Root told to act as not elevated: the same answers, and its own HKCU stays writable.
    EXPECT_EQ(plattest::run({childProgram(), "set-dword", "HKLM", "SOFTWARE\\Shared", "V", "3"}, {"JV_TEST_ELEVATED=0"}).out,
              "5\n");
    EXPECT_EQ(plattest::run({childProgram(), "set-dword", "HKCU", "Software\\Mine", "V", "3"}, {"JV_TEST_ELEVATED=0"}).out,
              "0\n");
    // Still 1: the refused writes of 2 and 3 changed nothing.
    EXPECT_EQ(plattest::run({childProgram(), "get-dword", "HKLM", "SOFTWARE\\Shared", "V"}).out, "0 1\n");

    ElevationOverride notElevated(false);
    Key k;
    // Asking for write access fails at the open already, while the same key opens for reading.
    // Deleting is refused through the predefined root handle too, which no open call has checked
    // before.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, KEY_ALL_ACCESS, k.out()), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, KEY_READ, k.out()), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(HKEY_LOCAL_MACHINE, u"V"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, 0), ERROR_ACCESS_DENIED);
}

// A plain user's HKCU is his own: reached once his profile exists, which the service host makes
// for a logged-on user (no other root process need have run for him), written and read back by
// him alone; machine keys and other users' hives stay refused.
TEST(Registry, APlainUsersCurrentUserHiveIsHisOwnOnceHeHasLoggedOn) {
    ASSERT_EQ(::geteuid(), 0u) << "this test runs as root and drops to nobody";
    ASSERT_EQ(plattest::run({childProgram(), "set-dword", "HKLM", "SOFTWARE\\Shared", "V", "1"}).out, "0\n");
    ASSERT_EQ(::chmod(stateRoot().c_str(), 0755), 0);
    const long nobody = 65534;
    // Runs the child program as nobody and returns what it printed; the program's path goes in
    // front of the arguments.
    const auto asNobody = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), childProgram());
        return plattest::run(arguments, {}, nobody).out;
    };
    // No profile yet: there is no hive he could own.
    EXPECT_EQ(asNobody({"set-dword", "HKCU", "Software\\Mine", "V", "7"}), "5\n");

    // The folder must exist because an ofstream does not create it. The one line names nobody as
    // the user of an active session, which is what ensureSessionUserProfiles goes by.
    ASSERT_TRUE(makeDirectories(statePath("run"), 0755));
    std::ofstream(sessionTablePath()) << "1 active console nobody\n";
    // The second call further down returns 1 as well although it makes nothing new, so the result
    // is no count of new profiles.
    EXPECT_EQ(ensureSessionUserProfiles(), 1);
    EXPECT_EQ(asNobody({"set-dword", "HKCU", "Software\\Mine", "V", "7"}), "0\n");
    EXPECT_EQ(asNobody({"get-dword", "HKCU", "Software\\Mine", "V"}), "0 7\n");
    const std::string hive = registryUserFile(static_cast<uid_t>(nobody));
    struct stat st {};
    ASSERT_EQ(::stat(hive.c_str(), &st), 0) << hive;
    // Owner nobody and mode 0600: besides root he alone can open the hive file.
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(nobody));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Root sees the same hive under HKU.
    const std::string sid = toUtf8(sidForUid(static_cast<uid_t>(nobody)));
    EXPECT_EQ(plattest::run({childProgram(), "get-dword", "HKU", sid + "\\Software\\Mine", "V"}).out, "0 7\n");

    // What stays refused to him.
    EXPECT_EQ(asNobody({"set-dword", "HKLM", "SOFTWARE\\Shared", "V", "2"}), "5\n");
    EXPECT_EQ(asNobody({"set-dword", "HKU", "S-1-5-18\\Software\\X", "V", "2"}), "5\n");
    EXPECT_EQ(asNobody({"set-dword", "HKU", toUtf8(sidForUid(65533)) + "\\Software\\X", "V", "2"}), "5\n");
    EXPECT_EQ(plattest::run({childProgram(), "get-dword", "HKLM", "SOFTWARE\\Shared", "V"}).out, "0 1\n");
    // A second call finds the profile there and changes nothing.
    EXPECT_EQ(ensureSessionUserProfiles(), 1);
    EXPECT_EQ(asNobody({"get-dword", "HKCU", "Software\\Mine", "V"}), "0 7\n");
}

TEST(Registry, ThirtyTwoBitViewIsTheWow6432NodeTree) {
    // The cases below count on this: without a view flag the process gets the 32-bit tree.
    ASSERT_TRUE(isWow64());
    Key k32;
    // Asked for in the 32-bit view, the key really lies at Software\Wow6432Node\Corvalt\X.
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Corvalt\\X", KEY_SET_VALUE | KEY_WOW64_32KEY, &k32), ERROR_SUCCESS);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(k32.get(), u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);

    struct Case {
        const char16_t* path;
        REGSAM view;
        LSTATUS expected;
    } cases[] = {
        {u"Software\\Wow6432Node\\Corvalt\\X", KEY_WOW64_64KEY, ERROR_SUCCESS},
        {u"Software\\Corvalt\\X", 0, ERROR_SUCCESS},  // a 32-bit program's default view
        {u"Software\\Corvalt\\X", KEY_WOW64_64KEY, ERROR_FILE_NOT_FOUND},
        {u"Software\\Wow6432Node\\Corvalt\\X", KEY_WOW64_32KEY, ERROR_SUCCESS},
    };
    // The rows reach that one key by its real path in the 64-bit view and by the short path in the
    // default view, miss it by the short path in the 64-bit view, and find it by the real path in
    // the 32-bit view, where Wow6432Node is not added a second time.
    for (const auto& c : cases) {
        Key k;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, KEY_READ | c.view, k.out()), c.expected)
            << toUtf8(c.path) << " view " << c.view;
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(dword(query(k.get(), u"V")), 1u);
        }
    }
    // The 64-bit tool writes the Wow6432Node path literally; the programs read it.
    ASSERT_EQ(plattest::run({jvreg(), "set", "HKLM\\SOFTWARE\\Wow6432Node\\Corvalt\\Y", "W", "dword", "9"}).exitCode, 0);
    Key y;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvalt\\Y", 0, KEY_READ, y.out()), ERROR_SUCCESS);
    EXPECT_EQ(dword(query(y.get(), u"W")), 9u);

    // A relative open below a 64-bit handle to SOFTWARE stays in the plain tree; shared keys
    // are never redirected; a 64-bit program sees the plain tree by default.
    Key software64, rel;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ | KEY_WOW64_64KEY, software64.out()),
              ERROR_SUCCESS);
    // With no view flag, the view comes from the handle software64 and not from the process
    // default, or X would be found.
    EXPECT_EQ(RegOpenKeyExW(software64.get(), u"Corvalt\\X", 0, KEY_READ, rel.out()), ERROR_FILE_NOT_FOUND);
    Key profiles;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-18",
                            0, KEY_READ | KEY_WOW64_32KEY, profiles.out()),
              ERROR_SUCCESS);
    // Changes the default view for the whole process, so it is set back right after the one open;
    // other tests expect the 32-bit default.
    setProcessIs64Bit(true);
    Key plain;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Corvalt\\X", 0, KEY_READ, plain.out()), ERROR_FILE_NOT_FOUND);
    setProcessIs64Bit(false);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Corvalt\\X", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY,
                            plain.out()),
              ERROR_INVALID_PARAMETER);
}

TEST(Registry, EnumerationOrderAndKeyInfo) {
    Key k;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Enum", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    // The creation order differs from the sorted one: keys must come back sorted, and the values
    // below in the order they were written.
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma"}) {
        Key sub;
        ASSERT_EQ(create(k.get(), name, KEY_READ, &sub), ERROR_SUCCESS);
    }
    const DWORD values[] = {3, 1, 2};
    const char16_t* valueNames[] = {u"zeta", u"Longest-Name", u"a"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(RegSetValueExW(k.get(), valueNames[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), 4),
                  ERROR_SUCCESS);

    std::vector<std::u16string> keys;
    char16_t name[32];
    DWORD len = 32;
    for (DWORD i = 0; RegEnumKeyExW(k.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
        keys.emplace_back(name, len);
        // Reset for the next call: after beta it would be 4, too small for gamma and its
        // terminator.
        len = 32;
    }
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
    len = 3;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(k.get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    std::vector<std::u16string> names;
    len = 32;
    for (DWORD i = 0; RegEnumValueW(k.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
        names.emplace_back(name, len);
        len = 32;
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"zeta", u"Longest-Name", u"a"})) << "values keep creation order";

    DWORD subKeys = 0, maxSub = 0, count = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &count, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    // Name lengths leave out the terminator: 5 for Alpha or gamma here, and 12 for Longest-Name
    // below. The data size is in bytes, 4 for a dword.
    EXPECT_EQ(maxSub, 5u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(maxName, 12u);
    EXPECT_EQ(maxData, 4u);
}

TEST(Registry, DeletingKeys) {
    Key k;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Del\\A\\B", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(k.get(), u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);

    // A key with subkeys goes only with RegDeleteTreeW; this refusal shares its code with missing
    // rights.
    EXPECT_EQ(RegDeleteKeyExW(HKEY_CURRENT_USER, u"Software\\Del\\A", 0, 0), ERROR_ACCESS_DENIED) << "has subkeys";
    EXPECT_EQ(RegDeleteKeyExW(HKEY_CURRENT_USER, u"Software\\Del\\Nope", 0, 0), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Del\\A"), ERROR_SUCCESS);
    // The open handle now refers to a deleted key.
    DWORD size = 4;
    // k refers to B, which went with its parent A. The handle can still be closed, but reads and
    // writes through it fail, so a write cannot bring the key back.
    EXPECT_EQ(RegQueryValueExW(k.get(), u"V", nullptr, nullptr, reinterpret_cast<BYTE*>(&one), &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExW(k.get(), u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_KEY_DELETED);

    // A tree deleted with a null subkey keeps the key itself; a leaf goes with RegDeleteKeyW.
    Key del, c;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Del", KEY_ALL_ACCESS, &del), ERROR_SUCCESS);
    ASSERT_EQ(create(del.get(), u"C\\D", KEY_READ, &c), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(del.get(), u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(del.get(), nullptr), ERROR_SUCCESS);
    // Both start at 9, so a call that left them alone would not pass for one that counted zero.
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(del.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    Key leaf;
    ASSERT_EQ(create(del.get(), u"Leaf", KEY_READ, &leaf), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(del.get(), u"Leaf"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED) << "a root cannot be deleted";
}

TEST(Registry, PathsAreChecked) {
    Key k;
    // A leading or doubled backslash makes a bad path, a single trailing one is accepted, and a
    // null path is a bad argument. HKEY_PERFORMANCE_DATA is not a root that can be opened here.
    EXPECT_EQ(create(HKEY_CURRENT_USER, u"\\Software\\X", KEY_READ, &k), ERROR_BAD_PATHNAME);
    EXPECT_EQ(create(HKEY_CURRENT_USER, u"Software\\\\X", KEY_READ, &k), ERROR_BAD_PATHNAME);
    EXPECT_EQ(create(HKEY_CURRENT_USER, u"Software\\Trailing\\", KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(create(HKEY_CURRENT_USER, nullptr, KEY_READ, &k), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_PERFORMANCE_DATA, u"x", 0, KEY_READ, k.out()), ERROR_INVALID_HANDLE);
}

TEST(Registry, SeedsWhatWindowsHas) {
    Key crypto;
    // The view flag is needed: the key is in the 64-bit tree only, as the open into crypto32
    // further down shows.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Cryptography", 0,
                            KEY_QUERY_VALUE | KEY_WOW64_64KEY, crypto.out()),
              ERROR_SUCCESS);
    DWORD type = 0;
    const auto guid = query(crypto.get(), u"MachineGuid", &type);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(guid.size(), 74u) << "36 characters and the terminator";
    const std::string text = toUtf8(std::u16string(reinterpret_cast<const char16_t*>(guid.data()), 36));
    ASSERT_EQ(text.size(), 36u);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The dashes part the text into groups of 8, 4, 4, 4 and 12; the other characters must be
        // lower-case hex digits.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(dash ? text[i] == '-' : std::strchr("0123456789abcdef", text[i]) != nullptr) << text;
    }
    std::ifstream machineId("/etc/machine-id");
    std::string id;
    // The GUID is the machine id with dashes put in. The comparison is left out where the file is
    // missing or its first word does not have 32 characters.
    if (machineId >> id && id.size() == 32) {
        std::string digits = text;
        digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
        EXPECT_EQ(digits, id);
    }
    Key crypto32;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE, crypto32.out()),
              ERROR_FILE_NOT_FOUND)
        << "the 32-bit view has no Cryptography key";

    // Shell folders, read the ways the callers read them.
    struct Case {
        HKEY root;
        const char16_t* key;
        const char16_t* name;
        KnownFolder folder;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"Common AppData",
         KnownFolder::CommonAppData},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
         u"Common AppData", KnownFolder::CommonAppData},
        {HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"Local AppData",
         KnownFolder::LocalAppData},
        {HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
         u"{A520A1A4-1780-4FF6-BD18-167343C5AF16}", KnownFolder::LocalLow},
        {HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", u"AppData",
         KnownFolder::RoamingAppData},
        {HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"Personal",
         KnownFolder::Documents},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir",
         KnownFolder::ProgramFilesX86},
    };
    for (const auto& c : cases) {
        char16_t buf[512];
        DWORD size = sizeof buf;
        // A row passes only if the registry text and knownFolderPath agree, so a change to one
        // side alone shows up here. The last row reads ProgramFilesDir in the default 32-bit view
        // and so expects the x86 folder.
        ASSERT_EQ(RegGetValueW(c.root, c.key, c.name, RRF_RT_REG_SZ, nullptr, buf, &size), ERROR_SUCCESS) << toUtf8(c.name);
        EXPECT_EQ(toUtf8(buf), knownFolderPath(c.folder, std::nullopt, false)) << toUtf8(c.name);
    }
    // HKEY_USERS\<own SID> is HKEY_CURRENT_USER.
    Key viaUsers;
    const std::u16string path = currentUserSid() + u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, path.c_str(), 0, KEY_READ, viaUsers.out()), ERROR_SUCCESS);
    EXPECT_EQ(toUtf8(currentUserSid()), "S-1-5-18");
    EXPECT_FALSE(query(viaUsers.get(), u"Desktop").empty());
}

TEST(Registry, KeySecurityFollowsTheHivesAccessRule) {
    const SECURITY_INFORMATION both = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    // The SDDL parts of a key's descriptor, read with the size protocol.
    const auto sddl = [&](HKEY key, SECURITY_INFORMATION parts) {
        DWORD size = 0;
        // RegGetKeySecurity answers ERROR_INSUFFICIENT_BUFFER where RegQueryValueExW answers
        // ERROR_MORE_DATA, and does so for a null buffer too. A buffer one byte short must fail
        // the same way and have small set to the full size.
        EXPECT_EQ(RegGetKeySecurity(key, both, nullptr, &size), static_cast<LSTATUS>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> block(size);
        DWORD small = size - 1;
        EXPECT_EQ(RegGetKeySecurity(key, both, block.data(), &small), static_cast<LSTATUS>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(small, size);
        EXPECT_EQ(RegGetKeySecurity(key, both, block.data(), &size), ERROR_SUCCESS);
        // The conversion allocates the text, and the caller frees it with LocalFree. The length
        // counts the terminator, hence the size plus one. The lambda keeps to EXPECT, since ASSERT
        // needs a function that returns void.
        LPWSTR text = nullptr;
        ULONG length = 0;
        EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(block.data(), SDDL_REVISION_1, parts, &text,
                                                                         &length));
        const std::string result = text ? toUtf8(text) : "";
        EXPECT_EQ(length, result.size() + 1);
        LocalFree(text);
        return result;
    };
    Key machine;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\JvSecured", KEY_ALL_ACCESS, &machine), ERROR_SUCCESS);
    EXPECT_EQ(sddl(machine.get(), both), "O:SYD:(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)");
    // The HKEY_USERS root itself belongs to SY, the system. SY and BA, the administrators, have
    // full access (KA), and BU, the users, may read (KR).
    EXPECT_EQ(sddl(HKEY_USERS, both), "O:SYD:(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)");
    EXPECT_EQ(sddl(machine.get(), DACL_SECURITY_INFORMATION), "D:(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)");

    // Another user's hive belongs to him.
    const uid_t nobody = 65534;
    const std::u16string sid = sidForUid(nobody);
    Key user;
    // Root makes the key, yet the owner and the one access entry are nobody's: the descriptor
    // follows the hive and not the creator.
    ASSERT_EQ(create(HKEY_USERS, (sid + u"\\SOFTWARE\\JvSecured").c_str(), KEY_ALL_ACCESS, &user), ERROR_SUCCESS);
    EXPECT_EQ(sddl(user.get(), both), "O:" + toUtf8(sid) + "D:(A;;KA;;;" + toUtf8(sid) + ")");
    // With only the owner asked for, the D: part is left out.
    EXPECT_EQ(sddl(user.get(), OWNER_SECURITY_INFORMATION), "O:" + toUtf8(sid));

    DWORD size = 0;
    EXPECT_EQ(RegGetKeySecurity(reinterpret_cast<HKEY>(0x7777), both, nullptr, &size),
              static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
    LPWSTR text = nullptr;
    BYTE notADescriptor[64] = {};
    EXPECT_FALSE(ConvertSecurityDescriptorToStringSecurityDescriptorW(notADescriptor, SDDL_REVISION_1, both, &text,
                                                                      nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Registry, SeedsTheSystemsNameAndInstallTime) {
    Key current;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                            KEY_QUERY_VALUE | KEY_WOW64_64KEY, current.out()),
              ERROR_SUCCESS);
    DWORD type = 0;
    const auto name = query(current.get(), u"ProductName", &type);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(name, utf16z(toUtf16(osPrettyName())));
    const auto installed = query(current.get(), u"InstallDate", &type);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(static_cast<long long>(dword(installed)), osInstallTime());
    struct stat id {};
    ASSERT_EQ(::stat("/etc/machine-id", &id), 0);
    struct statx birth {};
    // Birth time is optional in statx: a file system that does not keep it leaves STATX_BTIME out
    // of the returned mask, and the field then means nothing.
    const bool born = ::statx(AT_FDCWD, "/", 0, STATX_BTIME, &birth) == 0 && (birth.stx_mask & STATX_BTIME) &&
                      birth.stx_btime.tv_sec > 0;
    // The expected time is worked out here independently: the birth time of the root folder or,
    // failing that, the last modification of /etc/machine-id.
    EXPECT_EQ(osInstallTime(), born ? birth.stx_btime.tv_sec : id.st_mtime);
}

TEST(Registry, GetValueFiltersTypesAndTerminatesText) {
    Key k;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Get", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    // Text stored without its terminator, 4 bytes for hi. RegGetValueW adds the terminator, so the
    // size below is 6.
    const BYTE unterminated[] = {'h', 0, 'i', 0};
    ASSERT_EQ(RegSetValueExW(k.get(), u"Raw", 0, REG_SZ, unterminated, 4), ERROR_SUCCESS);
    const auto expand = utf16z(u"%ProgramData%/x");
    ASSERT_EQ(RegSetValueExW(k.get(), u"Exp", 0, REG_EXPAND_SZ, expand.data(), static_cast<DWORD>(expand.size())),
              ERROR_SUCCESS);
    DWORD n = 42;
    ASSERT_EQ(RegSetValueExW(k.get(), u"N", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4), ERROR_SUCCESS);

    char16_t buf[256];
    DWORD size = sizeof buf, type = 0;
    ASSERT_EQ(RegGetValueW(k.get(), nullptr, u"Raw", RRF_RT_REG_SZ, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::u16string(buf), u"hi");
    size = sizeof buf;
    ASSERT_EQ(RegGetValueW(k.get(), nullptr, u"Exp", RRF_RT_REG_SZ, &type, buf, &size), ERROR_SUCCESS);
    // Expanded text is reported as REG_SZ, which is also why the REG_SZ filter lets this
    // REG_EXPAND_SZ value through.
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(toUtf8(buf), knownFolderPath(KnownFolder::CommonAppData, std::nullopt, false) + "/x");
    size = sizeof buf;
    // RRF_NOEXPAND gives the value as it is stored, with its own type.
    ASSERT_EQ(RegGetValueW(k.get(), nullptr, u"Exp", RRF_RT_ANY | RRF_NOEXPAND, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    size = sizeof buf;
    // A dword does not pass the text filter: it is refused, not converted.
    EXPECT_EQ(RegGetValueW(k.get(), nullptr, u"N", RRF_RT_REG_SZ, &type, buf, &size), ERROR_UNSUPPORTED_TYPE);
    DWORD v = 0;
    size = sizeof v;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Get", u"N", RRF_RT_DWORD, &type, &v, &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 42u);
}

TEST(Registry, ToolDumpIsStableAndSorted) {
    // Stored in an order unlike the dump's, z before a and b before A. An empty value name is the
    // default value, which the dump prints as @.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"set", "HKCU\\Software\\Dump\\b", "z", "sz", "q\"uote\\"},
             {"set", "HKCU\\Software\\Dump\\b", "a", "dword", "1"},
             {"set", "HKCU\\Software\\Dump\\A", "", "binary", "0102"},
             {"set", "HKCU\\Software\\Dump", "M", "multi_sz", "x", "y"},
         }) {
        std::vector<std::string> argv = {jvreg()};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(plattest::run(argv).exitCode, 0);
    }
    const auto dump = plattest::run({jvreg(), "dump", "HKCU\\Software\\Dump"});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_EQ(dump.out,
              "[HKEY_CURRENT_USER\\Software\\Dump]\n\"M\"=multi_sz:\"x\",\"y\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Dump\\A]\n@=hex:01,02\n\n"
              "[HKEY_CURRENT_USER\\Software\\Dump\\b]\n\"a\"=dword:00000001\n\"z\"=sz:\"q\\\"uote\\\\\"\n\n");
    // With a value name, delete removes that value; without one, the key and what lies below it. A
    // missing value or key gives exit code 1, and a dword that cannot be parsed gives 2.
    EXPECT_EQ(plattest::run({jvreg(), "delete", "HKCU\\Software\\Dump\\b", "a"}).exitCode, 0);
    EXPECT_EQ(plattest::run({jvreg(), "get", "HKCU\\Software\\Dump\\b", "a"}).exitCode, 1);
    EXPECT_EQ(plattest::run({jvreg(), "delete", "HKCU\\Software\\Dump"}).exitCode, 0);
    EXPECT_EQ(plattest::run({jvreg(), "dump", "HKCU\\Software\\Dump"}).exitCode, 1);
    EXPECT_EQ(plattest::run({jvreg(), "set", "HKCU\\Software\\Dump", "N", "dword", "-1"}).exitCode, 2);
}

// The logger reads the registry from its exit handler: nothing the registry uses may be
// destroyed before exit handlers registered ahead of its first use have run.
TEST(Registry, UsableFromAnExitHandlerRegisteredBeforeItsFirstUse) {
    const auto result = plattest::run({childProgram(), "read-at-exit"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "2\n");  // not found, looked up in the 32-bit view
}

// A plain user owns his profile folder and may put anything where his hive goes. Root, when
// it writes under his HKU key, must not follow a link, take another user's file or write
// through a second name: each would let him take over or spoil a file of root's.
TEST(Registry, RootNeverWritesThroughWhatAUserPlantedAsHisHive) {
    ASSERT_EQ(::geteuid(), 0u) << "this test runs as root and plants as nobody";
    const uid_t nobody = 65534;
    ASSERT_TRUE(ensureUserProfile(nobody));
    const std::string hive = registryUserFile(nobody);
    const std::string sid = toUtf8(sidForUid(nobody));
    const std::string target = statePath("root-only.txt");
    struct Case {
        const char* what;
        std::function<void()> plant;  // as root, then handed to nobody where a user could do it
        bool targetExists;
    };
    // lchown hands over the link itself; chown would follow it to the target.
    const auto asNobody = [&](const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), nobody, nobody), 0); };
    // The hard link is not handed over: it is the same file as the target, so a change of owner
    // would fall on root's file itself. In the rows without a target the write must be refused; in
    // the others root's file must keep its owner, mode and tables.
    const Case cases[] = {
        {"a link to a file not there yet", [&] { ::symlink(target.c_str(), hive.c_str()); asNobody(hive); }, false},
        {"a link to root's file", [&] { ::symlink(target.c_str(), hive.c_str()); asNobody(hive); }, true},
        {"a second name of root's file", [&] { ASSERT_EQ(::link(target.c_str(), hive.c_str()), 0); }, true},
        {"another user's hive", [&] {
             std::ofstream(hive) << "";
             ASSERT_EQ(::chown(hive.c_str(), 65533, 65533), 0);
         }, false},
        {"his hive with its write-ahead log a link to root's file", [&] {
             // A real hive is made first, since this row is about the files SQLite keeps beside
             // it: the write-ahead log and the shared-memory file are swapped for links to root's
             // database.
             ASSERT_EQ(plattest::run({childProgram(), "set-dword", "HKU", sid + "\\Software\\X", "V", "1"}).out, "0\n");
             ::unlink((hive + "-wal").c_str());
             ::unlink((hive + "-shm").c_str());
             ::symlink(target.c_str(), (hive + "-wal").c_str());
             asNobody(hive + "-wal");
             ::symlink(target.c_str(), (hive + "-shm").c_str());
             asNobody(hive + "-shm");
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the row before left. unlink removes a link and not its target, and a name
        // that is not there does no harm.
        for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((hive + suffix).c_str());
        ::unlink(target.c_str());
        if (c.targetExists) {  // a database of root's, as a hive is one
            sqlite3* db = nullptr;
            // The target holds one table named roots: had a hive been written into it, further
            // tables would show at the end.
            ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE roots(x)", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        }
        c.plant();
        // Each run is a new process: the hive is opened afresh.
        const std::string answer =
            plattest::run({childProgram(), "set-dword", "HKU", sid + "\\Software\\X", "V", "2"}).out;
        struct stat st {};
        if (!c.targetExists) {
            // Any code but 0 will do here. lstat then looks at the target's own name, which must
            // still not exist.
            EXPECT_NE(answer, "0\n");
            EXPECT_NE(::lstat(target.c_str(), &st), 0) << "root created the link's target";
            continue;
        }
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << "root's file was handed to the user";
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The link count includes the planted second name, which is still there in the hard link
        // row. c.what is a char pointer, so one side is made a std::string to compare text and not
        // addresses.
        EXPECT_EQ(st.st_nlink, c.what == std::string("a second name of root's file") ? 2u : 1u);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(target.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::string tables;
        sqlite3_exec(
            db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name",
            [](void* out, int, char** row, char**) {
                *static_cast<std::string*>(out) += std::string(row[0]) + " ";
                return 0;
            },
            &tables, nullptr);
        sqlite3_close(db);
        EXPECT_EQ(tables, "roots ") << "root wrote a hive into its own database through the planted name";
    }
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((hive + suffix).c_str());
    ::unlink(target.c_str());
}
