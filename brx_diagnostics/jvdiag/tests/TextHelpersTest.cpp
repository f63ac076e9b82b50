// Text helpers against the real references: fnmatch for the wildcards, coreutils base64 and
// the RFC 4648 vectors for the encoder.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"

using namespace jvdiag;

TEST(TextHelpers, WildcardMatchAgreesWithFnmatch) {
    // No "[" or "\\": fnmatch gives them meanings the wildcards do not have.
    const char* texts[] = {"report.txt", "REPORT.TXT", "aXbYc", "abc", "", "a", "ab", "a/b/c.log", ".hidden",
                           "aaab", "mississippi", "x?y", "a*b"};
    const char* patterns[] = {"*.TXT", "*.txt", "a*b*c", "*", "**", "?", "??", "a?c", "", "a**b", "*a*a*b",
                              "m*iss*ppi", "m*x*", "*/*.log", ".*", "a*", "*b", "x?y", "a*b*"};
    // Every text meets every pattern, 13 times 19 pairs, each with and without regard to case.
    for (const char* text : texts) {
        for (const char* pattern : patterns) {
            const std::u16string t = plat::toUtf16(text);
            const std::u16string p = plat::toUtf16(pattern);
            // Without FNM_PATHNAME and FNM_PERIOD, fnmatch lets "*" cross a slash and match a
            // leading dot, so "a*" takes "a/b/c.log" and "*" takes ".hidden". Adding either flag
            // would change what the wildcards are held to.
            EXPECT_EQ(wildcardMatch(t, p, false), ::fnmatch(pattern, text, FNM_NOESCAPE) == 0) << text << " " << pattern;
            EXPECT_EQ(wildcardMatch(t, p, true), ::fnmatch(pattern, text, FNM_NOESCAPE | FNM_CASEFOLD) == 0)
                << text << " " << pattern << " ignoring case";
        }
    }
    // These two expectations are fixed and do not depend on fnmatch.
    EXPECT_TRUE(wildcardMatch(u"report.txt", u"*.TXT", true));
    EXPECT_FALSE(wildcardMatch(u"report.txt", u"*.TXT", false));
}

TEST(TextHelpers, ReplaceAllResumesAfterTheInsertedText) {
    struct Case {
        std::u16string text, what, with;
        bool ignoreCase;
        std::u16string expected;
    };
    // In the first case each of the three letters is replaced once, giving six; searching the
    // inserted text again would never end. An empty search text changes nothing. In "xAbAbx" the
    // hits at 1 and 3 each become four letters, and the replacement keeps its own case.
    const Case cases[] = {
        {u"aaa", u"a", u"aa", false, u"aaaaaa"},
        {u"abc", u"", u"x", false, u"abc"},
        {u"Path\\To\\PATH", u"path", u"p", true, u"p\\To\\p"},
        {u"Path\\To\\PATH", u"path", u"p", false, u"Path\\To\\PATH"},
        {u"xAbAbx", u"ab", u"AbAb", true, u"xAbAbAbAbx"},  // the folded copy keeps up with inserts
        {u"%USERPROFILE%/Desktop", u"%USERPROFILE%", u"/home/u", false, u"/home/u/Desktop"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replaceAll(c.text, c.what, c.with, c.ignoreCase), c.expected) << plat::toUtf8(c.text);
    }
}

TEST(TextHelpers, SplitJoinAndAffixes) {
    // Splitting gives one part more than there are separators, empty parts included. That is what
    // lets joinStrings restore the text exactly, even with a separator at the end.
    EXPECT_EQ(splitString(u"a::b", u':'), (std::vector<std::u16string>{u"a", u"", u"b"}));
    EXPECT_EQ(splitString(u"", u':'), (std::vector<std::u16string>{u""}));
    EXPECT_EQ(splitString(u"a:", u':'), (std::vector<std::u16string>{u"a", u""}));
    EXPECT_EQ(joinStrings(splitString(u"a::b:", u':'), u':'), u"a::b:");
    EXPECT_EQ(joinStrings({}, u':'), u"");
    EXPECT_TRUE(startsWith(u"HTTPS://x", u"https://", true));
    EXPECT_FALSE(startsWith(u"HTTPS://x", u"https://", false));
    // A text shorter than the prefix is simply no match.
    EXPECT_FALSE(startsWith(u"ht", u"https://", true));
    EXPECT_TRUE(endsWith(u"page.HTM", u".htm", true));
    EXPECT_FALSE(endsWith(u"page.HTM", u".htm", false));
    EXPECT_EQ(toLower(u"AbC"), u"abc");
    EXPECT_EQ(toUpper(u"AbC"), u"ABC");
}

TEST(TextHelpers, Base64MatchesTheRfcVectorsAndCoreutils) {
    // The lengths 0 to 6 cover each kind of padding: one byte left over gives two "=", two bytes
    // give one, a full group of three gives none.
    const std::pair<std::string, std::u16string> vectors[] = {
        {"", u""}, {"f", u"Zg=="}, {"fo", u"Zm8="}, {"foo", u"Zm9v"},
        {"foob", u"Zm9vYg=="}, {"fooba", u"Zm9vYmE="}, {"foobar", u"Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) EXPECT_EQ(base64Encode(plain.data(), plain.size()), encoded);
    // A null pointer gives an empty text even when the length claims three bytes.
    EXPECT_EQ(base64Encode(nullptr, 3), u"");

    // The fixed seed yields the same bytes on every run. 1000 bytes are 333 groups of three and
    // one byte over, so the encoded text has 1336 characters and ends in two "=".
    std::mt19937 random(118);
    std::string bytes(1000, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    const std::string path = ::testing::TempDir() + "/random.bin";
    std::ofstream(path, std::ios::binary) << bytes;
    // -w0 turns off line wrapping and the final newline, so the output can be compared as it is.
    const jvtest::CommandResult reference = jvtest::runCommand("base64 -w0 '" + path + "'");
    ASSERT_EQ(reference.exitCode, 0);
    EXPECT_EQ(base64Encode(bytes.data(), bytes.size()), plat::toUtf16(reference.output));
}
