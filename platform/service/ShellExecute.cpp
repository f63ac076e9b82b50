// The elevated service command: parsed, then run through the elevator without a shell.
#include "platform/service/ShellExecute.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/Process.h"
#include "platform/Text.h"

namespace plat {

namespace {

void skipBlanks(const std::string& text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

// On a mismatch only the blanks are consumed, so the caller can try another word at the same
// place. Only a blank or the end of the text finishes a word: "stop" is not taken from "stopped",
// nor from stop"A".
bool takeWord(const std::string& text, std::size_t& at, const std::string& word) {
    skipBlanks(text, at);
    if (text.compare(at, word.size(), word) != 0) return false;
    const std::size_t after = at + word.size();
    if (after < text.size() && text[after] != ' ' && text[after] != '\t') return false;
    at = after;
    return true;
}

// A double-quoted name without quotes inside it.
bool takeQuoted(const std::string& text, std::size_t& at, std::string& out) {
    skipBlanks(text, at);
    if (at >= text.size() || text[at] != '"') return false;
    const std::size_t close = text.find('"', at + 1);
    // An empty name ("") is refused like a missing closing quote, with the position still at the
    // opening quote.
    if (close == std::string::npos || close == at + 1) return false;
    out = text.substr(at + 1, close - at - 1);
    at = close + 1;
    return true;
}

std::string besideProgram(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return name;
    return (self.parent_path() / name).string();
}

// A variable set to an empty text counts as unset.
std::string fromEnvironment(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : fallback;
}

}  // namespace

// For `/C sc stop "A" & sc start "B"` the first round stores stop A and steps over the `&`, the
// second stores start B and ends at the end of the text. A trailing `&` or a doubled `&&` fails,
// because each round must begin with `sc`. On false, out may already hold the commands read before
// the fault.
bool parseServiceCommandLine(const std::string& parameters, std::vector<ServiceCommand>& out) {
    out.clear();
    std::size_t at = 0;
    if (!takeWord(parameters, at, "/C")) return false;
    while (true) {
        ServiceCommand command;
        if (!takeWord(parameters, at, "sc")) return false;
        if (takeWord(parameters, at, "stop")) command.verb = "stop";
        else if (takeWord(parameters, at, "start")) command.verb = "start";
        else return false;
        if (!takeQuoted(parameters, at, command.service)) return false;
        out.push_back(command);
        skipBlanks(parameters, at);
        if (at == parameters.size()) return true;
        if (parameters[at] != '&') return false;
        ++at;
    }
}

// The caller's descriptor is replaced only once the spawn has succeeded; every refusal sets the
// last error and leaves it alone.
bool startShellExecuteExW(const SHELLEXECUTEINFOW* info, UniqueFd& process) {
    if (!info || !info->lpFile || !info->lpVerb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::string verb = toUtf8(info->lpVerb);
    const std::string file = toUtf8(info->lpFile);
    if (verb != "runas" || (file != "cmd" && file != "cmd.exe")) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    std::vector<ServiceCommand> commands;
    if (!info->lpParameters || !parseServiceCommandLine(toUtf8(info->lpParameters), commands)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    SpawnRequest request;
    request.program = fromEnvironment("JV_ELEVATOR", "/usr/bin/pkexec");
    // The program is also its own first argument, as argv expects. Each service name is then
    // pushed as an argument of its own, so a name with blanks needs no quoting.
    request.arguments = {request.program, fromEnvironment("JV_SVCCTL", besideProgram("svcctl"))};
    for (const ServiceCommand& command : commands) {
        request.arguments.push_back("sc");
        request.arguments.push_back(command.verb);
        request.arguments.push_back(command.service);
    }
    SpawnedProcess spawned;
    DWORD error = ERROR_SUCCESS;
    if (!spawnProcess(request, spawned, error)) {
        // A failed spawn that names no error must still not leave ERROR_SUCCESS behind.
        SetLastError(error == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : error);
        return false;
    }
    process = std::move(spawned.pidfd);
    SetLastError(ERROR_SUCCESS);
    return true;
}

DWORD shellExecuteAnswer(int process) {
    const std::atomic<bool> terminated{false};
    DWORD exitCode = 0;
    if (!waitForExit(process, terminated, exitCode)) return ERROR_INVALID_FUNCTION;
    if (exitCode == 126) return ERROR_CANCELLED;
    if (exitCode == 127) return ERROR_ACCESS_DENIED;
    // Any other code counts as an answer, so an exit code of 1 gives ERROR_SUCCESS too.
    return ERROR_SUCCESS;
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    UniqueFd process;
    if (!startShellExecuteExW(info, process)) return FALSE;
    const DWORD answer = shellExecuteAnswer(process.get());
    SetLastError(answer);
    if (answer != ERROR_SUCCESS) return FALSE;
    // A null info was already refused by the start above. Windows reports success here as a value
    // above 32.
    info->hInstApp = reinterpret_cast<void*>(static_cast<std::uintptr_t>(42));
    return TRUE;
}

}  // namespace plat
