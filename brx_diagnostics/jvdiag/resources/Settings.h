#pragma once
// The tool's settings (RCDATA 102) and localized strings (RCDATA 101), loaded once from the
// program's own resources: the language of the dialogs, texts by key, settings with run-time
// overrides. One process-wide instance; every operation takes its mutex.
#include <mutex>
#include <set>
#include <string>

#include "brx_diagnostics/jvdiag/resources/RecordTable.h"
#include "platform/WinTypes.h"

namespace BrxResLib {

class Settings {
public:
    static Settings& Instance();

    Settings();
    virtual ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    virtual std::set<std::string> GetLanguages();
    virtual std::string GetLanguage();
    virtual void SetLanguage(const std::string& code);
    // The wish, else the user's locale (language-country, language, country), else "en",
    // else the first language.
    virtual void SelectLanguage(const std::string& wish);
    // Exactly that language's text (empty language: the current one), settings first; a key
    // found nowhere gives U+25BA and the key.
    virtual std::u16string GetString(const std::string& key, const std::string& language = {});
    // Override, the current language's value, the default value, else empty.
    virtual std::u16string GetSetting(const std::string& key);
    virtual void SetSetting(const std::string& key, const std::string& value);
    virtual void Clear();
    // 0 or the error of the failing resource step.
    virtual plat::DWORD LoadResources(plat::HMODULE module, unsigned settingsId, unsigned stringsId);
    virtual void ParseData(const std::string& settingsText, const std::string& stringsText);

private:
    std::mutex mutex_;
    RecordTable strings_;
    RecordTable settings_;
    std::map<std::string, std::string, AsciiNoCaseLess> overrides_;
    std::string language_;
};

bool hasResource(plat::HMODULE module, unsigned id, plat::LPCWSTR type);
plat::DWORD loadResourceData(plat::HMODULE module, unsigned id, plat::LPCWSTR type, std::string& out);

// The user's interface locale as language and country codes ("pt", "BR"), from LC_ALL,
// LC_MESSAGES or LANG, the first one set; empty parts when unknown.
struct LocaleNames {
    std::string language;
    std::string country;
};
LocaleNames userLocaleNames();

}  // namespace BrxResLib
