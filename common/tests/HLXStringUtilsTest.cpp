/*
 * Checks the HLXStringUtils conversions between UTF-8 and UTF-16, its formatting, join, split,
 * replace and trim, and the helpers that write one string width to a stream of the other. Most
 * conversion tests take their expected values from iconv or python3, run through the shell on a
 * temporary input file, so both programs must be installed. Converted text is compared as spaced
 * hex, which keeps NULs and ill-formed bytes visible in a failure message. The other tests compare
 * against literal values and tables.
 */
#include "common/text/HLXStringUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Runs `command` with `input` on its standard input and returns its standard output.
std::string runFilter(const std::string& command, const std::string& input) {
    const std::string inPath = plat::statePath("filter-input.bin");
    {
        // The inner scope ends the stream's life, which flushes and closes the file before the
        // command opens it. Without it the command could read a short or empty file.
        std::ofstream in(inPath, std::ios::binary | std::ios::trunc);
        in.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    // The path goes into the shell text unquoted, so it must hold no spaces or shell
    // metacharacters.
    const jvtest::CommandResult result = jvtest::runCommand(command + " < " + inPath);
    // A fatal ASSERT would not compile here, since gtest allows it only in functions returning
    // void. After a failure the output is still returned to the caller.
    EXPECT_EQ(result.exitCode, 0) << command;
    return result.output;
}

// Writes the low byte first whatever the host's byte order: 0xD83D becomes 3d d8.
std::string utf16leBytes(const std::u16string& wide) {
    std::string bytes;
    for (char16_t unit : wide) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::u16string fromUtf16leBytes(const std::string& bytes) {
    std::u16string wide;
    // Testing i + 1 avoids the wrap-around of size() - 1 on empty input and drops an odd last
    // byte. The unsigned char casts below stop a byte such as 0xD8 from being sign-extended into
    // the upper bits.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return wide;
}

std::string hex(const std::string& bytes) {
    std::string out;
    // Two digits, a space and the terminating NUL.
    char part[4];
    for (unsigned char b : bytes) {
        std::snprintf(part, sizeof part, "%02x ", b);
        out += part;
    }
    // Drops the last space so the text equals python's ' '.join output; pop_back on an empty
    // string would be undefined.
    if (!out.empty()) out.pop_back();
    return out;
}

// The third literal is split before "e" because a hex escape takes every hex digit that follows
// it. The last entry gives its length, as construction from a plain C string would stop at the
// NUL.
const std::vector<std::string> kValidUtf8 = {
    "a\xF0\x9F\x98\x80",                       // a + U+1F600 (surrogate pair)
    "plain ascii, with punctuation!",
    "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 100",  // two-byte and three-byte forms
    "\xEF\xBF\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",  // U+FFFF, U+E000, U+10FFFF
    std::string("nul\0inside", 10),
};

}  // namespace

TEST(HLXStringUtilsTest, Utf8ToWideMatchesIconv) {
    // A fixed value that needs no external program: 0x1F600 - 0x10000 = 0xF600, whose upper ten
    // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
    EXPECT_EQ(hex(utf16leBytes(HLXStringUtils::utf8ToWide("a\xF0\x9F\x98\x80"))), "61 00 3d d8 00 de");
    for (const std::string& text : kValidUtf8) {
        // Naming the byte order keeps iconv from writing a byte order mark, which would shift the
        // comparison.
        const std::string expected = runFilter("iconv -f UTF-8 -t UTF-16LE", text);
        EXPECT_EQ(hex(utf16leBytes(HLXStringUtils::utf8ToWide(text))), hex(expected)) << text;
    }
}

TEST(HLXStringUtilsTest, WideToUtf8MatchesIconv) {
    for (const std::string& text : kValidUtf8) {
        // The wide input comes from iconv, not utf8ToWide, so an error in that function cannot
        // cancel out one in wideToUtf8.
        const std::u16string wide = fromUtf16leBytes(runFilter("iconv -f UTF-8 -t UTF-16LE", text));
        const std::string back = runFilter("iconv -f UTF-16LE -t UTF-8", utf16leBytes(wide));
        EXPECT_EQ(hex(HLXStringUtils::wideToUtf8(wide)), hex(back));
        EXPECT_EQ(HLXStringUtils::wideToUtf8(wide), text);
    }
}

TEST(HLXStringUtilsTest, InvalidUtf8BecomesReplacementLikePython) {
    // Python's "replace" error handler substitutes maximal ill-formed subparts, as we do.
    const std::vector<std::string> cases = {
        "\x80",                  // stray continuation byte
        "a\xC3",                 // truncated two-byte form at the end
        "\xE2\x82" "x",          // truncated three-byte form before ASCII
        "\xC0\x80",              // overlong NUL
        "\xE0\x80\x80",          // overlong three-byte form
        "\xED\xA0\x80",          // encoded surrogate
        "\xF4\x90\x80\x80",      // above U+10FFFF
        "\xF5\xFF\xFE",          // bytes that never occur
        "\xF0\x9F\x98" "\xF0\x9F\x98\x80",  // truncated four-byte form, then a whole one
    };
    // One python run for all cases: a line of hex in, a line of UTF-16LE hex out.
    std::string input;
    // Hex keeps each case on a line of its own, and bytes.fromhex skips the spaces.
    for (const std::string& text : cases) input += hex(text) + "\n";
    const std::string expected = runFilter(
        "python3 -c \"import sys\n"
        "for line in sys.stdin:\n"
        "    d = bytes.fromhex(line).decode('utf-8', 'replace').encode('utf-16-le')\n"
        "    print(' '.join('%02x' % b for b in d))\"",
        input);
    const std::vector<std::string> oracle = HLXStringUtils::split(expected, "\n");
    // Every printed line ends in a newline, so split yields one empty part after the last: nine
    // cases give ten parts. It must be fatal because the loop indexes oracle.
    ASSERT_EQ(oracle.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(hex(utf16leBytes(HLXStringUtils::utf8ToWide(cases[i]))), oracle[i]) << hex(cases[i]);
}

TEST(HLXStringUtilsTest, UnpairedSurrogatesBecomeReplacement) {
    struct Case { std::u16string wide; std::string utf8; };
    // Each surrogate without its partner gives its own U+FFFD, ef bf bd, so the reversed pair
    // gives two, and an ordinary character after a lone one is kept.
    const std::vector<Case> cases = {
        {u"", ""},
        {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},                  // lone high
        {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},                  // lone low
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
        {std::u16string{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(HLXStringUtils::wideToUtf8(c.wide)), hex(c.utf8));
    EXPECT_TRUE(HLXStringUtils::utf8ToWide("").empty());
}

TEST(HLXStringUtilsTest, FormatAroundTheFastBufferSize) {
    // With the terminating NUL, 127 characters need 128 bytes and 128 characters need 129, so the
    // lengths fall on both sides of that size.
    for (int length : {0, 1, 126, 127, 128, 129, 1000, 70000}) {
        const std::string expected(static_cast<std::size_t>(length), 'q');
        const std::string result = HLXStringUtils::format("%s", expected.c_str());
        EXPECT_EQ(result.size(), expected.size());
        EXPECT_EQ(result, expected);
    }
    EXPECT_EQ(HLXStringUtils::format("%d-%05.1f-%x-%s", -42, 3.14159, 255u, "z"), "-42-003.1-ff-z");
    // A formatted NUL ends the text.
    EXPECT_EQ(HLXStringUtils::format("ab%cde", 0), "ab");
}

namespace {
// Takes fmt as a pointer because va_start is undefined on a parameter of reference type. The
// result is stored before va_end ends the list.
std::string callFormatV(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = HLXStringUtils::formatV(std::string(fmt), args);
    va_end(args);
    return out;
}
}  // namespace

TEST(HLXStringUtilsTest, FormatVAndEncodingError) {
    EXPECT_EQ(callFormatV("%s=%lld", "k", 1234567890123LL), "k=1234567890123");
    // A wide character that the C locale cannot encode is an encoding error: empty result.
    EXPECT_EQ(callFormatV("x%lcy", static_cast<wint_t>(0x20AC)), "");
}

TEST(HLXStringUtilsTest, JoinAndSplit) {
    EXPECT_EQ(HLXStringUtils::join(",", {}), "");
    EXPECT_EQ(HLXStringUtils::join(",", {"a"}), "a");
    EXPECT_EQ(HLXStringUtils::join(", ", {"a", "", "c"}), "a, , c");

    // The limit counts cuts, not parts, and 0 means no limit: "a::b::c::d" with limit 2 gives
    // three parts, the last keeping its separator. Empty text gives one empty part, and an empty
    // separator leaves the text whole.
    struct Case { std::string text, sep; std::size_t limit; std::vector<std::string> parts; };
    const std::vector<Case> cases = {
        {"", ",", 0, {""}},
        {"a,,b", ",", 0, {"a", "", "b"}},
        {"a,", ",", 0, {"a", ""}},
        {"/a/b", "/", 0, {"", "a", "b"}},
        {"k=v=w", "=", 1, {"k", "v=w"}},
        {"a::b::c::d", "::", 2, {"a", "b", "c::d"}},
        {"no separator", ";", 0, {"no separator"}},
        {"abc", "", 0, {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HLXStringUtils::split(c.text, c.sep, c.limit), c.parts) << c.text << " / " << c.sep;
}

TEST(HLXStringUtilsTest, ReplaceAllAndTrim) {
    // Matches are taken from the left without overlap: in "aaa" the first "aa" becomes "b" and the
    // single "a" left stays. An empty search text changes nothing.
    struct Replace { std::string text, what, with, result; };
    for (const Replace& c : std::vector<Replace>{
             {"aaa", "aa", "b", "ba"},
             {"abab", "ab", "abab", "abababab"},   // inserted text is not searched again
             {"text", "", "x", "text"},
             {"a.b.c", ".", "", "abc"},
             {"none", "z", "y", "none"},
         })
        EXPECT_EQ(HLXStringUtils::replaceAll(c.text, c.what, c.with), c.result) << c.text;

    // The token is removed as a whole, repeatedly, from both ends, and is not a set of characters:
    // "ab-ab" keeps its ends for token "abc". From "xxx" one "xx" goes, and the "x" left is too
    // short to match.
    struct Trim { std::string text, token, result; };
    for (const Trim& c : std::vector<Trim>{
             {"--a--", "-", "a"},
             {"xxx", "xx", "x"},
             {"  arg ", " ", "arg"},
             {"abcab", "ab", "c"},
             {"-a-", "", "-a-"},
             {"----", "-", ""},
             {"ab-ab", "abc", "ab-ab"},
         })
        EXPECT_EQ(HLXStringUtils::trim(c.text, c.token), c.result) << c.text;
}

TEST(HLXStringUtilsTest, StreamInsertionsConvert) {
    std::ostringstream narrow;
    writeWideCStrToStream(narrow, u"\u00fc-");
    writeWideStringToStream(narrow, u"\U0001F600");
    // A null pointer must add nothing, which the comparison of the whole text below shows.
    writeWideCStrToStream(narrow, nullptr);
    EXPECT_EQ(narrow.str(), "\xC3\xBC-\xF0\x9F\x98\x80");

    std::basic_ostringstream<char16_t> wide;
    writeCStrToWideStream(wide, "\xC3\xBC-");
    writeStringToWideStream(wide, "\xF0\x9F\x98\x80");
    writeCStrToWideStream(wide, nullptr);
    EXPECT_EQ(wide.str(), u"\u00fc-\U0001F600");
}
