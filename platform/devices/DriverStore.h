#pragma once
// The driver store: packages published as `Windows/INF/oemN.inf` under the state root (the
// lowest free N), the INF text copied byte for byte. A package already published (same
// text) keeps its name. Any thread; publishing and removing need root.
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat::devices {

std::string driverStoreFolder();
// The published name ("oem3.inf"), or empty with `error` set.
std::string publishPackage(const std::string& infPath, DWORD& error);
// The published name of a package with that INF's text, or empty.
std::string findPublishedPackage(const std::string& infPath);
// Every published name, in N order.
std::vector<std::string> publishedPackages();
// Removes a published package; false when there is none of that name.
bool removePublishedPackage(const std::string& publishedName);

}  // namespace plat::devices
