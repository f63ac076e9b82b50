/*
 * Keeps connection entries in a text phonebook, with one bracketed section per entry and key=value
 * lines below it. Each public call loads the whole file into sections and finds the entry by exact
 * name. The getters turn its lines into fields or bytes, while the setters change lines in memory
 * and write every section back. Nothing is cached between calls, so the file is the only shared
 * state.
 */
#include "platform/RasPhonebook.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/FileSystemPath.h"
#include "platform/Text.h"
#include "platform/src/FileReplace.h"

namespace plat {

namespace {

// The lines stay raw instead of becoming a map, so keys this code never touches come back from a
// rewrite in their old places.
struct PhonebookSection {
    std::string name;
    std::vector<std::string> lines;  // "key=value" and anything else, in order
};

// A file that can't be opened leaves the list empty and exists false. RasSetEntryPropertiesW then
// starts a new phonebook, while loadEntry turns the same answer into an error.
bool readSections(const std::string& phonebook, std::vector<PhonebookSection>& sections, bool& exists) {
    sections.clear();
    std::ifstream file(fileSystemPath(phonebook), std::ios::binary);
    exists = static_cast<bool>(file);
    if (!exists) return true;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string text = bytes.str();
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Only CR LF ends a line. A last line without one runs to the end of the text, and begin
        // then passes the size and stops the loop.
        std::size_t end = text.find("\r\n", begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        begin = end + 2;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
        } else if (!line.empty() && !sections.empty()) {
            // Text before the first header belongs to no section and is dropped. Blank lines go
            // too, since writeSections adds its own after each section.
            sections.back().lines.push_back(line);
        }
    }
    return true;
}

bool writeSections(const std::string& phonebook, const std::vector<PhonebookSection>& sections) {
    const std::string path = fileSystemPath(phonebook);
    std::string text;
    for (const PhonebookSection& section : sections) {
        text += "[" + section.name + "]\r\n";
        for (const std::string& line : section.lines) text += line + "\r\n";
        text += "\r\n";
    }
    return replaceFileWhole(path, text, 0600, ".tmp") == ERROR_SUCCESS;
}

// The "=" is part of the comparison, so "Options" doesn't match "Options2=1". The first matching
// line wins, and a missing key looks the same as an empty value.
std::string valueOf(const PhonebookSection& section, const std::string& key) {
    for (const std::string& line : section.lines)
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return std::string();
}

// Changes the first matching line, the same one valueOf reads, and keeps its place; a new key goes
// to the end.
void setValue(PhonebookSection& section, const std::string& key, const std::string& value) {
    for (std::string& line : section.lines) {
        if (line.compare(0, key.size() + 1, key + "=") == 0) {
            line = key + "=" + value;
            return;
        }
    }
    section.lines.push_back(key + "=" + value);
}

// A missing or non-numeric value gives 0, as strtoul stops at the first character that is no
// digit.
DWORD number(const PhonebookSection& section, const char* key) {
    return static_cast<DWORD>(std::strtoul(valueOf(section, key).c_str(), nullptr, 10));
}

// The phonebook's sections and the entry's among them: 0, or why there is none.
DWORD loadEntry(const std::string& phonebook, const std::u16string& entryName, std::vector<PhonebookSection>& sections,
                PhonebookSection*& entry) {
    entry = nullptr;
    bool exists = false;
    readSections(phonebook, sections, exists);
    if (!exists) return ERROR_CANNOT_OPEN_PHONEBOOK;
    const std::string name = toUtf8(entryName);
    // With duplicate names the last section wins. The pointer refers into the caller's vector, so
    // no section may be added or removed while it is in use.
    for (PhonebookSection& section : sections)
        if (section.name == name) entry = &section;
    return entry ? 0 : ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}

}  // namespace

DWORD RasGetEntryPropertiesW(const std::string& phonebook, const std::u16string& entryName, RASENTRYW& entry) {
    std::vector<PhonebookSection> sections;
    PhonebookSection* found = nullptr;
    if (const DWORD error = loadEntry(phonebook, entryName, sections, found)) return error;
    const PhonebookSection& section = *found;
    // Cleared only after the entry is found: on error the caller's structure stays as it was, and
    // on success fields without a key here don't keep old values.
    entry = RASENTRYW{};
    entry.dwfOptions = number(section, "Options");
    entry.szLocalPhoneNumber = toUtf16(valueOf(section, "PhoneNumber"));
    entry.dwfNetProtocols = number(section, "NetProtocols");
    entry.dwFramingProtocol = number(section, "FramingProtocol");
    entry.szDeviceType = toUtf16(valueOf(section, "DEVICE"));
    entry.dwType = number(section, "Type");
    entry.dwEncryptionType = number(section, "DataEncryption");
    entry.dwCustomAuthKey = number(section, "CustomAuthKey");
    entry.dwVpnStrategy = number(section, "VpnStrategy");
    entry.dwfOptions2 = number(section, "Options2");
    entry.dwRedialCount = number(section, "RedialAttempts");
    entry.dwRedialPause = number(section, "RedialSeconds");
    return 0;
}

// Creates the phonebook or the entry when missing. In an existing section only the keys set below
// change, so data stored by RasSetCustomAuthDataW survives.
DWORD RasSetEntryPropertiesW(const std::string& phonebook, const std::u16string& entryName, const RASENTRYW& entry) {
    const std::string name = toUtf8(entryName);
    const std::string phone = toUtf8(entry.szLocalPhoneNumber);
    // A line break inside a value would be read back as a further line, which could pass for
    // another key or a section header.
    if (name.empty() || name.find(']') != std::string::npos || hasLineBreak(name) || hasLineBreak(phone) ||
        hasLineBreak(toUtf8(entry.szDeviceType)))
        return ERROR_INVALID_NAME;
    std::vector<PhonebookSection> sections;
    bool exists = false;
    readSections(phonebook, sections, exists);
    PhonebookSection* target = nullptr;
    for (PhonebookSection& section : sections)
        if (section.name == name) target = &section;
    if (!target) {
        sections.push_back({name, {"Encoding=1", "PBVersion=8"}});
        // Taken after push_back, which may move the sections and would leave an earlier pointer
        // dangling.
        target = &sections.back();
        if (entry.dwVpnStrategy == VS_Ikev2Only) target->lines.push_back("NumCustomPolicy=0");
    }
    setValue(*target, "Type", std::to_string(entry.dwType));
    setValue(*target, "Options", std::to_string(entry.dwfOptions));
    setValue(*target, "Options2", std::to_string(entry.dwfOptions2));
    setValue(*target, "NetProtocols", std::to_string(entry.dwfNetProtocols));
    setValue(*target, "FramingProtocol", std::to_string(entry.dwFramingProtocol));
    setValue(*target, "DataEncryption", std::to_string(entry.dwEncryptionType));
    setValue(*target, "CustomAuthKey", std::to_string(entry.dwCustomAuthKey));
    setValue(*target, "VpnStrategy", std::to_string(entry.dwVpnStrategy));
    setValue(*target, "RedialAttempts", std::to_string(entry.dwRedialCount));
    setValue(*target, "RedialSeconds", std::to_string(entry.dwRedialPause));
    setValue(*target, "DEVICE", toUtf8(entry.szDeviceType));
    setValue(*target, "PhoneNumber", phone);
    return writeSections(phonebook, sections) ? 0 : ERROR_CANNOT_OPEN_PHONEBOOK;
}

// The entry must already exist. Bytes are stored as two uppercase hex digits each, so 0A and FF
// become "0AFF"; empty data leaves an empty value.
DWORD RasSetCustomAuthDataW(const std::string& phonebook, const std::u16string& entryName,
                            const std::vector<uint8_t>& data) {
    std::vector<PhonebookSection> sections;
    PhonebookSection* section = nullptr;
    if (const DWORD error = loadEntry(phonebook, entryName, sections, section)) return error;
    std::string hex;
    char digits[3];
    for (const uint8_t byte : data) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    setValue(*section, "CustomAuthData", hex);
    return writeSections(phonebook, sections) ? 0 : ERROR_CANNOT_OPEN_PHONEBOOK;
}

// The output is emptied first, so a failed call leaves no old bytes. An entry without stored data
// succeeds with an empty result.
DWORD RasGetCustomAuthDataW(const std::string& phonebook, const std::u16string& entryName,
                            std::vector<uint8_t>& data) {
    data.clear();
    std::vector<PhonebookSection> sections;
    PhonebookSection* section = nullptr;
    if (const DWORD error = loadEntry(phonebook, entryName, sections, section)) return error;
    const std::string hex = valueOf(*section, "CustomAuthData");
    // Takes whole pairs only: "0AFF" gives 0x0A and 0xFF, and a single digit left at the end is
    // ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        data.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return 0;
}

}  // namespace plat
