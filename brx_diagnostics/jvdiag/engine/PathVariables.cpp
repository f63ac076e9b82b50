/*
 * Builds the tables of names and values that stand for folders and registry keys in a run. The
 * machine-wide table comes first, from known folders, the active user's SID and the registry.
 * Namespace names are then gathered from the registry and from disk, merged and checked. Each name
 * that passes gets its own small table, whose folders are derived from the first table.
 */
#include "brx_diagnostics/jvdiag/engine/PathVariables.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/Folders.h"
#include "brx_diagnostics/jvdiag/system/SessionUsers.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "common/logging/JvBrxLogger.h"
#include "common/paths/NamePart.h"
#include "common/winutil/Win32Registry.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

// Folder kinds of knownFolderPath.
constexpr int kCommonAppData = 0;
constexpr int kCommonDesktop = 1;
constexpr int kCommonStartMenu = 2;
constexpr int kCommonPrograms = 3;
constexpr int kCommonStartup = 4;
constexpr int kProgramFiles = 5;
constexpr int kLocalAppData = 9;

// Serves both to list the namespaces in the registry and to build NS_REG_ROOT.
constexpr char16_t kNamespaceKey[] = u"SOFTWARE\\Corvalt\\NS";
// The folder counterpart of the key, with a forward slash because it is joined to file system
// paths.
constexpr char16_t kNamespaceFolder[] = u"Corvalt/NS";

// Reads the folder from the current user's registry, in the 64-bit view. A value that cannot be
// read gives an empty string, which nsPath then passes on as empty.
std::u16string localLowFolder() {
    Win32Registry registry;
    registry.setRootKey(plat::HKEY_CURRENT_USER);
    registry.setAccessFlags(plat::KEY_WOW64_64KEY);
    std::u16string value;
    if (!registry.getString(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            u"{A520A1A4-1780-4FF6-BD18-167343C5AF16}", value))
        return {};
    return value;
}

// Puts the namespace folder below a base variable: base /x and name abc give /x/Corvalt/NS/abc. A
// missing or empty base gives an empty result, because joining onto nothing would yield a path
// unrelated to the intended folder.
std::u16string nsPath(const VariableMap& variables, const std::u16string& base, const std::u16string& name) {
    const auto found = variables.find(base);
    if (found == variables.end() || found->second.empty()) return {};
    return joinPath(joinPath(found->second, kNamespaceFolder), name);
}

}  // namespace

VariableMap createVariableMap(const std::u16string& workingFolder) {
    SessionUser active = SessionUser::ForActiveSession();
    VariableMap variables;
    variables[u"COMMON_APPDATA"] = knownFolderPath(kCommonAppData, {});
    variables[u"COMMON_DESKTOP"] = knownFolderPath(kCommonDesktop, {});
    variables[u"COMMON_STARTMENU"] = knownFolderPath(kCommonStartMenu, {});
    variables[u"COMMON_STARTMENU_PROGRAMS"] = knownFolderPath(kCommonPrograms, {});
    variables[u"COMMON_STARTMENU_STARTUP"] = knownFolderPath(kCommonStartup, {});
    // The SID selects whose local folder is meant; the calls with an empty SID ask for folders
    // shared by the machine.
    variables[u"USER_APPDATA_LOCAL"] = knownFolderPath(kLocalAppData, active.SidString());
    variables[u"PROGRAMFILES"] = knownFolderPath(kProgramFiles, {});
    variables[u"WINDOWS"] = windowsFolder();
    variables[u"SYSTEM32"] = systemFolder();
    variables[u"SYSNATIVE"] = sysnativeFolder();
    // S-1-5-20 and S-1-5-19 are the well-known SIDs of the Network Service and Local Service
    // accounts, which have local folders of their own.
    variables[u"NETWORKSERVICE_APPDATA_LOCAL"] = knownFolderPath(kLocalAppData, u"S-1-5-20");
    variables[u"LOCALSERVICE_APPDATA_LOCAL"] = knownFolderPath(kLocalAppData, u"S-1-5-19");
    variables[u"TEMP"] = tempFolder();
    variables[u"SECURETEMP"] = workingFolder;
    variables[u"PROFILES"] = plat::toUtf16(plat::statePath("Users"));
    variables[u"USER_APPDATA_LOCALLOW"] = localLowFolder();
    // The level is tested once up front so that the whole map is not walked when nothing would be
    // logged.
    if (jvBrxLogIsEnabled(5))
        for (const auto& [name, value] : variables)
            jvBrxLogPrintA(5, "JvDiagLib::Private::CreateVarMap", "'%ls' -> '%ls'", name.c_str(), value.c_str());
    return variables;
}

namespace {

// Collects candidate names without judging them; validNamespaces does that afterwards. Registry
// names come first and keep their case, and folder names are added behind them.
std::vector<std::u16string> namespacesFound(const std::u16string& commonAppData) {
    std::vector<std::u16string> names;
    Win32Registry registry;
    registry.setRootKey(plat::HKEY_LOCAL_MACHINE);
    registry.setAccessFlags(plat::KEY_WOW64_32KEY);
    registry.getSubKeys(kNamespaceKey, names);
    // Without a base folder, or when it cannot be opened below, the registry names alone are the
    // answer.
    if (commonAppData.empty()) return names;
    const std::string folder = plat::toUtf8(joinPath(commonAppData, kNamespaceFolder));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        // stat follows links, so a link to a directory counts as a namespace. Plain files and
        // entries that cannot be examined are skipped.
        if (::stat((folder + "/" + name).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        const std::u16string lower = toLower(plat::toUtf16(name));
        // The comparison is exact, with only the folder name lowered: folder Prod is not added
        // when the registry lists prod, but is added as prod beside a registry name Prod.
        if (std::find(names.begin(), names.end(), lower) == names.end()) names.push_back(lower);
    }
    ::closedir(dir);
    return names;
}

// Namespaces become folder and archive path parts: a name that could lead elsewhere is left out.
std::vector<std::u16string> validNamespaces(std::vector<std::u16string> names) {
    // The predicate logs each rejected name as it drops it; the remaining names keep their order.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::u16string& name) {
                                   if (JVNamePart::isValidNamePart(name)) return false;
                                   jvBrxLogPrintA(2, "listNamespaces", "%s",
                                                  JVNamePart::invalidNamePartMessage("namespace", plat::toUtf8(name)).c_str());
                                   return true;
                               }),
                names.end());
    return names;
}

}  // namespace

// The check runs on the merged list, so names from the registry and from disk pass the same test.
std::vector<std::u16string> listNamespaces(const std::u16string& commonAppData) {
    return validNamespaces(namespacesFound(commonAppData));
}

// Names are used as given, without a check, so pass the result of listNamespaces.
NamespaceMaps createNamespaceMaps(const VariableMap& variables, const std::vector<std::u16string>& namespaces) {
    NamespaceMaps maps;
    for (const std::u16string& name : namespaces) {
        // Creates the entry on first use; a name given twice would just refill the same map.
        VariableMap& map = maps[name];
        map[u"NS"] = name;
        // Holds the key path without its hive: name abc gives SOFTWARE\Corvalt\NS\abc.
        map[u"NS_REG_ROOT"] = std::u16string(kNamespaceKey) + u"\\" + name;
        map[u"NS_COMMON_APPDATA"] = nsPath(variables, u"COMMON_APPDATA", name);
        map[u"NS_USER_APPDATA_LOCAL"] = nsPath(variables, u"USER_APPDATA_LOCAL", name);
        map[u"NS_NETWORKSERVICE_APPDATA_LOCAL"] = nsPath(variables, u"NETWORKSERVICE_APPDATA_LOCAL", name);
        map[u"NS_LOCALSERVICE_APPDATA_LOCAL"] = nsPath(variables, u"LOCALSERVICE_APPDATA_LOCAL", name);
        map[u"NS_USER_APPDATA_LOCALLOW"] = nsPath(variables, u"USER_APPDATA_LOCALLOW", name);
    }
    return maps;
}

}  // namespace jvdiag
