/*
 * Turns a snapshot of the running processes into CSV lines. The snapshot supplies pid, name and
 * program path; for each pid, readStat adds parent, threads, CPU ticks and scheduling data, and
 * moduleNames adds the mapped files. Processes can end between the snapshot and these reads, so a
 * failed readStat skips the process.
 */
#include "brx_diagnostics/jvdiag/tasks/ProcessList.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "brx_diagnostics/jvdiag/system/SystemChecks.h"
#include "platform/Process.h"

namespace jvdiag {
namespace {

// CPU times stay in clock ticks here; ListProcesses converts them.
struct StatFields {
    unsigned long parent = 0;
    unsigned long threads = 0;
    unsigned long long userTicks = 0;
    unsigned long long kernelTicks = 0;
    int nice = 0;
    int policy = 0;
};

// The fields of /proc/<pid>/stat after the name (which may hold blanks and parentheses).
bool readStat(pid_t pid, StatFields& out) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return false;
    // The last parenthesis is the one that closes the name: "7 (a) b) S 1" leaves " S 1".
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(text.substr(close + 1));
    std::vector<std::string> fields;  // fields[0] is field 3 (state)
    for (std::string field; rest >> field;) fields.push_back(field);
    // An index is the field number in proc's stat minus 3: the parent, field 4, is fields[1], and
    // the policy, field 41, is fields[38], hence at least 39.
    if (fields.size() < 39) return false;
    // The conversions throw on text that is no number or is out of range. out may then be partly
    // filled, so callers must not use it after false.
    try {
        out.parent = std::stoul(fields[1]);
        out.userTicks = std::stoull(fields[11]);
        out.kernelTicks = std::stoull(fields[12]);
        out.nice = std::stoi(fields[16]);
        out.threads = std::stoul(fields[17]);
        out.policy = std::stoi(fields[38]);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Names of the mapped files, each once, in the order the map lists them.
std::string moduleNames(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> seen;
    std::string names;
    for (std::string line; std::getline(in, line);) {
        // Anonymous memory and entries such as [heap] have no slash and are no files.
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        // The kernel adds this suffix when a mapped file has been unlinked; "/usr/lib/libx.so
        // (deleted)" is listed as libx.so.
        constexpr std::string_view deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        const std::string name = path.substr(path.rfind('/') + 1);
        // Only the last path part is compared, so equal names from different folders appear once.
        if (name.empty() || !seen.insert(name).second) continue;
        if (!names.empty()) names += ',';
        names += name;
    }
    return names;
}

}  // namespace

// The policy is tested before the nice value. Then 15 and up is Idle, 1 to 14 Below normal, 0
// Normal, -9 to -1 Above normal, and -10 and below High.
const char* PriorityClassName(int policy, int nice) {
    if (policy == SCHED_FIFO || policy == SCHED_RR) return "Realtime";
    if (policy == SCHED_IDLE || nice >= 15) return "Idle";
    if (nice >= 1) return "Below normal";
    if (nice == 0) return "Normal";
    if (nice >= -9) return "Above normal";
    return "High";
}

std::vector<std::string> ListProcesses() {
    const JvPrivilege debug(u"SeDebugPrivilege");
    std::vector<std::string> lines;
    const std::vector<plat::ProcessEntry> snapshot = plat::processSnapshot();
    // Without a snapshot the result is empty, without even the header.
    if (snapshot.empty()) return lines;
    lines.push_back(kProcessListHeader);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    auto milliseconds = [&](unsigned long long ticks) {
        // Multiplying first keeps the fraction: 250 ticks at 100 per second give 2500 ms, while
        // dividing first would give 2000.
        return ticksPerSecond > 0 ? ticks * 1000ULL / static_cast<unsigned long long>(ticksPerSecond) : 0ULL;
    };
    for (const plat::ProcessEntry& process : snapshot) {
        StatFields stat;
        if (!readStat(process.pid, stat)) continue;  // ended meanwhile
        const std::string modules = moduleNames(process.pid);
        const std::string path = process.executablePath.empty() ? "" : "\"" + process.executablePath + "\"";
        lines.push_back(process.name + "," + std::to_string(process.pid) + "," + std::to_string(stat.parent) + "," +
                        std::to_string(stat.threads) + "," + PriorityClassName(stat.policy, stat.nice) + "," +
                        std::to_string(milliseconds(stat.kernelTicks)) + "," +
                        std::to_string(milliseconds(stat.userTicks)) + "," + path + "," +
                        (modules.empty() ? "" : "\"" + modules + "\""));
    }
    return lines;
}

}  // namespace jvdiag
