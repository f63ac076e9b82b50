// The system report against the machine's own tools: os-release, stat, hostname, python3's
// resolver, /proc/uptime, /proc/meminfo, nproc, df, date and locale; the display under Xvfb
// and without one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/sysinfo.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>

#include "brx_diagnostics/jvdiag/tasks/SystemInfo.h"
#include "platform/MachineInfo.h"
#include "platform/OsVersion.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace jvdiag {
namespace {

std::string sh(const std::string& command) {
    std::string out = jvtest::runCommand(command).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The report's values by label; labels end at the column of ": ".
std::map<std::string, std::string> report(std::vector<std::string>* lines = nullptr) {
    const std::vector<std::string> all = SystemInfo::AddVersionInfo();
    if (lines) *lines = all;
    std::map<std::string, std::string> values;
    for (const std::string& line : all) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string label = line.substr(0, colon);
        while (!label.empty() && label.back() == ' ') label.pop_back();
        label.erase(0, label.find_first_not_of(' '));
        values[label] = line.substr(colon + 2);
    }
    return values;
}

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::string gigabytes(double bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.02f", bytes / (1024.0 * 1024.0 * 1024.0));
    return text;
}

// Used memory as the platform counts it (all but free and buffer memory), from /proc/meminfo.
double usedMemory() {
    return number(sh("/usr/bin/python3 -c \"m={l.split(':')[0]: int(l.split()[1])*1024 for l in "
                     "open('/proc/meminfo')}; print(m['MemTotal']-m['MemFree']-m['Buffers'])\""));
}

// Mount point, size and available bytes of the mounted block devices, as df reads them.
std::string blockDevices() {
    return sh("df -B1 --output=source,target,size,avail | awk '$1 ~ \"^/dev/\" {print $2, $3, $4}'");
}

TEST(SystemInfo, ReportAgreesWithTheSystemsOwnTools) {
    const double uptimeBefore = number(sh("cut -d' ' -f1 /proc/uptime"));
    const double usedBefore = usedMemory();
    const std::string dfBefore = blockDevices();
    std::vector<std::string> lines;
    const auto values = report(&lines);
    const double usedAfter = usedMemory();
    const std::string dfAfter = blockDevices();
    const double uptimeAfter = number(sh("cut -d' ' -f1 /proc/uptime"));

    EXPECT_EQ(values.at("Windows name"), sh(". /etc/os-release && printf %s \"$PRETTY_NAME\""));
    EXPECT_EQ(values.at("Windows version"), "10.0.19045 Service Pack 0");
    EXPECT_EQ(values.at("Windows type"), "Workstation");
    EXPECT_EQ(values.at("Windows bitness"), "64-bit");
    EXPECT_EQ(values.at("Host name"), sh("hostname -s | tr a-z A-Z | cut -c1-15"));
    EXPECT_EQ(values.at("Host full DNS name"),
              sh("/usr/bin/python3 -c \"import socket; print(socket.getaddrinfo(socket.gethostname(), None, "
                 "flags=socket.AI_CANONNAME)[0][3])\""));
    const std::string born = sh("stat -c %W /");
    const std::string installed = born != "0" && !born.empty() ? born : sh("stat -c %Y /etc/machine-id");
    EXPECT_EQ(values.at("Install date"), sh("date -u -d @" + installed + " '+%F %T'"));
    EXPECT_EQ(values.at("System manufacturer"), sh("cat /sys/class/dmi/id/sys_vendor 2>/dev/null"));
    EXPECT_EQ(values.at("System model"), sh("cat /sys/class/dmi/id/product_name 2>/dev/null"));

    // "N days, HH:MM:SS" between the two readings of /proc/uptime.
    const std::string uptime = values.at("Uptime");
    unsigned days = 0, hours = 0, minutes = 0, seconds = 0;
    ASSERT_EQ(std::sscanf(uptime.c_str(), "%u days, %u:%u:%u", &days, &hours, &minutes, &seconds), 4) << uptime;
    const double shown = days * 86400.0 + hours * 3600.0 + minutes * 60.0 + seconds;
    EXPECT_GE(shown, static_cast<double>(static_cast<long long>(uptimeBefore)));
    EXPECT_LE(shown, uptimeAfter);

    EXPECT_EQ(values.at("Logical core count"), sh("nproc --all"));
    EXPECT_EQ(values.at("Processor arch."), sh("uname -m") == "x86_64" ? "amd64" : "unknown");
    const std::string memory = values.at("Physical memory");
    EXPECT_NE(memory.find(" / " + gigabytes(number(sh("free -b | awk '/^Mem:/ {print $2}'"))) + " GB used ("),
              std::string::npos)
        << memory;
    // Others allocate meanwhile: within half a GiB of what /proc/meminfo said around the call.
    const double used = number(memory) * 1024.0 * 1024.0 * 1024.0;
    EXPECT_GE(used, std::min(usedBefore, usedAfter) - 0.5 * (1 << 30)) << memory;
    EXPECT_LE(used, std::max(usedBefore, usedAfter) + 0.5 * (1 << 30)) << memory;

    // One line per mounted block device, as df measures it before and after (others write
    // to the disks meanwhile).
    std::istringstream before(dfBefore), after(dfAfter);
    std::vector<std::string> targets;
    std::vector<std::pair<double, double>> usedRange;
    std::vector<std::string> sizes;
    for (std::string target, size, avail, size2, avail2;
         before >> target >> size >> avail && after >> target >> size2 >> avail2;) {
        targets.push_back(target);
        sizes.push_back(gigabytes(number(size)));
        usedRange.emplace_back(std::min(number(size) - number(avail), number(size2) - number(avail2)),
                               std::max(number(size) - number(avail), number(size2) - number(avail2)));
    }
    std::vector<std::string> disks;
    bool inDisks = false;
    for (const std::string& line : lines) {
        if (line == "Disk usage           :") inDisks = true;
        else if (line.empty()) inDisks = false;
        else if (inDisks) disks.push_back(line);
    }
    ASSERT_EQ(disks.size(), targets.size());
    EXPECT_EQ(disks.empty(), std::find(lines.begin(), lines.end(), "Disk usage           :") == lines.end());
    for (std::size_t i = 0; i < disks.size(); ++i) {
        char target[4096];
        double used = 0, size = 0, percent = 0;
        ASSERT_EQ(std::sscanf(disks[i].c_str(), "  %4095s - %lf / %lf GB used (%lf%%)", target, &used, &size, &percent), 4)
            << disks[i];
        EXPECT_EQ(target, targets[i]);
        EXPECT_EQ(gigabytes(size * 1024.0 * 1024.0 * 1024.0), sizes[i]) << disks[i];
        EXPECT_GE(used + 0.5, usedRange[i].first / (1024.0 * 1024.0 * 1024.0)) << disks[i];
        EXPECT_LE(used - 0.5, usedRange[i].second / (1024.0 * 1024.0 * 1024.0)) << disks[i];
    }

    EXPECT_EQ(values.at("System folder path").empty(), false);
    EXPECT_EQ(values.at("Programdata path").empty(), false);
    EXPECT_EQ(values.at("Program files path").empty(), false);
}

// Memory as sysinfo(2) reports it, in units of 4 KiB.
int fakeSysinfo(struct sysinfo* info) {
    *info = {};
    info->totalram = 2u * 1024 * 1024;  // 8 GiB
    info->freeram = 512u * 1024;        // 2 GiB
    info->bufferram = 256u * 1024;      // 1 GiB
    info->mem_unit = 4096;
    return 0;
}
int failingSysinfo(struct sysinfo*) {
    errno = EFAULT;
    return -1;
}

TEST(SystemInfo, MemoryUsedIsAllButFreeAndBufferMemory) {
    plat::testhooks::setSysinfo(fakeSysinfo);
    EXPECT_EQ(report().at("Physical memory"), "5.00 / 8.00 GB used (62.50%)");
    plat::testhooks::setSysinfo(failingSysinfo);
    EXPECT_EQ(report().at("Physical memory"), "n/a");
    plat::testhooks::setSysinfo(nullptr);
}

TEST(SystemInfo, LocalesCodePagesAndTimeZones) {
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    struct Case {
        const char* zone;
        std::string shown;
    };
    // Newfoundland's text as `date` has it now (standard time in January, daylight time in July).
    const std::string offset = sh("TZ=America/St_Johns date +%z");
    const std::string stJohns = "UTC" + offset.substr(0, 1) + std::to_string(std::stoi(offset.substr(1, 2))) + ":" +
                                offset.substr(3, 2) + " (" + sh("TZ=America/St_Johns date +%Z") + ")";
    const Case cases[] = {{"Asia/Kolkata", "UTC+5:30 (IST)"}, {"UTC", "UTC+0:00 (UTC)"}, {"America/St_Johns", stJohns}};
    for (const Case& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(report().at("Time zone"), c.shown) << c.zone;
    }
    oldTz ? ::setenv("TZ", savedTz.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(SystemInfo::TimeZoneText(-210, "NST"), "UTC-3:30 (NST)");
    EXPECT_EQ(SystemInfo::TimeZoneText(-180, "BRT"), "UTC-3:00 (BRT)");
    EXPECT_EQ(SystemInfo::UptimeText(3 * 86400 + 3723), "3 days, 01:02:03");

    EXPECT_EQ(SystemInfo::CodePageOf("UTF-8"), 65001u);
    EXPECT_EQ(SystemInfo::CodePageOf("ANSI_X3.4-1968"), 20127u);
    EXPECT_EQ(SystemInfo::CodePageOf("ISO-8859-15"), 28605u);
    EXPECT_EQ(SystemInfo::CodePageOf("KOI8-R"), 0u);
    const std::string lang = std::getenv("LANG") ? std::getenv("LANG") : "";
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C.UTF-8", 1);
    auto values = report();
    EXPECT_EQ(values.at("System codepage"), "ACP 65001, OEMCP 65001");
    // The English name is the locale's own identification, as `locale` reads it.
    const std::string english = sh("LANG=C.UTF-8 locale -k LC_IDENTIFICATION | sed -n 's/^language=\"\\(.*\\)\"$/\\1/p'");
    EXPECT_EQ(values.at("System language"), "en-US;" + english);
    EXPECT_EQ(values.at("Input locale"), "en-US;" + english);
    ::setenv("LANG", "C", 1);
    EXPECT_EQ(report().at("System codepage"), "ACP 20127, OEMCP 20127");
    ::setenv("LANG", lang.c_str(), 1);
}

TEST(SystemInfo, TheSystemsNameFromOsRelease) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
        {"NAME=Only\nID=only\n", "Linux"},
        {"PRETTY_NAME=\"\"\n", "Linux"},
        {"", "Linux"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::prettyNameOf(c.text), c.name) << c.text;
}

// Run under a private Xvfb by DisplayIsTheXScreenOrNone.
TEST(SystemInfoChild, DISABLED_PrintDisplay) {
    for (const std::string& line : SystemInfo::AddVersionInfo())
        if (line.rfind("  ", 0) == 0 && line.find("resolution") != std::string::npos) std::printf("%s\n", line.c_str());
    for (const std::string& line : SystemInfo::AddVersionInfo())
        if (line.rfind("  Monitors", 0) == 0) std::printf("%s\n", line.c_str());
}

TEST(SystemInfo, DisplayIsTheXScreenOrNone) {
    // The child opens the display twice. Without -noreset the server resets once its only
    // client leaves, and the second open can meet the reset (41 of 180 runs, 12 at a time).
    const auto shown = jvtest::runCommand("sh " JV_SOURCE_DIR "/cmake/gui-test-run.sh --server-args '-screen 0 1920x1080x24 -noreset' -- " +
                                          jvtest::childTestCommand("SystemInfoChild.DISABLED_PrintDisplay") +
                                          " 2>/dev/null | grep '^  '");
    EXPECT_EQ(shown.output,
              "  Virtual resolution : 1920 x 1080\n  Primary resolution : 1920 x 1080\n  Monitors           : 1\n");
    const auto none = jvtest::runCommand(jvtest::childTestCommand("SystemInfoChild.DISABLED_PrintDisplay", "env -u DISPLAY") +
                                         " 2>/dev/null | grep '^  '");
    EXPECT_EQ(none.output, "  Virtual resolution : 0 x 0\n  Primary resolution : 0 x 0\n  Monitors           : 0\n");
}

}  // namespace
}  // namespace jvdiag
