#include "platform/OpenVpnLaunch.h"

#include <sys/stat.h>

#include <mutex>

#include "platform/InterfaceMap.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"

namespace plat::openvpn {
namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "<name>" opens an inline block that "</name>" closes.
std::string blockOpened(const std::string& line) {
    if (line.size() < 3 || line.front() != '<' || line.back() != '>' || line[1] == '/') return std::string();
    return line.substr(1, line.size() - 2);
}

std::string adaptVerifyName(const std::string& line) {
    static const std::string kSanType = " subjectAltNameDNS";
    if (!startsWith(line, "verify-x509-name ") || line.size() <= kSanType.size() ||
        line.compare(line.size() - kSanType.size(), kSanType.size(), kSanType) != 0)
        return line;
    return line.substr(0, line.size() - kSanType.size()) + " name";
}

std::mutex hookMutex;
bool hookSet = false;
std::string hookProgram;

// OpenVPN splits the --up command at blanks and reads quotes and backslashes: a path holding
// any of them would run something else, so it is not handed over.
bool isPlainPath(const std::string& path) {
    return !path.empty() && path.find_first_of(" \t\n\"'\\") == std::string::npos;
}

// The hook as OpenVPN's command parser reads it back: a path with blanks, quotes or
// backslashes (an installation under "Program Files (x86)") in single quotes, which that
// parser takes literally; empty for what no quoting carries (a single quote, a line break).
std::string hookCommand(const std::string& path) {
    if (isPlainPath(path)) return path;
    if (path.empty() || path.find_first_of("'\n") != std::string::npos) return std::string();
    return "'" + path + "'";
}

}  // namespace

void setDnsHookProgram(const std::string& path) {
    std::lock_guard<std::mutex> lock(hookMutex);
    hookSet = true;
    hookProgram = path;
}

std::string dnsHookProgram() {
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        if (hookSet) return hookProgram;
    }
    const std::string self = modulePath();
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1) + "jvdnshook";
}

const std::vector<std::string>& windowsOnlyOptions() {
    static const std::vector<std::string> options = {
        "route-mod-default", "ignore-netsh-ipv6-errors", "register-dns", "block-outside-dns",
        "tap-sleep",         "dhcp-pre-release",         "windows-driver"};
    return options;
}

std::vector<std::string> adaptArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> adapted;
    std::vector<std::string> inserted{"--ignore-unknown-option"};
    inserted.insert(inserted.end(), windowsOnlyOptions().begin(), windowsOnlyOptions().end());
    const std::string hook = dnsHookProgram();
    const std::string command = hookCommand(hook);
    struct stat info {};
    if (!command.empty() && ::stat(hook.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111)) {
        inserted.insert(inserted.end(), {"--script-security", "2", "--up", command, "--down", command, "--setenv",
                                         "JV_STATE_ROOT", stateRoot()});
    }
    bool done = false;
    for (const auto& argument : arguments) {
        if (!done && argument == "--config") {
            adapted.insert(adapted.end(), inserted.begin(), inserted.end());
            done = true;
        }
        adapted.push_back(argument);
    }
    if (!done) adapted.insert(adapted.begin(), inserted.begin(), inserted.end());
    return adapted;
}

bool adaptConfiguration(const std::string& text, std::string& adapted, std::string& error) {
    std::vector<std::string> out;
    std::string openBlock;
    for (const auto& line : splitLines(text)) {
        if (!openBlock.empty()) {
            if (line == "</" + openBlock + ">") openBlock.clear();
            out.push_back(line);
            continue;
        }
        openBlock = blockOpened(line);
        // <connection> blocks hold ordinary options: rewrite inside them.
        if (openBlock == "connection") openBlock.clear();
        if (!openBlock.empty() || line == "</connection>") {
            out.push_back(line);
            continue;
        }
        if (startsWith(line, "dev-node ")) {
            const std::string guid = line.substr(9);
            std::string name = interfaceNameForGuid(guid);
            if (name.empty()) {
                name = defaultInterfaceName(guid);
                if (name.empty()) {
                    error = "dev-node is not an adapter GUID: " + guid;
                    return false;
                }
                if (!registerInterface(guid, name)) {
                    error = "cannot register interface " + name + " for " + guid;
                    return false;
                }
            }
            out.push_back("dev " + name);
            out.push_back("dev-type tun");
            continue;
        }
        out.push_back(adaptVerifyName(line));
    }
    adapted.clear();
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0) adapted += '\n';
        adapted += out[i];
    }
    return true;
}

}  // namespace plat::openvpn
