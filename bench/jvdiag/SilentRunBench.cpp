// A silent run of the real jvdiag_32 (root, own network namespace, a private state root with
// logs to collect) beside what it cannot beat: its slowest `run` program alone plus `zip -6`
// of the files the archive holds, measured in the same run. Target: wall time at most that
// sum plus 1 s, since the 20 workers overlap everything else.
// Usage: jvdiag_silent_bench <path of jvdiag_32>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/parser/ArgumentSplitter.h"
#include "brx_diagnostics/jvdiag/tasks/TaskOptions.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"

namespace {

double secondsOf(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    jvtest::runCommand(command + " >/dev/null 2>&1");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The slowest program a `run` line of the embedded list starts, each alone, capped at its
// time-out as the task caps it.
double slowestRunProgram(const std::string& taskList) {
    double slowest = 0;
    std::size_t start = 0;
    while (start < taskList.size()) {
        std::size_t end = taskList.find_first_of("\r\n", start);
        if (end == std::string::npos) end = taskList.size();
        const std::string line = taskList.substr(start, end - start);
        start = taskList.find_first_not_of("\r\n", end);
        if (start == std::string::npos) start = taskList.size();
        std::vector<std::u16string> words;
        if (line.compare(0, 4, "run ") != 0 || !jvdiag::splitArguments(plat::toUtf16(line), words) || words.size() < 4)
            continue;
        unsigned long timeout = 10;
        for (std::size_t i = 4; i < words.size(); ++i) {
            const jvdiag::TaskOption option = jvdiag::parseTaskOption(words[i]);
            unsigned long value = 0;
            if (option.name == u"TIMEOUT" && jvdiag::parseBoundedNumber(option.value, 1, 600, value)) timeout = value;
        }
        const std::string program = plat::toUtf8(words[1]);
        if (::access(program.c_str(), X_OK) != 0) continue;
        const std::string arguments = words[2] == u"-" ? std::string() : plat::toUtf8(words[2]);
        const double took = secondsOf("unshare -n timeout " + std::to_string(timeout) + " '" + program + "' " + arguments);
        std::printf("  %-60s %6.3f s\n", line.substr(0, 60).c_str(), took);
        if (took > slowest) slowest = took;
    }
    return slowest;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || ::geteuid() != 0) {
        std::fprintf(stderr, "usage (root): %s <path of jvdiag_32>\n", argv[0]);
        return 2;
    }
    const std::string tool = argv[1];
    char folder[] = "/tmp/jvdiag_bench_XXXXXX";
    if (!::mkdtemp(folder)) return 2;
    const std::string root = folder;
    // A fixture machine: a few MiB of logs in the common log folder.
    jvtest::runCommand("mkdir -p '" + root + "/state/ProgramData/Corvalt/Log/BRX' && for i in $(seq 1 40); do "
                       "seq 1 20000 > '" + root + "/state/ProgramData/Corvalt/Log/BRX/app$i.log'; done");
    const std::string env = "env JV_STATE_ROOT='" + root + "/state' ";
    // One run to lay the state root, then the measured one.
    jvtest::runCommand(env + "unshare -n '" + tool + "' -s --out '" + root + "/warm.zip' >/dev/null 2>&1");
    const double wall = secondsOf(env + "unshare -n '" + tool + "' -s --level 6 --out '" + root + "/out.zip'");

    const std::string list = jvtest::runCommand("objcopy --dump-section .jvres.10.106=/dev/stdout '" + tool +
                                                "' /dev/null").output;
    std::printf("run programs alone:\n");
    const double slowest = slowestRunProgram(list);
    jvtest::runCommand("mkdir '" + root + "/files' && cd '" + root + "/files' && unzip -q '" + root + "/out.zip'");
    const double zip = secondsOf("cd '" + root + "/files' && zip -6 -q -r '" + root + "/again.zip' .");
    const double target = slowest + zip + 1.0;
    std::printf("silent run %.3f s; slowest run program %.3f s + zip -6 %.3f s + 1 s = %.3f s: %s\n", wall, slowest,
                zip, target, wall <= target ? "met" : "NOT met");
    jvtest::runCommand("rm -rf '" + root + "'");
    return wall <= target ? 0 : 1;
}
