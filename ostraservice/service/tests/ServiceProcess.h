#pragma once
// The service program as a process for the service's tests: jvvpnservice run in a network
// namespace of its own (`unshare -n`, so its control socket and UI channel are private to the
// test) by a bash script, its status record and log read back. The state root is the test's.
// Test thread only.
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/RunCommand.h"

namespace servicetest {

const std::string kService = JV_SERVICE_PROGRAM;
const std::string kSvcctl = JV_SVCCTL_PROGRAM;
const std::string kJvreg = JV_REG_PROGRAM;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> recordLines() {
    std::vector<std::string> lines;
    std::istringstream in(readFile(plat::serviceStatusRecordPath("Velmora Service")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string serviceLog() {
    auto found = jvtest::runCommand("find \"$JV_STATE_ROOT\" -name 'ostraservice*.log' -exec cat {} +");
    return found.output;
}

// A bash prelude for scripts run in a fresh network namespace: the programs, the record and
// `waitfor <file> <text>`, which waits (at most 60 s) until the text shows in the file.
inline std::string prelude() {
    return "set -u; SVC='" + kService + "'; CTL='" + kSvcctl + "'; REG='" + kJvreg + "'; REC='" +
           plat::serviceStatusRecordPath("Velmora Service") +
           "'; ip link set lo up; "
           // The DNS helper renders this resolver file, never the machine's.
           "export JV_RESOLV_CONF=\"$JV_STATE_ROOT/resolv.conf\"; [ -e \"$JV_RESOLV_CONF\" ] || : > \"$JV_RESOLV_CONF\"; "
           "logfile() { find \"$JV_STATE_ROOT\" -name 'ostraservice*.log' | head -1; }; "
           "waitfor() { for i in $(seq 600); do [ -n \"${pid:-}\" ] && ! kill -0 $pid 2>/dev/null && break; f=$1; [ \"$f\" = LOG ] && f=$(logfile); "
           "[ -n \"$f\" ] && grep -q -- \"$2\" \"$f\" 2>/dev/null && return 0; sleep 0.1; done; "
           "echo \"timeout waiting for $2\"; return 1; }; ";
}

inline jvtest::CommandResult inNamespace(const std::string& script) {
    std::string quoted;
    for (char c : prelude() + script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return jvtest::runCommand("unshare -n bash -c '" + quoted + "' 2>&1");
}

inline bool hasWords(const std::string& line, std::initializer_list<const char*> words) {
    std::string padded = " " + line + " ";
    for (const char* word : words) {
        if (padded.find(std::string(" ") + word + " ") == std::string::npos) return false;
    }
    return true;
}

}  // namespace servicetest
