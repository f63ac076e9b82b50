/*
 * Runs one program as a child and keeps its standard output for the archive. Configure checks the
 * words, Process runs ExecuteProcess and commits what was gathered, and ExecuteProcess checks the
 * file, spawns the child and passes it to WaitForProcess. There the output goes to WriteDataToFile
 * piece by piece, under a deadline and the stop event. Once a child was started, its own exit is
 * what counts as success.
 */
#include "brx_diagnostics/jvdiag/tasks/TaskRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/tasks/ChildOutput.h"
#include "brx_diagnostics/jvdiag/tasks/TaskOptions.h"
#include "common/logging/JvBrxLogger.h"
#include "common/winutil/ExecutableTrust.h"
#include "platform/KernelObjects.h"
#include "platform/Process.h"
#include "platform/Security.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/UserProcess.h"

namespace jvdiag {
namespace {

// strtoul gives 0 when the text has no leading digits; the result is used for the log message
// alone.
unsigned long leadingNumber(const std::u16string& text) {
    const std::string narrow = plat::toUtf8(text);
    return std::strtoul(narrow.c_str(), nullptr, 10);
}

}  // namespace

bool TaskRun::Configure(const std::vector<std::u16string>& arguments) {
    if (arguments.size() < 3) return false;
    // The time-out is gathered in a local and the members are set after the loop, so an unknown
    // option leaves the task as it was. TIMEOUT=900 is above 600 and keeps the value so far, 10 by
    // default.
    unsigned long timeout = timeoutSeconds_;
    for (std::size_t i = 3; i < arguments.size(); ++i) {
        const TaskOption option = parseTaskOption(arguments[i]);
        if (option.name != u"TIMEOUT") return false;
        unsigned long value = 0;
        if (parseBoundedNumber(option.value, 1, kMaxTimeoutSeconds, value)) {
            timeout = value;
        } else {
            jvBrxLogPrintA(2, "TaskRun::Configure", "%s: Invalid timeout %lu - ignored", plat::toUtf8(arguments[0]).c_str(),
                           leadingNumber(option.value));
        }
    }
    program_ = arguments[0];
    argumentText_ = arguments[1];
    archiveName_ = arguments[2];
    timeoutSeconds_ = timeout;
    setConfigured(true);
    return true;
}

bool TaskRun::Process() {
    if (argumentText_ == u"-") argumentText_.clear();
    const bool result = ExecuteProcess();
    // Committed after a failure too, so the output written before a time-out is kept.
    CommitOutput(archiveName_);
    return result;
}

bool TaskRun::ExecuteProcess() {
    const std::string program = plat::toUtf8(program_);
    if (!isRegularFile(program_)) {
        jvBrxLogPrintA(5, "TaskRun::ExecuteProcess", "%s does not exist. Do nothing", program.c_str());
        // A program that is not on this machine counts as done, not as failed.
        return true;
    }
    plat::SpawnRequest request;
    request.program = program;
    request.arguments = plat::commandLineToArgv(u"\"" + program_ + u"\" " + argumentText_);
    request.pipeStdout = true;
    request.newProcessGroup = true;
    // A program named by a setting a user may write runs elevated only when only root can
    // change it; the checked file itself is what runs.
    plat::UniqueFd executable(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    if (plat::isElevated()) {
        if (!winutil::isRootOnlyExecutable(program, executable.get())) {
            jvBrxLogPrintA(2, "TaskRun::ExecuteProcess", "%s is not root's alone - not started", program.c_str());
            return false;
        }
        // The request holds the bare descriptor number, so executable has to stay alive until
        // spawnProcess has returned.
        request.executableFd = executable.get();
    }
    plat::SpawnedProcess process;
    plat::DWORD error = 0;
    if (!plat::spawnProcess(request, process, error)) {
        jvBrxLogPrintA(1, "TaskRun::ExecuteProcess", "Failed to create process '%s': %lu", program.c_str(),
                       static_cast<unsigned long>(error));
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ended = WaitForProcess(process, start);
    if (ended) {
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        jvBrxLogPrintA(5, "TaskRun::ExecuteProcess", "'%s %s': took %lldms", program.c_str(),
                       plat::toUtf8(argumentText_).c_str(), static_cast<long long>(took));
    }
    return ended;
}

bool TaskRun::WaitForProcess(plat::SpawnedProcess& process, std::chrono::steady_clock::time_point start) {
    const auto timedOut = [this] {
        jvBrxLogPrintA(3, "TaskRun::WaitForProcess", "'%s %s' - timeout (%llds) reached, terminating process",
                       plat::toUtf8(program_).c_str(), plat::toUtf8(argumentText_).c_str(),
                       static_cast<long long>(timeoutSeconds_));
    };
    const auto keep = [this](const char* data, std::size_t size) { WriteDataToFile(data, size); };
    // The deadline is counted from the moment after the spawn. A time-out or a stop gives false;
    // the child's exit code is not looked at here.
    return readChildOutput(process, stopEvent(), start + std::chrono::seconds(timeoutSeconds_), keep, timedOut) ==
           ChildEnd::Exited;
}

}  // namespace jvdiag
