// systemd units for automatic-start service records.
#include "platform/service/ServiceUnit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "platform/Process.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/UserProcess.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceRecords.h"

namespace plat {
namespace {

constexpr DWORD kAutoStart = 2;
constexpr DWORD kRestartAction = 1;
constexpr const char* kSystemUnitFolder = "/etc/systemd/system/";

// A word in a unit's command or assignment: double-quoted, specifiers and variables kept
// literal. False for text a unit line cannot hold.
bool quoteUnitWord(const std::string& word, std::string& out) {
    out = "\"";
    for (char c : word) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%') out += '%';
        if (c == '$') out += '$';
        out += c;
    }
    out += '"';
    return true;
}

std::string escapeSpecifiers(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The machine's own services: the default state root on a machine run by systemd.
bool managedBySystemd() {
    struct stat st{};
    return stateRoot() == kDefaultStateRoot && ::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

void systemctl(const std::vector<std::string>& arguments) {
    SpawnRequest request;
    request.program = "/usr/bin/systemctl";
    if (::access(request.program.c_str(), X_OK) != 0) request.program = "/bin/systemctl";
    request.arguments.push_back("systemctl");
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    SpawnedProcess process;
    DWORD error = 0;
    if (!spawnProcess(request, process, error)) return;
    std::atomic<bool> terminated{false};
    DWORD exitCode = 0;
    waitForExit(process.pidfd.get(), terminated, exitCode);
}

}  // namespace

std::string systemdEscape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '/') {
            out += '-';
        } else if ((c == '.' && i > 0) || c == ':' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                   (c >= 'A' && c <= 'Z')) {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

std::string serviceUnitPath(const std::string& serviceName) {
    return statePath("Services/" + systemdEscape(serviceName) + ".service");
}

std::string serviceUnitText(const std::string& serviceName) {
    servicerecords::Record record;
    if (!servicerecords::read(serviceName, record) || record.type != SERVICE_WIN32_OWN_PROCESS ||
        record.start != kAutoStart)
        return {};
    const std::vector<std::string> argv = commandLineToArgv(record.imagePath);
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return {};
    std::string exec;
    for (const std::string& word : argv) {
        std::string quoted;
        if (!quoteUnitWord(word, quoted)) return {};
        exec += (exec.empty() ? "" : " ") + quoted;
    }
    std::string environment;
    if (!quoteUnitWord(std::string(kStateRootVariable) + "=" + stateRoot(), environment)) return {};

    DWORD resetPeriod = 0;
    std::vector<servicerecords::FailureAction> actions;
    servicerecords::decodeFailureActions(record.failureActions, resetPeriod, actions);
    DWORD restarts = 0, restartDelay = 0;
    for (const auto& action : actions) {
        if (action.type != kRestartAction) continue;
        if (restarts++ == 0) restartDelay = action.delay;
    }
    const std::string description =
        escapeSpecifiers(toUtf8(record.displayName.empty() ? toUtf16(serviceName) : record.displayName));

    std::string unit = "[Unit]\nDescription=" + description + "\n";
    if (restarts > 0) {
        unit += "StartLimitIntervalSec=" + std::to_string(resetPeriod) + "\n";
        unit += "StartLimitBurst=" + std::to_string(restarts) + "\n";
    }
    unit += "\n[Service]\nType=notify\nExecStart=" + exec + "\nEnvironment=" + environment + "\n";
    if (restarts > 0) {
        unit += "Restart=on-failure\n";
        unit += "RestartSec=" + std::to_string((restartDelay + 999) / 1000) + "\n";
    }
    unit += "\n[Install]\nWantedBy=multi-user.target\n";
    return unit;
}

void syncServiceUnit(const std::string& serviceName) {
    const std::string text = serviceUnitText(serviceName);
    if (text.empty()) {
        removeServiceUnit(serviceName);
        return;
    }
    const std::string path = serviceUnitPath(serviceName);
    makeDirectories(statePath("Services"), 0755);
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return;
    }
    ::chmod(temp.c_str(), 0644);
    if (::rename(temp.c_str(), path.c_str()) != 0) return;
    if (managedBySystemd()) {
        systemctl({"daemon-reload"});
        systemctl({"enable", path});
    }
}

void removeServiceUnit(const std::string& serviceName) {
    const std::string unitName = systemdEscape(serviceName) + ".service";
    if (managedBySystemd()) {
        const std::string link = kSystemUnitFolder + unitName;
        struct stat st{};
        if (::lstat(link.c_str(), &st) == 0) {
            systemctl({"disable", unitName});
            ::unlink(link.c_str());
            systemctl({"daemon-reload"});
        }
    }
    ::unlink(serviceUnitPath(serviceName).c_str());
}

}  // namespace plat
