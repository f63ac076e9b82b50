/*
 * Reads XML string tables into maps and answers Qt's translation requests from them. A request
 * enters through translate, which sends a plain text to findTranslation and one with a count to
 * translatePlural; both read the current language's table if it is not loaded yet. The parser
 * finds tags by text search instead of an XML reader, and unescapeText turns each value into the
 * form the GUI shows. The static functions share the mutex-guarded current language and Qt's
 * default locale. A new current language affects the next lookup at once, but dates and Qt Quick
 * Controls follow only after installDefaultTranslator.
 */
#include "ostragui/i18n/VelmoraTranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>

#include <cstring>
#include <memory>
#include <mutex>

#include "common/logging/HLXLogLine.h"

namespace {

// Both the language before any choice is made and the one translate tries when the current
// language has no text for a key.
const QString kDefaultLanguage = QStringLiteral("en");

// The current language crosses threads (the telemetry sender reads it), so one mutex guards it.
std::mutex currentLanguageMutex;
// Read and written only under currentLanguageMutex, through setCurrentLanguage and
// getCurrentLanguage.
QString currentLanguage = kDefaultLanguage;

// GUI thread: the cached long date format and its form without the weekday.
QString cachedDateFormat;
// Belongs to the format in cachedDateFormat, so the two are replaced together; a different locale
// with the same format can share them.
QString cachedReducedDateFormat;

std::string text(const QString& value) { return value.toStdString(); }

// Qt's country value -> the two-letter code used to build "<language>_<code>" locale names.
const std::map<QLocale::Country, QString>& countryCodes() {
    // A country that is not listed here adds no code, and getLocaleForLanguageAndLocation then
    // uses the language alone.
    static const std::map<QLocale::Country, QString> table = {
        {QLocale::Belgium, "BE"},       {QLocale::Brazil, "BR"},
        {QLocale::Portugal, "PT"},      {QLocale::Denmark, "DK"},
        {QLocale::Finland, "FI"},       {QLocale::France, "FR"},
        {QLocale::Canada, "CA"},        {QLocale::Germany, "DE"},
        {QLocale::Italy, "IT"},         {QLocale::Japan, "JP"},
        {QLocale::Netherlands, "NL"},   {QLocale::Norway, "NO"},
        {QLocale::Poland, "PL"},        {QLocale::RussianFederation, "RU"},
        {QLocale::Spain, "ES"},         {QLocale::Sweden, "SE"},
        {QLocale::UnitedKingdom, "GB"}, {QLocale::UnitedStates, "US"},
        {QLocale::CzechRepublic, "CZ"}, {QLocale::SouthKorea, "KR"},
        {QLocale::HongKong, "HK"},      {QLocale::China, "CN"},
        {QLocale::Hungary, "HU"},
    };
    return table;
}

// Qt Quick Controls' own texts; process-wide, GUI thread.
std::unique_ptr<QTranslator>& controlsTranslator() {
    // Owned here rather than by a VelmoraTranslator, because the static installDefaultTranslator
    // has no object to keep it in.
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// Makes a missing text visible in the GUI: the key "save" shows as "<Not translated: save>".
QString notTranslated(const QString& inside) { return QStringLiteral("<Not translated: ") + inside + QStringLiteral(">"); }

}  // namespace

// Reads no table yet. The folder is joined to the file name without a separator, so it has to end
// with its own slash.
VelmoraTranslator::VelmoraTranslator(QObject* parent, const QString& tableFolder)
    : QTranslator(parent), tableFolder_(tableFolder) {}

const QStringList& VelmoraTranslator::supportedLanguages() {
    // Each code is also part of file names, such as strings.pt_BR.xml and
    // qtquickcontrols_pt_BR.qm, so its spelling must match them.
    static const QStringList languages = {"cs", "da", "de", "en", "es", "fi", "fr", "fr_CA", "hu", "it",
                                          "ja", "ko", "nb", "nl", "pl", "pt", "pt_BR", "ru", "sv", "zh_HK"};
    return languages;
}

QString VelmoraTranslator::defaultLanguage() { return kDefaultLanguage; }

bool VelmoraTranslator::setCurrentLanguage(const QString& language) {
    // The match is exact: "pt_BR" is accepted, while "pt_br" and "en_US" return false and leave
    // the current language as it was.
    if (!supportedLanguages().contains(language, Qt::CaseSensitive)) return false;
    std::lock_guard<std::mutex> lock(currentLanguageMutex);
    currentLanguage = language;
    return true;
}

QString VelmoraTranslator::getCurrentLanguage() {
    std::lock_guard<std::mutex> lock(currentLanguageMutex);
    // A deep copy: the caller's thread must not share the guarded text's data.
    return QString(currentLanguage.constData(), currentLanguage.size());
}

// Combines the program's language with the system's country for the default locale, then replaces
// the translator of Qt Quick Controls. Call it again after the language changes. It installs only
// the controls' translator, not a VelmoraTranslator.
bool VelmoraTranslator::installDefaultTranslator() {
    const QString language = getCurrentLanguage();
    const QLocale system = QLocale::system();
    const QLocale locale = getLocaleForLanguageAndLocation(language, system.country());
    HLXLogLine(JV::LogLevel::Debug, "VelmoraTranslator::installDefaultTranslator")
        << text("loc:" + locale.bcp47Name() + ", country:" + QLocale::countryToString(locale.country()) +
                ", script:" + QLocale::scriptToString(locale.script()));
    HLXLogLine(JV::LogLevel::Debug, "VelmoraTranslator::installDefaultTranslator")
        << text("system loc:" + system.bcp47Name() + ", country:" + QLocale::countryToString(system.country()) +
                ", script:" + QLocale::scriptToString(system.script()));
    // From here on a default-constructed QLocale, like the one in getDateStringInAppLocaleFormat,
    // is this locale. It stays set even when the controls' translation cannot be loaded below.
    QLocale::setDefault(locale);

    auto& translator = controlsTranslator();
    // Qt holds a plain pointer to an installed translator, so the old one is taken out before the
    // assignment below destroys it.
    if (translator) QCoreApplication::removeTranslator(translator.get());
    translator = std::make_unique<QTranslator>();
    const QString fileName = QStringLiteral("qtquickcontrols_%1.qm").arg(language);
    const QString folder = QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("qt-translations");
    // On failure the new, empty translator is kept but not installed, and the controls are left
    // without the previous language's texts.
    if (!translator->load(fileName, folder)) return false;
    const bool installed = QCoreApplication::installTranslator(translator.get());
    HLXLogLine(JV::LogLevel::Info, "VelmoraTranslator::installDefaultTranslator")
        << text("Loaded default translation from file:" + fileName + ", success:" + (installed ? "true" : "false"));
    return installed;
}

QLocale VelmoraTranslator::getLocaleForLanguageAndLocation(const QString& language, QLocale::Country country) {
    QString name = language;
    // A code that already names a country keeps it: "fr_CA" stays "fr_CA" on a German system,
    // while "fr" becomes "fr_DE" there. With an unlisted country "fr" stays "fr".
    if (!language.contains('_')) {
        const auto& codes = countryCodes();
        auto it = codes.find(country);
        if (it != codes.end()) name = QStringLiteral("%1_%2").arg(language, it->second);
    }
    HLXLogLine(JV::LogLevel::Debug, "VelmoraTranslator::getLocaleForLanguageAndLocation") << text("QLocale str:" + name);
    return QLocale(name);
}

QString VelmoraTranslator::getDateStringInAppLocaleFormat(const QDate& date) {
    QLocale locale;
    const QLocale system = QLocale::system();
    // When language and country both agree, the system locale is preferred because it can carry
    // the user's own format settings, which a locale built from a name lacks.
    if (locale.country() == system.country() && locale.language() == system.language()) {
        HLXLogLine(JV::LogLevel::Verbose, "VelmoraTranslator::getDateStringInAppLocaleFormat")
            << text("Use system formatting, lang:" + QLocale::languageToString(system.language()) +
                    ", country:" + QLocale::countryToString(system.country()));
        locale = system;
    }
    const QString format = locale.dateFormat(QLocale::LongFormat);
    // The pattern runs only when the format changes. Comparing the format itself, not the
    // language, also notices a changed system setting.
    if (format != cachedDateFormat) {
        cachedDateFormat = format;
        QString reduced = format;
        // Removes the weekday with the separators on both sides, up to the next d, M, y or quote.
        // "dddd, d. MMMM yyyy" becomes "d. MMMM yyyy", and "dddd, MMMM d, yyyy" becomes "MMMM d,
        // yyyy". Stopping at a quote keeps quoted words such as 'de' whole.
        reduced.remove(QRegularExpression(QStringLiteral("([^dMy']*)(dddd)([^dMy']*)")));
        cachedReducedDateFormat = reduced;
    }
    return locale.toString(date, cachedReducedDateFormat);
}

QString VelmoraTranslator::getLanguageCodeForWeb() {
    const QString language = getCurrentLanguage();
    // Web codes use a hyphen, so "pt_BR" gives "pt-BR" and "de" stays "de". Only English goes on
    // to the system's country, where any country but the two below gives "global".
    if (language != kDefaultLanguage) return QString(language).replace('_', '-');
    const QLocale::Country country = QLocale::system().country();
    if (country == QLocale::UnitedStates) return QStringLiteral("en-US");
    if (country == QLocale::UnitedKingdom) return QStringLiteral("en-GB");
    return QStringLiteral("global");
}

QString VelmoraTranslator::getNativeCountryName(const QString& code) {
    // Goes through the locales Qt knows and compares the part after the last underscore, "CH" in
    // "de_CH". The first match wins, so a country with several languages gets its name in the one
    // Qt lists first. An unknown code gives a null string.
    const auto locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyCountry);
    for (const QLocale& locale : locales) {
        const QString name = locale.name();
        const QString part = name.mid(name.lastIndexOf('_') + 1);
        if (part.compare(code, Qt::CaseInsensitive) == 0) return locale.nativeCountryName();
    }
    return QString();
}

void VelmoraTranslator::loadCurrentLanguage() { loadVelmoraTranslation(getCurrentLanguage()); }

// Does not check whether the language is loaded: a repeated call reads the file again and
// overwrites the keys it finds, while keys no longer in the file stay.
void VelmoraTranslator::loadVelmoraTranslation(const QString& language) {
    const QString path = tableFolder_ + QStringLiteral("strings.") + language + QStringLiteral(".xml");
    QFile file(path);
    // Text mode turns CR LF into a single LF, which the steps below that remove one extra
    // character rely on. A file that cannot be opened leaves the language unloaded, so the next
    // lookup tries it again.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        HLXLogLine(JV::LogLevel::Warning, "VelmoraTranslator::loadVelmoraTranslation")
            << text("Cannot open localization file " + path);
        return;
    }
    const QString content = QString::fromUtf8(file.readAll());
    // A table that was read counts as loaded even when it yields nothing or breaks early:
    // otherwise every later lookup would read it again and show its error box again.
    auto& entries = plain_[language];
    // Plurals are read from the whole text first, so they are kept even if the loop below stops at
    // a broken string.
    parsePlurals(language, content);

    // Each piece runs from the end of one string to the end of the next, for example a line break
    // and then <string name="ok">OK. Whatever stands before the opening tag, such as a plurals
    // block, is ignored.
    const QStringList pieces = content.split(QStringLiteral("</string>"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (QString piece : pieces) {
        // The piece with the closing tag is what follows the last string, so it holds no entry.
        if (piece.contains(QStringLiteral("</resources>"))) continue;
        const int resources = piece.indexOf(QStringLiteral("<resources>"));
        // The extra 1 takes the line break after the tag, which therefore has to be there; the
        // same holds after a comment's end below.
        if (resources >= 0) piece.remove(0, resources + int(strlen("<resources>")) + 1);
        while (piece.contains(QStringLiteral("-->"))) {
            const int start = piece.indexOf(QStringLiteral("<!--"));
            const int end = start < 0 ? -1 : piece.indexOf(QStringLiteral("-->"), start);
            // A stray "-->" without its opening would be looked for forever.
            if (end < 0) break;
            piece.remove(start, end + 3 + 1 - start);
        }
        // A piece without a string tag is only logged and skipped, unlike a broken tag, which ends
        // the whole load.
        const int open = piece.indexOf(QStringLiteral("<string"));
        if (open < 0) {
            HLXLogLine(JV::LogLevel::Warning, "VelmoraTranslator::loadVelmoraTranslation")
                << text("Line does not have opening <string: " + piece);
            continue;
        }
        const int close = piece.indexOf('>', open);
        const QString tag = close < 0 ? QString() : piece.mid(open, close - open);
        const int firstQuote = tag.indexOf('"');
        const int lastQuote = tag.lastIndexOf('"');
        if (close < 0 || firstQuote < 0 || lastQuote <= firstQuote) {
            const QString message = "Localization XML " + path + " has parsing error in line " + piece;
            HLXLogLine(JV::LogLevel::Warning, "VelmoraTranslator::loadVelmoraTranslation") << text(message);
            // The language already has its entry in plain_, so lookups made while the box runs its
            // event loop do not start another load. The strings read before the error stay usable.
            showParseError(message);
            return;
        }
        // The key is all that lies between the first and the last quote of the tag, so the tag may
        // carry only the name attribute. A key that appears twice keeps its later value.
        const QString key = tag.mid(firstQuote + 1, lastQuote - firstQuote - 1);
        QString value = piece.mid(close + 1);
        unescapeText(value);
        entries[key] = value;
    }
}

// Cuts each block from its opening to its closing tag, takes the name from the head and splits the
// rest at </item>. The first error ends the parsing for this language, but items stored before it
// remain. Errors are only logged here, with no box.
void VelmoraTranslator::parsePlurals(const QString& language, const QString& content) {
    const QString openTag = QStringLiteral("<plurals ");
    const QString closeTag = QStringLiteral("</plurals>");
    int start = content.indexOf(openTag, 0, Qt::CaseInsensitive);
    if (start < 0) return;
    bool failed = false;
    while (start >= 0 && !failed) {
        // A block without a closing tag is read to the end of the text and is then the last one.
        const int end = content.indexOf(closeTag, start, Qt::CaseInsensitive);
        QString block = end < 0 ? content.mid(start) : content.mid(start, end - start);
        const int headEnd = block.indexOf('>');
        const QString head = headEnd < 0 ? block : block.left(headEnd);
        const int firstQuote = head.indexOf('"');
        const int lastQuote = head.lastIndexOf('"');
        if (firstQuote < 0 || lastQuote <= firstQuote || headEnd < 0) {
            HLXLogLine(JV::LogLevel::Error, "VelmoraTranslator::parsePlurals") << text("Error with:" + head);
            failed = true;
            break;
        }
        const QString name = head.mid(firstQuote + 1, lastQuote - firstQuote - 1);
        block.remove(0, headEnd + 1);
        for (const QString& item : block.split(QStringLiteral("</item>"))) {
            const int quantityAt = item.indexOf(QStringLiteral("quantity="));
            // The remainder after the last </item> has no quantity and is passed over here.
            if (quantityAt < 0) continue;
            // 10 is the length of quantity=" with its opening quote, so this is the first
            // character of the value, the o of "one".
            const int quantityStart = quantityAt + 10;
            const int quantityEnd = item.indexOf('"', quantityStart);
            if (quantityEnd < 0) {
                failed = true;
                break;
            }
            const QString quantity = item.mid(quantityStart, quantityEnd - quantityStart);
            const int valueStart = item.indexOf('>');
            if (valueStart < 0) {
                HLXLogLine(JV::LogLevel::Error, "VelmoraTranslator::parsePlurals") << text("Error with:" + item);
                failed = true;
                break;
            }
            QString value = item.mid(valueStart + 1);
            unescapeText(value);
            plurals_[language][name][quantity] = value;
        }
        if (failed || end < 0) break;
        start = content.indexOf(openTag, end + closeTag.size(), Qt::CaseInsensitive);
    }
    if (failed) HLXLogLine(JV::LogLevel::Error, "VelmoraTranslator::parsePlurals") << text("Error with:" + language);
}

// Changes the text in place in three steps: numeric references, the fixed replacements, then the
// numbering of bare placeholders. Later steps work on the results of earlier ones, so their order
// matters.
void VelmoraTranslator::unescapeText(QString& value) {
    // "&#233;" is cut to "233" and becomes the single character é. Each round shortens the text,
    // so the search can start from the front again and still ends.
    for (int at = value.indexOf(QStringLiteral("&#")); at >= 0; at = value.indexOf(QStringLiteral("&#"))) {
        const int end = value.indexOf(';', at);
        if (end < 0) break;
        bool ok = false;
        int code = value.mid(at + 2, end - at - 2).toInt(&ok, 10);
        if (!ok) code = 0;
        value.replace(at, end - at + 1, QChar(static_cast<ushort>(code)));
    }
    // The rows run in order. Removing "$s" and "$d" turns "%1$s" into Qt's "%1". "&lt;" comes
    // before "&amp;", so "&amp;lt;" ends as the visible text "&lt;". The row with the backslash
    // comes before plain "&quot;", or the backslash would be left over.
    static const std::pair<const char*, const char*> replacements[] = {
        {"\\n", "\n"},     {"\\'", "'"},      {"\\\"", "\""},  {"$s", ""},        {"$d", ""},
        {"&lt;", "<"},     {"&gt;", ">"},     {"&nbsp;", " "}, {"&amp;", "&"},    {"&copy;", "\u00a9"},
        {"&reg;", "\u00ae"}, {"\\&quot;", "\""}, {"&quot;", "\""}, {"%%", "%"},
    };
    for (const auto& [from, to] : replacements)
        value.replace(QString::fromUtf8(from), QString::fromUtf8(to), Qt::CaseSensitive);

    if (!value.contains('%')) return;
    int counter = 0;
    // Stopping before the last character keeps at + 1 inside the text, so a closing percent sign
    // as in "100%" is left alone.
    const int limit = value.size() - 1;
    for (int at = value.indexOf('%'); at >= 0 && at < limit; at = value.indexOf('%', at + 1)) {
        const QChar next = value.at(at + 1);
        // Bare placeholders are numbered from left to right for QString::arg: "%s of %d" becomes
        // "%1 of %2". Ones that already have a number are not touched.
        if (next == 's' || next == 'd') value.replace(at + 1, 1, QString::number(++counter));
    }
}

// Loads the table on demand, which is why it is not const. A null string stands for both a missing
// table and a missing key.
QString VelmoraTranslator::findTranslation(const QString& language, const QString& key) {
    if (!isLoaded(language)) loadVelmoraTranslation(language);
    auto table = plain_.find(language);
    if (table == plain_.end()) return QString();
    auto entry = table->second.find(key);
    return entry == table->second.end() ? QString() : entry->second;
}

// The count only picks the item and is not written into the text. 1 picks "one" and 5 picks
// "other"; 0 picks "zero", or "other" when the block has no "zero" item.
QString VelmoraTranslator::findPlural(const QString& language, const QString& key, int count) const {
    auto table = plurals_.find(language);
    if (table == plurals_.end()) return QString();
    auto entry = table->second.find(key);
    if (entry == table->second.end()) return QString();
    const QString quantity = count == 0 ? QStringLiteral("zero") : count == 1 ? QStringLiteral("one") : QStringLiteral("other");
    auto item = entry->second.find(quantity);
    if (item == entry->second.end()) item = entry->second.find(QStringLiteral("other"));
    return item == entry->second.end() ? QString() : item->second;
}

QString VelmoraTranslator::translatePlural(const QString& key, int count) {
    const QString language = getCurrentLanguage();
    // findPlural is const and only reads, so the table has to be loaded before it is called.
    if (!isLoaded(language)) loadVelmoraTranslation(language);
    QString result = findPlural(language, key, count);
    if (result.isEmpty()) result = findPlural(kDefaultLanguage, key, count);
    if (!result.isEmpty()) return result;
    HLXLogLine(JV::LogLevel::Warning, "VelmoraTranslator::translatePlural") << "Not localized plural:" << text(key) << count;
    return notTranslated(key + ' ' + QString::number(count));
}

QString VelmoraTranslator::translate(const char* context, const char* sourceText, const char*, int n) const {
    // Lookups load tables lazily; the translator itself is never a const object.
    auto* self = const_cast<VelmoraTranslator*>(this);
    const QString key = QString::fromUtf8(sourceText);
    // Qt passes -1 when the caller gave no count; every other value, 0 included, asks for a
    // plural.
    if (n != -1) return self->translatePlural(key, n);
    QString result = self->findTranslation(getCurrentLanguage(), key);
    // An empty text counts as missing, so a key left blank in the current language shows its
    // English text.
    if (result.isEmpty()) result = self->findTranslation(kDefaultLanguage, key);
    if (!result.isEmpty()) return result;
    // The context matters only once both lookups have failed. One that starts with Q gets its
    // source text back unmarked. For the menu contexts a null string tells Qt to ask the next
    // installed translator and, failing that, to use the source text.
    if (context && *context) {
        const QByteArray name(context);
        if (name.startsWith('Q')) return key;
        if (name.startsWith("EditMenu") || name.contains("MAC_APPLICATION_MENU")) return QString();
    }
    return notTranslated(key);
}

// Replaces QTranslator's own answer, which knows nothing of these tables. Qt checks it when a
// translator is installed and reports an empty one as a failure, so a table has to be loaded
// first.
bool VelmoraTranslator::isEmpty() const { return plain_.empty(); }

void VelmoraTranslator::showParseError(const QString& message) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Localization XML parsing error"), message, QMessageBox::Ok);
    // Blocks the load until the user closes the box, while other GUI events are still handled.
    box.exec();
}
