/*
 * Keeps a table of strings for each language, parsed from "strings.<code>.xml" in the working
 * directory, and answers lookups from it, with English as the fallback. The single instance is
 * built at the first getInstance call, which loads files, picks the language from the registry or
 * the system locale and may already show an error box. Changing the language only changes the
 * code; the strings follow at the next lookup. Lookups can therefore write to the table, and no
 * lock is taken here, so calls from several threads need one outside.
 */
#include "newInstaller/installerUI/VelmoraTranslator.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <utility>

#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/installerUI/TranslationText.h"
#include "platform/MachineInfo.h"

namespace {

const std::u16string kDefaultLanguage = u"en";
const char* const kProductKey = "SOFTWARE\\Corvalt\\Velmora";
const char* const kLanguageValue = "Language";

struct Language {
    const char16_t* code;
    const char16_t* displayName;
    const char16_t* readMoreCode;
};

// A row here makes a language supported: supportedLanguages, the display names and the country
// codes are all taken from this table. A new row also needs its "strings.<code>.xml", since the
// code becomes part of the file name.
const Language kLanguages[] = {
    {u"cs", u"český", u"global"},
    {u"da", u"Dansk", u"DNK"},
    {u"de", u"Deutsch", u"DEU"},
    {u"en", u"English", u"global"},
    {u"es", u"español", u"ESP"},
    {u"fi", u"suomi", u"FIN"},
    {u"fr", u"Français", u"FRA"},
    {u"fr_CA", u"Français Canadie", u"global"},
    {u"hu", u"Magyar", u"global"},
    {u"it", u"Italiano", u"ITA"},
    {u"ja", u"日本語", u"JPN"},
    {u"ko", u"한국어(대한민국)", u"global"},
    {u"nb", u"Norsk", u"NOR"},
    {u"nl", u"Nederlands", u"NLD"},
    {u"pl", u"Polski", u"POL"},
    {u"pt", u"Português", u"global"},
    {u"pt_BR", u"Português brasileiro", u"BRA"},
    {u"ru", u"Русский", u"RUS"},
    {u"sv", u"Svenska", u"SWE"},
    {u"zh_HK", u"繁體中文(香港)", u"global"},
};

std::string narrow(const std::u16string& text) { return HLXStringUtils::wideToUtf8(text); }

void showQtBox(const std::u16string& text, const std::u16string& caption) {
    // Without the window's application object there is nothing to show the box on.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdU16String(caption), QString::fromStdU16String(text),
                    QMessageBox::Ok);
    // Blocks until the user closes the box, so loading a broken file waits here.
    box.exec();
}

// A static inside the function exists from its first use, so a box can be set before the
// translator is built and then also gets the errors of its constructor.
VelmoraTranslator::ErrorBox& errorBox() {
    static VelmoraTranslator::ErrorBox box = showQtBox;
    return box;
}

}  // namespace

VelmoraTranslator& VelmoraTranslator::getInstance() {
    static VelmoraTranslator translator;
    return translator;
}

// An empty function brings the Qt box back, so the stored one can be called without a check.
void VelmoraTranslator::setErrorBox(ErrorBox box) { errorBox() = box ? std::move(box) : ErrorBox(showQtBox); }

const std::set<std::u16string>& VelmoraTranslator::supportedLanguages() {
    static const std::set<std::u16string> codes = [] {
        std::set<std::u16string> all;
        for (const auto& language : kLanguages) all.insert(language.code);
        return all;
    }();
    return codes;
}

VelmoraTranslator::VelmoraTranslator() {
    loadVelmoraTranslation(currentLanguage);
    detectAndStoreLanguage();
    // Detection may have changed the language since the first load. With "de" stored,
    // strings.de.xml is read here; for the default language this second load is skipped.
    if (currentLanguage != kDefaultLanguage) loadVelmoraTranslation(currentLanguage);
    for (const auto& language : kLanguages) languageList[language.code] = language.displayName;
}

VelmoraTranslator::~VelmoraTranslator() = default;

// A code outside the table is refused and the old language stays. Neither loads the strings nor
// saves the choice: findTranslation does the first when needed, storeLanguage the second.
bool VelmoraTranslator::setCurrentLanguage(const std::u16string& code) {
    const std::set<std::u16string> supported = supportedLanguages();
    if (supported.count(code) == 0) {
        HLXLogLine(JV::LogLevel::Error, "VelmoraTranslator::setCurrentLanguage") << "Wrong language requested: " << narrow(code);
        return false;
    }
    currentLanguage = code;
    return true;
}

// Writes to the current user's part of the registry, where detectAndStoreLanguage looks first. The
// code is not checked here, and a failed write leaves the running program's language alone.
bool VelmoraTranslator::storeLanguage(const std::u16string& code) {
    Win32Registry registry;
    registry.setRootKey(plat::HKEY_CURRENT_USER);
    registry.createKeyPath(kProductKey);
    int error = Win32Registry::Success;
    if (!registry.setString(std::string(kProductKey), std::string(kLanguageValue), code, &error)) {
        HLXLogLine(JV::LogLevel::Warning, "VelmoraTranslator::storeLanguage") << "Cannot set language. Error: " << error;
        return false;
    }
    return true;
}

// The user's own setting comes before the machine-wide one, and both before the system locale. The
// first value found ends the search, even when setCurrentLanguage refuses it; the language then
// stays as it was.
void VelmoraTranslator::detectAndStoreLanguage() {
    constexpr const char* kTag = "VelmoraTranslator::detectAndStoreLanguage";
    Win32Registry registry;
    std::u16string stored;
    registry.setRootKey(plat::HKEY_CURRENT_USER);
    if (registry.getString(std::string(kProductKey), std::string(kLanguageValue), stored)) {
        HLXLogLine(JV::LogLevel::Info, kTag) << "Found language in UI registry: " << narrow(stored);
        setCurrentLanguage(stored);
        return;
    }
    registry.setRootKey(plat::HKEY_LOCAL_MACHINE);
    if (registry.getString(std::string(kProductKey), std::string(kLanguageValue), stored)) {
        HLXLogLine(JV::LogLevel::Info, kTag) << "Found language in registry: " << narrow(stored);
        setCurrentLanguage(stored);
        return;
    }
    const std::u16string locale = plat::systemDefaultLocaleName();
    if (locale.empty()) {
        HLXLogLine(JV::LogLevel::Error, kTag) << "Failed retrieving locale name. Error " << plat::GetLastError();
        return;
    }
    HLXLogLine(JV::LogLevel::Info, kTag) << "System default locale name:" << narrow(locale);
    const std::u16string code = convertWindowsLanguageCodeToVelmoraCode(locale, supportedLanguages());
    setCurrentLanguage(code);
    // Only a language derived from the locale is saved, so the next start finds it in the user's
    // registry. One found under HKEY_LOCAL_MACHINE is not copied.
    storeLanguage(code);
}

void VelmoraTranslator::loadVelmoraTranslation(const std::u16string& code) {
    const std::string fileName = "strings." + narrow(code) + ".xml";
    const std::u16string text = translation_text::readUtf8File(fileName);
    // A file that cannot be read gives empty text, which has no tag and so fails to parse: a
    // missing file and a malformed one end in the same box. Entries read before the fault stay in
    // the table.
    if (!loadTranslationsFromData(code, text)) {
        const std::string message = "Localization XML " + fileName + " has parsing error";
        HLXLogLine(JV::LogLevel::Warning, "VelmoraTranslator::loadVelmoraTranslation") << "Error: " << message;
        errorBox()(HLXStringUtils::utf8ToWide(message), u"Localization XML parsing error");
    }
    HLXLogLine(JV::LogLevel::Debug, "VelmoraTranslator::loadVelmoraTranslation")
        << "Loaded " << fileName << ", strings: " << table[code].size();
}

// Each piece behind "<string " starts with the attributes: from name="OK">Yes</string> come the
// key OK and the value Yes. New entries are added to those already held for the language, and a
// repeated key takes the last value. A broken tag ends the load with false, while an entry without
// text is only skipped.
bool VelmoraTranslator::loadTranslationsFromData(const std::u16string& code, const std::u16string& text) {
    constexpr const char* kTag = "VelmoraTranslator::loadTranslationsFromData";
    auto& entries = table[code];
    for (std::u16string piece : translation_text::splitString(text, u"<string ")) {
        const std::u16string original = piece;
        // The piece before the first "<string " is the head of the file. Without this skip it
        // would have to pass as an entry, and an empty one would fail the load.
        if (piece.find(u"<resources>") != std::u16string::npos) {
            HLXLogLine(JV::LogLevel::Info, kTag) << "Skipping line:" << narrow(piece);
            continue;
        }
        const std::size_t closing = piece.find(u"</resources>");
        if (closing != std::u16string::npos) piece.resize(closing);
        // Comments go before the tag is searched, so that a '>' or quote inside one is not taken
        // for the tag's. The text is already split, so a comment containing "<string " has lost
        // its end and counts as unclosed.
        for (std::size_t open = piece.find(u"<!--"); open != std::u16string::npos; open = piece.find(u"<!--")) {
            const std::size_t close = piece.find(u"-->", open);
            if (close == std::u16string::npos) {
                HLXLogLine(JV::LogLevel::Error, kTag) << "Comment without closing --> in line: " << narrow(piece);
                // An empty piece has no '>', so the check below ends the load with false.
                piece.clear();
                break;
            }
            piece.erase(open, close + 3 - open);
        }
        const std::size_t tagEnd = piece.find(u'>');
        const std::u16string tag = tagEnd == std::u16string::npos ? std::u16string() : piece.substr(0, tagEnd);
        const std::size_t firstQuote = tag.find(u'"');
        if (tagEnd == std::u16string::npos || firstQuote == std::u16string::npos) {
            HLXLogLine(JV::LogLevel::Warning, kTag) << "Error: Localization XML for languageID " << narrow(code)
                                                    << " has parsing error in line " << narrow(original);
            return false;
        }
        const std::size_t lastQuote = tag.rfind(u'"');
        // Runs from the first quote to the last one in the tag, so the tag may hold only one
        // attribute. With a single quote, the rest of the tag is the key.
        const std::u16string key = lastQuote > firstQuote ? tag.substr(firstQuote + 1, lastQuote - firstQuote - 1)
                                                          : tag.substr(firstQuote + 1);
        const std::size_t end = piece.find(u"</string>");
        // In "></string>" the end lies at tagEnd + 1: empty text is not stored, and translate
        // falls back to English for it.
        if (end == std::u16string::npos || end <= tagEnd + 1) {
            HLXLogLine(JV::LogLevel::Warning, kTag) << "Missing text part for localization:" << narrow(tag);
            continue;
        }
        std::u16string value = piece.substr(tagEnd + 1, end - tagEnd - 1);
        // Decoded only after the text is cut out, so a '<' or '>' that comes from an entity cannot
        // disturb the searches above.
        translation_text::decodeXmlEntities(value);
        entries[key] = value;
    }
    return true;
}

std::u16string VelmoraTranslator::findTranslation(const std::u16string& code, const std::u16string& key) {
    if (table.find(currentLanguage) == table.end()) loadVelmoraTranslation(code);
    // A missing language and a missing key both give an empty string, which translate takes as not
    // found. Using find adds no empty entries to the table.
    const auto language = table.find(code);
    if (language == table.end()) return std::u16string();
    const auto text = language->second.find(key);
    return text == language->second.end() ? std::u16string() : text->second;
}

// Tries the current language, then English, and otherwise returns a marker with the key, so a gap
// shows on screen instead of leaving a blank. A null key is treated as an empty one.
std::u16string VelmoraTranslator::translate(const char16_t* key, const char16_t* a1, const char16_t* a2,
                                            const char16_t* a3, const char16_t* a4) {
    const std::u16string name = key ? key : u"";
    std::u16string text = findTranslation(currentLanguage, name);
    if (text.empty()) text = findTranslation(kDefaultLanguage, name);
    if (text.empty()) {
        HLXLogLine(JV::LogLevel::Warning, "VelmoraTranslator::translate") << "Not localized string: " << narrow(name);
        return u"<Not translated: " + name + u">";
    }
    return translation_text::replacePlaceholders(text, a1, a2, a3, a4);
}

std::u16string VelmoraTranslator::getCurrentLanguageCountryCode() const {
    for (const auto& language : kLanguages) {
        if (currentLanguage == language.code) return language.readMoreCode;
    }
    return u"global";
}

// Turns the table's form into the one with a hyphen: "pt_BR" gives "pt-BR", while "de" stays as it
// is.
std::u16string VelmoraTranslator::getCurrentLanguageWebCode() const {
    std::u16string code = currentLanguage;
    for (char16_t& c : code) {
        if (c == u'_') c = u'-';
    }
    return code;
}

// Tries the full name, then the language alone, then English: "pt-BR" gives "pt_BR", "de-AT" gives
// "de", and "zh-CN" gives "en" because neither "zh_CN" nor "zh" is in the table.
std::u16string convertWindowsLanguageCodeToVelmoraCode(const std::u16string& localeName,
                                                       std::set<std::u16string> supported) {
    HLXLogLine(JV::LogLevel::Info, "convertWindowsLanguageCodeToVelmoraCode")
        << "Converting windows language " << narrow(localeName) << " to Velmora language";
    std::u16string candidate = localeName;
    const std::size_t dash = candidate.find(u'-');
    if (dash != std::u16string::npos) candidate[dash] = u'_';
    if (supported.count(candidate)) return candidate;
    // Without a dash the position is npos and substr returns the whole name.
    const std::u16string first = localeName.substr(0, dash);
    if (supported.count(first)) return first;
    return kDefaultLanguage;
}
