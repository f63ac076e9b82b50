// The current language is read by the telemetry sender's thread while the GUI thread changes
// it: every read sees a whole supported code (ThreadSanitizer reports any unguarded access).
#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <string>
#include <thread>

#include "ostragui/i18n/VelmoraTranslator.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

TEST(LanguageState, ReadFromAnotherThreadWhileChanged) {
    const QStringList& languages = VelmoraTranslator::supportedLanguages();
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        // Keeps reading until the writer is through, and at least a thousand times.
        while (!done.load() || reads.load() < 1000) {
            if (!languages.contains(VelmoraTranslator::getCurrentLanguage())) ++bad;
            ++reads;
        }
    });
    for (int round = 0; round < 200; ++round)
        for (const QString& language : languages) ASSERT_TRUE(VelmoraTranslator::setCurrentLanguage(language));
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(VelmoraTranslator::getCurrentLanguage(), "zh_HK");
    EXPECT_FALSE(VelmoraTranslator::setCurrentLanguage("zh_hk"));
    EXPECT_EQ(VelmoraTranslator::getCurrentLanguage(), "zh_HK");
}

// English in web links names the system's country where the site has a page of its own. Qt
// reads the system locale from the environment once per process: each system gets a child.
TEST(LanguageStateWebChild, DISABLED_EnglishWebCode) {
    const char* expected = std::getenv("JV_TEST_WEB_CODE");
    ASSERT_NE(expected, nullptr);
    ASSERT_TRUE(VelmoraTranslator::setCurrentLanguage("en"));
    EXPECT_EQ(VelmoraTranslator::getLanguageCodeForWeb(), expected) << std::getenv("LC_ALL");
}
void expectEnglishWebCode(const char* systemLocale, const char* expected) {
    EXPECT_TRUE(jvtest::childTestPasses("LanguageStateWebChild.DISABLED_EnglishWebCode",
                                        std::string("env LC_ALL=") + systemLocale + " JV_TEST_WEB_CODE=" + expected))
        << systemLocale;
}
TEST(LanguageStateWeb, EnglishOnAFrenchSystemIsGlobal) { expectEnglishWebCode("fr_FR.UTF-8", "global"); }
TEST(LanguageStateWeb, EnglishOnABritishSystemIsEnGb) { expectEnglishWebCode("en_GB.UTF-8", "en-GB"); }
TEST(LanguageStateWeb, EnglishOnAnAmericanSystemIsEnUs) { expectEnglishWebCode("en_US.UTF-8", "en-US"); }

}  // namespace
