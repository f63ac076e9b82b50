/*
 * Checks number parsing, string helpers, time formatting, placeholder filling and the OS version
 * lookup against fixed tables and, for hex and time texts, also against what the od and date
 * commands print. The three number conversions share one checker, which runs a case and then
 * compares both the result and the captured log. The OS version test works through a process-wide
 * override, so it has to take it off again before it ends.
 */
#include "common/util/HLXUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/tests/CryptoTestSupport.h"
#include "platform/OsVersion.h"

namespace {

// "<tag>: Failed to convert str:<text> to <type>, ex:<reason>", or no line at all.
template <typename T>
struct ConversionCase {
    std::string text;
    T result;
    const char* exception;  // null: converts without a log line
};

// Runs one table through one conversion. With tag HLXUtils::stringToInt, type name int and the
// text abc, the log must hold "3: HLXUtils::stringToInt: Failed to convert str:abc to int,
// ex:invalid stoi argument".
template <typename T, typename Convert>
void checkConversions(const std::vector<ConversionCase<T>>& cases, Convert convert, const std::string& tag,
                      const std::string& typeName) {
    for (const auto& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        // A new capture per case keeps the failure line of one case from satisfying the next, and
        // lets the success branch demand an empty log.
        cryptotest::LogCapture log;
        EXPECT_EQ(convert(c.text), c.result);
        if (c.exception) {
            EXPECT_TRUE(log.has("3: " + tag + ": Failed to convert str:" + c.text + " to " + typeName + ", ex:" +
                                c.exception))
                << log.all();
        } else {
            EXPECT_EQ(log.all(), "");
        }
    }
}

// Gives the text GNU date prints for a count of seconds since 1970 in UTC. The format goes to the
// shell in single quotes, so that its spaces stay in one argument; it must not hold a single quote
// itself.
std::string dateOracle(int64_t seconds, const char* format) {
    const cryptotest::CommandResult result =
        cryptotest::run("date -u -d @" + std::to_string(seconds) + " '" + format + "'");
    EXPECT_EQ(result.exitCode, 0);
    std::string text = result.output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

TEST(HLXUtilsTest, StringToIntIsTolerantAndLogsFailures) {
    // Leading white space and trailing text are accepted, but a sign must be followed directly by
    // a digit, so "- 1" fails. A failure gives 0, the same as a parsed zero; the log line is what
    // tells them apart.
    checkConversions<int>(
        {
            {" 42abc", 42, nullptr},
            {"\t\n-12x", -12, nullptr},
            {"+7", 7, nullptr},
            {"-2147483648", INT_MIN, nullptr},
            {"2147483647", INT_MAX, nullptr},
            {"abc", 0, "invalid stoi argument"},
            {"", 0, "invalid stoi argument"},
            {"- 1", 0, "invalid stoi argument"},
            {"99999999999", 0, "stoi argument out of range"},
            {"2147483648", 0, "stoi argument out of range"},
            {"-2147483649", 0, "stoi argument out of range"},
        },
        HLXUtils::stringToInt, "HLXUtils::stringToInt", "int");
}

TEST(HLXUtilsTest, StringToLongLongCoversTheWholeRange) {
    checkConversions<long long>(
        {
            {"9223372036854775807", LLONG_MAX, nullptr},
            {"-9223372036854775808", LLONG_MIN, nullptr},
            {"  1234567890123 rest", 1234567890123LL, nullptr},
            {"9223372036854775808", 0, "stoll argument out of range"},
            {"x1", 0, "invalid stoll argument"},
        },
        HLXUtils::stringToLongLong, "HLXUtils::stringToLongLong", "longlong");
}

// The size without its sign must fit 32 bits, and the sign is applied afterwards: "-4294967295"
// becomes 4294967296 - 4294967295 = 1, while "-4294967296" is out of range. A plain stoul with a
// 64-bit unsigned long would accept 4294967296, so the 32-bit limit needs its own check.
TEST(HLXUtilsTest, StringToUintNegatesInUnsignedArithmeticWithin32Bits) {
    checkConversions<unsigned int>(
        {
            {"-1", 4294967295u, nullptr},
            {"4294967295", 4294967295u, nullptr},
            {"-4294967295", 1u, nullptr},
            {" 17kB", 17u, nullptr},
            {"4294967296", 0u, "stoul argument out of range"},
            {"-4294967296", 0u, "stoul argument out of range"},
            {"99999999999999999999999", 0u, "stoul argument out of range"},
            {"kB", 0u, "invalid stoul argument"},
        },
        HLXUtils::stringToUint, "HLXUtils::stringToUint", "unsigned int");
}

TEST(HLXUtilsTest, ToHexStringMatchesOd) {
    EXPECT_EQ(HLXUtils::toHexString({0, 171}), "00ab");
    EXPECT_EQ(HLXUtils::toHexString({}), "");
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    const std::string path = cryptotest::testPath("bytes.bin");
    cryptotest::writeFile(path, all);
    // -An drops the offsets, -v stops od from folding repeated rows into a star, and tr joins the
    // rows, which leaves two digits per byte as in toHexString. The doubled backslash hands tr a
    // \n to interpret.
    const cryptotest::CommandResult od = cryptotest::run("od -An -v -tx1 '" + path + "' | tr -d ' \\n'");
    ASSERT_EQ(od.exitCode, 0);
    EXPECT_EQ(HLXUtils::toHexString(all), od.output);
}

// The limit counts cuts, not parts: two cuts of "a b c d" give three parts, the last one keeping
// its separator. Zero means no limit. Empty parts are kept, so an empty text yields one empty
// part.
TEST(HLXUtilsTest, TokenizeSplitsUpToTheLimitAndAppends) {
    struct Case {
        std::string text;
        std::string separator;
        size_t maxSplits;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"a b c d", " ", 2, {"a", "b", "c d"}},
        {"a b c d", " ", 0, {"a", "b", "c", "d"}},
        {"a,", ",", 0, {"a", ""}},
        {",a,,b", ",", 0, {"", "a", "", "b"}},
        {"", ",", 0, {""}},
        {"no separator", ",", 0, {"no separator"}},
        {"k::v::w", "::", 1, {"k", "v::w"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " | " + c.separator);
        // The entry already present must survive, since tokenize appends to the vector and does
        // not clear it.
        std::vector<std::string> parts{"kept"};
        HLXUtils::tokenize(parts, c.text, c.separator, c.maxSplits);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.parts.begin(), c.parts.end());
        EXPECT_EQ(parts, expected);
    }
}

TEST(HLXUtilsTest, StringHelpers) {
    const std::vector<std::string> list = {"alpha", "beta", ""};
    EXPECT_TRUE(HLXUtils::containsString(list, "beta"));
    EXPECT_TRUE(HLXUtils::containsString(list, ""));
    EXPECT_FALSE(HLXUtils::containsString(list, "alph"));
    EXPECT_FALSE(HLXUtils::containsString(list, "Beta"));
    // An empty list does not hold the empty string, unlike the list above, which has it as an
    // entry.
    EXPECT_FALSE(HLXUtils::containsString({}, ""));

    // Only A-Z change: the neighbours '@' and '[' and UTF-8 bytes (Ä) stay as they are.
    EXPECT_EQ(HLXUtils::toLower("@AZ[ `az{ \xC3\x84 Mixed-Case 42"), "@az[ `az{ \xC3\x84 mixed-case 42");

    EXPECT_EQ(HLXUtils::substringBefore("key=value=more", "="), "key");
    EXPECT_EQ(HLXUtils::substringBefore("=x", "="), "");
    EXPECT_EQ(HLXUtils::substringBefore("plain", "="), "plain");
    EXPECT_EQ(HLXUtils::substringBefore("a::b", "::"), "a");

    // The search runs from the left and goes on behind each match: the first two letters of "aaa"
    // become b and the single a left over stays.
    EXPECT_EQ(HLXUtils::replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(HLXUtils::replaceAll("a.b.c", ".", "::"), "a::b::c");
    // An empty search text matches nothing and leaves the input as it is.
    EXPECT_EQ(HLXUtils::replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(HLXUtils::replaceAll("xx", "x", "xx"), "xxxx");  // inserted text is not searched again
}

TEST(HLXUtilsTest, FormatTimeMatchesDateInUtc) {
    const int64_t ticksPerSecond = 10000000;
    // Covers the epoch, the second before it (a negative tick count), the first second beyond a
    // signed 32-bit counter, a leap day in a century year, and the last second of 2099.
    const int64_t seconds[] = {1704164645, 0, -1, 2147483648LL, 951782400 /* 2000-02-29 */, 4102444799LL};
    for (const int64_t s : seconds) {
        SCOPED_TRACE(s);
        EXPECT_EQ(HLXUtils::formatTime(s * ticksPerSecond, true), dateOracle(s, "+%m/%d/%y %H:%M:%S"));
        EXPECT_EQ(HLXUtils::formatTime(s * ticksPerSecond, false), dateOracle(s, "+%H:%M:%S"));
    }
    EXPECT_EQ(HLXUtils::formatTime(1704164645 * ticksPerSecond, true), "01/02/24 03:04:05");
    // Ticks within a second do not round up.
    EXPECT_EQ(HLXUtils::formatTime(1704164645 * ticksPerSecond + ticksPerSecond - 1, false), "03:04:05");
}

TEST(HLXUtilsTest, FormatStringFillsNumberedPlaceholders) {
    // Each arg call fills the next number, wherever it stands in the text and however often it
    // occurs.
    EXPECT_EQ(HLXFormatString("%1/%2").arg("Ostra").arg("1.2.3.4").text(), "Ostra/1.2.3.4");
    EXPECT_EQ(HLXFormatString("%2 after %1, %1 again").arg("one").arg("two").text(), "two after one, one again");
    EXPECT_EQ(HLXFormatString("no placeholders").arg("x").text(), "no placeholders");
    EXPECT_EQ(HLXFormatString().arg("x").text(), "");

    // Plain text replacement: the first arg also hits the start of "%10".
    HLXFormatString ten("%1 %10");
    EXPECT_EQ(ten.arg("v").text(), "v v0");

    // A copy carries the placeholder count with it.
    HLXFormatString first("%1-%2-%3");
    first.arg("a");
    HLXFormatString copy(first);
    EXPECT_EQ(copy.arg("b").arg("c").text(), "a-b-c");
    // Filling the copy must leave the source at its own state, with %2 and %3 still open.
    EXPECT_EQ(first.text(), "a-%2-%3");
}

TEST(HLXUtilsTest, CurrentOsVersionReadsTheSystemVersion) {
    plat::testhooks::setOsVersion(plat::OsVersionInfo{10, 0, 17134, 0, 0, true});
    int major = -1, minor = -1, build = -1;
    EXPECT_TRUE(HLXUtils::currentOSVersion(major, minor, build));
    EXPECT_EQ(major, 10);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 17134);

    plat::testhooks::setOsVersion(plat::OsVersionInfo{6, 3, 9600, 0, 0, true});
    EXPECT_TRUE(HLXUtils::currentOSVersion(major, minor, build));
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 3);
    EXPECT_EQ(build, 9600);
    // Takes the override off, so that later tests in this process do not run as version 6.3.
    plat::testhooks::setOsVersion(std::nullopt);
}
