#pragma once
// The GUI's one translator: every qsTr/tr request looks its source text up as a key in the
// string table of the current language, falls back to English, and picks plural items by
// count. Beside it the program's language state, the default locale, dates without the day of
// the week, the web locale code and native country names.
// GUI thread, except getCurrentLanguage (any thread).
#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <map>

class VelmoraTranslator : public QTranslator {
    Q_OBJECT
public:
    // Tables are read from tableFolder + "strings." + language + ".xml".
    explicit VelmoraTranslator(QObject* parent = nullptr,
                               const QString& tableFolder = QStringLiteral(":/localization/strings/"));

    // "cs" ... "zh_HK", in the table order.
    static const QStringList& supportedLanguages();
    static QString defaultLanguage();  // "en"

    // A supported code (exact match) becomes the current language; otherwise false.
    static bool setCurrentLanguage(const QString& language);
    // Any thread: the telemetry sender reads it while the GUI thread may change it.
    static QString getCurrentLanguage();

    // Sets the default locale and installs Qt Quick Controls' translation of the current
    // language from "qt-translations" beside the program; false when there is none.
    static bool installDefaultTranslator();
    static QLocale getLocaleForLanguageAndLocation(const QString& language, QLocale::Country country);
    // The locale's long date format without the weekday and its separators.
    static QString getDateStringInAppLocaleFormat(const QDate& date);
    static QString getLanguageCodeForWeb();
    static QString getNativeCountryName(const QString& code);

    void loadCurrentLanguage();
    void loadVelmoraTranslation(const QString& language);
    void parsePlurals(const QString& language, const QString& text);
    static void unescapeText(QString& text);

    QString findTranslation(const QString& language, const QString& key);
    QString findPlural(const QString& language, const QString& key, int count) const;
    QString translatePlural(const QString& key, int count);

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override;

private:
    bool isLoaded(const QString& language) const { return plain_.count(language) != 0; }
    // The modal "Localization XML parsing error" box (no owner window, OK).
    static void showParseError(const QString& message);

    QString tableFolder_;
    // Filled lazily, also from translate(); the GUI thread owns both maps.
    std::map<QString, std::map<QString, QString>> plain_;
    std::map<QString, std::map<QString, std::map<QString, QString>>> plurals_;
};
