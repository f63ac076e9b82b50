// The registry module over the platform registry: names, values with their exact stored
// bytes (read back through the platform layer), type and size checks, enumeration,
// deletion, views and change notification.
#include <gtest/gtest.h>

#include "platform/testsupport/ByteText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jvtl/AutomaticHandle.h"
#include "jvtl/Exception.h"
#include "jvtl/registry/Registry.h"
#include "jvtl/registry/Win32Registry.h"
#include "platform/ErrorText.h"
#include "platform/KernelObjects.h"
#include "platform/Registry.h"

using jv::registry::RegistryKey;
using jv::registry::RegistryView;
using jv::registry::details::RegistryImpl;
using jv::registry::details::RegistryKeyImpl;
using Bytes = std::vector<unsigned char>;
using Strings = std::vector<std::u16string>;

namespace {

using jvtest::hex;
using jvtest::utf16le;

// The test's own key under HKEY_LOCAL_MACHINE\SOFTWARE\JvtlTest.
std::u16string testPath() {
    // gtest knows a current test only while one runs, so this may be called from SetUp or a test
    // body but not from a static initialiser. Every test name gives its own key, which keeps tests
    // from seeing each other's values.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return u"SOFTWARE\\JvtlTest\\" + std::u16string(name.begin(), name.end());
}

// A value as stored: its type tag and its bytes, with no terminator added or removed.
struct Raw {
    plat::DWORD type = plat::REG_NONE;
    Bytes data;
};

// Through the platform layer, as another reader would see it.
Raw readRaw(const std::u16string& path, const std::u16string& name) {
    Raw raw;
    plat::HKEY key = nullptr;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so compile
    // only in void functions.
    EXPECT_EQ(plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, plat::KEY_READ, &key), 0);
    plat::DWORD size = 0;
    // With a null buffer the call reports only the type and the size, which then sizes the buffer
    // for the second call.
    EXPECT_EQ(plat::RegQueryValueExW(key, name.c_str(), nullptr, &raw.type, nullptr, &size), 0);
    raw.data.assign(size, 0);
    // An empty vector may hand out a null data pointer, which would turn the second call into
    // another size query.
    if (size > 0) {
        EXPECT_EQ(plat::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, raw.data.data(), &size), 0);
    }
    plat::RegCloseKey(key);
    return raw;
}

// Goes round the setters of the module, so a test can store sizes, types and missing terminators
// that those setters do not produce. An existing key is opened, and a value of the same name is
// replaced.
void writeRaw(const std::u16string& path, const std::u16string& name, plat::DWORD type, const Bytes& data) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, plat::KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr),
              0);
    EXPECT_EQ(plat::RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<plat::DWORD>(data.size())), 0);
    plat::RegCloseKey(key);
}

// Runs `call` and returns what it threw (fails the test when nothing was thrown).
template <typename Call>
std::shared_ptr<jv::BaseException> thrownBy(Call call) {
    // The derived type has to be caught first. The base handler would take both and copy only the
    // base part, losing the error code. The heap copy outlives the handler, so callers can inspect
    // it afterwards. Other exception types pass through to gtest.
    try {
        call();
    } catch (const jv::Win32ErrorCodeException& e) {
        return std::make_shared<jv::Win32ErrorCodeException>(e);
    } catch (const jv::BaseException& e) {
        return std::make_shared<jv::BaseException>(e);
    }
    // Marks the test as failed but goes on, so an exception with empty texts is returned and
    // callers can dereference the result without a check.
    ADD_FAILURE() << "nothing was thrown";
    return std::make_shared<jv::BaseException>(u"", u"", u"", 0);
}

unsigned long codeOf(const std::shared_ptr<jv::BaseException>& e) {
    const auto* coded = dynamic_cast<const jv::Win32ErrorCodeException*>(e.get());
    // 0 stands for an exception without an error code. Tests that expect 0 thereby state that the
    // module itself refused the call, not that a Win32 call failed.
    return coded ? coded->code() : 0ul;
}

// Gives each test its own registry object and an open key with full access. Members are destroyed
// in reverse order, so the key goes before the registry it came from.
class JvtlRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is kept without the root name, as localMachine() and the raw helpers take it;
        // calls through registry_ put the root name in front. An existing key is opened as it is,
        // and some tests, such as the enumeration one, need it to start empty.
        path_ = testPath();
        key_ = RegistryKey(registry_->createKey(u"HKEY_LOCAL_MACHINE\\" + path_, plat::KEY_ALL_ACCESS, 0,
                                                RegistryView::Default));
    }

    std::shared_ptr<RegistryImpl> registry_ = jv::registry::details::createRegistryImpl();
    std::u16string path_;
    // Null is only a placeholder until SetUp assigns the opened key.
    RegistryKey key_{nullptr};
};

}  // namespace

TEST(JvtlRegistryNames, ParseKeyName) {
    struct Case {
        std::u16string name;
        plat::HKEY root;
        std::u16string path;
    };
    // The root name ends at the first backslash or at the end of the text, and exactly one
    // backslash is dropped: HKEY_USERS followed by two of them and x leaves a path that still
    // starts with one. The last case begins with the full text of HKEY_CURRENT_USER, so matching
    // by prefix alone would pick the wrong root.
    const Case cases[] = {
        {u"HKEY_LOCAL_MACHINE", plat::HKEY_LOCAL_MACHINE, u""},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvalt", plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvalt"},
        {u"HKEY_CURRENT_USER\\", plat::HKEY_CURRENT_USER, u""},
        {u"HKEY_USERS\\\\x", plat::HKEY_USERS, u"\\x"},
        {u"HKEY_CLASSES_ROOT\\.txt", plat::HKEY_CLASSES_ROOT, u".txt"},
        {u"HKEY_PERFORMANCE_DATA", plat::HKEY_PERFORMANCE_DATA, u""},
        {u"HKEY_PERFORMANCE_TEXT\\a", plat::HKEY_PERFORMANCE_TEXT, u"a"},
        {u"HKEY_PERFORMANCE_NLSTEXT\\a", plat::HKEY_PERFORMANCE_NLSTEXT, u"a"},
        {u"HKEY_CURRENT_CONFIG\\a", plat::HKEY_CURRENT_CONFIG, u"a"},
        {u"HKEY_DYN_DATA\\a", plat::HKEY_DYN_DATA, u"a"},
        {u"HKEY_CURRENT_USER_LOCAL_SETTINGS\\a\\b", plat::HKEY_CURRENT_USER_LOCAL_SETTINGS, u"a\\b"},
    };
    for (const Case& c : cases) {
        const auto parsed = jv::registry::details::parseKeyName(c.name);
        EXPECT_EQ(parsed.root, c.root);
        EXPECT_EQ(parsed.path, c.path);
    }
    // Root names are case-sensitive, short forms are not known, and a name must match whole: the 2
    // after HKEY_LOCAL_MACHINE makes it a different name. An empty text and a leading backslash
    // both leave an empty root name.
    for (const std::u16string bad : {u"hkey_local_machine\\SOFTWARE", u"HKLM\\SOFTWARE", u"HKCU", u"",
                                     u"\\HKEY_LOCAL_MACHINE", u"HKEY_LOCAL_MACHINE2\\x"}) {
        const auto e = thrownBy([&] { jv::registry::details::parseKeyName(bad); });
        EXPECT_EQ(codeOf(e), 0ul);
        EXPECT_EQ(std::u16string(e->reason()), u"Root registry prefix is not found in the full registry key name.");
        EXPECT_EQ(std::u16string(e->function()), u"jv::registry::details::parseKeyName");
    }
}

TEST(JvtlRegistryNames, ViewAccessFlag) {
    using jv::registry::details::viewAccessFlag;
    EXPECT_EQ(viewAccessFlag(RegistryView::Default), 0u);
    // These bits are combined with the access rights when a key is opened, and they select the
    // 32-bit or the 64-bit view.
    EXPECT_EQ(viewAccessFlag(RegistryView::Force32Bit), 0x0200u);
    EXPECT_EQ(viewAccessFlag(RegistryView::Force64Bit), 0x0100u);
    // Values outside the enumeration fall back to no flag, the same as the default view, and do
    // not throw.
    EXPECT_EQ(viewAccessFlag(static_cast<RegistryView>(3)), 0u);
    EXPECT_EQ(viewAccessFlag(static_cast<RegistryView>(0xFFFFFFFFu)), 0u);
}

TEST_F(JvtlRegistry, FullNameOfARootOpensTheRoot) {
    const RegistryKey root(registry_->openKey(u"HKEY_LOCAL_MACHINE", plat::KEY_READ, RegistryView::Default));
    bool found = false;
    // SetUp has already created a key below SOFTWARE, so that name is sure to be there. The loop
    // makes no assumption about its position among the root's subkeys.
    for (const std::u16string& name : root.getKeys()) found = found || name == u"SOFTWARE";
    EXPECT_TRUE(found);
    EXPECT_TRUE(registry_->doesKeyExist(u"HKEY_CURRENT_USER", RegistryView::Default));
    EXPECT_TRUE(registry_->doesKeyExist(u"HKEY_LOCAL_MACHINE\\" + path_, RegistryView::Default));
    EXPECT_FALSE(registry_->doesKeyExist(u"HKEY_LOCAL_MACHINE\\" + path_ + u"\\Missing", RegistryView::Default));
    // Creating with an empty path amounts to opening the root, so it is reported as existing.
    EXPECT_FALSE(registry_->createKey(u"HKEY_CURRENT_USER", plat::KEY_READ, 0, RegistryView::Default)->isNewlyCreated());
}

TEST_F(JvtlRegistry, DeletingARootThrowsBeforeAnyCall) {
    struct Case {
        std::u16string name;
        bool tree;
        const char16_t* function;
    };
    // A trailing backslash also parses to an empty path, so both spellings name the root itself.
    // The expected function is that of the registry object, one level above the key object that
    // deletes ordinary keys.
    const Case cases[] = {
        {u"HKEY_CURRENT_USER", false, u"jv::registry::details::Win32Registry::deleteKey"},
        {u"HKEY_CURRENT_USER\\", false, u"jv::registry::details::Win32Registry::deleteKey"},
        {u"HKEY_CURRENT_USER", true, u"jv::registry::details::Win32Registry::deleteTree"},
        {u"HKEY_LOCAL_MACHINE\\", true, u"jv::registry::details::Win32Registry::deleteTree"},
    };
    for (const Case& c : cases) {
        const auto e = thrownBy([&] {
            if (c.tree) {
                registry_->deleteTree(c.name, RegistryView::Default);
            } else {
                registry_->deleteKey(c.name, RegistryView::Default);
            }
        });
        // No error code: the refusal does not come from a failed system call.
        EXPECT_EQ(codeOf(e), 0ul);
        EXPECT_EQ(std::u16string(e->reason()), u"Cannot delete root registry key");
        EXPECT_EQ(std::u16string(e->function()), c.function);
    }
}

TEST_F(JvtlRegistry, MissingKeysAndValues) {
    EXPECT_FALSE(key_.doesValueExist(u"Missing"));
    EXPECT_FALSE(registry_->localMachine()->doesKeyExist(path_ + u"\\Missing", RegistryView::Default));

    // Names passed to a key object are relative to that key. Code 2 is "file not found", and the
    // reason is the system's own text for it.
    const auto opened = thrownBy([&] { key_.openKey(u"Missing", plat::KEY_READ); });
    EXPECT_EQ(codeOf(opened), 2ul);
    EXPECT_EQ(std::u16string(opened->reason()), plat::systemMessage(2));
    EXPECT_EQ(std::u16string(opened->function()), u"jv::registry::details::Win32RegistryKey::openKey");

    const auto byName = thrownBy(
        [&] { registry_->openKey(u"HKEY_LOCAL_MACHINE\\" + path_ + u"\\Missing", plat::KEY_READ, RegistryView::Default); });
    EXPECT_EQ(codeOf(byName), 2ul);

    struct Getter {
        const char16_t* function;
        void (*call)(const RegistryKey&);
    };
    // Lambdas without captures convert to plain function pointers, so the table can hold them.
    // Each entry names the method that must appear in the exception, so a method that reports
    // under another's name is caught. deleteValue belongs here because a missing value is an error
    // for it too.
    const Getter getters[] = {
        {u"jv::registry::details::Win32RegistryKey::getInt32Value", [](const RegistryKey& k) { k.getInt32Value(u"M"); }},
        {u"jv::registry::details::Win32RegistryKey::getInt64Value", [](const RegistryKey& k) { k.getInt64Value(u"M"); }},
        {u"jv::registry::details::Win32RegistryKey::getStringValue", [](const RegistryKey& k) { k.getStringValue(u"M"); }},
        {u"jv::registry::details::Win32RegistryKey::getMultiStringValue",
         [](const RegistryKey& k) { k.getMultiStringValue(u"M"); }},
        {u"jv::registry::details::Win32RegistryKey::getBinaryValue", [](const RegistryKey& k) { k.getBinaryValue(u"M"); }},
        {u"jv::registry::details::Win32RegistryKey::deleteValue", [](const RegistryKey& k) { k.deleteValue(u"M"); }},
    };
    for (const Getter& g : getters) {
        const auto e = thrownBy([&] { g.call(key_); });
        EXPECT_EQ(codeOf(e), 2ul);
        EXPECT_EQ(std::u16string(e->function()), g.function);
    }
}

TEST_F(JvtlRegistry, CreateKeyTellsANewKey) {
    const RegistryKey first = key_.createKey(u"Child", plat::KEY_ALL_ACCESS);
    // Held in a variable, so the key is still open during the second creation below. The flag
    // belongs to the returned object: the first creation says true, while creating again or
    // opening says false.
    auto impl = registry_->createKey(u"HKEY_LOCAL_MACHINE\\" + path_ + u"\\Second", plat::KEY_ALL_ACCESS, 0,
                                     RegistryView::Default);
    EXPECT_TRUE(impl->isNewlyCreated());
    EXPECT_FALSE(registry_->createKey(u"HKEY_LOCAL_MACHINE\\" + path_ + u"\\Second", plat::KEY_ALL_ACCESS, 0,
                                      RegistryView::Default)
                     ->isNewlyCreated());
    EXPECT_FALSE(registry_->openKey(u"HKEY_LOCAL_MACHINE\\" + path_ + u"\\Second", plat::KEY_READ, RegistryView::Default)
                     ->isNewlyCreated());
    EXPECT_TRUE(registry_->localMachine()->doesKeyExist(path_ + u"\\Child", RegistryView::Default));
}

TEST_F(JvtlRegistry, ValuesKeepTheirExactBytes) {
    struct Case {
        const char16_t* name;
        void (*write)(const RegistryKey&, const char16_t*);
        plat::DWORD type;
        Bytes stored;
    };
    // Integers are stored little-endian, so -5 (fffffffb) becomes fb ff ff ff. Strings include
    // their terminating NUL. In a list each item has its NUL and one more closes the list: {a, b}
    // takes 4 + 4 + 2 = 10 bytes. A list holding one empty string takes 4 bytes and an empty list
    // none, which is how the two stay distinct.
    const Case cases[] = {
        {u"Int32", [](const RegistryKey& k, const char16_t* n) { k.setInt32Value(n, -5); }, plat::REG_DWORD,
         hex("fb ff ff ff")},
        {u"Int64", [](const RegistryKey& k, const char16_t* n) { k.setInt64Value(n, 0x1122334455667788LL); },
         plat::REG_QWORD, hex("88 77 66 55 44 33 22 11")},
        {u"Empty", [](const RegistryKey& k, const char16_t* n) { k.setStringValue(n, u""); }, plat::REG_SZ,
         hex("00 00")},
        {u"Text", [](const RegistryKey& k, const char16_t* n) { k.setStringValue(n, u"a\u00e9"); }, plat::REG_SZ,
         hex("61 00 e9 00 00 00")},
        {u"NoList", [](const RegistryKey& k, const char16_t* n) { k.setMultiStringValue(n, {}); }, plat::REG_MULTI_SZ,
         Bytes()},
        {u"OneEmpty", [](const RegistryKey& k, const char16_t* n) { k.setMultiStringValue(n, {u""}); },
         plat::REG_MULTI_SZ, hex("00 00 00 00")},
        {u"TwoItems", [](const RegistryKey& k, const char16_t* n) { k.setMultiStringValue(n, {u"a", u"b"}); },
         plat::REG_MULTI_SZ, hex("61 00 00 00 62 00 00 00 00 00")},
        {u"NoBytes", [](const RegistryKey& k, const char16_t* n) { k.setBinaryValue(n, {}); }, plat::REG_BINARY,
         Bytes()},
        {u"Bytes", [](const RegistryKey& k, const char16_t* n) { k.setBinaryValue(n, hex("00 ff 01")); },
         plat::REG_BINARY, hex("00 ff 01")},
    };
    for (const Case& c : cases) {
        c.write(key_, c.name);
        // Reading through the platform layer keeps a mistake made alike in setter and getter from
        // cancelling itself out.
        const Raw raw = readRaw(path_, c.name);
        EXPECT_EQ(raw.type, c.type);
        EXPECT_EQ(raw.data, c.stored);
    }
    // The second half reads the same values through the module, so the names must match those in
    // the table above.
    EXPECT_EQ(key_.getInt32Value(u"Int32"), -5);
    EXPECT_EQ(key_.getInt64Value(u"Int64"), 0x1122334455667788LL);
    EXPECT_EQ(key_.getStringValue(u"Empty"), u"");
    EXPECT_EQ(key_.getStringValue(u"Text"), u"a\u00e9");
    EXPECT_EQ(key_.getMultiStringValue(u"NoList"), Strings{});
    EXPECT_EQ(key_.getMultiStringValue(u"OneEmpty"), Strings{u""});
    EXPECT_EQ(key_.getMultiStringValue(u"TwoItems"), (Strings{u"a", u"b"}));
    EXPECT_EQ(key_.getBinaryValue(u"NoBytes"), Bytes());
    EXPECT_EQ(key_.getBinaryValue(u"Bytes"), hex("00 ff 01"));
    // Empty items inside a list must survive. {x, "", ""} is stored as x followed by four NULs, so
    // a reader that took the first empty item for the end would return only x.
    for (const Strings& list : {Strings{u"", u""}, Strings{u"x", u"", u""}, Strings{u"", u"y"}}) {
        key_.setMultiStringValue(u"List", list);
        EXPECT_EQ(key_.getMultiStringValue(u"List"), list);
    }
}

TEST_F(JvtlRegistry, TypeAndSizeAreChecked) {
    struct Case {
        plat::DWORD type;
        Bytes data;
        void (*read)(const RegistryKey&);
        std::u16string reason;
    };
    // The type is checked before the size: a REG_DWORD of 4 bytes read as a 64-bit value is wrong
    // in both ways, and the message names the type. Integers need their exact size, so 5 bytes are
    // refused just like 2, and nothing is cut or padded.
    const Case cases[] = {
        {plat::REG_DWORD, hex("01 00"), [](const RegistryKey& k) { k.getInt32Value(u"V"); },
         u"Invalid registry value size of REG_DWORD type: 4 bytes are expected, actual is 2 bytes"},
        {plat::REG_DWORD, hex("01 00 00 00 00"), [](const RegistryKey& k) { k.getInt32Value(u"V"); },
         u"Invalid registry value size of REG_DWORD type: 4 bytes are expected, actual is 5 bytes"},
        {plat::REG_BINARY, hex("01 00 00 00"), [](const RegistryKey& k) { k.getInt32Value(u"V"); },
         u"Invalid type of registry value: REG_DWORD is expected"},
        {plat::REG_QWORD, hex("01 00 00 00"), [](const RegistryKey& k) { k.getInt64Value(u"V"); },
         u"Invalid registry value size of REG_QWORD type: 8 bytes are expected, actual is 4 bytes"},
        {plat::REG_DWORD, hex("01 00 00 00"), [](const RegistryKey& k) { k.getInt64Value(u"V"); },
         u"Invalid type of registry value: REG_QWORD is expected"},
        {plat::REG_MULTI_SZ, hex("61 00 00 00 00 00"), [](const RegistryKey& k) { k.getStringValue(u"V"); },
         u"Invalid type of registry value: REG_SZ or REG_EXPAND_SZ is expected"},
        {plat::REG_SZ, hex("61 00 00 00"), [](const RegistryKey& k) { k.getMultiStringValue(u"V"); },
         u"Invalid type of registry value: REG_MULTI_SZ is expected"},
        {plat::REG_SZ, hex("61 00 00 00"), [](const RegistryKey& k) { k.getBinaryValue(u"V"); },
         u"Invalid type of registry value: REG_BINARY is expected"},
    };
    for (const Case& c : cases) {
        // The same name is used in every round; writing replaces the type together with the data.
        writeRaw(path_, u"V", c.type, c.data);
        const auto e = thrownBy([&] { c.read(key_); });
        // The read itself succeeds and the module rejects what it got, so there is no error code.
        EXPECT_EQ(codeOf(e), 0ul);
        EXPECT_EQ(std::u16string(e->reason()), c.reason);
    }
}

TEST_F(JvtlRegistry, StringsFromOtherWriters) {
    struct Case {
        plat::DWORD type;
        Bytes data;
        std::u16string text;
    };
    // At most one trailing NUL is removed: ab with two NULs comes back as ab with one. For the
    // three bytes 61 00 62 the missing high byte counts as zero, giving b. Expandable strings are
    // returned as stored, with %PATH% not replaced.
    const Case cases[] = {
        {plat::REG_SZ, utf16le(u"abc"), u"abc"},  // no terminator: read whole
        {plat::REG_SZ, utf16le(std::u16string(u"ab\0\0", 4)), std::u16string(u"ab\0", 3)},
        {plat::REG_SZ, hex("61 00 62"), u"ab"},  // odd size rounded up
        {plat::REG_SZ, Bytes(), u""},
        {plat::REG_EXPAND_SZ, utf16le(std::u16string(u"%PATH%\0", 7)), u"%PATH%"},
    };
    for (const Case& c : cases) {
        writeRaw(path_, u"S", c.type, c.data);
        EXPECT_EQ(key_.getStringValue(u"S"), c.text);
    }
    struct ListCase {
        Bytes data;
        Strings list;
    };
    // The end of the data also ends the last item, so neither the closing NUL nor the item's own
    // NUL is required. A single byte holds no whole character and gives an empty list, while three
    // bytes are rounded up to two characters as for strings.
    const ListCase lists[] = {
        {utf16le(std::u16string(u"a\0b\0", 4)), Strings{u"a", u"b"}},  // without the closing NUL
        {utf16le(u"a"), Strings{u"a"}},
        {hex("61"), Strings{}},  // under two bytes
        {hex("61 00 62"), Strings{u"ab"}},
    };
    for (const ListCase& c : lists) {
        writeRaw(path_, u"L", plat::REG_MULTI_SZ, c.data);
        EXPECT_EQ(key_.getMultiStringValue(u"L"), c.list);
    }
}

TEST_F(JvtlRegistry, EnumeratesSubkeysAndValues) {
    EXPECT_EQ(key_.getKeys(), Strings{});
    EXPECT_EQ(key_.getValues(), Strings{});
    // Long names show that enumeration does not cut a name to a small buffer. Win32 limits key
    // names to 255 characters, so 200 still fits; the 300 used below is possible only for a value
    // name.
    const std::u16string longName(200, u'k');
    for (const std::u16string& name : Strings{u"b", u"a", longName}) key_.createKey(name, plat::KEY_ALL_ACCESS);
    // Subkeys are expected in sorted order although b was created before a; values, further down,
    // in the order they were written.
    EXPECT_EQ(key_.getKeys(), (Strings{u"a", u"b", longName}));
    const std::u16string longValue(300, u'v');
    for (const std::u16string& name : Strings{u"z", longValue, u"y"}) key_.setInt32Value(name, 1);
    EXPECT_EQ(key_.getValues(), (Strings{u"z", longValue, u"y"}));
}

TEST_F(JvtlRegistry, DeletesValuesKeysAndTrees) {
    key_.setInt32Value(u"V", 1);
    key_.deleteValue(u"V");
    EXPECT_FALSE(key_.doesValueExist(u"V"));

    auto impl = registry_->localMachine();
    // Creating the leaf also creates Tree above it. The returned key lives only until the end of
    // this statement, so no handle to the leaf stays open for the deletions below.
    RegistryKey(impl->createKey(path_ + u"\\Tree\\Leaf", plat::KEY_ALL_ACCESS, 0, RegistryView::Default))
        .setInt32Value(u"V", 1);
    // deleteKey() does not remove a key that still has subkeys. The failure comes from the system
    // call, so it carries a code, and the function named is that of the key object.
    const auto e = thrownBy([&] { impl->deleteKey(path_ + u"\\Tree", RegistryView::Default); });
    EXPECT_EQ(codeOf(e), static_cast<unsigned long>(plat::ERROR_ACCESS_DENIED));
    EXPECT_EQ(std::u16string(e->function()), u"jv::registry::details::Win32RegistryKey::deleteKey");

    registry_->deleteKey(u"HKEY_LOCAL_MACHINE\\" + path_ + u"\\Tree\\Leaf", RegistryView::Default);
    EXPECT_FALSE(impl->doesKeyExist(path_ + u"\\Tree\\Leaf", RegistryView::Default));
    // Only the leaf was deleted, so Tree is still there. Two levels are built under it to show
    // that deleteTree() goes all the way down.
    impl->createKey(path_ + u"\\Tree\\Leaf\\Deeper", plat::KEY_ALL_ACCESS, 0, RegistryView::Default);
    registry_->deleteTree(u"HKEY_LOCAL_MACHINE\\" + path_ + u"\\Tree", RegistryView::Default);
    EXPECT_FALSE(impl->doesKeyExist(path_ + u"\\Tree", RegistryView::Default));
    // Deleting a tree that is already gone is an error, not a silent success.
    EXPECT_EQ(codeOf(thrownBy([&] { impl->deleteTree(path_ + u"\\Tree", RegistryView::Default); })), 2ul);
}

TEST_F(JvtlRegistry, ViewsReachSeparateKeys) {
    auto machine = registry_->localMachine();
    // A path of its own instead of path_, since the fixture creates path_ in the default view and
    // this test needs to control both views itself.
    const std::u16string path = u"SOFTWARE\\JvtlTest\\Views";
    machine->createKey(path, plat::KEY_ALL_ACCESS, 0, RegistryView::Force32Bit);
    EXPECT_TRUE(machine->doesKeyExist(path, RegistryView::Force32Bit));
    EXPECT_FALSE(machine->doesKeyExist(path, RegistryView::Force64Bit));
    // Under HKEY_LOCAL_MACHINE\SOFTWARE the 32-bit view is kept in WOW6432Node, so the 64-bit view
    // can reach the same key by that longer path.
    EXPECT_TRUE(machine->doesKeyExist(u"SOFTWARE\\WOW6432Node\\JvtlTest\\Views", RegistryView::Force64Bit));
    // The key exists only in the 32-bit view, so deleting it through the other one must fail with
    // "not found" and must not touch it.
    EXPECT_EQ(codeOf(thrownBy([&] { machine->deleteKey(path, RegistryView::Force64Bit); })), 2ul);
    machine->deleteKey(path, RegistryView::Force32Bit);
    EXPECT_FALSE(machine->doesKeyExist(path, RegistryView::Force32Bit));

    // A tree deleted in a chosen view leaves its namesake in the other view alone.
    for (RegistryView view : {RegistryView::Force32Bit, RegistryView::Force64Bit}) {
        // Builds the same tree in both views. The value and the leaf make sure that the deletion
        // has something to descend into.
        RegistryKey(machine->createKey(path + u"\\Leaf", plat::KEY_ALL_ACCESS, 0, view)).setInt32Value(u"V", 1);
    }
    machine->deleteTree(path, RegistryView::Force64Bit);
    EXPECT_FALSE(machine->doesKeyExist(path, RegistryView::Force64Bit));
    EXPECT_TRUE(machine->doesKeyExist(path + u"\\Leaf", RegistryView::Force32Bit));
    machine->deleteTree(path, RegistryView::Force32Bit);
    EXPECT_FALSE(machine->doesKeyExist(path, RegistryView::Force32Bit));
    // By now both views are empty. The error shows that a missing tree is reported for a chosen
    // view as well.
    EXPECT_EQ(codeOf(thrownBy([&] { machine->deleteTree(path, RegistryView::Force32Bit); })), 2ul);
}

TEST_F(JvtlRegistry, CopiesShareTheOpenKey) {
    RegistryKey copy{nullptr};
    {
        const RegistryKey original = key_.createKey(u"Shared", plat::KEY_ALL_ACCESS);
        // The block then destroys the original. If the copy did not share ownership, the handle
        // would be closed here and the write below would fail.
        copy = original;
    }
    copy.setStringValue(u"V", u"still open");
    EXPECT_EQ(copy.getStringValue(u"V"), u"still open");
}

TEST(JvtlRegistryKey, NullHandleIsRefused) {
    // The check sits in the constructor, so no key object with a null handle comes into being. No
    // registry is needed, hence the plain TEST.
    const auto e = thrownBy([] { jv::registry::details::Win32RegistryKey key(nullptr, false); });
    EXPECT_EQ(std::u16string(e->reason()), u"Null registry key value");
    EXPECT_EQ(std::u16string(e->function()), u"jv::registry::details::Win32RegistryKey::Win32RegistryKey");
}

TEST_F(JvtlRegistry, NullEventIsRefused) {
    // The key is opened with the right that watching requires, so the null event is the only thing
    // wrong with the call.
    auto impl = registry_->openKey(u"HKEY_LOCAL_MACHINE\\" + path_, plat::KEY_NOTIFY, RegistryView::Default);
    const auto e = thrownBy([&] { impl->subscribeForChanges(plat::REG_NOTIFY_CHANGE_LAST_SET, false, nullptr); });
    EXPECT_EQ(std::u16string(e->reason()), u"Null pointer passed as an event");
    EXPECT_EQ(std::u16string(e->function()), u"jv::registry::details::Win32RegistryKey::subscribeForChanges");
}

TEST_F(JvtlRegistry, ChangeNotificationFiresOncePerSubscription) {
    // A second handle to the fixture's key, used only for watching; the changes are made through
    // key_.
    auto watched = registry_->openKey(u"HKEY_LOCAL_MACHINE\\" + path_, plat::KEY_NOTIFY | plat::KEY_READ,
                                      RegistryView::Default);
    // The second argument makes this an auto-reset event: a successful wait clears it, so each
    // later wait can be satisfied only by a new signal.
    auto event = std::make_shared<jv::AutomaticHandle>(plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr));
    ASSERT_TRUE(event->isValid());
    watched->subscribeForChanges(plat::REG_NOTIFY_CHANGE_LAST_SET, false, event);
    // A timeout of zero only looks at the state: subscribing alone must not signal the event.
    EXPECT_EQ(plat::WaitForSingleObject(event->get(), 0), plat::WAIT_TIMEOUT);

    key_.setInt32Value(u"First", 1);
    // 10 seconds is an upper limit that a passing run does not use up. The 500 ms waits that
    // expect a timeout always last their full time, because they have to show that nothing
    // arrives.
    EXPECT_EQ(plat::WaitForSingleObject(event->get(), 10000), plat::WAIT_OBJECT_0);
    // One-shot: a second write is not reported until the key is watched again.
    key_.setInt32Value(u"Second", 2);
    EXPECT_EQ(plat::WaitForSingleObject(event->get(), 500), plat::WAIT_TIMEOUT);

    // Watching again arms the event once more. The removal of a value counts as a value change
    // under this filter, just as a write does.
    watched->subscribeForChanges(plat::REG_NOTIFY_CHANGE_LAST_SET, false, event);
    key_.deleteValue(u"Second");
    EXPECT_EQ(plat::WaitForSingleObject(event->get(), 10000), plat::WAIT_OBJECT_0);

    // A subkey change reaches a subtree watch only.
    watched->subscribeForChanges(plat::REG_NOTIFY_CHANGE_LAST_SET, false, event);
    // Both the creation and the write happen below the watched key, so this watch, made without
    // the subtree flag, stays silent and remains pending.
    key_.createKey(u"Sub", plat::KEY_ALL_ACCESS).setInt32Value(u"V", 1);
    EXPECT_EQ(plat::WaitForSingleObject(event->get(), 500), plat::WAIT_TIMEOUT);
    // The subtree watch gets a handle and an event of its own. Under Win32 the filter and the
    // subtree flag stay as the first watch on a handle set them, so reusing the earlier handle
    // would not widen it.
    auto tree = registry_->openKey(u"HKEY_LOCAL_MACHINE\\" + path_, plat::KEY_NOTIFY, RegistryView::Default);
    auto treeEvent = std::make_shared<jv::AutomaticHandle>(plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr));
    tree->subscribeForChanges(plat::REG_NOTIFY_CHANGE_LAST_SET, true, treeEvent);
    // Sub already exists, so it is opened, not created, and what the subtree watch reports is the
    // overwriting of V.
    key_.openKey(u"Sub", plat::KEY_ALL_ACCESS).setInt32Value(u"V", 2);
    EXPECT_EQ(plat::WaitForSingleObject(treeEvent->get(), 10000), plat::WAIT_OBJECT_0);
}
