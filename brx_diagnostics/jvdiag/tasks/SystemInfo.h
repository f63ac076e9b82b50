#pragma once
// The plain-text system summary: edition and version, host names, install date and uptime,
// maker and model, languages and time zone, main folders, processor, memory, disks and
// displays; one "label : value" line each, the labels padded to one column. Values that
// cannot be read show "n/a" or stay empty. Any thread.
#include <string>
#include <vector>

namespace jvdiag {

class SystemInfo {
public:
    // The whole report, in order.
    static std::vector<std::string> AddVersionInfo();

    // "UTC+5:30 (IST)": the offset east of UTC in minutes and the zone's name.
    static std::string TimeZoneText(long offsetMinutes, const std::string& name);
    // "3 days, 01:02:03".
    static std::string UptimeText(unsigned long long seconds);
    // The Windows code page of a character set name (65001 for UTF-8), 0 when unknown.
    static unsigned CodePageOf(const std::string& codeset);
};

}  // namespace jvdiag
