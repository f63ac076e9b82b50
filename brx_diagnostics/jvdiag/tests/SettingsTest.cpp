// The record tables, the language ladder and the lookups; the tables jvdiag_32 carries, read
// from its ELF sections with objcopy.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "brx_diagnostics/jvdiag/resources/Settings.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace BrxResLib {
namespace {

std::string rec(std::string text) {
    for (char& c : text) {
        if (c == '|') c = '\x02';
        if (c == '=') c = '\x03';
        if (c == '#') c = '\x01';
    }
    return text;
}

TEST(RecordTableTest, RecordsAsWritten) {
    const RecordTable table = parseRecordTable(
        rec("OperatorName=Corvalt|#"               // default only
            "Url|bg=b1|cs=c1|bg=b2|#"              // a repeated language keeps the first
            "url|de=d1|cs=c2|#"                    // same key in another case: merged
            "NoEntries#"                           // no 0x02 before 0x01: skipped
            "Title=T|en=E|noseparator|fr=F|#"      // a segment without 0x03 is skipped
            "Tail|en=lost"));                      // after the last 0x01: ignored
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at("operatorname"), (LanguageValues{{"", "Corvalt"}}));
    EXPECT_EQ(table.at("URL"), (LanguageValues{{"bg", "b1"}, {"cs", "c1"}, {"de", "d1"}}));
    EXPECT_EQ(table.at("title"), (LanguageValues{{"", "T"}, {"en", "E"}, {"fr", "F"}}));
    EXPECT_TRUE(parseRecordTable("").empty());
    EXPECT_TRUE(parseRecordTable(rec("#|#=#")).empty());
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = ::getenv(name);
            saved_[name] = value ? std::make_pair(true, std::string(value)) : std::make_pair(false, std::string());
            ::unsetenv(name);
        }
        settings_.ParseData(rec("OperatorName=Corvalt|#UrlEULT|en=http://e|pt-BR=http://p|no=http://n|#"),
                            rec("Title|en=%OPERATORNAME% support tool|pt=Ferramenta|pt-BR=Ferramenta BR|no=Verktøy|zh-TW=T|#"
                                "Only|pt=x|#"));
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value.first) ::setenv(name.c_str(), value.second.c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::pair<bool, std::string>> saved_;
    Settings settings_;
};

TEST_F(SettingsTest, LanguageLadderFromTheWishThenTheLocale) {
    EXPECT_EQ(settings_.GetLanguages(), (std::set<std::string>{"en", "no", "pt-BR"}));  // settings first
    const struct {
        const char* wish;
        const char* locale;
        const char* chosen;
    } cases[] = {
        {"PT-br", "C", "pt-BR"},          {"", "pt_BR.UTF-8", "pt-BR"}, {"", "nb_NO.UTF-8", "no"},
        {"", "en_US.UTF-8", "en"},        {"xx", "de_DE", "en"},        {"", "C", "en"},
        {"", "no_NO@euro", "no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wish) + "/" + c.locale);
        ::setenv("LANG", c.locale, 1);
        settings_.SelectLanguage(c.wish);
        EXPECT_EQ(settings_.GetLanguage(), c.chosen);
    }
    // LC_ALL before LANG.
    ::setenv("LC_ALL", "pt_BR.UTF-8", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    settings_.SelectLanguage("");
    EXPECT_EQ(settings_.GetLanguage(), "pt-BR");
    // Without "en", the first code in order.
    Settings other;
    other.ParseData("", rec("K|zh=1|de=2|#"));
    ::setenv("LC_ALL", "fr_FR", 1);
    other.SelectLanguage("");
    EXPECT_EQ(other.GetLanguage(), "de");
}

TEST_F(SettingsTest, StringsWithoutFallbackAndSettingsWithOverrides) {
    settings_.SetLanguage("en");
    EXPECT_EQ(settings_.GetString("title"), u"%OPERATORNAME% support tool");
    EXPECT_EQ(settings_.GetString("Title", "pt"), u"Ferramenta");
    EXPECT_EQ(settings_.GetString("Only"), u"\u25BAOnly");  // no fallback to another language
    EXPECT_EQ(settings_.GetString("Missing"), u"\u25BAMissing");
    EXPECT_EQ(settings_.GetString("UrlEULT"), u"http://e");  // the settings table is asked first
    EXPECT_EQ(settings_.GetSetting("operatorNAME"), u"Corvalt");
    EXPECT_EQ(settings_.GetSetting("UrlEULT"), u"http://e");
    settings_.SetLanguage("pt");
    EXPECT_EQ(settings_.GetSetting("UrlEULT"), u"");
    EXPECT_EQ(settings_.GetSetting("Title"), u"");  // strings are no settings
    settings_.SetSetting("OPERATORNAME", "ACME");
    EXPECT_EQ(settings_.GetSetting("OperatorName"), u"ACME");
    settings_.Clear();
    EXPECT_EQ(settings_.GetSetting("OperatorName"), u"");
    EXPECT_EQ(settings_.GetLanguage(), "");
}

std::string program() { return jvtest::programFolder() + "/jvdiag_32"; }

std::string section(const std::string& id) {
    const std::string out = ::testing::TempDir() + "jvres_" + id;
    const auto result = jvtest::runCommand("objcopy --dump-section .jvres.10." + id + "='" + out + "' '" + program() +
                                           "' /dev/null 2>&1; cat '" + out + "'");
    return result.output;
}

TEST(EmbeddedTablesTest, TheProgramCarriesAllLanguagesAndKeys) {
    const std::string readelf = jvtest::runCommand("readelf -S -W '" + program() + "'").output;
    for (const char* id : {"101", "102", "106"}) EXPECT_NE(readelf.find(std::string(".jvres.10.") + id), std::string::npos);

    Settings settings;
    settings.ParseData(section("102"), section("101"));
    const std::set<std::string> codes = {"bg", "cs", "da", "de", "el", "en", "es", "es-MX", "et", "fi", "fr",
                                         "fr-CA", "hr", "hu", "it", "ja", "ko", "lt", "nl", "no", "pl", "pt",
                                         "pt-BR", "ro", "ru", "sl", "sr", "sv", "tr", "vi", "zh", "zh-HK", "zh-TW"};
    EXPECT_EQ(settings.GetLanguages(), codes);
    const RecordTable strings = parseRecordTable(section("101"));
    const char* keys[] = {"Cancel", "Close", "Copyright", "Desktop", "ErrorGeneric", "ErrorPrivileges",
                          "FileName", "FilePath", "Finished", "OK", "Privacy", "ProgressBanner", "Run",
                          "StatusCompress", "StatusPrepare", "Title", "Wait", "Welcome"};
    EXPECT_EQ(strings.size(), std::size(keys));
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(strings.count(key));
        EXPECT_EQ(strings.at(key).size(), codes.size());
        EXPECT_FALSE(strings.at(key).count(""));
        for (const auto& code : codes) EXPECT_FALSE(settings.GetString(key, code).empty());
    }
    settings.SetLanguage("en");
    EXPECT_EQ(settings.GetString("ErrorPrivileges"),
              u"This requires administrator privileges. Log in using an administrator account and try again.");
    EXPECT_EQ(settings.GetString("Title"), u"%OPERATORNAME% support tool");
    EXPECT_EQ(settings.GetString("Copyright").substr(0, 8), u"\u00A9 %YEAR%");
    EXPECT_NE(settings.GetString("Copyright").find(u"[#]License terms[#]."), std::u16string::npos);
    EXPECT_EQ(settings.GetSetting("OperatorName"), u"Corvalt");
    settings.SetLanguage("pt-BR");
    EXPECT_NE(settings.GetSetting("UrlEULT").find(u"/eula/latest/eula_ptb.html"), std::u16string::npos);
    EXPECT_EQ(settings.GetSetting("UrlEULT").rfind(u"http://", 0), 0u);
    EXPECT_NE(settings.GetSetting("UrlPrivacy").find(u"/eula/latest/jvdiag_privacy-statement_ptb.html"), std::u16string::npos);
    EXPECT_EQ(settings.GetSetting("UrlPrivacy").rfind(u"https://", 0), 0u);

    // The task list: ASCII with CR LF ends, each section starting from the built-in variables.
    const std::string list = section("106");
    ASSERT_FALSE(list.empty());
    for (const unsigned char c : list) EXPECT_LT(c, 0x80);
    EXPECT_EQ(list.find('\n'), list.find("\r\n") + 1);
    std::size_t lf = 0, crlf = 0, resets = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '\n') ++lf;
        if (list[i] == '\n' && i > 0 && list[i - 1] == '\r') ++crlf;
        if (list.compare(i, 9, "\r\nreset  ") == 0) ++resets;
    }
    EXPECT_EQ(lf, crlf);
    EXPECT_EQ(resets, 2u);
    EXPECT_EQ(list.find('@'), std::string::npos);  // build settings all filled in
}

}  // namespace
}  // namespace BrxResLib
