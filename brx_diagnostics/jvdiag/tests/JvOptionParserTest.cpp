// The tool's options as it declares them, parsed from command-line texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/app/JvOptionParser.h"
#include "brx_diagnostics/jvdiag/parser/ArgumentSplitter.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

void declare(JvOptionParser& parser) {
    parser.AddOption(OptionKind::NoValue, u"testui", 0);
    parser.AddOption(OptionKind::NoValue, u"silent", u's');
    parser.AddOption(OptionKind::ValueRequired, u"language", u'l');
    for (const char16_t* name : {u"out", u"level", u"operator", u"colors", u"filters"})
        parser.AddOption(OptionKind::ValueRequired, name, 0);
}

TEST(JvOptionParserTest, FormsValuesAndErrors) {
    const struct {
        const char16_t* line;
        bool ok;
        const char* error;
        const char16_t* option;  // checked when ok
        const char16_t* value;
    } cases[] = {
        {u"jvdiag_32 -l en", true, "", u"language", u"en"},
        {u"jvdiag_32 --language en", true, "", u"language", u"en"},
        {u"jvdiag_32 /l=en", true, "", u"language", u"en"},
        {u"jvdiag_32 /language=en", true, "", u"language", u"en"},
        {u"jvdiag_32 /LANGUAGE=en", true, "", u"language", u"en"},
        {u"jvdiag_32 --LANGUAGE en", true, "", u"language", u"en"},
        {u"jvdiag_32 -l \"\"", true, "", u"language", u""},
        {u"jvdiag_32 /l en", false, "Option 'language' requires a value", nullptr, nullptr},
        {u"jvdiag_32 -language en", false, "Unknown option: -language", nullptr, nullptr},
        {u"jvdiag_32 -l -s", false, "Option 'language' requires a value", nullptr, nullptr},
        {u"jvdiag_32 -l", false, "Option 'language' requires a value", nullptr, nullptr},
        {u"jvdiag_32 -s", true, "", u"silent", u""},
        {u"jvdiag_32 /s", true, "", u"silent", u""},
        {u"jvdiag_32 --silent", true, "", u"silent", u""},
        {u"jvdiag_32 /silent", true, "", u"silent", u""},
        {u"jvdiag_32 /silent=1", false, "Option 'silent' has no value", nullptr, nullptr},
        {u"jvdiag_32 --out a.zip /out=b.zip", false, "Option 'out' specified twice", nullptr, nullptr},
        {u"jvdiag_32 -s -s", false, "Option 'silent' specified twice", nullptr, nullptr},
        {u"jvdiag_32 --out \"a.zip", false, "Mismatching quotes", nullptr, nullptr},
        {u"jvdiag_32 -", false, "", nullptr, nullptr},
        {u"jvdiag_32 /", false, "", nullptr, nullptr},
        {u"jvdiag_32 --", false, "Unknown option: --", nullptr, nullptr},
        {u"jvdiag_32 -x", false, "Unknown option: -x", nullptr, nullptr},
        {u"jvdiag_32 --out \"/home/a b/My Files/x.zip\"", true, "", u"out", u"/home/a b/My Files/x.zip"},
        // Here paths begin with a slash: a value, unless it names an option.
        {u"jvdiag_32 --out /tmp/x.zip", true, "", u"out", u"/tmp/x.zip"},
        {u"jvdiag_32 --out /silent", false, "Option 'out' requires a value", nullptr, nullptr},
        {u"jvdiag_32 positional -s", true, "", u"silent", u""},
        {u"jvdiag_32 --filters \"basic/*,win/*\" --level 12", true, "", u"filters", u"basic/*,win/*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.line));
        JvOptionParser parser;
        declare(parser);
        EXPECT_EQ(parser.Parse(std::u16string(c.line)), c.ok);
        EXPECT_EQ(parser.GetError(), c.error);
        if (c.ok && c.option) {
            EXPECT_TRUE(parser.IsSet(c.option));
            EXPECT_EQ(plat::toUtf8(parser.GetValue(c.option)), plat::toUtf8(c.value));
        }
    }
}

TEST(JvOptionParserTest, DeclarationsQueriesAndTheArgvForm) {
    JvOptionParser parser;
    declare(parser);
    EXPECT_FALSE(parser.AddOption(OptionKind::NoValue, u"SILENT", 0));
    EXPECT_FALSE(parser.AddOption(OptionKind::NoValue, u"other", u'l'));
    EXPECT_TRUE(parser.AddOption(OptionKind::NoValue, u"other", u'L'));
    const char16_t* argv[] = {u"jvdiag_32", u"--level", u"x7", u"--operator", u"ACME", u"--out", u"C:\\out dir\\\"", u"rest"};
    ASSERT_TRUE(parser.Parse(8, argv));
    EXPECT_EQ(parser.GetIntValue(u"level"), 0);  // not a number
    EXPECT_TRUE(parser.HasValue(u"Operator"));
    EXPECT_EQ(plat::toUtf8(parser.GetValue(u"out")), "C:\\out dir\\");  // the stray quote is gone
    EXPECT_EQ(parser.GetPositionals(), std::vector<std::u16string>{u"rest"});
    EXPECT_FALSE(parser.IsSet(u"silent"));
    EXPECT_FALSE(parser.IsSet(u"undeclared"));
    EXPECT_FALSE(parser.Parse(std::vector<std::u16string>{}));
    EXPECT_EQ(parser.GetError(), "Already parsed");
    parser.Reset();
    EXPECT_FALSE(parser.IsSet(u"level"));

    JvOptionParser numbers;
    declare(numbers);
    ASSERT_TRUE(numbers.Parse(std::u16string(u"p --level \"  -3x\"")));
    EXPECT_EQ(numbers.GetIntValue(u"level"), -3);
    EXPECT_FALSE(JvOptionParser().Parse(std::u16string(u"")));
}

TEST(JvOptionParserTest, ProgramArgumentsJoinedReadBackWordForWord) {
    const std::vector<std::string> arguments = {"/opt/jv/jvdiag_32", "-s", "--out", "/home/u/My Files/a.zip", "",
                                                "say \"hi\"", "\"", "a\"b", "x\\\"y"};
    std::vector<std::u16string> words;
    ASSERT_TRUE(splitArguments(joinCommandLine(arguments), words));
    ASSERT_EQ(words.size(), arguments.size());
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(plat::toUtf8(words[i]), arguments[i]);
}

}  // namespace
}  // namespace jvdiag
