#pragma once
// The variables a task list refers to: the machine's and the session user's well-known
// folders, and per installed namespace of the client platform its registry root and folders.
// Names are in capitals; maps are ordered by name. Built once on the entry thread.
#include <map>
#include <string>
#include <vector>

namespace jvdiag {

using VariableMap = std::map<std::u16string, std::u16string>;
using NamespaceMaps = std::map<std::u16string, VariableMap>;

// The sixteen folder variables; `workingFolder` is SECURETEMP. A folder that cannot be had is
// empty. With level 5 logging on, every variable is logged.
VariableMap createVariableMap(const std::u16string& workingFolder);

// The subkeys of HKLM "SOFTWARE\Corvalt\NS" (32-bit view) as they are, then the folders
// below "<COMMON_APPDATA>/Corvalt/NS" lower-cased, added unless equal exactly to one listed;
// a name that cannot be a path part is logged and left out.
std::vector<std::u16string> listNamespaces(const std::u16string& commonAppData);

// The seven variables of every namespace; a folder variable is empty when its base is.
NamespaceMaps createNamespaceMaps(const VariableMap& variables, const std::vector<std::u16string>& namespaces);

}  // namespace jvdiag
