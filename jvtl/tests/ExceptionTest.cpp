// Exceptions and their texts; narrow conversion checked against iconv.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "jvtl/Exception.h"
#include "jvtl/StringConversion.h"
#include "platform/ErrorText.h"
#include "platform/StateRoot.h"
#include "platform/WinTypes.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// UTF-8 makes the wide texts comparable with the byte literals used as expected values below.
std::string narrow(const std::u16string& text) { return jv::str::toMultibyte(text, jv::CP_UTF8); }

// Counts how often the text is printed.
class CountingException : public jv::BaseException {
public:
    using jv::BaseException::BaseException;
    // Counting comes first and the base still writes the text, so the cached result can be
    // compared with that of any other exception.
    jv::WideOStream& print(jv::WideOStream& stream) const override {
        ++prints;
        return jv::BaseException::print(stream);
    }
    // Mutable because print() is const. The implicit copy constructor takes the current count
    // along, and the copy test counts on that.
    mutable int prints = 0;
};

// A text that cannot be built.
class BrokenTextException : public jv::BaseException {
public:
    using jv::BaseException::BaseException;
    // Fails before a single character is written, so the caller has no partial text to fall back
    // on.
    jv::WideOStream& print(jv::WideOStream&) const override { throw std::runtime_error("no text"); }
};

// UTF-16LE bytes through `iconv -f UTF-16LE -t <to>`; exit status in *status.
std::string iconvFromUtf16(const std::u16string& text, const std::string& to, int* status) {
    // The name is fixed, and opening the stream truncates the file, so each call replaces the
    // input of the one before.
    const std::string file = plat::statePath("iconv-input.bin");
    {
        // The inner block closes the stream and so flushes it. Without it iconv could read a file
        // that is still incomplete.
        std::ofstream out(file, std::ios::binary);
        for (char16_t unit : text) {
            // Low byte first gives UTF-16LE on any host: U+00FC goes out as fc 00. A surrogate
            // pair is simply two units, so U+1F600 (d83d de00) becomes 3d d8 00 de.
            out.put(static_cast<char>(unit & 0xFF));
            out.put(static_cast<char>(unit >> 8));
        }
    }
    jvtest::CommandResult result = jvtest::runCommand("iconv -f UTF-16LE -t " + to + " '" + file + "' 2>/dev/null");
    *status = result.exitCode;
    // A member of a local object is not moved implicitly on return, hence the explicit move.
    return std::move(result.output);
}

}  // namespace

TEST(JvtlBaseException, NullTextsPrintEmptyFields) {
    // Null is accepted for all three texts and reads back as an empty string, not as a null
    // pointer.
    const jv::BaseException e(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(std::u16string(e.wideWhat()), u"Type: jv::BaseException, Reason: , Function: , File: , Line: 0");
    EXPECT_STREQ(e.what(), "Type: jv::BaseException, Reason: , Function: , File: , Line: 0");
    EXPECT_EQ(std::u16string(e.reason()), u"");
    EXPECT_EQ(e.line(), 0);
}

TEST(JvtlBaseException, TextCarriesEveryField) {
    struct Case {
        const char16_t* reason;
        const char16_t* function;
        const char16_t* file;
        int line;
        const char* text;
    };
    // The second case needs real UTF-8 conversion, ü to c3 bc and the check mark to e2 9c 93, and
    // keeps the sign of the line. The third passes the largest 32-bit int.
    const Case cases[] = {
        {u"Too long string", u"jv::str::toMultibyte", u"src/a.cpp", 42,
         "Type: jv::BaseException, Reason: Too long string, Function: jv::str::toMultibyte, File: src/a.cpp, "
         "Line: 42"},
        {u"Schl\u00fcssel \u2713", u"f", u"", -7,
         "Type: jv::BaseException, Reason: Schl\xc3\xbcssel \xe2\x9c\x93, Function: f, File: , Line: -7"},
        {u"", u"", u"x.cpp", 2147483647, "Type: jv::BaseException, Reason: , Function: , File: x.cpp, Line: 2147483647"},
    };
    for (const Case& c : cases) {
        const jv::BaseException e(c.reason, c.function, c.file, c.line);
        EXPECT_STREQ(e.what(), c.text);
        EXPECT_EQ(narrow(e.wideWhat()), c.text);
        EXPECT_EQ(std::u16string(e.function()), c.function);
        EXPECT_EQ(std::u16string(e.file()), c.file);
        EXPECT_EQ(e.line(), c.line);
    }
}

TEST(JvtlBaseException, TextIsBuiltOnceAndCached) {
    const CountingException e(u"r", u"f", u"file", 1);
    const char* first = e.what();
    const char* second = e.what();
    // EXPECT_EQ on two char pointers compares addresses, which is what shows that the second call
    // returned the cached buffer. EXPECT_STREQ would also accept a rebuilt text.
    EXPECT_EQ(first, second);
    const char16_t* wide = e.wideWhat();
    EXPECT_EQ(wide, e.wideWhat());
    // One print serves both forms: neither the wide text nor a repeated call builds it again.
    EXPECT_EQ(e.prints, 1);
}

TEST(JvtlBaseException, CopySharesTextsAndBuildsItsOwnCache) {
    const CountingException original(u"reason", u"function", u"file", 9);
    // Must run before the copy is made: it fills the cache of the original and brings its counter
    // to 1.
    const std::string text = original.what();
    const CountingException copy(original);
    // The three texts are shared, not copied.
    EXPECT_EQ(copy.reason(), original.reason());
    EXPECT_EQ(copy.function(), original.function());
    EXPECT_EQ(copy.file(), original.file());
    EXPECT_EQ(copy.prints, 1);  // the counter was copied; the cached text was not
    EXPECT_EQ(std::string(copy.what()), text);
    EXPECT_EQ(copy.prints, 2);
    // Equal text at different addresses: each object owns its cache, so the copy's pointer does
    // not depend on the original. The casts make a failure print addresses instead of text.
    EXPECT_NE(static_cast<const void*>(copy.what()), static_cast<const void*>(original.what()));
}

TEST(JvtlBaseException, WhatNeverThrows) {
    const BrokenTextException e(u"r", u"f", u"file", 1);
    // wideWhat() lets the failure out, while what() below swallows the same failure and returns
    // the fixed fallback text.
    EXPECT_THROW(e.wideWhat(), std::runtime_error);
    const char* text = nullptr;
    EXPECT_NO_THROW(text = e.what());
    EXPECT_STREQ(text, jv::BaseException::kFallbackText);
}

TEST(JvtlBaseException, ThrowSiteRecordsFileAndLine) {
    int line = 0;
    bool caughtIt = false;
    try {
        // The throw has to stay on the very next line; a line put between them breaks the
        // comparison.
        line = __LINE__ + 1;
        JV_THROW_BASE(u"bad", u"jv::test::site");
    } catch (const std::exception& caught) {
        caughtIt = true;
        const auto* e = dynamic_cast<const jv::BaseException*>(&caught);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->line(), line);
        const std::u16string file = e->file();
        const std::u16string suffix = u"ExceptionTest.cpp";
        // Guards the subtraction below, which would wrap around for a shorter name. Only the end
        // is compared, because the directory part of __FILE__ depends on how the build names the
        // source.
        ASSERT_GE(file.size(), suffix.size());
        EXPECT_EQ(file.substr(file.size() - suffix.size()), suffix);
        EXPECT_EQ(std::u16string(e->function()), u"jv::test::site");
    }
    // Without this the test would also pass if the macro threw nothing.
    EXPECT_TRUE(caughtIt);
}

TEST(JvtlErrorCodeException, EmptyDescriptionTakesTheSystemText) {
    for (unsigned long code : {2ul, 5ul, 87ul, 259ul}) {
        const jv::Win32ErrorCodeException e(code, u"", u"f", u"file", 3);
        const std::u16string reason = e.reason();
        EXPECT_EQ(reason, plat::systemMessage(static_cast<plat::DWORD>(code))) << code;
        // Two characters for the closing CR LF and at least one of real text. This also keeps the
        // substr() below in range.
        ASSERT_GE(reason.size(), 3u);
        EXPECT_EQ(reason.substr(reason.size() - 2), u"\r\n");
        EXPECT_EQ(e.code(), code);
        // The line break of the system text stays in the middle of the result, and the code
        // follows the line number as an extra last field.
        const std::string expected = "Type: Win32Exception, Reason: " + narrow(reason) +
                                     ", Function: f, File: file, Line: 3, Error Code : " + std::to_string(code);
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

TEST(JvtlErrorCodeException, NullDescriptionTakesTheSystemTextToo) {
    const jv::Win32ErrorCodeException e(5ul, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(std::u16string(e.reason()), plat::systemMessage(5));
}

TEST(JvtlErrorCodeException, DescriptionIsKept) {
    // A description that is given wins over the system text; the code still shows up at the end.
    const jv::Win32ErrorCodeException e(5ul, u"own words", u"f", u"file", 3);
    EXPECT_EQ(std::u16string(e.reason()), u"own words");
    EXPECT_STREQ(e.what(), "Type: Win32Exception, Reason: own words, Function: f, File: file, Line: 3, Error Code : 5");
}

TEST(JvtlErrorCodeException, CodeWithoutSystemTextLeavesReasonEmpty) {
    // A code the system has no text for. It is printed as unsigned decimal, 3735928559; as a
    // signed 32-bit number it would come out negative.
    const unsigned long code = 0xDEADBEEFul;
    const jv::Win32ErrorCodeException e(code, u"", u"f", u"file", 1);
    EXPECT_EQ(std::u16string(e.reason()), u"");
    EXPECT_STREQ(e.what(), "Type: Win32Exception, Reason: , Function: f, File: file, Line: 1, Error Code : 3735928559");
}

TEST(JvtlErrorCodeException, CaughtAsBaseAndAsStdException) {
    int caught = 0;
    try {
        JV_THROW_WIN32(plat::ERROR_ACCESS_DENIED, u"jv::test::thrower");
    } catch (const jv::BaseException& e) {
        ++caught;
        const auto* coded = dynamic_cast<const jv::Win32ErrorCodeException*>(&e);
        ASSERT_NE(coded, nullptr);
        EXPECT_EQ(coded->code(), 5ul);
        EXPECT_EQ(std::u16string(e.function()), u"jv::test::thrower");
    }
    try {
        JV_THROW_WIN32(plat::ERROR_FILE_NOT_FOUND, u"jv::test::thrower");
    } catch (const std::exception& e) {
        ++caught;
        const std::string text = e.what();
        // rfind() with position 0 can match only at the start, so this is a prefix test. The file
        // path and line vary, so only the head and the tail of the text are checked.
        EXPECT_EQ(text.rfind("Type: Win32Exception, Reason: The system cannot find the file specified.\r\n, "
                             "Function: jv::test::thrower, File: ",
                             0),
                  0u)
            << text;
        const std::string tail = ", Error Code : 2";
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    }
    // Shows that both handlers ran, since a throw that did nothing would skip its checks silently.
    EXPECT_EQ(caught, 2);
}

TEST(JvtlToMultibyte, EmptyTextGivesEmptyText) {
    EXPECT_EQ(jv::str::toMultibyte(u"", jv::CP_UTF8), "");
    EXPECT_EQ(jv::str::toMultibyte(u"", jv::CP_ACP), "");
    EXPECT_EQ(jv::str::toMultibyte(u"", 12345), "");
}

TEST(JvtlToMultibyte, MatchesIconv) {
    // The emoji line has surrogate pairs, two units to four bytes each. The embedded NUL needs the
    // explicit length 12 (8 + 1 + 3), or the literal would end at it. The last text grows from
    // 3000 units to 6000 bytes.
    const std::u16string texts[] = {
        u"plain ASCII",
        u"Gr\u00fc\u00dfe aus K\u00f6ln",
        u"\u65e5\u672c\u8a9e",
        u"emoji \U0001F600 and \U00010348",
        std::u16string(u"embedded\0nul", 12),
        std::u16string(3000, u'\u00e9'),
    };
    for (const std::u16string& text : texts) {
        int status = 0;
        const std::string expected = iconvFromUtf16(text, "UTF-8", &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(jv::str::toMultibyte(text, jv::CP_UTF8), expected);
        // The same bytes are expected for CP_ACP, so the test needs a platform whose active code
        // page is UTF-8.
        EXPECT_EQ(jv::str::toMultibyte(text, jv::CP_ACP), expected);
    }
}
