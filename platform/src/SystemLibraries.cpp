/*
 * Serves Win32-style module loading and export lookup from fixed tables of functions linked into
 * the program, so no library file is opened. LoadLibraryW hands out the address of a kLibraries
 * entry as the handle, and GetProcAddress and FreeLibrary turn it back through libraryOf. The
 * tables are constant, so handles stay valid for the life of the process and need no counting.
 */
#include "platform/SystemLibraries.h"

#include <cstring>
#include <string>

#include "platform/OsVersion.h"
#include "platform/StoreApps.h"
#include "platform/devices/SetupApi.h"

namespace plat {
namespace {

struct Export {
    const char* name;
    void* function;
};

struct Library {
    const char16_t* name;
    const Export* exports;
    std::size_t count;
};

const Export kKernel32[] = {
    {"PackageFamilyNameFromFullName", reinterpret_cast<void*>(&PackageFamilyNameFromFullName)},
};
const Export kUserenv[] = {
    {"DeriveAppContainerSidFromAppContainerName", reinterpret_cast<void*>(&DeriveAppContainerSidFromAppContainerName)},
};
const Export kNewdev[] = {
    {"UpdateDriverForPlugAndPlayDevicesW", reinterpret_cast<void*>(&UpdateDriverForPlugAndPlayDevicesW)},
    {"DiInstallDriverW", reinterpret_cast<void*>(&DiInstallDriverW)},
    {"DiUninstallDriverW", reinterpret_cast<void*>(&DiUninstallDriverW)},
};
const Export kNtdll[] = {
    {"RtlGetVersion", reinterpret_cast<void*>(&RtlGetVersion)},
};
// Names must be lower case, since LoadLibraryW folds the request before comparing.
const Library kLibraries[] = {
    {u"kernel32.dll", kKernel32, sizeof kKernel32 / sizeof kKernel32[0]},
    {u"userenv.dll", kUserenv, sizeof kUserenv / sizeof kUserenv[0]},
    {u"newdev.dll", kNewdev, sizeof kNewdev / sizeof kNewdev[0]},
    {u"ntdll.dll", kNtdll, sizeof kNtdll / sizeof kNtdll[0]},
};

// Compares addresses without reading through the handle, so null or a foreign handle yields null
// instead of a stray read.
const Library* libraryOf(HMODULE module) {
    for (const Library& library : kLibraries)
        if (module == &library) return &library;
    return nullptr;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR name) {
    if (name) {
        std::u16string lowered(name);
        // Folds ASCII letters only: KERNEL32.DLL matches, while kernel32 without its extension
        // does not.
        for (char16_t& c : lowered)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        for (const Library& library : kLibraries)
            if (lowered == library.name) return const_cast<Library*>(&library);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

void* GetProcAddress(HMODULE module, const char* name) {
    const Library* library = libraryOf(module);
    if (!library) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Export names match case-sensitively; a null name skips the loop and ends in
    // ERROR_PROC_NOT_FOUND.
    for (std::size_t i = 0; name && i < library->count; ++i)
        if (std::strcmp(library->exports[i].name, name) == 0) return library->exports[i].function;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR name) { return LoadLibraryW(name); }

BOOL FreeLibrary(HMODULE module) { return libraryOf(module) ? 1 : 0; }

}  // namespace plat
