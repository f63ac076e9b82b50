/*
 * Answers lookups of settings and texts under one current language, from two parsed tables and a
 * map of overrides. LoadResources reads the raw texts and ParseData puts their tables in place;
 * SelectLanguage then chooses among the codes those tables hold, so it belongs after loading. The
 * mutex is not recursive: a method that holds it must not call another one that locks.
 */
#include "brx_diagnostics/jvdiag/resources/Settings.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Resources.h"
#include "platform/Text.h"

namespace BrxResLib {

Settings& Settings::Instance() {
    static Settings instance;
    return instance;
}

Settings::Settings() = default;
Settings::~Settings() = default;

std::set<std::string> Settings::GetLanguages() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> codes;
    // The languages of the settings decide; the strings are asked only when the settings name
    // none. The empty code marks a default value and is not a language.
    for (const RecordTable* table : {&settings_, &strings_}) {
        for (const auto& [key, values] : *table) {
            for (const auto& entry : values) {
                if (!entry.first.empty()) codes.insert(entry.first);
            }
        }
        if (!codes.empty()) break;
    }
    return codes;
}

std::string Settings::GetLanguage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return language_;
}

void Settings::SetLanguage(const std::string& code) {
    std::lock_guard<std::mutex> lock(mutex_);
    language_ = code;
}

// Takes no lock itself, because GetLanguages and SetLanguage each do. The table's spelling is
// stored, not the wish's, since later lookups compare codes exactly: a wish of EN-us selects
// en-US.
void Settings::SelectLanguage(const std::string& wish) {
    const std::set<std::string> codes = GetLanguages();
    auto pick = [&](const std::string& candidate) {
        if (candidate.empty()) return false;
        for (const auto& code : codes) {
            if (code.size() == candidate.size() && ::strcasecmp(code.c_str(), candidate.c_str()) == 0) {
                SetLanguage(code);
                return true;
            }
        }
        return false;
    };
    if (pick(wish)) return;
    const LocaleNames locale = userLocaleNames();
    // With LANG=pt_BR.UTF-8 the candidates are pt-BR, pt, BR and en, in that order.
    if (!locale.language.empty() && !locale.country.empty() && pick(locale.language + "-" + locale.country)) return;
    if (pick(locale.language) || pick(locale.country) || pick("en")) return;
    // The set is sorted, so this is the lowest code in byte order; with no codes at all the
    // current language stays.
    if (!codes.empty()) SetLanguage(*codes.begin());
}

std::u16string Settings::GetString(const std::string& key, const std::string& language) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string& wanted = language.empty() ? language_ : language;
    for (const RecordTable* table : {&settings_, &strings_}) {
        const auto record = table->find(key);
        if (record == table->end()) continue;
        // A key present without the wanted language does not end the search, as the second table
        // may still have it. The default value matches only when the wanted language is itself
        // empty.
        const auto value = record->second.find(wanted);
        if (value != record->second.end()) return plat::toUtf16(value->second);
    }
    return u"\u25BA" + plat::toUtf16(key);
}

std::u16string Settings::GetSetting(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An override holds whatever the language is. It lives outside the parsed tables, so it
    // outlasts a new ParseData and goes only with Clear.
    if (const auto found = overrides_.find(key); found != overrides_.end()) return plat::toUtf16(found->second);
    const auto record = settings_.find(key);
    if (record == settings_.end()) return {};
    if (const auto value = record->second.find(language_); value != record->second.end()) {
        return plat::toUtf16(value->second);
    }
    if (const auto value = record->second.find(std::string()); value != record->second.end()) {
        return plat::toUtf16(value->second);
    }
    return {};
}

void Settings::SetSetting(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_[key] = value;
}

void Settings::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    strings_.clear();
    settings_.clear();
    overrides_.clear();
    language_.clear();
}

// Both texts are read before either table changes, so an error leaves the old tables in use. An id
// of 0 skips the read, and its table then becomes empty.
plat::DWORD Settings::LoadResources(plat::HMODULE module, unsigned settingsId, unsigned stringsId) {
    std::string settingsText;
    std::string stringsText;
    if (settingsId != 0) {
        if (const plat::DWORD error = loadResourceData(module, settingsId, plat::RT_RCDATA, settingsText)) return error;
    }
    if (stringsId != 0) {
        if (const plat::DWORD error = loadResourceData(module, stringsId, plat::RT_RCDATA, stringsText)) return error;
    }
    ParseData(settingsText, stringsText);
    return 0;
}

void Settings::ParseData(const std::string& settingsText, const std::string& stringsText) {
    RecordTable settings = parseRecordTable(settingsText);
    RecordTable strings = parseRecordTable(stringsText);
    // Parsing is done before the lock is taken, so other callers wait only for the two moves.
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = std::move(settings);
    strings_ = std::move(strings);
}

bool hasResource(plat::HMODULE module, unsigned id, plat::LPCWSTR type) {
    return plat::FindResourceW(module, plat::MAKEINTRESOURCEW(id), type) != nullptr;
}

plat::DWORD loadResourceData(plat::HMODULE module, unsigned id, plat::LPCWSTR type, std::string& out) {
    plat::HRSRC resource = plat::FindResourceW(module, plat::MAKEINTRESOURCEW(id), type);
    if (!resource) return plat::GetLastError();
    plat::HGLOBAL data = plat::LoadResource(module, resource);
    if (!data) return plat::GetLastError();
    const void* bytes = plat::LockResource(data);
    if (!bytes) {
        out.clear();
        return plat::GetLastError();
    }
    // The length comes from the resource size, not from a terminator, so zero bytes in the data
    // are kept.
    out.assign(static_cast<const char*>(bytes), plat::SizeofResource(module, resource));
    return 0;
}

LocaleNames userLocaleNames() {
    std::string text;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (value && *value) {
            text = value;
            break;
        }
    }
    // language[_COUNTRY][.codeset][@modifier]; "C" and "POSIX" name no language.
    text = text.substr(0, text.find_first_of(".@"));
    // The codeset is already cut off here, so C.UTF-8 is caught as well.
    if (text == "C" || text == "POSIX") return {};
    LocaleNames names;
    const std::size_t underscore = text.find('_');
    // Without an underscore the whole text is the language: de gives de and an empty country,
    // while pt_BR gives pt and BR.
    names.language = text.substr(0, underscore);
    if (underscore != std::string::npos) names.country = text.substr(underscore + 1);
    return names;
}

}  // namespace BrxResLib
