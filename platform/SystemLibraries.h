#pragma once
// System libraries found at run time: a caller that looks a function up by library and name
// (as it would in a DLL) gets the platform's own implementation from a fixed table, and the
// same failures when a library or a function is not there. Any thread.
#include "platform/WinTypes.h"

namespace plat {

inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

// A handle to one of the known libraries ("Kernel32.dll", "Userenv.dll", "newdev.dll",
// "ntdll.dll"; any letter case), or null with ERROR_MOD_NOT_FOUND.
HMODULE LoadLibraryW(LPCWSTR name);
// The same handle: every known library counts as loaded in every process.
HMODULE GetModuleHandleW(LPCWSTR name);
// The function of that name in the library, or null with ERROR_PROC_NOT_FOUND
// (ERROR_INVALID_HANDLE for a handle LoadLibraryW did not give).
void* GetProcAddress(HMODULE module, const char* name);
// TRUE for a handle LoadLibraryW gave; the table is static, nothing is unloaded.
BOOL FreeLibrary(HMODULE module);

}  // namespace plat
