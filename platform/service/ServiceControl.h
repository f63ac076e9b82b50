#pragma once
// What the GUI asks the service control manager: the state and process id of one service
// (OpenSCManagerW, OpenServiceW, QueryServiceStatusEx, CloseServiceHandle).
//
// The service host keeps one status record per service under the state root,
// `<state root>/Services/<service name>.status`: text lines, the last complete line
// describing the service now, each holding `key=value` words of which `state=<n>` (the
// SERVICE_* state) and `pid=<n>` are read and any other word is skipped. A record whose pid
// no longer runs reads as SERVICE_STOPPED with pid 0 (the host died without writing it).
// A missing record is a service that does not exist (ERROR_SERVICE_DOES_NOT_EXIST), unless a
// record in the registry names it (ServiceRecords.h; kernel drivers: DriverServices.h).
//
// Registered services: CreateServiceW, ChangeServiceConfigW/2W, QueryServiceConfigW/2W,
// ControlService and DeleteService keep the record under
// `HKLM\SYSTEM\CurrentControlSet\Services\<name>` (writes need elevation). An own-process
// service starts from its ImagePath (ServiceLaunch.h) and stops by SIGTERM to its recorded
// pid; an automatic-start record also gets a systemd unit (ServiceUnit.h). A delete of a
// running service marks it (ERROR_SERVICE_MARKED_FOR_DELETE from then on) and everything goes
// when its host reports STOPPED or is found dead.
// Any thread may call every function; a handle belongs to the caller until it is closed.
#include <string>

#include "platform/WinTypes.h"
#include "platform/service/ServiceHost.h"

namespace plat {

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr int SC_STATUS_PROCESS_INFO = 0;

inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

inline constexpr DWORD SERVICE_BOOT_START = 0;
inline constexpr DWORD SERVICE_SYSTEM_START = 1;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;
inline constexpr DWORD SERVICE_ERROR_IGNORE = 0;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;
inline constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

inline constexpr DWORD SERVICE_CONFIG_DESCRIPTION = 1;
inline constexpr DWORD SERVICE_CONFIG_FAILURE_ACTIONS = 2;
inline constexpr int SC_ACTION_NONE = 0;
inline constexpr int SC_ACTION_RESTART = 1;
inline constexpr int SC_ACTION_REBOOT = 2;
inline constexpr int SC_ACTION_RUN_COMMAND = 3;

inline constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr DWORD ERROR_SERVICE_EXISTS = 1073;

inline constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;

struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
};

struct QUERY_SERVICE_CONFIGW {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    LPWSTR lpBinaryPathName;
    LPWSTR lpLoadOrderGroup;
    DWORD dwTagId;
    LPWSTR lpDependencies;
    LPWSTR lpServiceStartName;
    LPWSTR lpDisplayName;
};

struct SC_ACTION {
    int Type;
    DWORD Delay;
};

struct SERVICE_FAILURE_ACTIONSW {
    DWORD dwResetPeriod;
    LPWSTR lpRebootMsg;
    LPWSTR lpCommand;
    DWORD cActions;
    SC_ACTION* lpsaActions;
};

struct SERVICE_DESCRIPTIONW {
    LPWSTR lpDescription;
};

// machine and database must be null (the local manager); always succeeds otherwise.
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
// Fails with ERROR_SERVICE_DOES_NOT_EXIST when the service has no record.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD access);
// Level SC_STATUS_PROCESS_INFO only; the buffer holds a SERVICE_STATUS_PROCESS.
BOOL QueryServiceStatusEx(SC_HANDLE service, int infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded);
BOOL CloseServiceHandle(SC_HANDLE handle);
// A kernel driver runs in this process (DriverServices.h); an own-process record runs its
// ImagePath (split as a command line) only when the program is root-only (ServiceLaunch.h;
// else ERROR_ACCESS_DENIED, the record kept); a service known by its host's records alone
// runs the host's recorded command. ERROR_SERVICE_ALREADY_RUNNING while it runs; the state
// reads START_PENDING until the host's first report.
BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments);

// An own-process service (`type` SERVICE_WIN32_OWN_PROCESS) with the given start type, error
// control, command line, display name (null: the name) and account (null: LocalSystem).
// ERROR_SERVICE_EXISTS, ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_INVALID_NAME,
// ERROR_ACCESS_DENIED (not elevated). Load-order group, tag, dependencies and password are
// not kept.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD access,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPath,
                         LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies, LPCWSTR account,
                         LPCWSTR password);
// SERVICE_NO_CHANGE and null texts keep what the record holds.
BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPath, LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,
                          LPCWSTR account, LPCWSTR password, LPCWSTR displayName);
// SERVICE_CONFIG_DESCRIPTION (SERVICE_DESCRIPTIONW) or SERVICE_CONFIG_FAILURE_ACTIONS
// (SERVICE_FAILURE_ACTIONSW; reboot message and command are not kept).
BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPVOID info);
// The configuration with its texts in the same buffer; ERROR_INSUFFICIENT_BUFFER with the
// size needed first.
BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD bufferSize,
                         LPDWORD bytesNeeded);
BOOL QueryServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded);
// SERVICE_CONTROL_STOP (SIGTERM to the service's process; ERROR_SERVICE_NOT_ACTIVE when it
// does not run; a kernel driver running in another process: ERROR_INVALID_SERVICE_CONTROL)
// and SERVICE_CONTROL_INTERROGATE. The status after the control goes to `status`.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
// Removes the service at once when it is stopped; otherwise marks it and it goes at its stop.
// ERROR_SERVICE_MARKED_FOR_DELETE once marked.
BOOL DeleteService(SC_HANDLE service);

// Where the service host keeps the record of `serviceName` (UTF-8).
std::string serviceStatusRecordPath(const std::string& serviceName);

}  // namespace plat
