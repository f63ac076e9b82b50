// String, memory, wide-string and time utilities against their documented edge cases.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvtime.h"
#include "jvlib/jvwstring.h"

namespace {

// Owns a jv_malloc'd string for the length of a check.
std::string take(char *s)
{
    EXPECT_NE(s, nullptr);
    std::string out = s ? s : "";
    jv_free(s);
    return out;
}

int callVsnprintf(char *buf, size_t size, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = jv_vsnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

TEST(JvStringTest, FormattingHasC99LengthSemantics)
{
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(jv_snprintf(buf, sizeof(buf), "%s", "0123456789"), 10);
    EXPECT_STREQ(buf, "012");
    EXPECT_EQ(callVsnprintf(nullptr, 0, "%d-%s", 12345, "ab"), 8);
    char exact[9];
    EXPECT_EQ(callVsnprintf(exact, sizeof(exact), "%d-%s", 12345, "ab"), 8);
    EXPECT_STREQ(exact, "12345-ab");
    char one[1] = {'x'};
    EXPECT_EQ(jv_snprintf(one, 1, "abc"), 3);
    EXPECT_EQ(one[0], '\0');

    char *out = nullptr;
    EXPECT_EQ(jv_asprintf(&out, "%s:%04d", "port", 80), 9);
    EXPECT_EQ(take(out), "port:0080");
    EXPECT_EQ(take(jv_strdupf("%c%c", 'o', 'k')), "ok");
    std::string big(5000, 'q');
    EXPECT_EQ(take(jv_strdupf("<%s>", big.c_str())), "<" + big + ">");
}

TEST(JvStringTest, I64ToStr)
{
    EXPECT_EQ(take(jv_i64tostr(0)), "0");
    EXPECT_EQ(take(jv_i64tostr(-42)), "-42");
    EXPECT_EQ(take(jv_i64tostr(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(take(jv_i64tostr(INT64_MAX)), "9223372036854775807");
}

TEST(JvStringTest, Copies)
{
    EXPECT_EQ(take(jv_strdup("")), "");
    EXPECT_EQ(take(jv_strndup("abcdef", 3)), "abc");
    EXPECT_EQ(take(jv_strndup("ab", 10)), "ab");
    EXPECT_EQ(take(jv_strdup_lowercase("MiXeD-\xC4Z")), "mixed-\xC4z");  // ASCII folding only
    EXPECT_EQ(take(jv_strndup_lowercase("ABCD", 2)), "ab");
    EXPECT_EQ(take(jv_strndup_lowercase("ABCD", 0)), "");
    EXPECT_EQ(take(jv_strstrip(" \t\r\n\v\fa b\f\v\n\r\t ")), "a b");
    EXPECT_EQ(take(jv_strstrip("   ")), "");
    EXPECT_EQ(take(jv_strstrip("\xA0x\xA0")), "\xA0x\xA0");  // high bytes are never space

    const unsigned char bytes[] = {1, 0, 2};
    auto *copy = static_cast<unsigned char *>(jv_memdup(bytes, sizeof(bytes)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(memcmp(copy, bytes, sizeof(bytes)), 0);
    jv_free(copy);
    void *empty = jv_memdup(bytes, 0);
    EXPECT_NE(empty, nullptr);
    jv_free(empty);
}

TEST(JvStringTest, CaseInsensitiveComparison)
{
    EXPECT_EQ(jv_strcasecmp("HeLLo", "hello"), 0);
    EXPECT_LT(jv_strcasecmp("abc", "abd"), 0);
    EXPECT_GT(jv_strcasecmp("abd", "ABC"), 0);
    EXPECT_EQ(jv_strcasecmp("a", "ab"), -'b');
    // Bytes compare as signed 8-bit values after folding.
    EXPECT_EQ(jv_strcasecmp("\x80", "a"), static_cast<signed char>('\x80') - 'a');
    EXPECT_EQ(jv_strncasecmp("abcX", "ABCy", 3), 0);
    EXPECT_EQ(jv_strncasecmp("x", "y", 0), 0);
}

TEST(JvStringTest, SearchFunctions)
{
    EXPECT_EQ(jv_endswith("abc", ""), 1);
    EXPECT_EQ(jv_endswith("bc", "abc"), 0);
    EXPECT_EQ(jv_endswith("file.log", ".log"), 1);
    EXPECT_EQ(jv_endswith("file.log", ".LOG"), 0);

    const char withNul[] = {'a', '\0', 'b', 'c'};
    EXPECT_EQ(jv_strnchr(withNul, 4, 'c'), withNul + 3);
    EXPECT_EQ(jv_strnchr(withNul, 3, 'c'), nullptr);

    const char hay[] = "aaabaaab";
    EXPECT_EQ(jv_memmem(hay, 8, "aab", 3), hay + 1);
    EXPECT_EQ(jv_memmem(hay, 8, "", 0), hay);
    EXPECT_EQ(jv_memmem(hay, 2, "aab", 3), nullptr);
    EXPECT_EQ(jv_memmem(hay, 8, "aaab", 4), hay);
    EXPECT_EQ(jv_memmem(hay + 4, 4, "aaab", 4), hay + 4);  // needle at the very end
    EXPECT_EQ(jv_memmem(hay, 8, "bb", 2), nullptr);
    const char bin[] = {0, 1, 0, 2};
    const char needle[] = {0, 2};
    EXPECT_EQ(jv_memmem(bin, 4, needle, 2), bin + 2);
}

TEST(JvStringTest, EditingInPlace)
{
    char dst[8] = "zzzzzzz";
    EXPECT_EQ(jv_strncpy(dst, "abcdef", 3), dst);
    EXPECT_STREQ(dst, "ab");
    jv_strncpy(dst, "q", 0);
    EXPECT_STREQ(dst, "ab");

    const char *text = "  ab  ";
    const char *p = text;
    size_t len = 6;
    jv_strptrstrip(&p, &len);
    EXPECT_EQ(p, text + 2);
    EXPECT_EQ(len, 2u);

    const char *blank = "   ";
    p = blank;
    len = 3;
    jv_strptrstrip(&p, &len);
    EXPECT_EQ(p, blank);
    EXPECT_EQ(len, 0u);

    p = text;
    len = 0;
    jv_strptrstrip(&p, &len);
    EXPECT_EQ(p, text);
    EXPECT_EQ(len, 0u);
}

TEST(JvStringTest, StrToI64)
{
    const struct {
        const char *in;
        jv_error rc;
        int64_t value;
    } rows[] = {
        {"  -9223372036854775808", 0, INT64_MIN},
        {"9223372036854775807", 0, INT64_MAX},
        {"+17", 0, 17},
        {"\t\n42", 0, 42},
        {"9223372036854775808", 34, 0},
        {"-9223372036854775809", 34, 0},
        {"99999999999999999999", 34, 0},
        {"18446744073709551616", 34, 0},
        {"12abc", 214, 12},
        {"12 ", 214, 12},
        {"-5x", 214, -5},
        {"+", 209, 0},
        {"", 209, 0},
        {"   ", 209, 0},
        {"abc", 209, 0},
        {"--1", 209, 0},
    };
    for (const auto &row : rows) {
        int64_t v = 99;
        EXPECT_EQ(jv_strtoi64(row.in, &v), row.rc) << "'" << row.in << "'";
        EXPECT_EQ(v, row.value) << "'" << row.in << "'";
    }
}

TEST(JvWstringTest, SixteenBitUnits)
{
    const char16_t *s = u"h\u00e9llo \U0001F600";
    EXPECT_EQ(jv_wcslen(s), 8u);  // the emoji is a surrogate pair
    char16_t *copy = jv_wcsdup(s);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), std::u16string(s));
    jv_free(copy);
    char16_t *part = jv_wcsndup(s, 2);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::u16string(part), u"h\u00e9");
    jv_free(part);

    EXPECT_EQ(jv_wcscmp(u"abc", u"abc"), 0);
    EXPECT_LT(jv_wcscmp(u"abc", u"abd"), 0);
    // Units compare unsigned: U+FFFF is above 'a'.
    EXPECT_EQ(jv_wcscmp(u"\uffff", u"a"), 0xFFFF - 'a');
    EXPECT_EQ(jv_wcsncmp(u"abX", u"abY", 2), 0);
    EXPECT_LT(jv_wcsncmp(u"ab", u"abY", 3), 0);
}

TEST(JvTimeTest, TimeAndLocaltime)
{
    int64_t stored = 0;
    int64_t now = jv_time(&stored);
    EXPECT_EQ(now, stored);
    EXPECT_NEAR(static_cast<double>(now), static_cast<double>(time(nullptr)), 2.0);
    EXPECT_GE(jv_time(nullptr), now);

    setenv("TZ", "UTC", 1);
    tzset();
    int64_t t = 86400 * 365 + 3661;  // 1971-01-01 01:01:01 UTC
    struct tm tm;
    ASSERT_EQ(jv_localtime_r(&t, &tm), &tm);
    EXPECT_EQ(tm.tm_year, 71);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 1);
    EXPECT_EQ(tm.tm_min, 1);
    EXPECT_EQ(tm.tm_sec, 1);
}

TEST(JvTimeTest, SleepTruncatesToMilliseconds)
{
    auto start = std::chrono::steady_clock::now();
    jv_sleep(0, 30999);  // 30 ms
    auto ms = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 30000);
}

TEST(JvTimeDeathTest, SleepRejectsAWholeSecondOfMicroseconds)
{
    EXPECT_DEATH(jv_sleep(0, 1000000), "Assertion `microseconds < 1000000' failed");
}

}  // namespace
