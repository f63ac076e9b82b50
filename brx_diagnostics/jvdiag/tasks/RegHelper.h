#pragma once
// Registry paths written as one text: "HIVE\sub\key\value". HKEY_CURRENT_USER means the
// hive of the user logged on to this process's session, reached under HKEY_USERS by that
// user's SID. Stateless: any thread.
#include <functional>
#include <string>

#include "platform/WinTypes.h"

class Win32Registry;

namespace jvdiag {

// Calls `visit` with a registry wrapper on HKEY_LOCAL_MACHINE and each subkey name of `key`, in
// index order, first in the 32-bit view, then in the 64-bit view; a view whose key cannot be
// opened gives no names.
void ForEachMachineSubKeyInBothViews(const std::u16string& key,
                                     const std::function<void(Win32Registry&, const std::u16string&)>& visit);

// The predefined key of a hive name (exact case), or null. For HKEY_CURRENT_USER the subkey
// gets the session user's SID in front and the result is HKEY_USERS; null when the session
// has no user.
plat::HKEY HiveFromName(const std::u16string& hiveName, std::u16string& subKey);

class RegHelper {
public:
    // One value as text in the view `view` (0, KEY_WOW64_32KEY or KEY_WOW64_64KEY): REG_SZ as
    // it is, REG_EXPAND_SZ expanded, REG_DWORD in decimal; any other type, and a missing value
    // or key, give empty text and true. False for a malformed path or an unknown hive (logged),
    // a failed read of a string or DWORD, or an expansion that fails.
    static bool ValueFromRegistry(const std::u16string& path, std::u16string& value, plat::REGSAM view);
};

}  // namespace jvdiag
