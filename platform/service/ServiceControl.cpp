// The service control manager's queries over the service host's status records.
#include "platform/service/ServiceControl.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/StateRoot.h"
#include "platform/service/DriverServices.h"
#include "platform/Text.h"

namespace plat {

struct SC_HANDLE__ {
    bool manager = false;
    bool driver = false;      // a kernel-driver record (DriverServices.h)
    std::string serviceName;  // UTF-8; empty for the manager
};

namespace {

struct Record {
    DWORD state = SERVICE_STOPPED;
    DWORD pid = 0;
};

bool parseNumber(const std::string& text, DWORD& out) {
    if (text.empty() || text.size() > 10) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul) return false;
    out = static_cast<DWORD>(value);
    return true;
}

// The last complete line that names a state; false when the record cannot be read.
bool readRecord(const std::string& path, Record& record) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A line still being written (no newline yet) does not count.
    const std::size_t end = content.rfind('\n');
    content.resize(end == std::string::npos ? 0 : end + 1);
    std::istringstream lines(content);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        Record candidate;
        bool hasState = false;
        while (words >> word) {
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = word.substr(0, eq);
            const std::string value = word.substr(eq + 1);
            if (key == "state") hasState = parseNumber(value, candidate.state);
            else if (key == "pid") parseNumber(value, candidate.pid);
        }
        if (hasState && candidate.state >= SERVICE_STOPPED && candidate.state <= SERVICE_PAUSED) {
            record = candidate;
            found = true;
        }
    }
    return found || content.empty();
}

bool pidRuns(DWORD pid) {
    if (pid == 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::string serviceStatusRecordPath(const std::string& serviceName) {
    return statePath("Services/" + serviceName + ".status");
}

SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD) {
    if ((machine && *machine) || (database && *database)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto handle = std::make_unique<SC_HANDLE__>();
    handle->manager = true;
    return handle.release();
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD) {
    if (!manager || !manager->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!serviceName || !*serviceName) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const std::string name = toUtf8(serviceName);
    // The name becomes a file name: no folder parts.
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    std::ifstream probe(serviceStatusRecordPath(name));
    const bool driver = !probe && driverservices::exists(name);
    if (!probe && !driver) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    auto handle = std::make_unique<SC_HANDLE__>();
    handle->serviceName = name;
    handle->driver = driver;
    return handle.release();
}

BOOL QueryServiceStatusEx(SC_HANDLE service, int infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded) {
    if (!service || service->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (infoLevel != SC_STATUS_PROCESS_INFO) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (bytesNeeded) *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    if (!buffer || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (service->driver) {
        SERVICE_STATUS_PROCESS status{};
        DWORD error = 0;
        if (!driverservices::query(service->serviceName, status, error)) {
            SetLastError(error);
            return FALSE;
        }
        std::memcpy(buffer, &status, sizeof status);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    Record record;
    if (!readRecord(serviceStatusRecordPath(service->serviceName), record)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return FALSE;
    }
    if (record.state != SERVICE_STOPPED && !pidRuns(record.pid)) record = Record{};
    if (record.state == SERVICE_STOPPED) record.pid = 0;
    SERVICE_STATUS_PROCESS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = record.state;
    status.dwProcessId = record.pid;
    std::memcpy(buffer, &status, sizeof status);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL StartServiceW(SC_HANDLE service, DWORD, LPCWSTR*) {
    if (!service || service->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!service->driver) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const DWORD error = driverservices::start(service->serviceName);
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete handle;
    return TRUE;
}

}  // namespace plat
