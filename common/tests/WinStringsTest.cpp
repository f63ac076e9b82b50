// Text helpers of the Windows utility library, with iconv as the oracle for code pages, and
// the process identity helpers against the platform's identity layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/tests/CryptoTestSupport.h"
#include "common/winutil/WinIdentity.h"
#include "common/winutil/WinStrings.h"
#include "platform/Handles.h"
#include "platform/KnownFolders.h"
#include "platform/Security.h"

using namespace winutil;

// Joining puts one separator between the parts and adds none when either part is empty; an empty
// second part even drops the backslash that ended the first. Splitting ignores one trailing
// backslash and refuses a path with no usable last component.
TEST(WinStrings, JoinAndSplitPaths) {
    const struct {
        const char16_t* first;
        const char16_t* second;
        const char16_t* joined;
    } joins[] = {
        {u"C:\\a\\", u"b", u"C:\\a\\b"}, {u"C:\\a", u"b", u"C:\\a\\b"}, {u"C:\\a\\", u"", u"C:\\a"},
        {u"", u"b", u"b"},               {u"/srv/x/", u"y", u"/srv/x/y"}, {u"", u"", u""},
    };
    for (const auto& c : joins) EXPECT_EQ(joinPath(c.first, c.second), c.joined);

    EXPECT_EQ(removeTrailingBackslash(u"C:\\a\\"), u"C:\\a");
    EXPECT_EQ(removeTrailingBackslash(u"C:\\a"), u"C:\\a");

    // A bare name splits with an empty parent, but a name directly under a leading backslash is
    // refused. The last row is a path ending in two backslashes: with one dropped, the last
    // component is still empty.
    const struct {
        const char16_t* path;
        bool ok;
        const char16_t* parent;
        const char16_t* leaf;
    } splits[] = {
        {u"C:\\a\\b", true, u"C:\\a", u"b"},
        {u"C:\\a\\b\\", true, u"C:\\a", u"b"},
        {u"/srv/x", true, u"/srv", u"x"},
        {u"leaf", true, u"", u"leaf"},
        {u"", false, u"", u""},
        {u"\\", false, u"", u""},
        {u"\\top", false, u"", u""},
        {u"a\\\\", false, u"", u""},
    };
    for (const auto& c : splits) {
        SCOPED_TRACE(wideToUtf8String(c.path));
        // The question marks show whether the outputs were written: for "leaf" the parent must
        // become empty, not merely stay as it was.
        std::u16string parent = u"?";
        std::u16string leaf = u"?";
        EXPECT_EQ(splitParentPath(c.path, parent, leaf), c.ok);
        // After a refusal the outputs are not compared, so callers should not rely on what they
        // hold then.
        if (c.ok) {
            EXPECT_EQ(parent, c.parent);
            EXPECT_EQ(leaf, c.leaf);
        }
    }
}

// The first row shows that inserted text is not searched again: three "a" become six and the
// replacement ends. An empty search text leaves the subject alone, and ignoring case covers
// Cyrillic as well as ASCII.
TEST(WinStrings, ReplaceAllAndUpperCase) {
    const struct {
        const char16_t* subject;
        const char16_t* search;
        const char16_t* replacement;
        bool ignoreCase;
        const char16_t* expected;
    } cases[] = {
        {u"aaa", u"a", u"aa", false, u"aaaaaa"},
        {u"%userprofile%\\x", u"%USERPROFILE%", u"/home/u", true, u"/home/u\\x"},
        {u"%userprofile%\\x", u"%USERPROFILE%", u"/home/u", false, u"%userprofile%\\x"},
        {u"Мир мир МИР", u"мир", u"x", true, u"x x x"},
        {u"abc", u"", u"z", false, u"abc"},
        {u"abab", u"ab", u"", false, u""},
        {u"aXbx", u"x", u"--", true, u"a--b--"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceAllOccurrences(c.subject, c.search, c.replacement, c.ignoreCase), c.expected)
            << wideToUtf8String(c.subject);
    EXPECT_EQ(toUpperCase(u"abc é ж 1"), u"ABC É Ж 1");
}

TEST(WinStrings, EnvironmentExpansion) {
    ::setenv("JV_WINUTIL_VAR", "value", 1);
    // Holds a variable that is set, one that is not and a lone percent sign. Only the first is
    // replaced; the others stay as typed.
    std::u16string text = u"<%JV_WINUTIL_VAR%> %NOT_SET_ANYWHERE% %";
    expandEnvironmentVariables(text);
    EXPECT_EQ(text, u"<value> %NOT_SET_ANYWHERE% %");
    ::unsetenv("JV_WINUTIL_VAR");
    std::u16string profile = u"%USERPROFILE%";
    expandEnvironmentVariables(profile);
    // USERPROFILE is answered by the platform layer, so the expected value is taken from there and
    // not from the process environment.
    EXPECT_EQ(wideToUtf8String(profile), *plat::windowsEnvironmentVariable("USERPROFILE"));
    std::u16string empty;
    expandEnvironmentVariables(empty);
    EXPECT_EQ(empty, u"");
}

TEST(WinStrings, CodePagesAgreeWithIconv) {
    // Every byte of code page 1252 that iconv maps, converted both ways.
    std::string bytes;
    // Leaves out NUL and the five bytes that code page 1252 does not assign, so 250 bytes remain,
    // each with a mapping in both directions.
    for (int b = 1; b < 256; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) bytes.push_back(static_cast<char>(b));
    const std::string input = cryptotest::testPath("cp1252.bin");
    // The bytes include quotes and a newline, so they reach iconv in a file and not on the command
    // line.
    cryptotest::writeFile(input, bytes);
    const auto oracle = cryptotest::run("iconv -f CP1252 -t UTF-8 '" + input + "'");
    ASSERT_EQ(oracle.exitCode, 0);
    const std::u16string wide = multiByteToWide(bytes, 1252);
    EXPECT_EQ(wideToUtf8String(wide), oracle.output);
    // Converting back must give the original bytes, which shows that no two of them share a
    // character.
    EXPECT_EQ(wideToMultiByte(wide, 1252), bytes);

    EXPECT_EQ(multiByteToWide("\x80", 1252), u"€");
    EXPECT_EQ(wideToMultiByte(u"€", 1252), "\x80");
    EXPECT_EQ(wideToMultiByte(u"Ж", 1252), "");       // not in the code page
    EXPECT_EQ(multiByteToWide("\x81", 1252), u"");     // not mapped
    EXPECT_EQ(multiByteToWide("abc", 999999), u"");    // unknown code page
    EXPECT_EQ(multiByteToWide("", 1252), u"");

    // UTF-8 and the system code pages (UTF-8 here).
    EXPECT_EQ(utf8ToWideString("Grüße"), u"Grüße");
    EXPECT_EQ(wideToUtf8String(u"Grüße"), "Grüße");
    EXPECT_EQ(multiByteToWide("Grüße", kCodePageAnsi), u"Grüße");
    // 0xFF cannot occur in UTF-8 and becomes one replacement character. The literal is in two
    // pieces because "b" is a hex digit and would be read as part of the escape.
    EXPECT_EQ(utf8ToWideString("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(nativePath(u"C:\\dir\\file"), "C:/dir/file");
}

// Takes each SID from text to bytes, through a SidBuffer and back to text. The length is 8 bytes
// plus 4 for each sub-authority: 12 for S-1-5-18 and 28 for the one with five.
TEST(WinIdentity, SidsInBinaryAndTextForm) {
    for (const char16_t* text : {u"S-1-5-18", u"S-1-5-32-544", u"S-1-5-21-1004336348-1177238915-682003330-1001",
                                 u"S-1-16-12288"}) {
        const std::vector<uint8_t> bytes = sidFromString(text);
        // Must stop here on an empty result, because sidLength reads the count through the bare
        // pointer.
        ASSERT_FALSE(bytes.empty()) << wideToUtf8String(text);
        EXPECT_EQ(sidLength(bytes.data()), bytes.size());
        const SidBuffer buffer(bytes.data());
        EXPECT_EQ(buffer.error, 0u);
        EXPECT_EQ(buffer.toString(), text);
    }
    // Windows' layout: revision, count, 48-bit authority big-endian, sub-authorities little-endian.
    EXPECT_EQ(sidFromString(u"S-1-5-18"), (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}));
    // Among the refused texts, 4294967296 is one more than 32 bits can hold, and the last has 16
    // sub-authorities where a SID allows at most 15.
    for (const char16_t* bad : {u"", u"S-1", u"S-2-5-18", u"X-1-5-18", u"S-1-5-18x", u"S-1-5--18", u"S-1-5-4294967296",
                                u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"})
        EXPECT_TRUE(sidFromString(bad).empty()) << wideToUtf8String(bad);

    // These are the bytes of S-1-5-18 with revision 2 in place of 1. A malformed SID leaves the
    // buffer empty with an error set, while a null pointer leaves it empty with error 0, so
    // emptiness alone does not tell them apart.
    const uint8_t invalid[] = {2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    const SidBuffer refused(invalid);
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(refused.error, 87u);
    const SidBuffer none(nullptr);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.error, 0u);
}

TEST(WinIdentity, TheCurrentProcessAndItsGroups) {
    // A null handle stands for the current process or its token, and gives the same SID as the
    // explicit process handle.
    EXPECT_EQ(getProcessUserSid(nullptr).toString(), plat::currentUserSid());
    EXPECT_EQ(getProcessUserSid(plat::GetCurrentProcess()).toString(), plat::currentUserSid());
    EXPECT_EQ(getTokenUserSid(nullptr).toString(), plat::currentUserSid());
    // There are no token or foreign process objects here.
    const SidBuffer other = getProcessUserSid(reinterpret_cast<plat::HANDLE>(0x4242));
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(other.error, 6u);
    EXPECT_EQ(getTokenUserSid(reinterpret_cast<plat::HANDLE>(0x4242)).error, 6u);

    // Forces the elevation state to test both answers. Membership of the users group does not
    // depend on it, and an unknown token is no administrator even while elevation is forced on.
    plat::testhooks::setElevated(true);
    EXPECT_TRUE(isTokenAdministrator(nullptr));
    EXPECT_TRUE(isTokenMemberOfBuiltinGroup(nullptr, plat::DOMAIN_ALIAS_RID_USERS));
    EXPECT_FALSE(isTokenAdministrator(reinterpret_cast<plat::HANDLE>(0x4242)));
    plat::testhooks::setElevated(false);
    EXPECT_FALSE(isTokenAdministrator(nullptr));
    EXPECT_TRUE(isTokenMemberOfBuiltinGroup(nullptr, plat::DOMAIN_ALIAS_RID_USERS));
    // Withdraws the forced state, so it does not carry over into tests that run later in the same
    // process.
    plat::testhooks::setElevated(std::nullopt);

    ProcessUserInfo info;
    // Before loading, the session id holds this marker and not 0, which could be mistaken for a
    // real session.
    EXPECT_EQ(info.sessionId, 0xFFFFFFFFu);
    ASSERT_TRUE(info.loadCurrent());
    EXPECT_EQ(info.sessionId, plat::currentSessionId());
    EXPECT_EQ(info.sid.toString(), plat::currentUserSid());
}
