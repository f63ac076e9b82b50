// The service control manager: status from the service host's records, configuration in
// the registry records, starts, controls and deletes.
#include "platform/service/ServiceControl.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/UserProcess.h"
#include "platform/service/DecimalNumber.h"
#include "platform/service/DriverServices.h"
#include "platform/service/ServiceLaunch.h"
#include "platform/service/ServiceRecords.h"
#include "platform/service/ServiceUnit.h"

namespace plat {

// The flags are set when the handle is made and choose the path of each later call. `driver` and
// `registered` exclude each other; with neither and no `manager`, the service is known by its
// host's files alone.
struct SC_HANDLE__ {
    bool manager = false;
    bool driver = false;      // a kernel-driver record (DriverServices.h)
    bool registered = false;  // an own-process record in the registry (ServiceRecords.h)
    std::string serviceName;  // UTF-8; empty for the manager
};

namespace {

// The defaults describe a service that does not run, so resetting to Record{} means stopped.
struct Record {
    DWORD state = SERVICE_STOPPED;
    DWORD pid = 0;
};

// The last complete line that names a state; false when the record cannot be read.
bool readRecord(const std::string& path, Record& record) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A line still being written (no newline yet) does not count.
    const std::size_t end = content.rfind('\n');
    // From "state=4 pid=7\nstate=1" just the first line is kept. Without a newline the content
    // becomes empty.
    content.resize(end == std::string::npos ? 0 : end + 1);
    std::istringstream lines(content);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        // Starts fresh for each line, so a line without a pid yields 0 and not the pid of the line
        // before.
        Record candidate;
        bool hasState = false;
        while (words >> word) {
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = word.substr(0, eq);
            const std::string value = word.substr(eq + 1);
            // Other keys are skipped, which lets the record carry more fields than are read here.
            if (key == "state") hasState = parseDecimalDword(value, candidate.state);
            else if (key == "pid") parseDecimalDword(value, candidate.pid);
        }
        // Accepts states 1 (stopped) to 7 (paused). The last line that passes wins, and a
        // malformed one leaves the earlier result standing.
        if (hasState && candidate.state >= SERVICE_STOPPED && candidate.state <= SERVICE_PAUSED) {
            record = candidate;
            found = true;
        }
    }
    // An empty record counts as read and leaves the caller's default, stopped. Content with no
    // usable line counts as unreadable.
    return found || content.empty();
}

// Whether any line of the record carries `pid=<pid>`.
bool recordMentionsPid(const std::string& path, DWORD pid) {
    std::ifstream in(path, std::ios::binary);
    // Compared with whole words, so pid=12 does not match pid=123.
    const std::string word = "pid=" + std::to_string(pid);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        for (std::string w; words >> w;)
            if (w == word) return true;
    }
    return false;
}

// A zombie no longer runs: its host is gone even while nobody has reaped it.
bool pidRuns(DWORD pid) {
    // Signal 0 tests for existence without sending anything, and EPERM means the process exists
    // under another user. Zero is refused first because kill would take it as the caller's own
    // process group.
    if (pid == 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return true;  // cannot tell: it exists
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // state is the first field after the last ")": "12 (a) b) S 1" gives S.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    return !(rest >> state) || (state != 'Z' && state != 'X');
}

}  // namespace

// DriverServices.cpp writes driver states through this path too, so the writer and the readers
// below meet at the same file.
std::string serviceStatusRecordPath(const std::string& serviceName) {
    return statePath("Services/" + serviceName + ".status");
}

SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD) {
    // Null or empty means this machine and its default database, the ones served here. The access
    // mask is ignored.
    if ((machine && *machine) || (database && *database)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto handle = std::make_unique<SC_HANDLE__>();
    handle->manager = true;
    // The caller owns the handle from here on and gives it back through CloseServiceHandle.
    return handle.release();
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD) {
    if (!manager || !manager->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The name becomes a file and key name: no folder parts.
    if (!serviceName || !servicerecords::isValidServiceName(serviceName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const std::string name = toUtf8(serviceName);
    servicerecords::Record record;
    const bool hasRecord = servicerecords::read(name, record);
    std::ifstream probe(serviceStatusRecordPath(name));
    // Either source is enough: a registry record for a service that has not run yet, or a status
    // file for one that was not registered.
    if (!hasRecord && !probe) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    auto handle = std::make_unique<SC_HANDLE__>();
    handle->serviceName = name;
    // Decided once from the type at opening time; a type changed later shows in handles opened
    // after that.
    handle->driver = hasRecord && record.type == SERVICE_KERNEL_DRIVER;
    handle->registered = hasRecord && !handle->driver;
    return handle.release();
}

namespace {

// Sets the last error itself, so callers just return FALSE.
bool isService(SC_HANDLE service) {
    if (service && !service->manager) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// The status now: a driver from this process (or the record of the process that runs it),
// any other service from its host's record; a host found dead reads stopped and finishes a
// pending delete.
bool currentStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status, DWORD& error) {
    const std::string& name = service->serviceName;
    status = SERVICE_STATUS_PROCESS{};
    // Asked before the record is read: the host may write its first line in between, and a
    // record read before that line would otherwise read as stopped.
    const DWORD starting = startingPid(name);
    // The last line may be a stop that no longer carries the pid, so the whole record is searched.
    // Otherwise a process that had reported and then stopped would read as start pending.
    const bool startingReported = starting != 0 && recordMentionsPid(serviceStatusRecordPath(name), starting);
    Record record;
    const bool hasRecord = readRecord(serviceStatusRecordPath(name), record);
    // A state other than stopped needs a live process behind it. A line without a pid has 0, which
    // does not run, so it counts as dead too.
    const bool hostDied = hasRecord && record.state != SERVICE_STOPPED && !pidRuns(record.pid);
    if (service->driver) {
        // This takes one entry of a scripted driver's status, so each status query moves the
        // script on.
        if (!driverservices::query(name, status, error)) return false;
        // Another process's record is used just when this process has the driver stopped. A record
        // with our own pid is skipped, since the query above already answered for this process.
        if (status.dwCurrentState == SERVICE_STOPPED && hasRecord && !hostDied && record.state != SERVICE_STOPPED &&
            record.pid != static_cast<DWORD>(::getpid())) {
            status.dwCurrentState = record.state;
            status.dwProcessId = record.pid;
        }
        if (hostDied) servicerecords::finishPendingDeletion(name);
        return true;
    }
    // A registered service without a status file passes: it has not reported yet and reads as
    // stopped.
    if (!hasRecord && !service->registered) {
        error = ERROR_SERVICE_DOES_NOT_EXIST;
        return false;
    }
    // Drops the dead host's state and pid together, so the checks below start from stopped with
    // pid 0.
    if (!hasRecord || hostDied) record = Record{};
    // Started by us and running, but no report from that process yet.
    if (starting != 0 && pidRuns(starting) && record.pid != starting && !startingReported) {
        record.state = SERVICE_START_PENDING;
        record.pid = starting;
    }
    // Found stopped (or dead): a delete that waited for it happens now.
    if (service->registered && record.state == SERVICE_STOPPED) servicerecords::finishPendingDeletion(name);
    // The host's record gives a state and a pid alone, so the exit code, accepted controls, check
    // point and wait hint stay 0.
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = record.state;
    status.dwProcessId = record.state == SERVICE_STOPPED ? 0 : record.pid;
    return true;
}

// The record and the unit it asks for, the unit first: a failure of either leaves both as they
// were, so a service that started before still starts. A Win32 error or 0.
DWORD writeRecordAndUnit(const std::string& name, const servicerecords::Record& record) {
    ServiceUnitChange unit(name, record);
    if (unit.error() != ERROR_SUCCESS) return unit.error();
    const DWORD error = servicerecords::write(name, record);
    // Confirmed just after the registry write has succeeded; on any earlier return the unit change
    // goes out of scope unconfirmed.
    if (error == ERROR_SUCCESS) unit.keep();
    return error;
}

// Null keeps the old text, while an empty string is a value and replaces it.
std::u16string textOr(LPCWSTR text, const std::u16string& fallback) { return text ? std::u16string(text) : fallback; }

// The host's recorded command as one command line, for a service known by its records alone.
std::u16string recordedCommandLine(const std::string& name) {
    std::vector<std::string> argv;
    if (!readServiceCommandRecord(name, argv)) return {};
    std::string line;
    // Each word is quoted so that one with spaces stays a single argument: /opt/a b and -s become
    // "/opt/a b" "-s".
    for (const std::string& word : argv) line += (line.empty() ? "\"" : " \"") + word + "\"";
    return toUtf16(line);
}

// Copies a text into the caller's block after the fixed part; returns where it went.
LPWSTR place(BYTE*& at, const std::u16string& text, std::size_t extraNuls = 0) {
    // `at` is a reference and moves past the text and its NUL, so successive calls pack texts one
    // after another: "ab" takes 6 bytes, and 8 with one extra NUL. Nothing is checked against the
    // end of the block; the caller must have sized it first.
    auto* out = reinterpret_cast<LPWSTR>(at);
    std::memcpy(at, text.c_str(), (text.size() + 1) * 2);
    at += (text.size() + 1) * 2;
    for (std::size_t i = 0; i < extraNuls; ++i) {
        std::memset(at, 0, 2);
        at += 2;
    }
    return out;
}

}  // namespace

BOOL QueryServiceStatusEx(SC_HANDLE service, int infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded) {
    if (!isService(service)) return FALSE;
    if (infoLevel != SC_STATUS_PROCESS_INFO) return failWithError(ERROR_INVALID_LEVEL);
    // Set before the buffer is checked, so a first call with no buffer learns the size.
    if (bytesNeeded) *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    if (!buffer || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) return failWithError(ERROR_INSUFFICIENT_BUFFER);
    SERVICE_STATUS_PROCESS status{};
    DWORD error = 0;
    // Comes after the size checks, so a call with too small a buffer uses up no entry of a
    // scripted driver.
    if (!currentStatus(service, status, error)) return failWithError(error);
    std::memcpy(buffer, &status, sizeof status);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The start arguments are ignored. A driver is started inside this process; any other service is
// launched as a process of its own from its registered or recorded command line.
BOOL StartServiceW(SC_HANDLE service, DWORD, LPCWSTR*) {
    if (!isService(service)) return FALSE;
    if (service->driver) {
        const DWORD error = driverservices::start(service->serviceName);
        SetLastError(error);
        return error == ERROR_SUCCESS;
    }
    if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
    SERVICE_STATUS_PROCESS status{};
    DWORD error = 0;
    if (!currentStatus(service, status, error)) return failWithError(error);
    // Pending states are refused as well, so a service that is still stopping can be started again
    // only once it reads stopped.
    if (status.dwCurrentState != SERVICE_STOPPED) return failWithError(ERROR_SERVICE_ALREADY_RUNNING);
    std::vector<std::string> argv;
    if (service->registered) {
        servicerecords::Record record;
        // Read afresh, because the configuration may have changed or been marked for deletion
        // since the handle was opened.
        if (!servicerecords::read(service->serviceName, record)) return failWithError(ERROR_SERVICE_DOES_NOT_EXIST);
        if (record.deleteFlag) return failWithError(ERROR_SERVICE_MARKED_FOR_DELETE);
        if (record.start == SERVICE_DISABLED) return failWithError(1058);  // ERROR_SERVICE_DISABLED
        argv = commandLineToArgv(record.imagePath);
    } else if (!readServiceCommandRecord(service->serviceName, argv)) {
        return failWithError(ERROR_ACCESS_DENIED);
    }
    // Both sources can yield no words, for instance from an empty image path, and then there is no
    // program to launch.
    if (argv.empty()) return failWithError(ERROR_FILE_NOT_FOUND);
    // A successful launch is not yet a running service: currentStatus reports start pending until
    // the new process writes its first line.
    error = launchServiceProcess(service->serviceName, argv);
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

// Arguments are checked before rights, so a malformed request gets the same error for every
// caller. The load-order group, tag, dependencies and password are ignored.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPath, LPCWSTR, LPDWORD, LPCWSTR,
                         LPCWSTR account, LPCWSTR) {
    if (!manager || !manager->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!serviceName || !servicerecords::isValidServiceName(serviceName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // The values are unsigned, so upper bounds are enough: start types 0 to 4 and error controls 0
    // to 3 pass. Driver records are not created through this call.
    if (serviceType != SERVICE_WIN32_OWN_PROCESS || startType > SERVICE_DISABLED || errorControl > 3 ||
        !binaryPath || !*binaryPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!isElevated()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::string name = toUtf8(serviceName);
    servicerecords::Record record;
    // A record marked for deletion still holds its name; the service can be created again once the
    // delete has finished.
    if (servicerecords::read(name, record)) {
        SetLastError(record.deleteFlag ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    // Begins from defaults, whatever the failed read may have left in the object.
    record = servicerecords::Record{};
    record.type = serviceType;
    record.start = startType;
    record.errorControl = errorControl;
    record.imagePath = binaryPath;
    // A null or empty display name falls back to the service name, and a missing account to
    // LocalSystem.
    record.displayName = displayName && *displayName ? std::u16string(displayName) : std::u16string(serviceName);
    record.objectName = account && *account ? std::u16string(account) : u"LocalSystem";
    const DWORD error = writeRecordAndUnit(name, record);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    // Built directly, without reopening: the type was checked above, so the new service is a
    // registered one and no driver.
    auto handle = std::make_unique<SC_HANDLE__>();
    handle->serviceName = name;
    handle->registered = true;
    SetLastError(ERROR_SUCCESS);
    return handle.release();
}

BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPath, LPCWSTR, LPDWORD, LPCWSTR, LPCWSTR account, LPCWSTR,
                          LPCWSTR displayName) {
    if (!isService(service)) return FALSE;
    // A service known by its host's files alone has no registry record to change.
    if (!service->registered && !service->driver) return failWithError(ERROR_SERVICE_DOES_NOT_EXIST);
    // SERVICE_NO_CHANGE is 0xFFFFFFFF and would fail the range tests, so it is let through first.
    if ((serviceType != SERVICE_NO_CHANGE && serviceType != SERVICE_WIN32_OWN_PROCESS &&
         serviceType != SERVICE_KERNEL_DRIVER) ||
        (startType != SERVICE_NO_CHANGE && startType > SERVICE_DISABLED) ||
        (errorControl != SERVICE_NO_CHANGE && errorControl > 3))
        return failWithError(ERROR_INVALID_PARAMETER);
    if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
    // The whole record is read, altered and written back, so fields the caller leaves alone keep
    // their values.
    servicerecords::Record record;
    if (!servicerecords::read(service->serviceName, record)) return failWithError(ERROR_SERVICE_DOES_NOT_EXIST);
    if (record.deleteFlag) return failWithError(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (serviceType != SERVICE_NO_CHANGE) record.type = serviceType;
    if (startType != SERVICE_NO_CHANGE) record.start = startType;
    if (errorControl != SERVICE_NO_CHANGE) record.errorControl = errorControl;
    record.imagePath = textOr(binaryPath, record.imagePath);
    record.objectName = textOr(account, record.objectName);
    record.displayName = textOr(displayName, record.displayName);
    // Goes through the unit too, because a new path, account or start type can change what the
    // unit must say.
    const DWORD error = writeRecordAndUnit(service->serviceName, record);
    if (error != ERROR_SUCCESS) return failWithError(error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPVOID info) {
    if (!isService(service)) return FALSE;
    if (!service->registered && !service->driver) return failWithError(ERROR_SERVICE_DOES_NOT_EXIST);
    if (infoLevel != SERVICE_CONFIG_DESCRIPTION && infoLevel != SERVICE_CONFIG_FAILURE_ACTIONS)
        return failWithError(ERROR_INVALID_LEVEL);
    if (!info) return failWithError(ERROR_INVALID_PARAMETER);
    if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
    servicerecords::Record record;
    if (!servicerecords::read(service->serviceName, record)) return failWithError(ERROR_SERVICE_DOES_NOT_EXIST);
    if (record.deleteFlag) return failWithError(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (infoLevel == SERVICE_CONFIG_DESCRIPTION) {
        const auto* description = static_cast<const SERVICE_DESCRIPTIONW*>(info);
        // Null leaves the stored text and skips the write; an empty string goes on and replaces
        // it.
        if (!description->lpDescription) return TRUE;  // no change
        record.description = description->lpDescription;
    } else {
        const auto* actions = static_cast<const SERVICE_FAILURE_ACTIONSW*>(info);
        // A null pointer keeps the old actions, whereas a valid pointer with a count of 0 stores
        // an empty list with the given period.
        if (!actions->lpsaActions) return TRUE;  // no change to the actions (nor the period)
        std::vector<servicerecords::FailureAction> list;
        for (DWORD i = 0; i < actions->cActions; ++i) {
            const SC_ACTION& action = actions->lpsaActions[i];
            // Checked while the list is still local, so one bad action rejects the whole call and
            // the stored record stays as it was.
            if (action.Type < SC_ACTION_NONE || action.Type > SC_ACTION_RUN_COMMAND) return failWithError(ERROR_INVALID_PARAMETER);
            list.push_back({static_cast<DWORD>(action.Type), action.Delay});
        }
        // The reset period and the actions are encoded into one value and are replaced together.
        record.failureActions = servicerecords::encodeFailureActions(actions->dwResetPeriod, list);
    }
    const DWORD error = writeRecordAndUnit(service->serviceName, record);
    if (error != ERROR_SUCCESS) return failWithError(error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Fills one caller-supplied block: the fixed structure first, its texts packed behind it. The size
// is worked out in full before anything is written, so too small a buffer is left untouched.
BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD bufferSize, LPDWORD bytesNeeded) {
    if (!isService(service)) return FALSE;
    servicerecords::Record record;
    if (service->registered || service->driver) {
        if (!servicerecords::read(service->serviceName, record)) return failWithError(ERROR_SERVICE_DOES_NOT_EXIST);
    } else {
        // There is no registry record for this handle, so a configuration is made up from the
        // host's recorded command and the defaults CreateServiceW would use for account and
        // display name.
        record.type = SERVICE_WIN32_OWN_PROCESS;
        record.start = SERVICE_DEMAND_START;
        record.imagePath = recordedCommandLine(service->serviceName);
        record.displayName = toUtf16(service->serviceName);
        record.objectName = u"LocalSystem";
    }
    // Texts: path, load-order group, dependencies (double NUL), account, display name.
    const DWORD needed = static_cast<DWORD>(sizeof(QUERY_SERVICE_CONFIGW) +
                                            2 * (record.imagePath.size() + 1 + 1 + 2 + record.objectName.size() +
                                                 1 + record.displayName.size() + 1));
    // A path of 10 characters, an account of 11 and a display name of 4 need 10+1+1+2+11+1+4+1 =
    // 31 units, so 62 bytes on top of the structure. A text added below must be added to this sum
    // as well.
    if (bytesNeeded) *bytesNeeded = needed;
    if (!config || bufferSize < needed) return failWithError(ERROR_INSUFFICIENT_BUFFER);
    config->dwServiceType = record.type;
    config->dwStartType = record.start;
    config->dwErrorControl = record.errorControl;
    config->dwTagId = 0;
    // The texts start right behind the structure, and the pointers set below lead into the
    // caller's own buffer: they need no freeing and last as long as it does.
    BYTE* at = reinterpret_cast<BYTE*>(config + 1);
    config->lpBinaryPathName = place(at, record.imagePath);
    config->lpLoadOrderGroup = place(at, u"");
    // An empty list still needs two NULs, one ending the string and one ending the list.
    config->lpDependencies = place(at, u"", 1);
    config->lpServiceStartName = place(at, record.objectName);
    config->lpDisplayName = place(at, record.displayName);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL QueryServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded) {
    if (!isService(service)) return FALSE;
    if (infoLevel != SERVICE_CONFIG_DESCRIPTION && infoLevel != SERVICE_CONFIG_FAILURE_ACTIONS)
        return failWithError(ERROR_INVALID_LEVEL);
    servicerecords::Record record;
    // A handle without a registry record skips the read and keeps the defaults of a new record.
    if ((service->registered || service->driver) && !servicerecords::read(service->serviceName, record))
        return failWithError(ERROR_SERVICE_DOES_NOT_EXIST);
    if (infoLevel == SERVICE_CONFIG_DESCRIPTION) {
        // An empty description still takes 2 bytes, so the returned pointer leads to an empty text
        // and is not null.
        const DWORD needed = static_cast<DWORD>(sizeof(SERVICE_DESCRIPTIONW) + 2 * (record.description.size() + 1));
        if (bytesNeeded) *bytesNeeded = needed;
        if (!buffer || bufferSize < needed) return failWithError(ERROR_INSUFFICIENT_BUFFER);
        auto* description = reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer);
        BYTE* at = buffer + sizeof(SERVICE_DESCRIPTIONW);
        description->lpDescription = place(at, record.description);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    DWORD resetPeriod = 0;
    std::vector<servicerecords::FailureAction> list;
    // No stored value means no actions and a period of 0; a stored value that cannot be decoded is
    // an error and not an empty list.
    if (!record.failureActions.empty() && !servicerecords::decodeFailureActions(record.failureActions, resetPeriod, list))
        return failWithError(ERROR_INVALID_DATA);
    // The actions follow the structure in the same block, so three of them add three times
    // sizeof(SC_ACTION).
    const DWORD needed = static_cast<DWORD>(sizeof(SERVICE_FAILURE_ACTIONSW) + list.size() * sizeof(SC_ACTION));
    if (bytesNeeded) *bytesNeeded = needed;
    if (!buffer || bufferSize < needed) return failWithError(ERROR_INSUFFICIENT_BUFFER);
    auto* actions = reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(buffer);
    auto* slots = reinterpret_cast<SC_ACTION*>(buffer + sizeof(SERVICE_FAILURE_ACTIONSW));
    *actions = SERVICE_FAILURE_ACTIONSW{resetPeriod, nullptr, nullptr, static_cast<DWORD>(list.size()),
                                        list.empty() ? nullptr : slots};
    // The structure's action pointer leads to these slots; with an empty list it is null and the
    // loop writes nothing.
    for (std::size_t i = 0; i < list.size(); ++i) slots[i] = SC_ACTION{static_cast<int>(list[i].type), list[i].delay};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    if (!isService(service)) return FALSE;
    // Stop and interrogate are the two controls accepted here; others are refused before the
    // status is looked up.
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE)
        return failWithError(ERROR_INVALID_SERVICE_CONTROL);
    SERVICE_STATUS_PROCESS now{};
    DWORD error = 0;
    if (!currentStatus(service, now, error)) return failWithError(error);
    // Captures `now` by reference, so the changes made to it further down show up in the status
    // handed out.
    auto report = [&] {
        if (status) {
            *status = SERVICE_STATUS{now.dwServiceType,    now.dwCurrentState,  now.dwControlsAccepted,
                                     now.dwWin32ExitCode,  now.dwServiceSpecificExitCode, now.dwCheckPoint,
                                     now.dwWaitHint};
        }
    };
    if (now.dwCurrentState == SERVICE_STOPPED) {
        // The caller's status is filled in although the call fails, so it can see that the service
        // has stopped.
        report();
        return failWithError(ERROR_SERVICE_NOT_ACTIVE);
    }
    // Answered from the status just read, without contacting the service, and before the elevation
    // check, so any caller may ask.
    if (control == SERVICE_CONTROL_INTERROGATE) {
        report();
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
    if (service->driver) {
        // A callout driver in use by another process refuses to unload.
        if (now.dwProcessId != 0 && now.dwProcessId != static_cast<DWORD>(::getpid()))
            return failWithError(ERROR_INVALID_SERVICE_CONTROL);
        driverservices::stop(service->serviceName);
        // Set by hand: the stop above has already returned, and another status query would use up
        // an entry of a scripted driver.
        now.dwCurrentState = SERVICE_STOPPED;
        now.dwProcessId = 0;
        report();
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // A repeated stop succeeds without sending a second signal to a host that is already stopping.
    if (now.dwCurrentState == SERVICE_STOP_PENDING) {
        report();
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // SIGTERM is the stop request. The pid cannot be 0 here, which would signal our own process
    // group: currentStatus turns a state without a running process into stopped, and that case has
    // returned above.
    if (::kill(static_cast<pid_t>(now.dwProcessId), SIGTERM) != 0) return failWithError(win32ErrorFromErrno(errno));
    // This is the expected state and not one read back; later queries show what the host itself
    // records.
    now.dwCurrentState = SERVICE_STOP_PENDING;
    report();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
    if (!isService(service)) return FALSE;
    if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
    SERVICE_STATUS_PROCESS now{};
    DWORD error = 0;
    // This may itself finish an earlier pending delete, so the record is read after it and may
    // turn out to be gone.
    if (!currentStatus(service, now, error)) return failWithError(error);
    const std::string& name = service->serviceName;
    if (!service->registered && !service->driver) {
        // Known by its host's records alone: nothing to mark, so only a stopped one goes.
        if (now.dwCurrentState != SERVICE_STOPPED) return failWithError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
        servicerecords::removeService(name);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    servicerecords::Record record;
    if (!servicerecords::read(name, record)) return failWithError(ERROR_SERVICE_DOES_NOT_EXIST);
    if (record.deleteFlag) return failWithError(ERROR_SERVICE_MARKED_FOR_DELETE);
    // A stopped service is removed at once. Any other is marked and goes when it is later found
    // stopped, by currentStatus or by the driver's stop; until then its name stays taken.
    if (now.dwCurrentState == SERVICE_STOPPED) {
        servicerecords::removeService(name);
    } else if ((error = servicerecords::markForDelete(name)) != ERROR_SUCCESS) {
        return failWithError(error);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Frees the handle and leaves the service itself as it is. The pointer must not be used
    // afterwards, nor closed twice.
    delete handle;
    return TRUE;
}

}  // namespace plat
