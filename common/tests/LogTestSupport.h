#pragma once
// Shared helpers of the logging tests: the logging values in the registry, log files read
// back line by line, the line format as a pattern, and a clock the test moves.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "platform/testsupport/FileText.h"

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

using jvtest::readFile;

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

// One written line without its "\r\n": "YYYY-MM-DD HH:MM:SS.mmm [pid.tid] <mark>: <rest>",
// ids in lower-case hex of four to eight digits, no CR or LF in the rest. (Checked by hand:
// a regular expression overflows the stack on lines of 64 K.)
inline bool matchesLineFormat(const std::string& line) {
    static const char shape[] = "dddd-dd-dd dd:dd:dd.ddd [";
    if (line.size() < sizeof shape - 1) return false;
    for (std::size_t i = 0; i < sizeof shape - 1; ++i) {
        if (shape[i] == 'd' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != shape[i]) return false;
    }
    std::size_t i = sizeof shape - 1;
    auto hexRun = [&](char end) {
        const std::size_t start = i;
        while (i < line.size() && ((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'a' && line[i] <= 'f'))) ++i;
        const std::size_t n = i - start;
        return n >= 4 && n <= 8 && i < line.size() && line[i++] == end;
    };
    if (!hexRun('.') || !hexRun(']')) return false;
    if (line.compare(i, 1, " ") != 0) return false;
    const std::string mark = line.substr(i + 1, 2);
    if (mark != "*F" && mark != "*E" && mark != ".W" && mark != " I" && mark != " D" && mark != " V" && mark != "  ")
        return false;
    if (line.compare(i + 3, 2, ": ") != 0) return false;
    return line.find_first_of("\r\n", i + 5) == std::string::npos;
}

// The text after "<mark>: " of a written line; empty when the line does not match.
inline std::string messageOf(const std::string& line) {
    if (!matchesLineFormat(line)) return std::string();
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

// Sets an environment variable for one scope (TZ takes effect at once).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old, had_ = true;
        ::setenv(name, value, 1);
        ::tzset();
    }
    ~ScopedEnv() {
        if (had_) ::setenv(name_.c_str(), saved_.c_str(), 1);
        else ::unsetenv(name_.c_str());
        ::tzset();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string saved_;
    bool had_ = false;
};

// "YYYY-MM-DD HH:MM:SS" of a moment, as the C library writes it.
inline std::string timestampOf(time_t t, bool utc) {
    struct tm parts {};
    if (utc) ::gmtime_r(&t, &parts);
    else ::localtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// Milliseconds the test moves by hand.
class ManualClock : public JvBrxLogging::TickClock {
public:
    uint64_t nowMs() const override { return now.load(); }
    void advance(uint64_t ms) { now += ms; }
    std::atomic<uint64_t> now{1000000};
};

}  // namespace logtest
