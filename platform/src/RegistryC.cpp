// The C binding of the registry: thin forwards to the Win32-shaped functions.
#include "platform/RegistryC.h"

#include "platform/Registry.h"

using namespace plat;

long jv_reg_open_machine_key(const char16_t* subkey, int view64, jvregkey** key) {
    HKEY opened = nullptr;
    // A nonzero view64 adds the 64-bit view flag; zero passes KEY_READ alone.
    const REGSAM access = KEY_READ | (view64 != 0 ? KEY_WOW64_64KEY : 0);
    const LSTATUS status = plat::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, access, &opened);
    *key = status == 0 ? reinterpret_cast<jvregkey*>(opened) : nullptr;
    return status;
}

// size goes both ways: the capacity of data in bytes on entry, the length RegQueryValueExW reports
// on return, written back whatever the status.
long jv_reg_query_value(jvregkey* key, const char16_t* name, void* data, uint32_t* size) {
    DWORD length = *size;
    const LSTATUS status = plat::RegQueryValueExW(reinterpret_cast<HKEY>(key), name, nullptr, nullptr,
                                                  static_cast<LPBYTE>(data), &length);
    *size = length;
    return status;
}

void jv_reg_close(jvregkey* key) {
    // A failed open hands out null, so its result can be closed without a test.
    if (key != nullptr) plat::RegCloseKey(reinterpret_cast<HKEY>(key));
}
