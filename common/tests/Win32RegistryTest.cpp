// The registry wrapper against the platform registry: values of every type, the error codes,
// keys and listings, views, and the multi-string rules that differ from the template
// library's registry.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/winutil/Win32Registry.h"
#include "jvtl/registry/Registry.h"
#include "platform/Registry.h"
#include "platform/Security.h"

using namespace plat;

namespace {

// Checks the registry wrapper from both sides: values are written through one form of name and
// read through the other, or planted as raw bytes with the platform functions and then read by the
// wrapper. The fixture creates the key before the test body runs, because the value setters do not
// create a missing key. Failures show up as a false return, a code in the optional out-parameter
// and the same code in lastError(). The codes expected here are 1 for a missing key or value, 2
// for a wrong type, 5 for denied access and 6 for an argument the wrapper refuses.
const std::string kKey = "SOFTWARE\\Corvalt\\WinUtilTest";
// The same path as kKey in UTF-16. The two must stay equal, since many tests write through one and
// read through the other.
const std::u16string kKeyW = u"SOFTWARE\\Corvalt\\WinUtilTest";

// Writes raw bytes with the platform functions, as another writer of the value would.
void writeRaw(const std::u16string& subKey, const std::u16string& name, DWORD type, const std::vector<BYTE>& data) {
    // Going around the wrapper lets a test store data that the wrapper's own setters would not
    // produce, such as a text without terminator or a list cut off in the middle. The key is
    // created if it is missing and opened if it is there.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              0);
    // Empty data is passed as a null pointer with size 0, which gives a value that exists and has
    // a type but holds no bytes. The size counts bytes, not characters.
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                             static_cast<DWORD>(data.size())),
              0);
    RegCloseKey(key);
}

// Gives two bytes per UTF-16 unit and adds no terminator, so u"abc" becomes 6 bytes. A caller that
// wants a NUL stored must put it into the text, which makes 8.
std::vector<BYTE> utf16Bytes(const std::u16string& text) {
    std::vector<BYTE> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Every test gets its own Win32Registry, so lastError() carries nothing over from another test.
// The object keeps its default root and view unless a test changes them.
class Win32RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(reg.createKeyPath(kKey)); }
    Win32Registry reg;
};

}  // namespace

TEST_F(Win32RegistryTest, ValuesRoundTripInBothNameForms) {
    // Starts at a value that is not a success code, so the 0 checked below must have been written
    // by the call.
    int error = -1;
    // Written with narrow names and UTF-8 text and read back with wide ones: the umlauts and ß
    // take two bytes in UTF-8 but one unit in UTF-16, so a missing conversion would show here.
    EXPECT_TRUE(reg.setString(kKey, "Text", std::string("Grüße aus Köln"), &error));
    EXPECT_EQ(error, 0);
    std::u16string wide;
    EXPECT_TRUE(reg.getString(kKeyW, u"Text", wide));
    EXPECT_EQ(wide, u"Grüße aus Köln");
    std::string narrow;
    EXPECT_TRUE(reg.getString(kKey, "Text", narrow));
    EXPECT_EQ(narrow, "Grüße aus Köln");
    // valueExists returns the value's type rather than a bool; a missing value gives 0.
    EXPECT_EQ(reg.valueExists(kKey, "Text"), REG_SZ);

    EXPECT_TRUE(reg.setDword(kKeyW, u"Dword", 0xDEADBEEF));
    DWORD dword = 0;
    EXPECT_TRUE(reg.getDword(kKey, "Dword", &dword));
    EXPECT_EQ(dword, 0xDEADBEEFu);

    EXPECT_TRUE(reg.setQword(kKey, "Qword", 0x0123456789ABCDEFull));
    uint64_t qword = 0;
    EXPECT_TRUE(reg.getQword(kKeyW, u"Qword", &qword));
    EXPECT_EQ(qword, 0x0123456789ABCDEFull);

    // Zero bytes at the start and the end show that the length comes from the stored size and that
    // nothing is trimmed as a terminator.
    const std::vector<uint8_t> bytes{0, 1, 2, 0xFF, 0};
    EXPECT_TRUE(reg.setBinary(kKey, "Binary", bytes));
    std::vector<uint8_t> readBytes;
    EXPECT_TRUE(reg.getBinary(kKey, "Binary", readBytes));
    EXPECT_EQ(readBytes, bytes);

    EXPECT_TRUE(reg.setMultiString(kKey, "Multi", std::vector<std::string>{"one", "zwei", "три"}));
    std::vector<std::u16string> wideList;
    EXPECT_TRUE(reg.getMultiString(kKeyW, u"Multi", wideList));
    EXPECT_EQ(wideList, (std::vector<std::u16string>{u"one", u"zwei", u"три"}));

    std::vector<uint8_t> raw;
    DWORD type = 0;
    // getValue returns the stored bytes whatever the type and reports the type beside them. A
    // DWORD is stored lowest byte first, so 0xDEADBEEF reads as EF BE AD DE.
    EXPECT_TRUE(reg.getValue(kKey, "Dword", raw, &type));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(raw, (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(reg.lastError(), 0);
}

// Pins the code of each kind of failure, and what a failed read does to the caller's variable,
// which differs between texts and lists.
TEST_F(Win32RegistryTest, WrongTypeAndMissingValuesReportTheirCodes) {
    // One value of each number type, so that each can be read with the other's getter. Both hold
    // 7, which would fit either type: the refusal comes from the type, not from the size of the
    // number.
    ASSERT_TRUE(reg.setQword(kKey, "Qword", 7));
    ASSERT_TRUE(reg.setDword(kKey, "Dword", 7));
    DWORD dword = 0;
    uint64_t qword = 0;
    std::u16string text = u"before";
    std::vector<uint8_t> bytes;
    std::vector<std::u16string> list{u"kept"};
    int error = -1;

    // Each case wraps one failing call that takes the out-parameter as its argument, so the loop
    // can run the same call with and without one.
    struct Case {
        const char* what;
        std::function<bool(int*)> call;
        int code;
    };
    const Case cases[] = {
        {"getDword of a QWORD", [&](int* e) { return reg.getDword(kKey, "Qword", &dword, e); }, 2},
        {"getDword of a missing value", [&](int* e) { return reg.getDword(kKey, "Missing", &dword, e); }, 1},
        {"getDword below a missing key", [&](int* e) { return reg.getDword(kKey + "\\Nope", "Dword", &dword, e); }, 1},
        {"getQword of a DWORD", [&](int* e) { return reg.getQword(kKey, "Dword", &qword, e); }, 2},
        {"getBinary of a DWORD", [&](int* e) { return reg.getBinary(kKey, "Dword", bytes, e); }, 2},
        {"getDword into no variable", [&](int* e) { return reg.getDword(kKey, "Dword", nullptr, e); }, 6},
        {"deleteValue of a missing value", [&](int* e) { return reg.deleteValue(kKey, "Missing", e); }, 1},
        {"setDword below a missing key", [&](int* e) { return reg.setDword(kKey + "\\Nope", "v", 1, e); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh -1 for each case keeps the code of the previous case from passing for this
        // one's.
        int error = -1;
        EXPECT_FALSE(c.call(&error));
        EXPECT_EQ(error, c.code);
        EXPECT_EQ(reg.lastError(), c.code);
        EXPECT_FALSE(c.call(nullptr));  // the out-parameter is optional
    }

    // A read of another type empties the text; the list keeps its content.
    EXPECT_FALSE(reg.getString(kKeyW, u"Dword", text, &error));
    EXPECT_EQ(error, 2);
    // "before" is gone: a caller that puts a default into the text before the call loses it when
    // the type is wrong.
    EXPECT_EQ(text, u"");
    EXPECT_FALSE(reg.getMultiString(kKeyW, u"Dword", list, &error));
    EXPECT_EQ(error, 2);
    // Unlike the text above, the list is left alone on a wrong type, so a caller must look at the
    // return value and not at whether the list is empty.
    EXPECT_EQ(list, std::vector<std::u16string>{u"kept"});

    // A key that cannot be opened leaves a wide text as it was.
    text = u"unchanged";
    // The missing key is noticed before the text is touched, so here a default does survive, in
    // contrast to the wrong type above.
    EXPECT_FALSE(reg.getString(kKeyW + u"\\Nope", u"Text", text, &error));
    EXPECT_EQ(error, 1);
    EXPECT_EQ(text, u"unchanged");

    // A later success resets the last error.
    EXPECT_TRUE(reg.getDword(kKey, "Dword", &dword));
    EXPECT_EQ(reg.lastError(), 0);
    // Returning 0 is not enough to tell why nothing was found; the code 1 says that the value is
    // missing.
    EXPECT_EQ(reg.valueExists(kKey, "Missing", &error), 0u);
    EXPECT_EQ(error, 1);
}

// Other programs may store a text with or without its final NUL, so the reader has to accept both
// and return the same text, without the NUL in it.
TEST_F(Win32RegistryTest, StringsWithAndWithoutTerminator) {
    writeRaw(kKeyW, u"NoTerminator", REG_SZ, utf16Bytes(u"abc"));
    writeRaw(kKeyW, u"Terminated", REG_SZ, utf16Bytes(std::u16string(u"abc") + u'\0'));
    writeRaw(kKeyW, u"Expandable", REG_EXPAND_SZ, utf16Bytes(std::u16string(u"%TEMP%\\x") + u'\0'));
    // No bytes at all, not even a terminator: the read still succeeds and must replace the "x"
    // with an empty text.
    writeRaw(kKeyW, u"Empty", REG_SZ, {});
    const struct {
        const char16_t* name;
        const char16_t* expected;
    } cases[] = {
        {u"NoTerminator", u"abc"},
        {u"Terminated", u"abc"},
        {u"Expandable", u"%TEMP%\\x"},  // not expanded
        {u"Empty", u""},
    };
    for (const auto& c : cases) {
        std::u16string text = u"x";
        EXPECT_TRUE(reg.getString(kKeyW, c.name, text));
        EXPECT_EQ(text, c.expected);
    }
    // A text longer than any first guess grows the buffer.
    const std::u16string longText(5000, u'q');
    // 5000 characters take 10000 bytes, and the text has to come back whole rather than cut at the
    // size of a first buffer.
    ASSERT_TRUE(reg.setString(kKeyW, u"Long", longText));
    std::u16string read;
    EXPECT_TRUE(reg.getString(kKeyW, u"Long", read));
    EXPECT_EQ(read, longText);
}

TEST_F(Win32RegistryTest, MultiStringRulesOfTheWrapper) {
    int error = -1;
    // An empty list is two NUL characters.
    ASSERT_TRUE(reg.setMultiString(kKeyW, u"EmptyList", std::vector<std::u16string>{}));
    std::vector<uint8_t> raw;
    DWORD type = 0;
    ASSERT_TRUE(reg.getValue(kKeyW, u"EmptyList", raw, &type));
    EXPECT_EQ(type, REG_MULTI_SZ);
    // Four zero bytes are the two UTF-16 NULs. The value therefore has data, which sets it apart
    // from the value without data further down.
    EXPECT_EQ(raw, (std::vector<uint8_t>{0, 0, 0, 0}));
    // Filled beforehand to show that reading a stored empty list clears the caller's list.
    std::vector<std::u16string> list{u"old"};
    EXPECT_TRUE(reg.getMultiString(kKeyW, u"EmptyList", list));
    EXPECT_TRUE(list.empty());

    // A list with an empty string is refused whole, before anything is written.
    EXPECT_FALSE(reg.setMultiString(kKeyW, u"Holes", std::vector<std::u16string>{u"a", u"", u"b"}, &error));
    EXPECT_EQ(error, 6);
    EXPECT_EQ(reg.valueExists(kKeyW, u"Holes"), 0u);

    // Reading stops at the first empty string; a rest without NUL is dropped.
    const struct {
        const char* what;
        // Built with an explicit length, because the embedded NULs would otherwise end the text
        // early. In the first case the units are a, NUL, NUL, b, NUL, NUL: "a" is read, the second
        // NUL is an empty string and ends the list, and "b" is not reached.
        std::u16string data;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"double NUL in the middle", std::u16string(u"a\0\0b\0\0", 6), {u"a"}},
        {"leading NUL", std::u16string(u"\0a\0\0", 4), {}},
        {"no final NUL", std::u16string(u"a\0bc", 4), {u"a"}},
        {"single terminator", std::u16string(u"a\0b\0", 4), {u"a", u"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeRaw(kKeyW, u"Raw", REG_MULTI_SZ, utf16Bytes(c.data));
        // The stale entry must vanish in each case, also where the expected list is empty.
        std::vector<std::u16string> read{u"stale"};
        EXPECT_TRUE(reg.getMultiString(kKeyW, u"Raw", read));
        EXPECT_EQ(read, c.expected);
    }

    // A value without data succeeds and leaves the wide list as it was; the narrow form
    // always replaces the list.
    writeRaw(kKeyW, u"NoData", REG_MULTI_SZ, {});
    // Compare EmptyList above: four zero bytes empty the wide list, while zero bytes of data leave
    // it untouched even though the call returns true.
    std::vector<std::u16string> wideList{u"kept"};
    EXPECT_TRUE(reg.getMultiString(kKeyW, u"NoData", wideList));
    EXPECT_EQ(wideList, std::vector<std::u16string>{u"kept"});
    std::vector<std::string> narrowList{"replaced"};
    EXPECT_TRUE(reg.getMultiString(kKey, "NoData", narrowList));
    EXPECT_TRUE(narrowList.empty());
    narrowList = {"replaced"};
    // The narrow form clears the list on failure too, so a caller of this form cannot keep
    // defaults in it.
    EXPECT_FALSE(reg.getMultiString(kKey, "Missing", narrowList));
    EXPECT_TRUE(narrowList.empty());
}

// The template library writes a list as each string plus NUL and one more NUL, empty
// strings included, and an empty list as no data. The wrapper reads such a list only up to
// its first empty string, and an empty one as "unchanged": the two layers differ on purpose.
TEST_F(Win32RegistryTest, ListWrittenByTheTemplateLibraryReadsShortened) {
    jv::registry::Registry templateRegistry(jv::registry::details::createRegistryImpl());
    // The key is opened for both setting and querying, because the template library reads its own
    // list back before the wrapper does.
    const auto key = templateRegistry.localMachine().createKey(kKeyW, KEY_SET_VALUE | KEY_QUERY_VALUE);
    const std::vector<std::u16string> written{u"first", u"", u"third"};
    // Stored as first, NUL, NUL, third, NUL, NUL. The second NUL is the empty string, and that is
    // where the wrapper stops.
    key.setMultiStringValue(u"FromTemplateLibrary", written);
    ASSERT_EQ(key.getMultiStringValue(u"FromTemplateLibrary"), written);

    std::vector<std::u16string> read;
    EXPECT_TRUE(reg.getMultiString(kKeyW, u"FromTemplateLibrary", read));
    EXPECT_EQ(read, std::vector<std::u16string>{u"first"});

    key.setMultiStringValue(u"EmptyFromTemplateLibrary", {});
    // Filled again so that the unchanged result can be told from an emptied list.
    read = {u"previous"};
    EXPECT_TRUE(reg.getMultiString(kKeyW, u"EmptyFromTemplateLibrary", read));
    EXPECT_EQ(read, std::vector<std::u16string>{u"previous"});

    // The wrapper refuses to write the list the template library took.
    EXPECT_FALSE(reg.setMultiString(kKeyW, u"FromWrapper", written));
}

TEST_F(Win32RegistryTest, KeysAreCreatedListedAndDeleted) {
    int error = -1;
    // A key name has to be given: an empty one is refused with code 6 instead of being taken as
    // the parent itself.
    EXPECT_FALSE(reg.createKey(kKey, "", &error));
    EXPECT_EQ(error, 6);
    // The form with one path splits it into parent and name at a backslash, so a path without one
    // has no parent to delete from.
    EXPECT_FALSE(reg.deleteKey(std::string("NoBackslash"), &error));
    EXPECT_EQ(error, 6);
    EXPECT_FALSE(reg.deleteTree(kKey, "", &error));
    EXPECT_EQ(error, 6);

    // A single name is taken as an existing top-level key.
    EXPECT_TRUE(reg.createKeyPath(std::string("JustOneName"), &error));
    EXPECT_EQ(error, 0);
    // createKeyPath reported success above without creating anything, so its return value does not
    // prove that a single-name key exists.
    EXPECT_FALSE(reg.keyExists(std::string("JustOneName")));

    // Creates A, B and C in one call; the tree built here is what the listing and deletion checks
    // below work on.
    EXPECT_TRUE(reg.createKeyPath(kKey + "\\A\\B\\C"));
    EXPECT_TRUE(reg.keyExists(kKey + "\\A\\B"));
    EXPECT_TRUE(reg.subKeyExists(kKey + "\\A\\B", "C"));
    EXPECT_TRUE(reg.createKey(kKeyW + u"\\A", u"Second", REG_OPTION_NON_VOLATILE));
    ASSERT_TRUE(reg.setDword(kKey + "\\A", "v1", 1));
    ASSERT_TRUE(reg.setString(kKey + "\\A", "v2", std::string("x")));

    std::vector<std::string> names{"filled before"};
    // The return value is the number of names, and the list is replaced, not appended to: "filled
    // before" is gone.
    EXPECT_EQ(reg.getSubKeys(kKey + "\\A", names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "Second"}));
    std::vector<std::u16string> values;
    EXPECT_EQ(reg.getValueNames(kKeyW + u"\\A", values), 2);
    EXPECT_EQ(values, (std::vector<std::u16string>{u"v1", u"v2"}));

    // A missing key: 0, code 1, the caller's list untouched.
    names = {"filled before"};
    EXPECT_EQ(reg.getSubKeys(kKey + "\\Missing", names, &error), 0);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(names, std::vector<std::string>{"filled before"});
    std::vector<std::u16string> wideNames{u"filled before"};
    EXPECT_EQ(reg.getValueNames(kKeyW + u"\\Missing", wideNames, &error), 0);
    EXPECT_EQ(wideNames, std::vector<std::u16string>{u"filled before"});

    // deleteKey only removes keys without subkeys; deleteTree removes everything.
    EXPECT_FALSE(reg.deleteKey(kKey + "\\A", "B", &error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(reg.deleteKey(kKey + "\\A\\B\\C"));
    EXPECT_FALSE(reg.keyExists(kKey + "\\A\\B\\C"));
    EXPECT_TRUE(reg.deleteValue(kKey + "\\A", "v1"));
    EXPECT_EQ(reg.valueExists(kKey + "\\A", "v1"), 0u);
    // A still has the subkeys B and Second and the value v2; all go with it, while the parent key
    // stays.
    EXPECT_TRUE(reg.deleteTree(kKey, "A"));
    EXPECT_FALSE(reg.keyExists(kKey + "\\A"));
    EXPECT_TRUE(reg.keyExists(kKey));
}

TEST_F(Win32RegistryTest, RootKeyAndViewSelectWhereValuesLive) {
    Win32Registry view64;
    view64.setAccessFlags(KEY_WOW64_64KEY);
    // The fixture made the key in the default view only, so the 64-bit view needs its own before a
    // value can be set in it.
    ASSERT_TRUE(view64.createKeyPath(kKey));
    ASSERT_TRUE(view64.setDword(kKey, "Where", 64));
    ASSERT_TRUE(reg.setDword(kKey, "Where", 32));
    DWORD value = 0;
    EXPECT_TRUE(view64.getDword(kKey, "Where", &value));
    // Had both objects reached the same key, the later write of 32 would have replaced the 64.
    EXPECT_EQ(value, 64u);
    EXPECT_TRUE(reg.getDword(kKey, "Where", &value));
    EXPECT_EQ(value, 32u);

    Win32Registry user;
    user.setRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(user.createKeyPath(std::string("Software\\Corvalt\\UserOnly")));
    ASSERT_TRUE(user.setString(std::string("Software\\Corvalt\\UserOnly"), std::string("v"), std::string("mine")));
    // The same path under the machine root does not exist: the root key belongs to the object, so
    // `reg` is unaffected by setRootKey on `user`.
    EXPECT_FALSE(reg.keyExists(std::string("Software\\Corvalt\\UserOnly")));
    std::string text;
    EXPECT_TRUE(user.getString(std::string("Software\\Corvalt\\UserOnly"), std::string("v"), text));
    EXPECT_EQ(text, "mine");
}

TEST_F(Win32RegistryTest, WritesBelowTheMachineNeedElevation) {
    // Dropped only after SetUp has created the key, so the failures below come from the missing
    // rights and not from a missing key.
    testhooks::setElevated(false);
    int error = -1;
    EXPECT_FALSE(reg.setDword(kKey, "Denied", 1, &error));
    EXPECT_EQ(error, 5);
    EXPECT_EQ(reg.lastError(), 5);
    EXPECT_FALSE(reg.createKey(kKey, "Denied", &error));
    EXPECT_EQ(error, 5);
    // Takes the override back. Without this the last write would fail, and later tests in the same
    // process would run without elevation.
    testhooks::setElevated(std::nullopt);
    EXPECT_TRUE(reg.setDword(kKey, "Allowed", 1, &error));
    EXPECT_EQ(error, 0);
}
