// Settings storage: stored forms checked byte for byte through the platform registry,
// read-back, failures and their log lines, modes and views, and a second process.
#include <gtest/gtest.h>

#include "platform/testsupport/ByteText.h"
#include "platform/testsupport/SelfProgram.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/logging/HLXNamespace.h"
#include "common/settings/HLXSettingsStorage.h"
#include "common/text/HLXStringUtils.h"
#include "platform/Registry.h"

using jv::registry::RegistryView;
using Bytes = std::vector<unsigned char>;

namespace {

struct RawValue {
    plat::DWORD type = plat::REG_NONE;
    Bytes data;
};

// The result is combined with the access rights when a key is opened or created; 0 leaves the
// choice of view to the platform.
plat::REGSAM viewFlag(RegistryView view) {
    return view == RegistryView::Force32Bit   ? plat::KEY_WOW64_32KEY
           : view == RegistryView::Force64Bit ? plat::KEY_WOW64_64KEY
                                              : 0;
}

// A value as the registry holds it; false when the key or value is missing.
bool readRaw(const std::string& path, const std::string& name, RawValue* value,
             RegistryView view = RegistryView::Default, plat::HKEY root = plat::HKEY_LOCAL_MACHINE) {
    plat::HKEY key = nullptr;
    const std::u16string widePath = HLXStringUtils::utf8ToWide(path);
    // Returning here needs no cleanup, as no key was opened.
    if (plat::RegOpenKeyExW(root, widePath.c_str(), 0, plat::KEY_READ | viewFlag(view), &key) != 0) return false;
    const std::u16string wideName = HLXStringUtils::utf8ToWide(name);
    plat::DWORD size = 0;
    // The first query passes no buffer and yields the type and the size in bytes; the second one
    // fetches the data into a buffer of that size.
    bool ok = plat::RegQueryValueExW(key, wideName.c_str(), nullptr, &value->type, nullptr, &size) == 0;
    if (ok) {
        value->data.assign(size, 0);
        ok = plat::RegQueryValueExW(key, wideName.c_str(), nullptr, nullptr, value->data.data(), &size) == 0;
    }
    // Reached whether or not the queries succeeded, so the key is closed on both outcomes.
    plat::RegCloseKey(key);
    return ok;
}

// Writes a value in any form, as another writer would.
void writeRaw(const std::string& path, const std::string& name, plat::DWORD type, const Bytes& data,
              RegistryView view = RegistryView::Default) {
    plat::HKEY key = nullptr;
    const std::u16string widePath = HLXStringUtils::utf8ToWide(path);
    // A failed ASSERT leaves just this helper, not the test that called it; it also keeps the code
    // below from using a key that was not opened.
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, widePath.c_str(), 0, nullptr, 0,
                                    plat::KEY_ALL_ACCESS | viewFlag(view), nullptr, &key, nullptr),
              0);
    const std::u16string wideName = HLXStringUtils::utf8ToWide(name);
    // Data and type are stored as given, with the size in bytes. A terminating zero is present
    // only if the caller put it into the data, which lets tests store malformed values such as a
    // two-byte REG_DWORD.
    EXPECT_EQ(plat::RegSetValueExW(key, wideName.c_str(), 0, type, data.data(), static_cast<plat::DWORD>(data.size())),
              0);
    plat::RegCloseKey(key);
}

// Opens the key for reading and does not create it, so the check cannot change the answer of a
// later one.
bool keyExists(const std::string& path, RegistryView view = RegistryView::Default) {
    plat::HKEY key = nullptr;
    const std::u16string widePath = HLXStringUtils::utf8ToWide(path);
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, widePath.c_str(), 0, plat::KEY_READ | viewFlag(view), &key) != 0) {
        return false;
    }
    plat::RegCloseKey(key);
    return true;
}

using jvtest::hex;
using jvtest::utf16le;

// One byte for each character and no terminating zero, for use as byte array content.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct LogEntry {
    JV::LogLevel level;
    std::string message;
};

// Captures every line (level 6 and up) for the test's duration.
class HLXSettingsStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path ends in the test's own name, so tests of this fixture do not meet each other's
        // values.
        path_ = std::string("Software\\JvTest\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Verbose lines have to pass the level check, because many tests count them.
        jv::logging::setLogLevel(6);
        // The callback holds a pointer to the fixture, so TearDown has to replace it before the
        // fixture is destroyed.
        jv::logging::setLogCallback(
            [this](JV::LogLevel level, const std::string& message) { lines_.push_back({level, message}); });
    }
    void TearDown() override {
        jv::logging::setLogCallback(jv::logging::writeToConsole);
        jv::logging::setLogLevel(5);
    }

    // The returned pointer is empty when the key could not be opened, so tests check it before
    // use.
    std::shared_ptr<HLXSettingsStorage> open(HLXSettingsStorage::AccessMode mode = HLXSettingsStorage::LocalMachineReadWrite,
                                             RegistryView view = RegistryView::Default) {
        return HLXSettingsStorage::create(path_, mode, view);
    }

    // Lines that begin with the tag and contain the text.
    std::size_t countLines(JV::LogLevel level, const std::string& tag, const std::string& text) const {
        std::size_t n = 0;
        for (const LogEntry& line : lines_) {
            // Searching backwards from position 0 matches at the start of the line only. The colon
            // after the tag matters too: a count for getInt does not take in lines from getInt64.
            if (line.level == level && line.message.rfind(tag + ": ", 0) == 0 &&
                line.message.find(text) != std::string::npos) {
                ++n;
            }
        }
        return n;
    }

    std::string path_;
    std::vector<LogEntry> lines_;
};

}  // namespace

TEST_F(HLXSettingsStorageTest, EachSetterStoresItsForm) {
    auto store = open();
    ASSERT_TRUE(store);
    // Each entry names its key twice, once for the read below and once inside its lambda, and the
    // two have to agree. The lambdas capture nothing, which is what lets them convert to a plain
    // function pointer.
    struct Case {
        const char* key;
        bool (*write)(HLXSettingsStorage&);
        plat::DWORD type;
        Bytes stored;
    };
    // Texts are stored with their terminating zero; the explicit lengths keep it in the expected
    // string, 5 units for "true". Numbers are little-endian, so -2 is fe ff ff ff. A list is its
    // items, each ended by a zero, plus one more zero, and an empty list is no bytes at all. Byte
    // arrays become text inside "@ByteArray(" and ")", one unit for each byte. If a byte is zero,
    // the same units go into REG_BINARY without a terminator.
    const Case cases[] = {
        {"BoolTrue", [](HLXSettingsStorage& s) { return s.setBool("BoolTrue", true); }, plat::REG_SZ,
         utf16le(std::u16string(u"true\0", 5))},
        {"BoolFalse", [](HLXSettingsStorage& s) { return s.setBool("BoolFalse", false); }, plat::REG_SZ,
         utf16le(std::u16string(u"false\0", 6))},
        {"Int", [](HLXSettingsStorage& s) { return s.setInt("Int", -2); }, plat::REG_DWORD, hex("fe ff ff ff")},
        {"Int64", [](HLXSettingsStorage& s) { return s.setInt64("Int64", 0x0102030405060708LL); }, plat::REG_QWORD,
         hex("08 07 06 05 04 03 02 01")},
        {"String", [](HLXSettingsStorage& s) { return s.setString("String", "K\xc3\xb6ln"); }, plat::REG_SZ,
         utf16le(std::u16string(u"K\u00f6ln\0", 5))},
        {"List", [](HLXSettingsStorage& s) { return s.setStringArray("List", {"a", "b"}); }, plat::REG_MULTI_SZ,
         hex("61 00 00 00 62 00 00 00 00 00")},
        {"EmptyList", [](HLXSettingsStorage& s) { return s.setStringArray("EmptyList", {}); }, plat::REG_MULTI_SZ,
         Bytes()},
        {"BytesText", [](HLXSettingsStorage& s) { return s.setByteArray("BytesText", text("abc")); }, plat::REG_SZ,
         utf16le(std::u16string(u"@ByteArray(abc)\0", 16))},
        {"BytesZero", [](HLXSettingsStorage& s) { return s.setByteArray("BytesZero", hex("61 00 62")); },
         plat::REG_BINARY,
         hex("40 00 42 00 79 00 74 00 65 00 41 00 72 00 72 00 61 00 79 00 28 00 61 00 00 00 62 00 29 00")},
        {"BytesLatin1", [](HLXSettingsStorage& s) { return s.setByteArray("BytesLatin1", hex("e9")); }, plat::REG_SZ,
         utf16le(std::u16string(u"@ByteArray(\u00e9)\0", 14))},
        {"BytesMarked", [](HLXSettingsStorage& s) { return s.setByteArray("BytesMarked", text("@ByteArray(xy")); },
         plat::REG_SZ, utf16le(std::u16string(u"@ByteArray(xy\0", 14))},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.write(*store)) << c.key;
        RawValue raw;
        // The value is read through the registry functions and not through the store, so a mistake
        // shared by setter and getter would still show.
        ASSERT_TRUE(readRaw(path_, c.key, &raw)) << c.key;
        EXPECT_EQ(raw.type, c.type) << c.key;
        EXPECT_EQ(raw.data, c.stored) << c.key;
    }
}

TEST_F(HLXSettingsStorageTest, WrittenValuesReadBack) {
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->setBool("B", true));
    // The default is the opposite of the stored value, so falling back to it would fail the check.
    EXPECT_TRUE(store->getBool("B", false));
    EXPECT_TRUE(store->setBool("B", false));
    EXPECT_FALSE(store->getBool("B", true));

    for (std::int32_t v : {0, 1, -1, INT_MIN, INT_MAX}) {
        EXPECT_TRUE(store->setInt("I", v));
        // The default 7 is not among the written numbers, so a failed read cannot pass as a good
        // one.
        EXPECT_EQ(store->getInt("I", 7), v);
    }
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN, INT64_MAX}) {
        EXPECT_TRUE(store->setInt64("Q", v));
        EXPECT_EQ(store->getInt64("Q", 7), v);
    }
    // An empty string is a real value and must not turn into the default. The last text holds a
    // character outside the basic plane, stored as a surrogate pair.
    for (const std::string& v : {std::string(), std::string("plain"), std::string("\xe6\x97\xa5\xf0\x9f\x98\x80")}) {
        EXPECT_TRUE(store->setString("S", v));
        EXPECT_EQ(store->getString("S", "default"), v);
    }
    // No items, one empty item and trailing empty items are three different lists and have to stay
    // so: {"a", "", ""} must not come back as {"a"}.
    const std::vector<std::vector<std::string>> lists = {
        {}, {""}, {"a", "b"}, {"a", "", ""}, {"", "x"}, {"\xc3\xa9t\xc3\xa9", "z"}};
    for (const auto& v : lists) {
        EXPECT_TRUE(store->setStringArray("L", v));
        EXPECT_EQ(store->getStringArray("L", {"default"}), v);
    }
    // These arrays strain the marker form. "a)b" is stored as "@ByteArray(a)b)" and survives
    // because reading cuts at the last ')'. Arrays with a zero byte take the binary form, among
    // them 29 00, where the content itself begins with ')'. An empty array must come back empty,
    // not as the default.
    const std::vector<Bytes> arrays = {text("abc"),  hex("61 00 62"), hex("e9"),       hex("00"),
                                       text("a)b"),  text(")"),       hex("ff 00 ff"), Bytes(),
                                       hex("29 00")};
    for (const Bytes& v : arrays) {
        EXPECT_TRUE(store->setByteArray("A", v));
        EXPECT_EQ(store->getByteArray("A", text("default")), v);
    }
}

TEST_F(HLXSettingsStorageTest, GetBoolReadsTextExactlyAndFallsBackToDword) {
    auto store = open();
    ASSERT_TRUE(store);
    struct Case {
        const char* name;
        plat::DWORD type;
        Bytes data;
        bool defaultValue;
        bool expected;
    };
    // Text decides by itself once it is present: just "true" in lower case counts as true, so
    // "True" and "1" give false even with a default of true. A DWORD is true if it is not zero.
    // Binary data is neither, so the two binary cases differ only in their default and return it.
    const Case cases[] = {
        {"True", plat::REG_SZ, utf16le(std::u16string(u"True\0", 5)), true, false},
        {"One", plat::REG_SZ, utf16le(std::u16string(u"1\0", 2)), true, false},
        {"TrueText", plat::REG_SZ, utf16le(std::u16string(u"true\0", 5)), false, true},
        {"Five", plat::REG_DWORD, hex("05 00 00 00"), false, true},
        {"Zero", plat::REG_DWORD, hex("00 00 00 00"), true, false},
        {"Binary", plat::REG_BINARY, hex("01"), true, true},
        {"BinaryFalse", plat::REG_BINARY, hex("01"), false, false},
    };
    for (const Case& c : cases) {
        writeRaw(path_, c.name, c.type, c.data);
        EXPECT_EQ(store->getBool(c.name, c.defaultValue), c.expected) << c.name;
    }
    // The ", ex:" after the name keeps the line for BinaryFalse out of this count.
    EXPECT_EQ(countLines(JV::LogLevel::Verbose, "HLXSettingsStorage::getBool", "Failed to get key (as int):Binary, ex:"),
              1u);
    // An absent value gives the default without a line.
    lines_.clear();
    // The lines were cleared first because the cases above logged some. Absence is an ordinary
    // answer for getBool, unlike for getInt, which logs it.
    EXPECT_TRUE(store->getBool("Absent", true));
    EXPECT_FALSE(store->getBool("Absent", false));
    EXPECT_TRUE(lines_.empty());
}

TEST_F(HLXSettingsStorageTest, ByteArraysFromOtherWriters) {
    auto store = open();
    ASSERT_TRUE(store);
    struct Case {
        const char* name;
        plat::DWORD type;
        Bytes data;
        Bytes expected;
    };
    // The expected bytes all differ from the default, so a failed read shows up. Three bytes
    // cannot be whole UTF-16 units and come back as they are. The even-sized 01 02 03 04 can be
    // read as units but holds no marker, so it is returned unchanged as well. For U+0141 the low
    // byte 41 is kept.
    const Case cases[] = {
        // Cut at the last ')'; no ')' cuts nothing.
        {"CutAtLast", plat::REG_SZ, utf16le(std::u16string(u"@ByteArray(a)b)\0", 16)), text("a)b")},
        {"NoClose", plat::REG_SZ, utf16le(std::u16string(u"@ByteArray(ab\0", 14)), text("ab")},
        // Text without the marker is its bytes.
        {"Unmarked", plat::REG_SZ, utf16le(std::u16string(u"xyz\0", 4)), text("xyz")},
        // Units above 0xFF keep their low byte.
        {"WideUnits", plat::REG_SZ, utf16le(std::u16string(u"@ByteArray(\u0141)\0", 14)), hex("41")},
        // Binary: odd length, or no marker in its units: the raw bytes.
        {"OddBinary", plat::REG_BINARY, hex("40 00 42"), hex("40 00 42")},
        {"PlainBinary", plat::REG_BINARY, hex("01 02 03 04"), hex("01 02 03 04")},
        {"MarkedBinary", plat::REG_BINARY, utf16le(u"@ByteArray(z)"), text("z")},
    };
    for (const Case& c : cases) {
        writeRaw(path_, c.name, c.type, c.data);
        EXPECT_EQ(store->getByteArray(c.name, text("default")), c.expected) << c.name;
    }
    // An empty text, a DWORD and an absent value give the default.
    writeRaw(path_, "EmptyText", plat::REG_SZ, Bytes());
    // A text with no content is treated like a missing value here, in contrast to an empty array
    // written by setByteArray, which reads back as empty.
    EXPECT_EQ(store->getByteArray("EmptyText", text("default")), text("default"));
    writeRaw(path_, "Dword", plat::REG_DWORD, hex("01 00 00 00"));
    // A number is not turned into bytes: the result is the default, with one Verbose line.
    EXPECT_EQ(store->getByteArray("Dword", text("default")), text("default"));
    EXPECT_EQ(countLines(JV::LogLevel::Verbose, "HLXSettingsStorage::getByteArray", "Failed to get key (string):Dword"),
              1u);
    EXPECT_EQ(store->getByteArray("Absent", text("default")), text("default"));
}

TEST_F(HLXSettingsStorageTest, WrongTypeOrAbsentGivesDefaultWithVerboseLine) {
    auto store = open();
    ASSERT_TRUE(store);
    // Each value has a type or size that at least one getter below has to refuse, apart from the
    // expandable text, which getString accepts.
    writeRaw(path_, "Text", plat::REG_SZ, utf16le(std::u16string(u"12\0", 3)));
    writeRaw(path_, "Dword", plat::REG_DWORD, hex("0c 00 00 00"));
    writeRaw(path_, "ShortDword", plat::REG_DWORD, hex("0c 00"));
    writeRaw(path_, "Expand", plat::REG_EXPAND_SZ, utf16le(std::u16string(u"%HOME%\0", 7)));

    // The text "12" is not parsed as a number; the stored type has to match the getter.
    EXPECT_EQ(store->getInt("Text", 7), 7);
    EXPECT_EQ(store->getInt("ShortDword", 7), 7);
    // A four-byte value is not widened to 64 bits, so getInt64 gives its default even though the
    // number would fit.
    EXPECT_EQ(store->getInt64("Dword", 7), 7);
    EXPECT_EQ(store->getString("Dword", "d"), "d");
    EXPECT_EQ(store->getStringArray("Text", {"d"}), std::vector<std::string>{"d"});
    EXPECT_EQ(store->getInt("Absent", 7), 7);
    // REG_EXPAND_SZ is read, not expanded.
    EXPECT_EQ(store->getString("Expand", "d"), "%HOME%");

    // The counts are exactly 1 because each failing key is read once by each getter named; a
    // second read of the same key would raise them.
    EXPECT_EQ(countLines(JV::LogLevel::Verbose, "HLXSettingsStorage::getInt", "Failed to get key:Text, ex:Type: "), 1u);
    // The type is right but the size is not: the value written above has two bytes where four are
    // needed, and the logged reason states both numbers.
    EXPECT_EQ(countLines(JV::LogLevel::Verbose, "HLXSettingsStorage::getInt",
                         "Failed to get key:ShortDword, ex:Type: jv::BaseException, Reason: Invalid registry value "
                         "size of REG_DWORD type: 4 bytes are expected, actual is 2 bytes"),
              1u);
    // A missing value is reported as a Win32Exception, so the log tells it apart from a value of
    // the wrong size.
    EXPECT_EQ(countLines(JV::LogLevel::Verbose, "HLXSettingsStorage::getInt",
                         "Failed to get key:Absent, ex:Type: Win32Exception"),
              1u);
    EXPECT_EQ(countLines(JV::LogLevel::Verbose, "HLXSettingsStorage::getInt64", "Failed to get key:Dword"), 1u);
    EXPECT_EQ(countLines(JV::LogLevel::Verbose, "HLXSettingsStorage::getString", "Failed to get key:Dword"), 1u);
    EXPECT_EQ(countLines(JV::LogLevel::Verbose, "HLXSettingsStorage::getStringArray", "Failed to get key:Text"), 1u);
}

TEST_F(HLXSettingsStorageTest, ContainsAndRemove) {
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->contains("X"));
    EXPECT_TRUE(store->setInt("X", 1));
    EXPECT_TRUE(store->contains("X"));
    EXPECT_TRUE(store->contains("x"));  // registry names ignore case
    // Cleared so that the check at the end covers only the removals and the lookup between them.
    lines_.clear();
    EXPECT_TRUE(store->remove("X"));
    EXPECT_FALSE(store->contains("X"));
    // Removing a value that is not there returns false without a log line; a refused removal, by
    // contrast, logs a warning.
    EXPECT_FALSE(store->remove("X"));
    EXPECT_TRUE(lines_.empty());
}

TEST_F(HLXSettingsStorageTest, ReadOnlyStoreNeverCreatesAndRefusesWrites) {
    // The key does not exist yet, so opening it read-only gives an empty pointer, and the next
    // check confirms that the attempt did not create it.
    EXPECT_FALSE(open(HLXSettingsStorage::LocalMachineReadOnly));
    EXPECT_FALSE(keyExists(path_));
    EXPECT_EQ(countLines(JV::LogLevel::Warning, "HLXSettingsStoragePrivate::init", "Failed to open reg:" + path_ + ", ex:"),
              1u);
    // The step that creates a key is announced in the log, so a count of zero shows that it was
    // not tried in read-only mode.
    EXPECT_EQ(countLines(JV::LogLevel::Info, "HLXSettingsStoragePrivate::init", "Try to create reg key:"), 0u);
    EXPECT_EQ(countLines(JV::LogLevel::Verbose, "HLXSettingsStoragePrivate::init",
                         "Opening system key:" + path_ + ", readonly:yes"),
              1u);

    // Starts the counts afresh, so that the lines checked next come from the read-write store.
    lines_.clear();
    auto writer = open(HLXSettingsStorage::LocalMachineReadWrite);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(keyExists(path_));
    EXPECT_EQ(countLines(JV::LogLevel::Info, "HLXSettingsStoragePrivate::init", "Try to create reg key:" + path_), 1u);
    EXPECT_TRUE(writer->setInt("Level", 3));

    // Read-only opening succeeds now because the writer has created the key.
    auto reader = open(HLXSettingsStorage::LocalMachineReadOnly);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getInt("Level", 0), 3);
    // Refused writes return false and leave one warning each; they do not throw. The value is
    // checked through the writer at the end and is still 3.
    EXPECT_FALSE(reader->setInt("Level", 4));
    EXPECT_FALSE(reader->remove("Level"));
    EXPECT_EQ(countLines(JV::LogLevel::Warning, "HLXSettingsStorage::setInt", "Failed to set key:Level, ex:"), 1u);
    EXPECT_EQ(countLines(JV::LogLevel::Warning, "HLXSettingsStorage::remove", "Failed to remove key:Level, ex:"), 1u);
    EXPECT_EQ(writer->getInt("Level", 0), 3);
}

TEST_F(HLXSettingsStorageTest, RootNameInPathIsOnlyStripped) {
    const std::string inner = path_ + "\\Inner";
    struct Case {
        std::string path;
        HLXSettingsStorage::AccessMode mode;
        plat::HKEY hive;
    };
    // In each case the root named in the path contradicts the mode, so finding the value in the
    // mode's hive proves that the name in the path does not choose the hive.
    const Case cases[] = {
        {"HKEY_CURRENT_USER\\" + inner, HLXSettingsStorage::LocalMachineReadWrite, plat::HKEY_LOCAL_MACHINE},
        {"HKEY_LOCAL_MACHINE\\" + inner, HLXSettingsStorage::CurrentUserReadWrite, plat::HKEY_CURRENT_USER},
    };
    for (const Case& c : cases) {
        auto store = HLXSettingsStorage::create(c.path, c.mode, RegistryView::Default);
        ASSERT_TRUE(store) << c.path;
        // keyPath gives back the path as it was passed in, with the root name still in front, even
        // though the key was opened without it.
        EXPECT_EQ(store->keyPath(), c.path);
        EXPECT_TRUE(store->setString("Where", c.path));
        RawValue raw;
        // Reads the path without its root name, in the hive that the mode stands for.
        ASSERT_TRUE(readRaw(inner, "Where", &raw, RegistryView::Default, c.hive)) << c.path;
        EXPECT_EQ(raw.type, plat::REG_SZ);
    }
    // A lower-case root name is not stripped: it becomes part of the path.
    auto lower = HLXSettingsStorage::create("hkey_local_machine\\" + inner, HLXSettingsStorage::LocalMachineReadWrite,
                                            RegistryView::Default);
    ASSERT_TRUE(lower);
    // The key sits under HKEY_LOCAL_MACHINE with the lower-case name as its first level, so
    // matching of root names depends on case although registry names do not.
    EXPECT_TRUE(keyExists("hkey_local_machine\\" + inner));
}

TEST_F(HLXSettingsStorageTest, ViewsAreSeparate) {
    auto store32 = open(HLXSettingsStorage::LocalMachineReadWrite, RegistryView::Force32Bit);
    auto store64 = open(HLXSettingsStorage::LocalMachineReadWrite, RegistryView::Force64Bit);
    ASSERT_TRUE(store32);
    ASSERT_TRUE(store64);
    // Both stores use the same path and value name. If the views shared one key, the second write
    // would replace "32" and the first read below would fail.
    EXPECT_TRUE(store32->setString("View", "32"));
    EXPECT_TRUE(store64->setString("View", "64"));
    EXPECT_EQ(store32->getString("View", ""), "32");
    EXPECT_EQ(store64->getString("View", ""), "64");
    RawValue raw;
    // Shows where the 32-bit value really lies: the 64-bit view is asked for by name under
    // WOW6432Node, with no redirection involved.
    ASSERT_TRUE(readRaw("Software\\WOW6432Node\\JvTest\\ViewsAreSeparate", "View", &raw, RegistryView::Force64Bit));
    EXPECT_EQ(raw.data, utf16le(std::u16string(u"32\0", 3)));
}

TEST_F(HLXSettingsStorageTest, CurrentUserModes) {
    // As with the machine hive, read-only mode does not create a missing key and gives an empty
    // pointer.
    EXPECT_FALSE(open(HLXSettingsStorage::CurrentUserReadOnly));
    auto writer = open(HLXSettingsStorage::CurrentUserReadWrite);
    ASSERT_TRUE(writer);
    // The log line names the hive: "current user key" here, "system key" for the machine modes.
    EXPECT_EQ(countLines(JV::LogLevel::Verbose, "HLXSettingsStoragePrivate::init",
                         "Opening current user key:" + path_ + ", readonly:no"),
              1u);
    EXPECT_TRUE(writer->setInt64("Q", 5));
    // Opened after the write, which is also when the key exists for a read-only store.
    auto reader = open(HLXSettingsStorage::CurrentUserReadOnly);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getInt64("Q", 0), 5);
    EXPECT_FALSE(keyExists(path_));  // nothing under HKEY_LOCAL_MACHINE
}

TEST_F(HLXSettingsStorageTest, AllKeysWalksSubkeysDepthFirst) {
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->setInt("A", 1));
    // Builds two branches beside the value A: S with its own A and a subkey Deep that holds D, and
    // T with B.
    writeRaw(path_ + "\\S", "A", plat::REG_DWORD, hex("01 00 00 00"));
    writeRaw(path_ + "\\S\\Deep", "D", plat::REG_DWORD, hex("01 00 00 00"));
    writeRaw(path_ + "\\T", "B", plat::REG_DWORD, hex("01 00 00 00"));
    // The key's own values come first, then S, then everything below S, then T. Names are given
    // without their path and repeats are kept, so A appears twice.
    EXPECT_EQ(store->allKeys(), (std::vector<std::string>{"A", "A", "D", "B"}));
    // Lists the direct subkeys only; Deep is reached by allKeys but is not a child group of this
    // key.
    EXPECT_EQ(store->childGroups(), (std::vector<std::string>{"S", "T"}));

    auto leaf = HLXSettingsStorage::create(path_ + "\\T", HLXSettingsStorage::LocalMachineReadOnly,
                                           RegistryView::Default);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->allKeys(), std::vector<std::string>{"B"});
    // A key without subkeys gives an empty list, and its allKeys is just its own values.
    EXPECT_TRUE(leaf->childGroups().empty());
}

TEST_F(HLXSettingsStorageTest, CreateInNamespaceOpensTheProductKey) {
    struct Case {
        const char* ns;
        std::string path;
    };
    const Case cases[] = {
        {"", "Software\\Company\\Product"},
        {"default", "Software\\Company\\Product"},
        {"hlx", "Software\\Company\\Product"},
        {"beta", "Software\\Company\\NS\\beta\\Product"},
    };
    for (const Case& c : cases) {
        // Sets the name for the whole process, so it has to be in place before createInNamespace
        // builds the path.
        HLXNamespace::instance().setName(c.ns);
        auto store = HLXSettingsStorage::createInNamespace("Company", "Product", HLXSettingsStorage::LocalMachineReadWrite,
                                                           RegistryView::Default);
        ASSERT_TRUE(store) << c.ns;
        EXPECT_EQ(store->keyPath(), c.path);
        EXPECT_TRUE(store->setString("Namespace", c.ns));
        // The first three cases share one key, and each overwrites the value left by the one
        // before. The default "?" tells a failed read from the empty text stored by the first
        // case.
        EXPECT_EQ(store->getString("Namespace", "?"), c.ns);
        RawValue raw;
        EXPECT_TRUE(readRaw(c.path, "Namespace", &raw)) << c.ns;
    }
    // Back to the empty name, both for the call below and for tests that run later in this
    // process.
    HLXNamespace::instance().setName("");
    // An empty product stops the path at the company. Read-only mode works here because the stores
    // created in the loop lie below that key.
    auto noProduct = HLXSettingsStorage::createInNamespace("Company", "", HLXSettingsStorage::LocalMachineReadOnly,
                                                           RegistryView::Default);
    ASSERT_TRUE(noProduct);
    EXPECT_EQ(noProduct->keyPath(), "Software\\Company");
}

// ---- a second process

namespace {

// A fixed path, unlike the fixture's, because two different tests in two processes have to meet at
// the same key.
const char* const kSharedPath = "Software\\JvTest\\Shared";

void writeEveryForm(HLXSettingsStorage& store) {
    EXPECT_TRUE(store.setBool("Flag", true));
    EXPECT_TRUE(store.setInt("Count", -42));
    EXPECT_TRUE(store.setInt64("Big", 0x123456789ALL));
    // The literal is split before "e" because that letter is a hexadecimal digit and would
    // otherwise become part of the escape.
    EXPECT_TRUE(store.setString("Name", "Gr\xc3\xbc\xc3\x9f" "e"));
    EXPECT_TRUE(store.setStringArray("List", {"a", "b"}));
    EXPECT_TRUE(store.setByteArray("Blob", hex("61 00 62")));
}

// Each default differs from the value written by writeEveryForm, so a missing or unreadable value
// fails here. Names and values have to be kept equal in both helpers.
void expectEveryForm(const HLXSettingsStorage& store) {
    EXPECT_TRUE(store.getBool("Flag", false));
    EXPECT_EQ(store.getInt("Count", 0), -42);
    EXPECT_EQ(store.getInt64("Big", 0), 0x123456789ALL);
    EXPECT_EQ(store.getString("Name", ""), "Gr\xc3\xbc\xc3\x9f" "e");
    EXPECT_EQ(store.getStringArray("List", {}), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store.getByteArray("Blob", {}), hex("61 00 62"));
}

}  // namespace

// Also run alone as the writer of the cross-process test below.
TEST(HLXSettingsStorageAcrossProcesses, WritesEveryForm) {
    auto store = HLXSettingsStorage::create(kSharedPath, HLXSettingsStorage::LocalMachineReadWrite,
                                            RegistryView::Default);
    ASSERT_TRUE(store);
    // Writing and checking in one process shows that the helpers agree, so a failure in the test
    // below points to the step between processes.
    writeEveryForm(*store);
    expectEveryForm(*store);
}

TEST(HLXSettingsStorageAcrossProcesses, AnotherProcessReadsWhatOneWrote) {
    // Opened before the other process writes: reads go to the registry, not a cache.
    auto store = HLXSettingsStorage::create(kSharedPath, HLXSettingsStorage::LocalMachineReadWrite,
                                            RegistryView::Default);
    // Read-write mode matters: the key may not exist yet, and a read-only open would then give an
    // empty pointer.
    ASSERT_TRUE(store);
    // Makes sure the values are not there beforehand, so what is read at the end can only have
    // come from the child process.
    EXPECT_FALSE(store->contains("Flag"));

    // The child shares this process's state root (the test main passes it on).
    ASSERT_TRUE(jvtest::childTestPasses("HLXSettingsStorageAcrossProcesses.WritesEveryForm"));

    // Uses the store opened before the child ran, without reopening it; the child's values have to
    // be visible through it.
    expectEveryForm(*store);
}
