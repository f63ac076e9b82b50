// The translator: the reader's rules on fixtures, entity decoding, placeholders and fallback,
// locale-name conversion, the start-up language from the registry or the environment, and
// the one parse-error box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/text/HLXStringUtils.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/installerUI/TranslationText.h"
#include "newInstaller/installerUI/VelmoraTranslator.h"
#include "newInstaller/installerUI/tests/FreshTranslator.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

std::string narrow(const std::u16string& text) { return HLXStringUtils::wideToUtf8(text); }

// Gives each test a current folder with an English table and a box function that records instead
// of showing. Tests add or replace tables with write before the translator needs them, and use
// FreshTranslator so that nothing loaded earlier is carried over.
class TranslatorTest : public ::testing::Test {
protected:
    // Everything here must be in place before a test constructs its translator, because the
    // constructor picks the start-up language and loads English. LANG is set to a locale that
    // names none of the offered languages, so the start-up language does not depend on the machine
    // running the test.
    void SetUp() override {
        folder = plat::statePath("translations");
        ASSERT_EQ(jvtest::runCommand("mkdir -p '" + folder + "'").exitCode, 0);
        ASSERT_EQ(::chdir(folder.c_str()), 0);
        VelmoraTranslator::setErrorBox([this](const std::u16string& text, const std::u16string& caption) {
            boxes.push_back(narrow(caption) + ": " + narrow(text));
        });
        ::setenv("LANG", "C.UTF-8", 1);
        ::unsetenv("LC_ALL");
        // "hello" has a placeholder for the argument tests; "only_en" is left out of the other
        // tables so that its lookup has to fall back to English.
        write("en", "<resources>\n<string name=\"hello\">Hello %1</string>\n<string name=\"only_en\">English</string>\n</resources>\n");
    }
    // The box function holds this fixture's address and outlives it, so it has to be cleared here.
    void TearDown() override { VelmoraTranslator::setErrorBox(nullptr); }
    // Replaces the file if it exists. The stream is a temporary, closed at the end of the
    // statement, so the text is on disk when write returns.
    void write(const std::string& code, const std::string& text) {
        std::ofstream(folder + "/strings." + code + ".xml") << text;
    }
    std::string folder;
    // One string for each box, in the form "caption: text".
    std::vector<std::string> boxes;
};

// The first two cases pin how doubly escaped text is treated: "&amp;lt;" loses one level and stays
// "&lt;", but "&amp;copy;" goes all the way to the sign. "&#;" without digits gives the character
// 0, so the expected string is built with an explicit length, as a plain literal would end there.
TEST(TranslationText, EntitiesPlaceholdersAndSplitting) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"&amp;lt;", u"&lt;"},
        {u"&amp;copy;", u"\u00A9"},
        {u"&#65;&#66;", u"AB"},
        {u"&#;x", std::u16string(1, u'\0') + u"x"},
        {u"%1$s and %2$d", u"%1 and %2"},
        {u"a\\nb \\'q\\' \\\"d\\\"", u"a\nb 'q' \"d\""},
        {u"&lt;b&gt;&nbsp;&reg; &quot;x\\&quot;", u"<b> \u00AE \"x\""},
    };
    for (const auto& c : cases) {
        std::u16string text = c.in;
        translation_text::decodeXmlEntities(text);
        EXPECT_EQ(text, c.out) << narrow(c.in);
    }
    // Arguments go in one after the other over the whole text, including what was just inserted:
    // %1 becomes "%2", giving "%2-%2-%2", and the second argument then turns that into "b-b-b".
    EXPECT_EQ(translation_text::replacePlaceholders(u"%1-%2-%1", u"%2", u"b", nullptr, nullptr), u"b-b-b");
    // Empty pieces are kept, also the one after a final separator, so three commas give four
    // pieces.
    EXPECT_EQ(translation_text::splitString(u"a,,b,", u","), (std::vector<std::u16string>{u"a", u"", u"b", u""}));
    std::u16string repeated = u"aa";
    // The replacement contains the searched text. The search has to go on behind each insertion,
    // or it would find its own output and never end.
    translation_text::replaceAll(repeated, u"a", u"aa");
    EXPECT_EQ(repeated, u"aaaa");
}

// A language with its country wins if offered (fr-CA gives fr_CA), then the language alone (de-AT
// gives de), else English. A name with a script part does not reach the country: zh-Hant-HK gives
// en although zh-HK gives zh_HK.
TEST(TranslationText, LocaleNamesToOfferedCodes) {
    const auto& supported = VelmoraTranslator::supportedLanguages();
    EXPECT_EQ(supported.size(), 20u);
    struct Case {
        std::u16string locale, code;
    } cases[] = {{u"fr-CA", u"fr_CA"}, {u"de-AT", u"de"}, {u"zh-Hant-HK", u"en"}, {u"pt-BR", u"pt_BR"},
                 {u"en-US", u"en"},   {u"ja", u"ja"},     {u"xx-YY", u"en"},      {u"zh-HK", u"zh_HK"}};
    for (const auto& c : cases) EXPECT_EQ(convertWindowsLanguageCodeToVelmoraCode(c.locale, supported), c.code) << narrow(c.locale);
}

// The reader works piece by piece and is no full XML parser: the last case has no closing
// resources tag and still parses. A failure returns false but keeps the entries of earlier pieces.
// In the third case "a" is lost with the rest, because the comment opens in its own piece and does
// not close there.
TEST_F(TranslatorTest, ReaderRulesOnFixtures) {
    FreshTranslator translator;
    struct Case {
        const char* what;
        std::string text;
        bool parses;
        std::vector<std::pair<std::u16string, std::u16string>> entries;  // key, text ("" = absent)
    } cases[] = {
        {"a second attribute runs the key to the last quote",
         "<resources><string name=\"k1\" formatted=\"false\">A</string></resources>", true,
         {{u"k1\" formatted=\"false", u"A"}, {u"k1", u""}}},
        {"a comment inside one entry's piece is dropped",
         "<resources><string name=\"a\">A</string><!-- note --><string name=\"b\">B<!-- x --></string></resources>",
         true, {{u"a", u"A"}, {u"b", u"B"}}},
        {"a comment over two entries stops at its first piece",
         "<resources>\n<string name=\"z\">Z</string>\n<string name=\"a\">A</string><!-- <string name=\"b\">B</string>\n"
         "<string name=\"c\">C</string> --><string name=\"d\">D</string></resources>",
         false, {{u"z", u"Z"}, {u"a", u""}, {u"b", u""}, {u"c", u""}, {u"d", u""}}},
        {"empty text is skipped", "<resources><string name=\"e\"></string><string name=\"f\">F</string></resources>",
         true, {{u"e", u""}, {u"f", u"F"}}},
        {"a piece without > stops there, earlier entries kept",
         "<resources><string name=\"g\">G</string><string name=\"h\" <string name=\"i\">I</string>", false,
         {{u"g", u"G"}, {u"i", u""}}},
        {"an unclosed comment", "<resources><string name=\"j\">J</string><string name=\"k\">K<!-- open", false,
         {{u"j", u"J"}, {u"k", u""}}},
        {"a file beginning with an entry: the empty first piece has no tag",
         "<string name=\"n\">N</string>", false, {{u"n", u""}}},
        {"text kept verbatim and decoded", "<resources><string name=\"m\"> two\n lines &amp;lt; %1$s</string>", true,
         {{u"m", u" two\n lines &lt; %1"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case loads under its own code (case0, case1 and so on), so an entry expected to be
        // absent cannot be found from an earlier case.
        const std::u16string code = u"case" + HLXStringUtils::utf8ToWide(std::to_string(n++));
        EXPECT_EQ(translator.loadTranslationsFromData(code, HLXStringUtils::utf8ToWide(c.text)), c.parses) << c.what;
        for (const auto& [key, text] : c.entries) EXPECT_EQ(translator.findTranslation(code, key), text) << c.what;
    }
}

TEST_F(TranslatorTest, TranslateFallsBackToEnglishThenToNotTranslated) {
    write("de", "<resources><string name=\"hello\">Hallo %1</string></resources>");
    FreshTranslator translator;
    EXPECT_TRUE(translator.setCurrentLanguage(u"de"));
    EXPECT_EQ(translator.translate(u"hello", u"Welt"), u"Hallo Welt");  // loaded on first use
    EXPECT_EQ(translator.translate(u"only_en"), u"English");
    // With no table holding the key, the key itself is shown and the argument is dropped.
    EXPECT_EQ(translator.translate(u"missing", u"x"), u"<Not translated: missing>");
    // Only an exactly matching code is accepted. Unlike the locale conversion, de_AT is not
    // shortened to de, and the current language stays as it was.
    EXPECT_FALSE(translator.setCurrentLanguage(u"de_AT"));
    EXPECT_EQ(translator.getCurrentLanguage(), u"de");
    // There is no pt_BR table in this folder, yet no box appears: choosing a language does not
    // read its file.
    EXPECT_TRUE(translator.setCurrentLanguage(u"pt_BR"));
    EXPECT_EQ(translator.getCurrentLanguageWebCode(), u"pt-BR");
    EXPECT_EQ(translator.getCurrentLanguageCountryCode(), u"BRA");
    EXPECT_EQ(translator.getLanguageList().at(u"fr_CA"), u"Français Canadie");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TranslatorTest, AFileThatDoesNotParseShowsOneBox) {
    write("en", "<resources><string name=\"hello\">Hello</string><string name=\"x\" </resources>");
    FreshTranslator translator;
    // The constructor alone has loaded English and shown the box, before any text is asked for.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Localization XML parsing error: Localization XML strings.en.xml has parsing error");
    // The entry ahead of the faulty one stays usable.
    EXPECT_EQ(translator.translate(u"hello"), u"Hello");
}

TEST_F(TranslatorTest, StartUpLanguageFromTheEnvironmentIsStoredForTheUser) {
    ::setenv("LANG", "fr_CA.UTF-8", 1);
    FreshTranslator translator;
    EXPECT_EQ(translator.getCurrentLanguage(), u"fr_CA");
    // Read back with a separate program, which shows that the choice reached the registry and not
    // just this translator.
    const auto stored = jvtest::runCommand(std::string(JV_TEST_JVREG) + " get 'HKCU\\SOFTWARE\\Corvalt\\Velmora' Language");
    EXPECT_EQ(stored.exitCode, 0);
    EXPECT_NE(stored.output.find("fr_CA"), std::string::npos) << stored.output;
    EXPECT_EQ(boxes.size(), 1u);  // no strings.fr_CA.xml here: its load shows the box
}

TEST_F(TranslatorTest, StoredLanguageFirstUserThenMachineAndAnUnknownOneIsRefused) {
    Win32Registry machine;
    ASSERT_TRUE(machine.createKeyPath("SOFTWARE\\Corvalt\\Velmora"));
    ASSERT_TRUE(machine.setString(std::string("SOFTWARE\\Corvalt\\Velmora"), std::string("Language"), std::string("sv")));
    write("sv", "<resources><string name=\"hello\">Hej</string></resources>");
    write("nb", "<resources><string name=\"hello\">Hei</string></resources>");
    {
        FreshTranslator fromMachine;
        // The user has no stored language yet, so the machine's value decides.
        EXPECT_EQ(fromMachine.getCurrentLanguage(), u"sv");
        EXPECT_EQ(fromMachine.translate(u"hello"), u"Hej");
    }
    FreshTranslator writer;
    // The machine still says sv; the user's value now has to win over it.
    ASSERT_TRUE(writer.storeLanguage(u"nb"));
    {
        FreshTranslator fromUser;
        EXPECT_EQ(fromUser.getCurrentLanguage(), u"nb");
    }
    // Storing does not check the code. The refusal comes when the next translator reads it.
    ASSERT_TRUE(writer.storeLanguage(u"klingon"));
    FreshTranslator refused;
    // A refused user value leads to English and not on to the machine's sv.
    EXPECT_EQ(refused.getCurrentLanguage(), u"en");
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
