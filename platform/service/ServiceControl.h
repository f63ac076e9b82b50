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
// kernel-driver record in the registry names it (DriverServices.h).
// Any thread may call every function; a handle belongs to the caller until it is closed.
#include <string>

#include "platform/WinTypes.h"

namespace plat {

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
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

// machine and database must be null (the local manager); always succeeds otherwise.
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
// Fails with ERROR_SERVICE_DOES_NOT_EXIST when the service has no record.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD access);
// Level SC_STATUS_PROCESS_INFO only; the buffer holds a SERVICE_STATUS_PROCESS.
BOOL QueryServiceStatusEx(SC_HANDLE service, int infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded);
BOOL CloseServiceHandle(SC_HANDLE handle);
// Kernel-driver services only (DriverServices.h); a service host's service is started by
// its own command (svcctl): ERROR_NOT_SUPPORTED.
BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments);

// Where the service host keeps the record of `serviceName` (UTF-8).
std::string serviceStatusRecordPath(const std::string& serviceName);

}  // namespace plat
