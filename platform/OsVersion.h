#pragma once
// The Windows version the programs see: a model answering major, minor, build, service
// pack and WOW64. Default: Windows 10 64-bit, build 19045, no service pack; the programs
// are 32-bit processes on it. JV_OS_VERSION="major.minor.build[.servicepack]" (for example
// "10.0.19042") and JV_OS_64BIT=0 change it for tests. Any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/WinTypes.h"

namespace plat {

struct OsVersionInfo {
    DWORD major = 10;
    DWORD minor = 0;
    DWORD build = 19045;
    DWORD servicePackMajor = 0;
    DWORD servicePackMinor = 0;
    bool is64BitOs = true;
};

OsVersionInfo osVersion();

// The distribution's name as the system shows it: PRETTY_NAME of /etc/os-release (else
// /usr/lib/os-release), "Linux" without one. prettyNameOf reads one os-release text (quotes and
// backslash escapes as the format gives them).
std::string osPrettyName();
std::string prettyNameOf(std::string_view osReleaseText);
// When the system was installed, in seconds since 1970: the birth time of the root file
// system's top folder, else the modification time of /etc/machine-id; 0 when neither is known.
long long osInstallTime();

// Bitness of this program: 32 unless set (the 64-bit driver tool and the registry tool
// call setProcessIs64Bit(true) first thing in main).
bool processIs64Bit();
void setProcessIs64Bit(bool is64);
// A 32-bit program on a 64-bit OS: its registry view is the 32-bit one by default.
bool isWow64();

// ---- Win32-shaped entry points
struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using RTL_OSVERSIONINFOW = OSVERSIONINFOW;

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
using RTL_OSVERSIONINFOEXW = OSVERSIONINFOEXW;

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr BYTE VER_NT_WORKSTATION = 1;

// Fills either structure, chosen by dwOSVersionInfoSize; szCSDVersion is "" or
// "Service Pack N". STATUS_INVALID_PARAMETER for another size.
NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOW* info);
// Same answers (no compatibility shims); FALSE with ERROR_INVALID_PARAMETER for a bad size.
BOOL GetVersionExW(OSVERSIONINFOW* info);
// TRUE in *wow64 for a 32-bit program on a 64-bit OS. The process handle is not looked at:
// every program of the system has the bitness this process reports.
BOOL IsWow64Process(HANDLE process, BOOL* wow64);

namespace testhooks {
void setOsVersion(std::optional<OsVersionInfo> version);
}  // namespace testhooks

}  // namespace plat
