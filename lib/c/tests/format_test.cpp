// Template formatter: named variables, "%%", missing and unterminated variables, NULL values.
#include <gtest/gtest.h>

#include <string>

#include "jvlib/jvformat.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"

namespace {

struct Result {
    bool isNull;
    std::string text;
};

Result take(char *s)
{
    Result r{s == nullptr, s ? s : ""};
    jv_free(s);
    return r;
}

class JvFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        jv_log_uninit();
        jv_log_stderr_set_level(nullptr, 13);
    }
    void TearDown() override { jv_log_uninit(); }
};

TEST_F(JvFormatTest, Substitution)
{
    const char *null = nullptr;
    const struct {
        Result got;
        const char *want;
    } rows[] = {
        {take(jv_format("a%x%b", "x", "1", null)), "a1b"},
        {take(jv_format("100%%", null)), "100%"},
        {take(jv_format("", null)), ""},
        {take(jv_format("plain text", null)), "plain text"},
        {take(jv_format("%a%-%b%-%a%", "a", "A", "b", "BB", null)), "A-BB-A"},
        {take(jv_format("%x%", "y", "1", "x", "2", "x", "3", null)), "2"},  // first match wins
        {take(jv_format("%X%%x%", "x", "lower", null)), "lower"},           // case-sensitive
        {take(jv_format("%v%", "v", "", null)), ""},
        {take(jv_format("%%%v%%%", "v", "50", null)), "%50%"},
    };
    for (const auto &row : rows) {
        EXPECT_FALSE(row.got.isNull) << row.want;
        EXPECT_EQ(row.got.text, row.want);
    }
    std::string long_value(10000, 'z');
    Result r = take(jv_format("[%v%]", "v", long_value.c_str(), null));
    EXPECT_EQ(r.text, "[" + long_value + "]");
}

TEST_F(JvFormatTest, MissingAndUnterminatedVariablesAreLogged)
{
    const char *null = nullptr;
    testing::internal::CaptureStderr();
    Result missing = take(jv_format("%y%", "x", "1", null));
    Result open = take(jv_format("abc%x", "x", "1", null));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(missing.isNull);
    EXPECT_EQ(missing.text, "");
    EXPECT_FALSE(open.isNull);
    EXPECT_EQ(open.text, "abc%x");
    // Logged once each: only in the pass that writes.
    EXPECT_NE(err.find("[6] no variable 'y' given for format string '%y%'"), std::string::npos) << err;
    EXPECT_EQ(err.find("no variable 'y'"), err.rfind("no variable 'y'"));
    EXPECT_NE(err.find("[6] unterminated variable 'x' in format string 'abc%x'"), std::string::npos) << err;
}

TEST_F(JvFormatTest, NullValueUpToTheMatchFails)
{
    const char *null = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(take(jv_format("%x%", "x", null, null)).isNull);
    EXPECT_TRUE(take(jv_format("%x%", "a", null, "x", "1", null)).isNull);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("value given for 'x' was NULL"), std::string::npos) << err;
    EXPECT_NE(err.find("initial formatting returned error 22 (invalid argument)"), std::string::npos) << err;
    // A NULL value behind the matching pair is never looked at.
    Result ok = take(jv_format("%x%", "x", "1", "b", null, null));
    EXPECT_FALSE(ok.isNull);
    EXPECT_EQ(ok.text, "1");
}

TEST_F(JvFormatTest, NullTemplateStops)
{
    EXPECT_DEATH(jv_format(nullptr, nullptr), "Assertion `format_template != NULL' failed");
}

}  // namespace
