#pragma once
// Shared between the registry's handle layer, its watcher, the known-folder code and the
// service records.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/src/RegistryStore.h"

namespace plat::reg {

// One open key handle.
struct KeyObject {
    enum class Kind { Key, UsersRoot };
    Kind kind = Kind::Key;
    std::shared_ptr<Hive> hive;  // for UsersRoot: the machine hive (its HKU part)
    std::int64_t id = 0;
    std::string path;            // folded path when opened
    bool machine = false;        // writes need elevation
    bool view32 = false;
    REGSAM access = 0;
};

// The handle's key (predefined keys included, as fresh objects); null for an unknown handle.
std::shared_ptr<KeyObject> lookupKey(HKEY key, DWORD* error);

// Watcher side: a handle closed (its pending watches fire), a hive written by this process.
void notifyHandleClosed(std::uintptr_t handle);
void notifyLocalWrite(const std::shared_ptr<Hive>& hive);

// RegSetValueExW and RegDeleteValueW on one open key in one transaction: all or none, so a
// full disk never leaves a record half written. A missing value to delete is no failure.
DWORD changeValues(HKEY key, const std::vector<ValueChange>& changes);

// Records a user's profile folder under ProfileList (root only; 0 or an error).
DWORD recordProfile(uid_t uid, const std::string& profile);

}  // namespace plat::reg
