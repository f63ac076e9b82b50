// The pieces of a log line: messages from narrow and wide formats with the programs'
// conversions, the size limits, tags, level marks, times and the line itself.
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "common/logging/JvBrxLogFormat.h"
#include "common/tests/LogTestSupport.h"

using JvBrxLogging::MessageFormatter;

namespace {

// The message of a narrow or a wide format, or what went wrong.
template <typename C>
std::string formatted(const C* format, ...) {
    va_list args;
    va_start(args, format);
    MessageFormatter formatter;
    MessageFormatter::Result result;
    // Chosen at compile time: for char16_t the narrow call is never instantiated, since a const
    // char16_t* would not convert to its format parameter.
    if constexpr (sizeof(C) == 1) result = formatter.formatNarrow(format, args);
    else result = formatter.formatWide(format, args);
    va_end(args);
    if (result == MessageFormatter::Result::TooLarge) return "<too large>";
    if (result == MessageFormatter::Result::Failed) return "<failed>";
    // Copied with its explicit length while the formatter still exists, so a NUL left inside the
    // message would show up in a comparison instead of hiding what follows it.
    return std::string(formatter.text(), formatter.size());
}

}  // namespace

TEST(JvBrxLogFormat, NarrowFormatsTakeUtf8AndUtf16Strings) {
    // 77 is a marker: %n must take this pointer from the argument list yet leave the value as it
    // is.
    int count = 77;
    EXPECT_EQ(formatted("%d|%5.2f|%-4s|%x|%05u", 42, 3.14159, "ab", 255u, 42u), "42| 3.14|ab  |ff|00042");
    EXPECT_EQ(formatted("%hs and %ls", "narrow", u"wide"), "narrow and wide");
    // A precision cuts the string (xyz to xy), and %hhd keeps only the low byte of its argument:
    // 300 - 256 = 44.
    EXPECT_EQ(formatted("[%-4hs|%.2hs|%hc%%|%hhd]", "ab", "xyz", 'q', 300), "[ab  |xy|q%|44]");
    // In a narrow format %S and %ws take UTF-16 and are converted, while %s takes bytes that are
    // already UTF-8 and pass through unchanged.
    EXPECT_EQ(formatted("%S/%ws/%s", u"caf\u00e9", u"x", "caf\xc3\xa9"), "caf\xc3\xa9/x/caf\xc3\xa9");
    // 1 << 40 does not fit in 32 bits, so this also shows that %lld reads the full 64-bit
    // argument.
    EXPECT_EQ(formatted("%I64d %I32u %Iu %lld", -5LL, 7u, static_cast<size_t>(9), 1LL << 40), "-5 7 9 1099511627776");
    EXPECT_EQ(formatted("%lc%C%c", u'\u00df', u'x', 'y'), "\xc3\x9fxy");
    EXPECT_EQ(formatted("[%.3ls|%6ls|%-6ls]", u"abcdef", u"ab", u"ab"), "[abc|    ab|ab    ]");
    EXPECT_EQ(formatted("%s|%ls", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
              "(null)|(null)");
    // Each star takes an int ahead of its value: width 4 for 7, width 3 left-aligned for 8,
    // precision 2 for xyz.
    EXPECT_EQ(formatted("%*d|%-*d|%.*s", 4, 7, 3, 8, 2, "xyz"), "   7|8  |xy");
    // The %ls after %n proves that the pointer was consumed; if it were skipped over, &count would
    // be read as the string.
    EXPECT_EQ(formatted("100%% %n%ls", &count, u"!"), "100% !");
    EXPECT_EQ(count, 77) << "%n never writes";
    // The literal holds two UTF-16 units, a surrogate pair, which must be joined into one
    // four-byte UTF-8 sequence.
    EXPECT_EQ(formatted("%ls", u"\U0001F600"), "\xf0\x9f\x98\x80");
    EXPECT_EQ(formatted("%ls", u"\xd800x"), "\xef\xbf\xbdx") << "an unpaired surrogate becomes U+FFFD";
    // An unknown conversion and a lone % at the end are copied as they stand and take no argument.
    EXPECT_EQ(formatted("odd %y and %"), "odd %y and %");
    EXPECT_EQ(formatted("cut%c here", 0), "cut") << "a formatted NUL ends the message";
}

// The meaning of the plain conversions flips with the format: here %s and %c take UTF-16 and %S
// and %C take narrow text, while the h, l and w prefixes mean the same in both kinds.
TEST(JvBrxLogFormat, WideFormatsTakeUtf16StringsByDefault) {
    EXPECT_EQ(formatted(u"%s=%d", u"key", 5), "key=5");
    EXPECT_EQ(formatted(u"%hs|%S|%ls|%ws", "narrow", "N", u"w1", u"w2"), "narrow|N|w1|w2");
    // The expected literal is split because a and b are hex digits and would otherwise be read as
    // part of the \xa9 escape.
    EXPECT_EQ(formatted(u"%c%hc%C%lc", u'\u00e9', 'a', 'b', u'z'), "\xc3\xa9" "abz");
    // The string is two units but three UTF-8 bytes; %5s therefore adds three blanks, where
    // counting bytes would add two.
    EXPECT_EQ(formatted(u"caf\u00e9 %5s|%-3hs|", u"\u00e9b", "x"), "caf\xc3\xa9 " "   \xc3\xa9" "b|x  |")
        << "widths count UTF-16 units in a wide format";
    EXPECT_EQ(formatted(u"(%ls):%ls", u"vpnsdk_filtering_event", u"Tag: text"), "(vpnsdk_filtering_event):Tag: text");
    EXPECT_EQ(formatted(u"%08.3f %I64u %p", 2.5, 18446744073709551615ULL, nullptr),
              "0002.500 18446744073709551615 (nil)");
    EXPECT_EQ(formatted(u"\U0001F600%%"), "\xf0\x9f\x98\x80%");
}

// The limit applies to the finished message, not to the format or to one argument, and a message
// over it is refused whole rather than cut.
TEST(JvBrxLogFormat, MessagesUpTo65535CharactersFitAndLongerOnesAreRefused) {
    struct Case {
        std::size_t units;
        bool fits;
    };
    for (const Case& c : {Case{0, true}, Case{2047, true}, Case{2048, true}, Case{65535, true},
                          Case{65536, false}, Case{200000, false}}) {
        const std::string text(c.units, 'a');
        const std::u16string wideText(c.units, u'a');
        EXPECT_EQ(formatted("%s", text.c_str()), c.fits ? text : "<too large>") << c.units;
        // The text itself serves as the format here, so the limit must also hold for literal
        // characters with no conversion involved.
        EXPECT_EQ(formatted(text.c_str()), c.fits ? text : "<too large>") << "literal " << c.units;
        EXPECT_EQ(formatted("%ls", wideText.c_str()), c.fits ? text : "<too large>") << "own formatting " << c.units;
        EXPECT_EQ(formatted(u"%ls", wideText.c_str()), c.fits ? text : "<too large>") << "wide " << c.units;
    }
    // A narrow format counts bytes, a wide one UTF-16 units: 40000 two-byte characters are
    // 80000 bytes but only 40000 units; 32768 characters outside the BMP are 65536 units.
    std::u16string accented(40000, u'\u00e9');
    EXPECT_EQ(formatted("%ls", accented.c_str()), "<too large>");
    EXPECT_EQ(formatted(u"%ls", accented.c_str()).size(), 80000u);
    std::u16string astral;
    // 32767 pairs make 65534 units, just inside the limit; the one added below makes 65536, so
    // 65535 cannot be hit exactly with pairs alone.
    for (int i = 0; i < 32767; ++i) astral += u"\U0001F600";
    EXPECT_EQ(formatted(u"%ls", astral.c_str()).size(), 4u * 32767);
    astral += u"\U0001F600";
    EXPECT_EQ(formatted(u"%ls", astral.c_str()), "<too large>");
}

TEST(JvBrxLogFormat, TagsAreTrimmedAndEndInColonBlank) {
    struct Case {
        const char* tag;
        const char* expected;
    };
    // Three rules show here: a leading `anonymous-namespace' is dropped but its :: stays, a
    // <lambda_...> tail is shortened only when the tag ends in "()", and a tag with text gets ": "
    // while null and empty stay empty.
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"HLXFilePath::mkpath", "HLXFilePath::mkpath: "},
        {"`anonymous-namespace'::check", "::check: "},
        {"Foo::bar::<lambda_0daf2e73>::operator ()", "Foo::bar::<lambda>: "},
        {"`anonymous-namespace'::A::<lambda_1>::operator ()", "::A::<lambda>: "},
        {"x<lambda_1>()", "x<lambda>: "},
        {"<lambda>()", "<lambda>(): "},          // no "<lambda_"
        {"f()", "f(): "},                        // shorter than 8
        {"A::<lambda_9>::run", "A::<lambda_9>::run: "},  // does not end in "()"
        {"`anonymous-namespace", "`anonymous-namespace: "},
    };
    for (const Case& c : cases) EXPECT_EQ(JvBrxLogging::formatTag(c.tag), c.expected) << (c.tag ? c.tag : "null");
}

TEST(JvBrxLogFormat, LevelMarks) {
    // Levels outside 1 to 6 give two blanks, as wide as the real marks, so the columns of a line
    // stay aligned.
    const std::pair<int32_t, const char*> cases[] = {{1, "*F"}, {2, "*E"}, {3, ".W"}, {4, " I"}, {5, " D"},
                                                     {6, " V"}, {0, "  "}, {7, "  "}, {-1, "  "}};
    for (const auto& c : cases) EXPECT_STREQ(JvBrxLogging::levelMark(c.first), c.second) << c.first;
}

// Lines are put together by hand; snprintf with the documented format is the reference.
TEST(JvBrxLogFormat, LineEqualsTheDocumentedFormat) {
    struct Case {
        JvBrxLogging::LogTime time;
        uint32_t processId, threadId;
        const char* mark;
        std::string tag;
        std::string message;
    };
    // The ids cover padding to four hex digits and growth beyond them. The message full of % signs
    // must come out untouched, as it is data and not a format. The tag with a NUL inside must end
    // at "cut", because the reference reads it through c_str().
    const Case cases[] = {
        {{2024, 3, 5, 14, 7, 9, 42}, 0x1a2c, 0xf3c, ".W", "", "plain"},
        {{1970, 1, 1, 0, 0, 0, 0}, 0, 0, "*F", "T: ", ""},
        {{9999, 12, 31, 23, 59, 59, 999}, 0xffffffffu, 0x10000, "  ", "a: ", "%s %d %% 100%"},
        {{5, 7, 9, 1, 2, 3, 4}, 0x1, 0xabcde, " V", std::string("cut\0here: ", 11), "m"},
        {{2026, 12, 14, 5, 9, 0, 100}, 0x12345, 0x7fffffffu, " I", "JVVpnImpl: ", "num vpn bypass apps:1"},
        // Outside the usual ranges: snprintf itself.
        {{10000, 1, 1, 0, 0, 0, 0}, 1, 2, " D", "", "year"},
        {{-1, 1, 1, 0, 0, 0, 0}, 1, 2, " D", "", "negative"},
        {{2024, 100, 1, 0, 0, 0, 1000}, 1, 2, " D", "", "month, ms"},
        {{2024, 1, 1, 0, 0, 0, 0}, 1, 2, "", "", "short mark"},
    };
    for (const Case& c : cases) {
        char expected[512];
        const int n = std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%04x.%04x] %s: %s%s\r\n",
                                    c.time.year, c.time.month, c.time.day, c.time.hour, c.time.minute,
                                    c.time.second, c.time.millisecond, c.processId, c.threadId, c.mark,
                                    c.tag.c_str(), c.message.c_str());
        ASSERT_GT(n, 0);
        // Starting from a filled string shows that formatLine replaces the content instead of
        // appending to it.
        std::string line = "old content";
        ASSERT_TRUE(JvBrxLogging::formatLine(line, c.time, c.processId, c.threadId, c.mark, c.tag, c.message.c_str()));
        EXPECT_EQ(line, std::string(expected, static_cast<std::size_t>(n))) << c.message;
    }
}

TEST(JvBrxLogFormat, LineHasTheFixedLayout) {
    const JvBrxLogging::LogTime time{2024, 3, 5, 14, 7, 9, 42};
    std::string line;
    ASSERT_TRUE(JvBrxLogging::formatLine(line, time, 0x1a2c, 0xf3c, ".W", "",
                                         "HLXFilePath::mkpath: Failed to create dir:C:\\x, err:-1"));
    EXPECT_EQ(line,
              "2024-03-05 14:07:09.042 [1a2c.0f3c] .W: HLXFilePath::mkpath: Failed to create dir:C:\\x, err:-1\r\n");
    ASSERT_TRUE(JvBrxLogging::formatLine(line, time, 0xffffffffu, 0x7fffffffu, "  ", "main: ", ""));
    EXPECT_EQ(line, "2024-03-05 14:07:09.042 [ffffffff.7fffffff]   : main: \r\n")
        << "eight-digit ids keep the line end";

    // The check the multi-writer tests apply to every line of a file.
    const std::string good = "2024-03-05 14:07:09.042 [1a2c.0f3c] .W: text";
    EXPECT_TRUE(logtest::matchesLineFormat(good));
    // The checker takes a line without its end, so the closing \r\n is removed first.
    EXPECT_TRUE(logtest::matchesLineFormat(line.substr(0, line.size() - 2)));
    // In turn: a line cut after "[1a2c.", a second line starting inside the first, upper-case hex,
    // a stray leading character, a carriage return inside the text, and an id of three digits.
    const std::vector<std::string> torn = {
        good.substr(0, 30),
        "2024-03-05 14:07:09.042 [1a2c.0f3c] .W2024-03-05 14:07",
        "2024-03-05 14:07:09.042 [1A2C.0f3c] .W: text",
        "x" + good,
        "2024-03-05 14:07:09.042 [1a2c.0f3c] .W: te\rxt",
        "2024-03-05 14:07:09.042 [1a2.0f3c] .W: t",
    };
    for (const std::string& bad : torn) {
        EXPECT_FALSE(logtest::matchesLineFormat(bad)) << bad;
    }
}

TEST(JvBrxLogFormat, UtcTimeAgreesWithTheCLibrary) {
    // A spread of instants: epoch, leap days, century rules, the end of 2038 and far beyond.
    const int64_t instants[] = {0,          951782400,  951868799,   4107542400LL, 4107628799LL, 1709647629,
                                2147483647, 2147483648LL, 253402300799LL, 86399,     1234567890,   -1};
    for (int64_t s : instants) {
        const time_t t = static_cast<time_t>(s);
        struct tm expected {};
        ASSERT_NE(::gmtime_r(&t, &expected), nullptr);
        const JvBrxLogging::LogTime got = JvBrxLogging::utcTime(s, 123);
        // struct tm counts years from 1900 and months from 0, while LogTime holds calendar values.
        EXPECT_EQ(got.year, expected.tm_year + 1900) << s;
        EXPECT_EQ(got.month, expected.tm_mon + 1) << s;
        EXPECT_EQ(got.day, expected.tm_mday) << s;
        EXPECT_EQ(got.hour, expected.tm_hour) << s;
        EXPECT_EQ(got.minute, expected.tm_min) << s;
        EXPECT_EQ(got.second, expected.tm_sec) << s;
        EXPECT_EQ(got.millisecond, 123);
    }
}

TEST(JvBrxLogFormat, UtcOffsetFollowsTheTimeZone) {
    struct Case {
        const char* tz;
        int minutes;
    };
    // A POSIX TZ string gives the hours to add to reach UTC, so its sign is the reverse of the
    // offset: IST-5:30 is 5 * 60 + 30 = 330 minutes ahead, NST3:30 is 210 behind.
    for (const Case& c : {Case{"UTC0", 0}, Case{"IST-5:30", 330}, Case{"NST3:30", -210}, Case{"EST5", -300},
                          Case{"NPT-5:45", 345}}) {
        // The zone changes on each pass within one process, so an offset remembered from the first
        // call would fail from the second case on.
        logtest::ScopedEnv zone("TZ", c.tz);
        EXPECT_EQ(JvBrxLogging::utcOffsetMinutes(), c.minutes) << c.tz;
    }
}
