// The elevated service command: parsed, then run through the elevator without a shell.
#include "platform/service/ShellExecute.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "platform/Process.h"
#include "platform/Text.h"

namespace plat {

namespace {

void skipBlanks(const std::string& text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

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

std::string fromEnvironment(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : fallback;
}

}  // namespace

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

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (!info || !info->lpFile || !info->lpVerb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string verb = toUtf8(info->lpVerb);
    const std::string file = toUtf8(info->lpFile);
    if (verb != "runas" || (file != "cmd" && file != "cmd.exe")) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::vector<ServiceCommand> commands;
    if (!info->lpParameters || !parseServiceCommandLine(toUtf8(info->lpParameters), commands)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SpawnRequest request;
    request.program = fromEnvironment("JV_ELEVATOR", "/usr/bin/pkexec");
    request.arguments = {request.program, fromEnvironment("JV_SVCCTL", besideProgram("svcctl"))};
    for (const ServiceCommand& command : commands) {
        request.arguments.push_back("sc");
        request.arguments.push_back(command.verb);
        request.arguments.push_back(command.service);
    }
    SpawnedProcess process;
    DWORD error = ERROR_SUCCESS;
    if (!spawnProcess(request, process, error)) {
        SetLastError(error == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : error);
        return FALSE;
    }
    const std::atomic<bool> terminated{false};
    DWORD exitCode = 0;
    if (!waitForExit(process.pidfd.get(), terminated, exitCode)) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (exitCode == 126) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    if (exitCode == 127) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    info->hInstApp = reinterpret_cast<void*>(static_cast<std::uintptr_t>(42));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace plat
