// UTF-8 <-> UTF-16 conversion: round trips, refusals with their log lines, buffer-form
// capacity rules, and agreement with iconv on a multilingual text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "jvlib/jvmalloc.h"
#include "jvlib/jvwchar.h"
#include "lib/c/tests/jvlog_capture.h"
#include "platform/testsupport/FileText.h"

namespace {

std::u16string fromUtf8(const std::string &s, bool *ok)
{
    char16_t *w = jv_wchar_from_utf8(s.c_str());
    *ok = w != nullptr;
    std::u16string out = w ? std::u16string(w) : std::u16string();
    jv_free(w);
    return out;
}

std::string toUtf8(const std::u16string &w, bool *ok)
{
    char *s = jv_wchar_to_utf8(w.c_str());
    *ok = s != nullptr;
    std::string out = s ? std::string(s) : std::string();
    jv_free(s);
    return out;
}

using jvtest::readFile;

const char kMultilingual[] =
    "English: The quick brown fox\n"
    "Deutsch: Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich\n"
    "Ελληνικά: Ξεσκεπάζω την ψυχοφθόρα βδελυγμία\n"
    "Русский: Съешь же ещё этих мягких французских булок\n"
    "עברית: דג סקרן שט בים מאוכזב\n"
    "العربية: نص حكيم له سر قاطع\n"
    "हिन्दी: ऋषियों को सताने वाले दुष्ट राक्षसों\n"
    "中文: 我能吞下玻璃而不伤身体。\n"
    "日本語: いろはにほへと ちりぬるを\n"
    "한국어: 다람쥐 헌 쳇바퀴에 타고파\n"
    "Emoji: 😀🎉👍🏽 𝄞 𐍈 \U0010FFFD \uFFFE\n";

}  // namespace

TEST(JvWchar, RoundTripsAcrossAllSequenceLengths)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\x7f", u"\x7f"},
        {"\xc2\x80\xdf\xbf", u"\u0080\u07ff"},
        {"\xe0\xa0\x80\xef\xbf\xbf", u"\u0800\uffff"},
        {"\xed\x9f\xbf\xee\x80\x80", u"\ud7ff\ue000"},
        {"\xf0\x9f\x98\x80", std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         std::u16string{char16_t(0xD800), char16_t(0xDC00), char16_t(0xDBFF), char16_t(0xDFFF)}},
    };
    for (const auto &c : cases) {
        bool ok = false;
        EXPECT_EQ(fromUtf8(c.utf8, &ok), c.utf16) << c.utf8;
        EXPECT_TRUE(ok);
        EXPECT_EQ(toUtf8(c.utf16, &ok), c.utf8);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(jv_wchar_strlen(u"h\u00e9llo\U0001F600"), 7u);
}

TEST(JvWchar, RefusesMalformedUtf8WithItsMessage)
{
    struct Case {
        const char *bytes;
        const char *message;
    } cases[] = {
        {"\xc0\x80", "invalid UTF-8 first byte 0xc0"},
        {"\xc1\xbf", "invalid UTF-8 first byte 0xc1"},
        {"a\x80", "invalid UTF-8 first byte 0x80"},
        {"\xff", "invalid UTF-8 first byte 0xff"},
        {"\xf8\x88\x80\x80\x80", "invalid UTF-8 first byte 0xf8"},
        {"\xf5\x80\x80\x80", "invalid UTF-8 first byte 0xf5 in a 4-byte sequence"},
        {"\xe0\x80\xaf", "invalid UTF-8 second byte 0x80 in a 3-byte sequence starting with 0xe0"},
        {"\xed\xa0\x80", "invalid UTF-8 second byte 0xa0 in a 3-byte sequence starting with 0xed"},
        {"\xed\xbf\xbf", "invalid UTF-8 second byte 0xbf in a 3-byte sequence starting with 0xed"},
        {"\xf0\x8f\xbf\xbf", "invalid UTF-8 second byte 0x8f in a 4-byte sequence starting with 0xf0"},
        {"\xf4\x90\x80\x80", "invalid UTF-8 second byte 0x90 in a 4-byte sequence starting with 0xf4"},
        {"\xe4", "invalid UTF-8 continuation byte 0x00"},
        {"ab\xe4\xb8", "invalid UTF-8 continuation byte 0x00"},
        {"\xc3\x41", "invalid UTF-8 continuation byte 0x41"},
        {"\xf0\x9f\x98\xc0", "invalid UTF-8 continuation byte 0xc0"},
    };
    for (const auto &c : cases) {
        JvLogCapture log;
        EXPECT_EQ(jv_wchar_from_utf8(c.bytes), nullptr) << c.message;
        EXPECT_TRUE(log.contains(6, c.message)) << log.all();
        EXPECT_EQ(log.lines().size(), 1u) << log.all();

        char16_t buffer[8] = {u'x', u'x'};
        size_t capacity = 8;
        EXPECT_EQ(jv_wchar_buffer_from_utf8(buffer, &capacity, c.bytes), -1);
        EXPECT_EQ(capacity, 0u);
    }
}

TEST(JvWchar, RefusesInvalidUtf16WithItsMessage)
{
    struct Case {
        std::u16string units;
        const char *message;
    } cases[] = {
        {std::u16string{char16_t(0xDE00)},
         "unexpected occurrence of a second part of the surrogate 0xde00 without a preceeding first part"},
        {std::u16string{u'a', char16_t(0xDE00), char16_t(0xD83D)},
         "unexpected occurrence of a second part of the surrogate 0xde00 without a preceeding first part"},
        {std::u16string{char16_t(0xD83D)},
         "end of wide character string in the middle of surrogate pairs, first surrogate 0xd83d"},
        {std::u16string{char16_t(0xD83D), u'A'},
         "invalid second part of the surrogate 0x0041 outside the valid range 0xdc00-0xdfff"},
        {std::u16string{char16_t(0xDBFF), char16_t(0xDBFF)},
         "invalid second part of the surrogate 0xdbff outside the valid range 0xdc00-0xdfff"},
    };
    for (const auto &c : cases) {
        JvLogCapture log;
        EXPECT_EQ(jv_wchar_to_utf8(c.units.c_str()), nullptr) << c.message;
        EXPECT_TRUE(log.contains(6, c.message)) << log.all();
        EXPECT_EQ(log.lines().size(), 1u) << log.all();
    }
}

TEST(JvWchar, BufferFormReportsWholeLengthAndTerminatesOnlyWhenRoomIsLeft)
{
    // Measuring with no buffer.
    size_t capacity = 0;
    EXPECT_EQ(jv_wchar_buffer_from_utf8(nullptr, &capacity, "abc"), 1);
    EXPECT_EQ(capacity, 3u);
    capacity = 0;
    EXPECT_EQ(jv_wchar_buffer_from_utf8(nullptr, &capacity, ""), 0);
    EXPECT_EQ(capacity, 0u);

    // Exactly the unit count: all units, no terminator.
    char16_t buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    capacity = 3;
    EXPECT_EQ(jv_wchar_buffer_from_utf8(buffer, &capacity, "a\xc3\xa9z"), 0);
    EXPECT_EQ(capacity, 3u);
    EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"a\u00e9z#"));

    // One more: terminated.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    capacity = 4;
    EXPECT_EQ(jv_wchar_buffer_from_utf8(buffer, &capacity, "a\xc3\xa9z"), 0);
    EXPECT_EQ(capacity, 3u);
    EXPECT_EQ(buffer[3], 0);

    // Too small: what fits is written, the whole length reported; at the boundary the
    // first unit of a pair goes in without the second.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    capacity = 2;
    EXPECT_EQ(jv_wchar_buffer_from_utf8(buffer, &capacity, "a\xf0\x9f\x98\x80z"), 1);
    EXPECT_EQ(capacity, 4u);
    EXPECT_EQ(buffer[0], u'a');
    EXPECT_EQ(buffer[1], char16_t(0xD83D));
    EXPECT_EQ(buffer[2], u'#');
}

TEST(JvWchar, MatchesIconvOnMultilingualText)
{
    const std::string dir = std::getenv("JV_STATE_ROOT") ? std::getenv("JV_STATE_ROOT") : "/tmp";
    const std::string in = dir + "/multilingual.txt";
    const std::string out = dir + "/multilingual.utf16le";
    {
        std::ofstream f(in, std::ios::binary);
        f << kMultilingual;
    }
    ASSERT_EQ(std::system(("iconv -f UTF-8 -t UTF-16LE " + in + " > " + out).c_str()), 0);
    const std::string expected = readFile(out);

    bool ok = false;
    const std::u16string mine = fromUtf8(kMultilingual, &ok);
    ASSERT_TRUE(ok);
    std::string mineLe;
    for (char16_t unit : mine) {
        mineLe.push_back(static_cast<char>(unit & 0xFF));
        mineLe.push_back(static_cast<char>(unit >> 8));
    }
    EXPECT_EQ(mineLe, expected);

    // And back: iconv's UTF-16 gives the original UTF-8.
    std::u16string theirs;
    for (size_t i = 0; i + 1 < expected.size(); i += 2) {
        theirs.push_back(static_cast<char16_t>(static_cast<unsigned char>(expected[i]) |
                                               (static_cast<unsigned char>(expected[i + 1]) << 8)));
    }
    EXPECT_EQ(toUtf8(theirs, &ok), std::string(kMultilingual));
    EXPECT_TRUE(ok);

    // iconv refuses the encoded surrogate too.
    {
        std::ofstream f(in, std::ios::binary);
        f << "\xed\xa0\x80";
    }
    EXPECT_NE(std::system(("iconv -f UTF-8 -t UTF-16LE " + in + " > " + out + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(jv_wchar_from_utf8("\xed\xa0\x80"), nullptr);
}
