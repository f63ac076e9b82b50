#pragma once
// Shared helpers of the logging tests: the logging values in the registry, log files read
// back line by line, the line format as a pattern, and a clock the test moves.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"

namespace logtest {

// HKLM\SOFTWARE\Corvalt\BRX\Logging[\<subKey>] in the 32-bit view, as the logger reads it.
inline plat::HKEY openLoggingKey(const std::u16string& subKey, plat::HKEY hive = plat::HKEY_LOCAL_MACHINE) {
    std::u16string path = u"SOFTWARE\\Corvalt\\BRX\\Logging";
    if (!subKey.empty()) path += u"\\" + subKey;
    plat::HKEY key = nullptr;
    if (plat::RegCreateKeyExW(hive, path.c_str(), 0, nullptr, 0, plat::KEY_SET_VALUE | plat::KEY_WOW64_32KEY,
                              nullptr, &key, nullptr) != plat::ERROR_SUCCESS)
        return nullptr;
    return key;
}

inline bool setLoggingDword(const std::u16string& subKey, const char16_t* value, uint32_t data) {
    plat::HKEY key = openLoggingKey(subKey);
    if (!key) return false;
    const bool ok = plat::RegSetValueExW(key, value, 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&data),
                                         sizeof data) == plat::ERROR_SUCCESS;
    plat::RegCloseKey(key);
    return ok;
}

inline bool setLoggingText(const std::u16string& subKey, const char16_t* value, const std::string& text,
                           plat::DWORD type = plat::REG_SZ, plat::HKEY hive = plat::HKEY_LOCAL_MACHINE) {
    plat::HKEY key = openLoggingKey(subKey, hive);
    if (!key) return false;
    std::u16string data(text.begin(), text.end());
    data.push_back(u'\0');
    const bool ok = plat::RegSetValueExW(key, value, 0, type, reinterpret_cast<const plat::BYTE*>(data.data()),
                                         static_cast<plat::DWORD>(data.size() * sizeof(char16_t))) ==
                    plat::ERROR_SUCCESS;
    plat::RegCloseKey(key);
    return ok;
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines without their "\r\n" ending; an empty line between runs stays as "".
inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = readFile(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// One written line without its "\r\n": date, time, [pid.tid], mark, ": ", the rest.
inline const std::regex& linePattern() {
    static const std::regex pattern(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[[0-9a-f]{4,8}\.[0-9a-f]{4,8}\] (\*F|\*E|\.W| I| D| V|  ): [^\r\n]*)");
    return pattern;
}

// The text after "<mark>: " of a written line; empty when the line does not match.
inline std::string messageOf(const std::string& line) {
    if (!std::regex_match(line, linePattern())) return std::string();
    return line.substr(line.find("] ") + 6);
}

inline std::string markOf(const std::string& line) {
    const std::size_t at = line.find("] ");
    return at == std::string::npos ? std::string() : line.substr(at + 2, 2);
}

// The folder an elevated process logs into by default.
inline std::string machineLogFolder(const std::string& product, const std::string& ns = std::string()) {
    std::string folder = plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt";
    if (!ns.empty()) folder += "/NS/" + ns;
    return folder + "/Log/" + product;
}

// Milliseconds the test moves by hand.
class ManualClock : public JvBrxLogging::TickClock {
public:
    uint64_t nowMs() const override { return now.load(); }
    void advance(uint64_t ms) { now += ms; }
    std::atomic<uint64_t> now{1000000};
};

}  // namespace logtest
