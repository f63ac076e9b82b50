// The translator: its own text rules on hand-made tables, the fallbacks, the parse-error box,
// and the twenty real tables against QTranslator on the .qm files lrelease made from the same
// sources. Runs under Xvfb (the box is a real modal message box closed with QTest).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <mutex>
#include <string>
#include <vector>

#include "common/logging/HLXLog.h"
#include "ostragui/i18n/VelmoraTranslator.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/StateRoot.h"

namespace {

// These two names, out of the 264 taken from the English table, are plural entries.
// EqualQTranslatorOnTheQmFiles asks for them with a count and for the rest without one, so a
// further plural in the table has to be added here too or it is compared as plain text.
const QString kSiteInfoPlural = QStringLiteral("tracking_protection_log_graph_site_info_subtitle");
const QString kUnknownRefererPlural = QStringLiteral("tracking_protection_log_graph_unknown_referer_details_text");

// Gathers log messages from construction to destruction, so that a test can check how often a
// complaint was logged. The callback holds a pointer to this object, which is why the destructor
// swaps it out before the members go.
class LogCapture {
public:
    LogCapture() {
        jv::logging::setLogLevel(6);
        jv::logging::setLogCallback([this](JV::LogLevel, const std::string& message) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(message);
        });
    }
    // Installs the console writer, not whatever callback was there before. Two captures must
    // therefore not overlap: the end of one would also stop the other from collecting.
    ~LogCapture() { jv::logging::setLogCallback(jv::logging::writeToConsole); }
    int count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        // Adds one for a line that contains the text, however many times the text occurs in it.
        for (const auto& line : lines_) n += line.find(text) != std::string::npos;
        return n;
    }

private:
    // Mutable because count() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A folder of hand-made tables under the test's state root.
class TableFolder {
public:
    // The path ends in a slash because file names are appended to it directly, here and in the
    // messages the tests expect. mkpath also succeeds when the folder is already there.
    TableFolder() : path_(QString::fromStdString(plat::statePath("tables")) + "/") { QDir().mkpath(path_); }
    void write(const QString& language, const QByteArray& content) const {
        QFile file(path_ + "strings." + language + ".xml");
        // Truncate lets a test replace a table it wrote earlier. A failed ASSERT leaves just this
        // helper, so the test itself runs on with the failure recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    const QString& path() const { return path_; }

private:
    QString path_;
};

// The newline after "<resources>" matters: the reader drops the character behind that tag, and
// here it drops the newline instead of the first entry's "<".
QByteArray table(const QByteArray& entries) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n" + entries + "\n</resources>\n";
}

// Clicks OK on every modal box that shows up while it lives; counts them.
class BoxCloser {
public:
    // A timer with interval 0 fires whenever the event loop has nothing else to do, also in the
    // nested loop of a modal box. The click therefore arrives while the lookup that opened the box
    // is still waiting for it.
    BoxCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Null when no modal widget is up or when it is not a message box; the next tick looks
            // again.
            if (!box) return;
            // Title and text are copied before the click, since the click ends the box.
            titles_.push_back(box->windowTitle());
            texts_.push_back(box->text());
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        timer_.start(0);
    }
    // Filled in step with texts_: the same index in both belongs to the same box.
    std::vector<QString> titles_;
    std::vector<QString> texts_;

private:
    QTimer timer_;
};

// The current language is static, so a change would carry over into the next test. Doing the reset
// in a destructor covers the early return of a failed ASSERT as well.
struct LanguageReset {
    ~LanguageReset() { VelmoraTranslator::setCurrentLanguage("en"); }
};

// Puts one raw text per entry through a real file and compares what the reader serves. The case
// index makes the key: case 1 is stored as "k1" and comes back as "Version %1".
TEST(TranslatorReader, ValuesFollowTheTableRules) {
    struct Case {
        QByteArray raw;
        QString served;
    };
    // Bare placeholders are numbered as they appear, so "%s and %s" gives "%1 and %2", while "%2$d
    // of %1$d" keeps its own numbers and so its swapped order. A reference without its semicolon,
    // "&#65", stays as written. The doubled backslashes are C++ escapes: the table holds a single
    // one.
    const std::vector<Case> cases = {
        {"Wait&#8230;", QStringLiteral("Wait\u2026")},
        {"Version %1$s", "Version %1"},
        {"%s and %s", "%1 and %2"},
        {"%2$d of %1$d", "%2 of %1"},
        {"100%% sure", "100% sure"},
        {"It\\'s", "It's"},
        {"one\\ntwo", "one\ntwo"},
        {"say \\\"hi\\\" &quot;x&quot;", "say \"hi\" \"x\""},
        {"a &lt;b&gt; &amp; c&nbsp;d &copy; &reg;", QStringLiteral("a <b> & c d \u00a9 \u00ae")},
        {"<b>bold</b><br/><a href='%1$s'>link</a>", "<b>bold</b><br/><a href='%1'>link</a>"},
        {"&#x41;", QString(QChar(0))},
        {"&#65", "&#65"},
    };
    QByteArray entries;
    for (size_t i = 0; i < cases.size(); ++i)
        entries += "<string name=\"k" + QByteArray::number(int(i)) + "\">" + cases[i].raw + "</string>\n";
    TableFolder folder;
    folder.write("en", table(entries));
    // With a folder given, the translator reads "strings.en.xml" from there instead of from the
    // resources.
    VelmoraTranslator translator(nullptr, folder.path());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(translator.findTranslation("en", "k" + QString::number(int(i))), cases[i].served)
            << cases[i].raw.toStdString();
}

// Writes its table by hand instead of through table(), whose newline after "<resources>" would
// hide the lost entry.
TEST(TranslatorReader, CommentsAndTheTagAfterResources) {
    TableFolder folder;
    LogCapture log;
    // The character after "<resources>" is dropped, so an entry right behind it loses its "<".
    folder.write("en",
                 "<?xml version=\"1.0\"?>\n<resources><string name=\"lost\">gone</string>\n"
                 "<string name=\"a\">first</string>\n<!-- a comment\n spanning </b> lines -->\n"
                 "<string name=\"b\">second</string> stray --> text\n<string name=\"c\">third</string>\n"
                 "</resources>\n");
    VelmoraTranslator translator(nullptr, folder.path());
    EXPECT_EQ(translator.findTranslation("en", "lost"), QString());
    // One complaint, for the lost entry: neither the comment nor the stray text adds another, and
    // reading goes on with the entries that follow.
    EXPECT_EQ(log.count("Line does not have opening <string: "), 1);
    EXPECT_EQ(translator.findTranslation("en", "a"), "first");
    EXPECT_EQ(translator.findTranslation("en", "b"), "second");
    // A "-->" without its opening is left alone instead of being searched for forever.
    EXPECT_EQ(translator.findTranslation("en", "c"), "third");
}

TEST(TranslatorReader, PluralsPickTheirItemAndFallBackToOther) {
    TableFolder folder;
    folder.write("en", table("<string name=\"plain\">x</string>\n"
                             "<plurals name=\"p\"><item quantity=\"one\">%1$s item</item>"
                             "<item quantity=\"other\">%1$s items</item></plurals>\n"
                             "<plurals name=\"z\"><item quantity=\"zero\">none</item>"
                             "<item quantity=\"other\">%d left</item></plurals>\n"
                             "<PLURALS name=\"upper\"><item quantity=\"one\">a</item></PLURALS>"));
    VelmoraTranslator translator(nullptr, folder.path());
    struct Case {
        const char* key;
        int n;
        QString served;
    };
    // "p" has no "zero" item, so 0 gets "other"; "z" has one, so 0 gets "none", but it lacks
    // "one", so 1 gets "other". The sign is not dropped: -5 is not 1 and takes "other". "upper"
    // shows that the tag matches in capitals, and that without an "other" item the count 2 yields
    // an empty text.
    const std::vector<Case> cases = {
        {"p", 0, "%1 items"}, {"p", 1, "%1 item"}, {"p", 5, "%1 items"}, {"p", -5, "%1 items"},
        {"z", 0, "none"},     {"z", 1, "%1 left"}, {"upper", 1, "a"},    {"upper", 2, ""},
    };
    // Loaded up front because the loop goes straight to findPlural, with no findTranslation before
    // it to read the table.
    translator.loadVelmoraTranslation("en");
    for (const auto& c : cases) EXPECT_EQ(translator.findPlural("en", c.key, c.n), c.served) << c.key << " " << c.n;
    // Through Qt's chain a count selects the plural path.
    EXPECT_EQ(translator.translate("main", "p", "", 1), "%1 item");
    // A null disambiguation must work like the empty one in the call before.
    EXPECT_EQ(translator.translate("main", "p", nullptr, 7), "%1 items");
    // The marker for a missing plural also carries the count, unlike the one for a plain key.
    EXPECT_EQ(translator.translate("main", "nothing", nullptr, 3), "<Not translated: nothing 3>");
}

// Finnish is current and holds a single key, so the other lookups have to walk the chain: current
// language, then English, then an answer that depends on the context.
TEST(TranslatorFallbacks, EnglishThenSourceThenNotTranslated) {
    LanguageReset reset;
    TableFolder folder;
    folder.write("en", table("<string name=\"both\">English</string>\n<string name=\"only_en\">Only English</string>\n"
                             "<plurals name=\"pl\"><item quantity=\"one\">one en</item><item quantity=\"other\">en</item></plurals>"));
    folder.write("fi", table("<string name=\"both\">Suomi</string>"));
    ASSERT_TRUE(VelmoraTranslator::setCurrentLanguage("fi"));
    VelmoraTranslator translator(nullptr, folder.path());
    // Tables are read at the first lookup, not by the constructor, so nothing is loaded yet.
    EXPECT_TRUE(translator.isEmpty());
    struct Case {
        const char* context;
        const char* key;
        QString served;
    };
    // "both" stops at Finnish and "only_en" at English. A key found in neither gives the marker,
    // also with a null context, except in contexts that belong to Qt: there the source text or an
    // empty string comes back. QString's == treats null and empty alike, so the "" rows accept
    // either.
    const std::vector<Case> cases = {
        {"main", "both", "Suomi"},
        {"main", "only_en", "Only English"},
        {"main", "nowhere", "<Not translated: nowhere>"},
        {nullptr, "nowhere", "<Not translated: nowhere>"},
        {"QQuickControls", "Open File", "Open File"},
        {"EditMenu", "nowhere", ""},
        {"x_MAC_APPLICATION_MENU", "nowhere", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(translator.translate(c.context, c.key), c.served) << c.key;
    EXPECT_FALSE(translator.isEmpty());
    // English was loaded by the fallback above, so its plurals serve Finnish too.
    EXPECT_EQ(translator.translatePlural("pl", 1), "one en");
    // Installed, it answers Qt's own translate: QML's qsTr and the controller's tr.
    ASSERT_TRUE(QApplication::installTranslator(&translator));
    EXPECT_EQ(QApplication::translate("main", "only_en"), "Only English");
    EXPECT_EQ(QApplication::translate("main", "pl", nullptr, 4), "en");
    QApplication::removeTranslator(&translator);
}

// A table that could not be opened is not remembered as read: the second lookup finds the file
// written in between.
TEST(TranslatorFallbacks, MissingTableIsLoggedAndTriedAgain) {
    TableFolder folder;
    LogCapture log;
    VelmoraTranslator translator(nullptr, folder.path());
    EXPECT_EQ(translator.findTranslation("en", "k"), QString());
    EXPECT_EQ(log.count("Cannot open localization file " + folder.path().toStdString() + "strings.en.xml"), 1);
    EXPECT_TRUE(translator.isEmpty());
    folder.write("en", table("<string name=\"k\">later</string>"));
    EXPECT_EQ(translator.findTranslation("en", "k"), "later");
}

// Parsing stops at the name without quotes. The entry before it stays usable, and the one after it
// is not found.
TEST(TranslatorFallbacks, BrokenTableShowsOneBoxAndKeepsEarlierEntries) {
    TableFolder folder;
    LogCapture log;
    folder.write("en", table("<string name=\"good\">kept</string>\n<string name=broken>x</string>\n"
                             "<string name=\"after\">never read</string>"));
    VelmoraTranslator translator(nullptr, folder.path());
    // Has to exist before the first lookup, which would otherwise wait in the modal box with
    // nobody to click OK.
    BoxCloser closer;
    EXPECT_EQ(translator.findTranslation("en", "good"), "kept");
    EXPECT_EQ(translator.findTranslation("en", "after"), QString());
    ASSERT_EQ(closer.titles_.size(), 1u);  // read once: a second lookup shows no second box
    EXPECT_EQ(closer.titles_[0], "Localization XML parsing error");
    // The offending line is quoted whole after the line break, and box and log must carry the same
    // text.
    const QString expected = "Localization XML " + folder.path() + "strings.en.xml has parsing error in line \n" +
                             "<string name=broken>x";
    EXPECT_EQ(closer.texts_[0], expected);
    EXPECT_EQ(log.count(expected.toStdString()), 1);
}

TEST(TranslatorLanguage, SupportedCodesOnly) {
    LanguageReset reset;
    EXPECT_EQ(VelmoraTranslator::supportedLanguages().size(), 20);
    // Codes are compared with their case, and a refused code leaves the current language as it
    // was.
    EXPECT_FALSE(VelmoraTranslator::setCurrentLanguage("EN"));
    EXPECT_FALSE(VelmoraTranslator::setCurrentLanguage("xx"));
    EXPECT_EQ(VelmoraTranslator::getCurrentLanguage(), "en");
    struct Case {
        const char* language;
        const char* web;
    };
    // Web codes take a hyphen where the language code has an underscore; a code without a country,
    // such as "de", is passed on unchanged.
    for (const Case& c : std::vector<Case>{{"pt_BR", "pt-BR"}, {"zh_HK", "zh-HK"}, {"de", "de"}, {"fr_CA", "fr-CA"}}) {
        ASSERT_TRUE(VelmoraTranslator::setCurrentLanguage(c.language));
        EXPECT_EQ(VelmoraTranslator::getCurrentLanguage(), c.language);
        EXPECT_EQ(VelmoraTranslator::getLanguageCodeForWeb(), c.web);
    }
}

TEST(TranslatorLocale, LocaleNamesFromLanguageAndCountry) {
    struct Case {
        const char* language;
        QLocale::Country country;
        const char* name;
    };
    // The country is joined to the bare language where the table has a row for it: "fr" and Canada
    // make fr_CA. A language that already names a country keeps it, so pt_BR ignores Germany, and
    // for "de" with Austria the result is plain "de".
    const std::vector<Case> cases = {
        {"fr", QLocale::Canada, "fr_CA"},      {"en", QLocale::Germany, "en_DE"},
        {"pt_BR", QLocale::Germany, "pt_BR"},  {"de", QLocale::Austria, "de"},
        {"ru", QLocale::RussianFederation, "ru_RU"}, {"zh", QLocale::HongKong, "zh_HK"},
    };
    for (const auto& c : cases) {
        const QLocale locale = VelmoraTranslator::getLocaleForLanguageAndLocation(c.language, c.country);
        EXPECT_EQ(locale, QLocale(c.name)) << c.language;
    }
    EXPECT_EQ(VelmoraTranslator::getNativeCountryName("zz"), QString());
    EXPECT_FALSE(VelmoraTranslator::getNativeCountryName("fi").isEmpty());
}

TEST(TranslatorLocale, DatesWithoutTheWeekday) {
    const QDate date(2026, 12, 13);  // a Sunday
    for (const char* name : {"de_DE", "en_US", "fr_FR", "fi_FI"}) {
        const QLocale locale(name);
        // The function takes just the date and formats it by the default locale, which therefore
        // has to be set for each name.
        QLocale::setDefault(locale);
        const QString text = VelmoraTranslator::getDateStringInAppLocaleFormat(date);
        // Qt counts weekdays from Monday as 1, so 7 is Sunday, the day of this date.
        EXPECT_FALSE(text.contains(locale.dayName(7), Qt::CaseInsensitive)) << name << " " << text.toStdString();
        EXPECT_TRUE(text.contains("2026")) << name;
        // Some languages inflect the month inside a date and some do not, so either form is
        // accepted.
        EXPECT_TRUE(text.contains(locale.monthName(12)) || text.contains(locale.standaloneMonthName(12))) << name;
        // Cutting the weekday from a format like "Sunday, December 13, 2026" has to take the comma
        // and the space with it.
        EXPECT_FALSE(text.startsWith(',') || text.startsWith(' ')) << name << " " << text.toStdString();
    }
    QLocale::setDefault(QLocale::c());
}

TEST(TranslatorLocale, QtQuickControlsTranslationWhereDebianHasOne) {
    LanguageReset reset;
    ASSERT_TRUE(VelmoraTranslator::setCurrentLanguage("de"));
    EXPECT_TRUE(VelmoraTranslator::installDefaultTranslator());
    // The default locale gets the country of the system where it fits the language: de_DE on a
    // German system, plain "de" on others.
    EXPECT_EQ(QLocale().name(), QLocale(QLocale::system().country() == QLocale::Germany ? "de_DE" : "de").name());
    EXPECT_EQ(QApplication::translate("DefaultMessageDialog", "Cancel"), "Abbrechen");
    ASSERT_TRUE(VelmoraTranslator::setCurrentLanguage("cs"));
    // False means that no translation was installed, so the source text is expected below.
    EXPECT_FALSE(VelmoraTranslator::installDefaultTranslator());
    // The German one was removed before the Czech attempt.
    EXPECT_EQ(QApplication::translate("DefaultMessageDialog", "Cancel"), "Cancel");
}

// Every key of every language: the program's reader on the table in the resources gives what
// QTranslator gives on lrelease's .qm of the same source (plurals at n = 1 and n = 5).
TEST(TranslatorTables, EqualQTranslatorOnTheQmFiles) {
    LanguageReset reset;
    QFile english(":/localization/strings/strings.en.xml");
    ASSERT_TRUE(english.open(QIODevice::ReadOnly));
    QStringList keys;
    const QString content = QString::fromUtf8(english.readAll());
    // The piece before the first name is dropped by mid(1); the others start with a key and are
    // cut at its closing quote, so "help\">Help" gives "help".
    for (const QString& piece : content.split("name=\"").mid(1)) keys << piece.left(piece.indexOf('"'));
    // Guards the splitting itself: with fewer keys the comparison below would pass while checking
    // less.
    ASSERT_EQ(keys.size(), 264);
    LogCapture log;
    for (const QString& language : VelmoraTranslator::supportedLanguages()) {
        // Asked directly and not installed, so it answers from its .qm file alone, without a
        // fallback.
        QTranslator oracle;
        ASSERT_TRUE(oracle.load(QString(JV_STRING_QM_DIR "/velmora_%1.qm").arg(language))) << language.toStdString();
        ASSERT_TRUE(VelmoraTranslator::setCurrentLanguage(language));
        VelmoraTranslator translator;
        int compared = 0;
        for (const QString& key : keys) {
            const QByteArray source = key.toUtf8();
            if (key == kSiteInfoPlural || key == kUnknownRefererPlural) {
                for (int n : {1, 5}) {
                    EXPECT_EQ(translator.translate("velmora", source, "", n), oracle.translate("velmora", source, "", n))
                        << language.toStdString() << " " << key.toStdString() << " n=" << n;
                    ++compared;
                }
                continue;
            }
            const QString expected = oracle.translate("velmora", source);
            // Without this check, two empty answers would count as equal.
            EXPECT_FALSE(expected.isEmpty()) << language.toStdString() << " " << key.toStdString();
            EXPECT_EQ(translator.translate("velmora", source), expected) << language.toStdString() << " " << key.toStdString();
            ++compared;
        }
        // The 262 plain keys are compared once and the two plural keys twice, which makes 266 for
        // a language.
        EXPECT_EQ(compared, 262 + 4);
    }
    // The reader must also have got through the twenty tables without a complaint; equal texts
    // alone would not show that.
    EXPECT_EQ(log.count("Line does not have opening"), 0);
    EXPECT_EQ(log.count("Error with:"), 0);
    EXPECT_EQ(log.count("parsing error"), 0);
}

TEST(TranslatorTables, UnknownLanguageFindsNoResource) {
    LogCapture log;
    VelmoraTranslator translator;
    EXPECT_EQ(translator.findTranslation("xx", "help"), QString());
    EXPECT_EQ(log.count("Cannot open localization file :/localization/strings/strings.xx.xml"), 1);
    // The failed lookup leaves the translator usable for a language that has a table.
    EXPECT_EQ(translator.findTranslation("en", "help"), "Help");
}

}  // namespace
