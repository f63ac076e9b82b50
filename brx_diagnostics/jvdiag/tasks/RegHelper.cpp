/*
 * Reads the registry by textual path and walks machine keys in both views. ValueFromRegistry
 * splits a path into hive, subkey and value name, lets HiveFromName map the hive, and then
 * converts the value to text by its type. Each call sets up its own Win32Registry, so no state is
 * shared between calls.
 */
#include "brx_diagnostics/jvdiag/tasks/RegHelper.h"

#include <vector>

#include "brx_diagnostics/jvdiag/system/SessionUsers.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "platform/KnownFolders.h"
#include "platform/Text.h"

namespace jvdiag {

void ForEachMachineSubKeyInBothViews(const std::u16string& key,
                                     const std::function<void(Win32Registry&, const std::u16string&)>& visit) {
    for (const plat::REGSAM view : {plat::KEY_WOW64_32KEY, plat::KEY_WOW64_64KEY}) {
        Win32Registry registry;
        registry.setRootKey(plat::HKEY_LOCAL_MACHINE);
        registry.setAccessFlags(view);
        // The names are collected before the first visit, so subkeys that the visitor adds or
        // removes do not disturb the loop.
        std::vector<std::u16string> names;
        registry.getSubKeys(key, names);
        for (const std::u16string& name : names) visit(registry, name);
    }
}

plat::HKEY HiveFromName(const std::u16string& hiveName, std::u16string& subKey) {
    if (hiveName == u"HKEY_LOCAL_MACHINE") return plat::HKEY_LOCAL_MACHINE;
    if (hiveName == u"HKEY_CLASSES_ROOT") return plat::HKEY_CLASSES_ROOT;
    if (hiveName == u"HKEY_USERS") return plat::HKEY_USERS;
    if (hiveName == u"HKEY_CURRENT_USER") {
        const std::u16string sid = SessionUser::ForCurrentSession().SidString();
        if (sid.empty()) return nullptr;
        // HKEY_USERS holds one subkey per user SID, so "Software\App" becomes
        // "<SID>\Software\App".
        subKey = sid + u"\\" + subKey;
        return plat::HKEY_USERS;
    }
    return nullptr;
}

bool RegHelper::ValueFromRegistry(const std::u16string& path, std::u16string& value, plat::REGSAM view) {
    const std::vector<std::u16string> parts = splitString(path, u'\\');
    // At least a hive, one key and a value name are needed:
    // "HKEY_LOCAL_MACHINE\SOFTWARE\App\Version" gives the subkey "SOFTWARE\App" and the name
    // "Version".
    if (parts.size() < 3) {
        jvBrxLogPrintA(1, "RegHelper::ValueFromRegistry", "Invalid registry path '%s'", plat::toUtf8(path).c_str());
        return false;
    }
    std::u16string subKey = joinStrings(std::vector<std::u16string>(parts.begin() + 1, parts.end() - 1), u'\\');
    // This may put a SID in front of subKey, so it has to run before any read that uses subKey.
    const plat::HKEY hive = HiveFromName(parts.front(), subKey);
    if (!hive) {
        jvBrxLogPrintA(1, "RegHelper::ValueFromRegistry", "Invalid HIVE '%s'", plat::toUtf8(parts.front()).c_str());
        return false;
    }
    const std::u16string& name = parts.back();
    Win32Registry registry;
    registry.setRootKey(hive);
    registry.setAccessFlags(view);
    switch (registry.valueExists(subKey, name)) {
    case plat::REG_SZ:
        return registry.getString(subKey, name, value);
    case plat::REG_EXPAND_SZ: {
        std::u16string raw;
        if (!registry.getString(subKey, name, raw)) return false;
        // The first call only measures, terminating null included: an expansion of 10 characters
        // needs 11.
        const plat::DWORD needed = plat::ExpandEnvironmentStringsW(raw.c_str(), nullptr, 0);
        if (needed == 0) return false;
        std::u16string expanded(needed, u'\0');
        const plat::DWORD written = plat::ExpandEnvironmentStringsW(raw.c_str(), expanded.data(), needed);
        // More than needed means the text grew between the two calls and did not fit.
        if (written == 0 || written > needed) return false;
        // Drops the terminating null, which must not become part of the string.
        expanded.resize(written - 1);
        value = expanded;
        return true;
    }
    case plat::REG_DWORD: {
        plat::DWORD number = 0;
        if (!registry.getDword(subKey, name, &number)) return false;
        value = plat::toUtf16(std::to_string(number));
        return true;
    }
    default:
        value.clear();
        return true;
    }
}

}  // namespace jvdiag
