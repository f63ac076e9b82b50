#pragma once
// Every text the installer window shows: one translation file per language
// ("strings.<code>.xml" in the current directory, read by plain text search), the texts of
// every language loaded so far, English as the fallback, the 20 offered languages, the
// start-up language (HKCU, then HKLM SOFTWARE\Corvalt\Velmora "Language", else the system
// locale) and the stored choice. One instance per process (getInstance); GUI thread, except
// that the first getInstance may come from any thread.
#include <functional>
#include <map>
#include <set>
#include <string>

class VelmoraTranslator {
public:
    using Table = std::map<std::u16string, std::map<std::u16string, std::u16string>>;
    // Shows the one parse-error box (text, caption); by default a QMessageBox with OK.
    using ErrorBox = std::function<void(const std::u16string& text, const std::u16string& caption)>;

    static VelmoraTranslator& getInstance();
    // Replaces the box function (tests record the call); null restores the QMessageBox.
    static void setErrorBox(ErrorBox box);
    static const std::set<std::u16string>& supportedLanguages();

    virtual ~VelmoraTranslator();
    // The current language's text, else English, else "<Not translated: key>"; a1-a4 replace %1-%4.
    virtual std::u16string translate(const char16_t* key, const char16_t* a1 = nullptr, const char16_t* a2 = nullptr,
                                     const char16_t* a3 = nullptr, const char16_t* a4 = nullptr);

    // False ("Wrong language requested: ...") for a code that is not offered.
    bool setCurrentLanguage(const std::u16string& code);
    bool storeLanguage(const std::u16string& code);
    void detectAndStoreLanguage();
    void loadVelmoraTranslation(const std::u16string& code);
    // False at the first piece that does not parse; what was read before stays.
    bool loadTranslationsFromData(const std::u16string& code, const std::u16string& text);
    std::u16string findTranslation(const std::u16string& code, const std::u16string& key);
    std::u16string getCurrentLanguageCountryCode() const;
    std::u16string getCurrentLanguageWebCode() const;
    std::u16string getCurrentLanguage() const { return currentLanguage; }
    // Code -> display name, in code order.
    const std::map<std::u16string, std::u16string>& getLanguageList() const { return languageList; }

protected:
    VelmoraTranslator();

private:
    Table table;
    std::u16string currentLanguage = u"en";
    std::map<std::u16string, std::u16string> languageList;
};

// A system locale name ("pt-BR", "en-US", "zh-Hant-HK") as an offered code ("pt_BR", "en", "en").
std::u16string convertWindowsLanguageCodeToVelmoraCode(const std::u16string& localeName,
                                                       std::set<std::u16string> supported);
