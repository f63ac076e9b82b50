#pragma once
// The service host: what the service control manager does for a service process
// (StartServiceCtrlDispatcherW, RegisterServiceCtrlHandlerExW, SetServiceStatus).
//
// The dispatcher runs the service main function on a thread of its own and returns when it
// has ended. Meanwhile the calling thread is the control thread: SIGTERM and SIGINT become
// SERVICE_CONTROL_STOP, and the control socket (`serviceControlSocketName`, an abstract Unix
// socket of the network namespace, root peers only) takes one control per connection as a
// line "stop", "interrogate", "power <event>", "logon <session>" or "logoff <session>",
// answered "rc=<handler result>". Every status report is appended to the status record that
// platform/service/ServiceControl.h reads; RUNNING sends READY=1 and STOP_PENDING sends
// STOPPING=1 to systemd when NOTIFY_SOCKET is set.
//
// Call setServiceHostIdentity and then the dispatcher from the process's first thread,
// before any other thread starts (the signals are blocked for every thread it makes).
// SetServiceStatus from any thread; the handler is called on the control thread only.
#include <string>

#include "platform/WinTypes.h"

namespace plat {

struct SERVICE_STATUS_HANDLE__;
using SERVICE_STATUS_HANDLE = SERVICE_STATUS_HANDLE__*;

using LPSERVICE_MAIN_FUNCTIONW = void (*)(DWORD argc, LPWSTR* argv);
using LPHANDLER_FUNCTION_EX = DWORD (*)(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);

struct SERVICE_TABLE_ENTRYW {
    LPWSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

struct WTSSESSION_NOTIFICATION {
    DWORD cbSize;
    DWORD dwSessionId;
};

inline constexpr DWORD SERVICE_CONTROL_STOP = 0x1;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 0x4;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 0x5;
inline constexpr DWORD SERVICE_CONTROL_POWEREVENT = 0xD;
inline constexpr DWORD SERVICE_CONTROL_SESSIONCHANGE = 0xE;
inline constexpr DWORD SERVICE_CONTROL_PRESHUTDOWN = 0xF;

inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;
inline constexpr DWORD SERVICE_ACCEPT_POWEREVENT = 0x40;
inline constexpr DWORD SERVICE_ACCEPT_SESSIONCHANGE = 0x80;
inline constexpr DWORD SERVICE_ACCEPT_PRESHUTDOWN = 0x100;

inline constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
inline constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED_SERVICE = 120;

inline constexpr DWORD WTS_SESSION_LOGON = 5;
inline constexpr DWORD WTS_SESSION_LOGOFF = 6;

// The name the status record is kept under and the namespace of the control socket.
void setServiceHostIdentity(const std::string& serviceName, const std::string& controlNamespace);
// The abstract socket name (without the leading NUL) of a namespace's control socket.
std::string serviceControlSocketName(const std::string& controlNamespace);

// Where the host keeps the command line that started the service (the program, resolved,
// then its arguments, NUL-separated; only root writes it), for `svcctl sc start`.
std::string serviceCommandRecordPath(const std::string& serviceName);

// Runs the first entry's main function; FALSE with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
// when the control socket or the signal descriptor cannot be set up.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR serviceName, LPHANDLER_FUNCTION_EX handler,
                                                    LPVOID context);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status);

}  // namespace plat
