#pragma once
// The uninstaller program: its command line, its copy of itself outside the installation
// folder, the single-instance mutex and the outcome for the user and the caller. One thread.
#include <string>
#include <vector>

namespace yp {

struct UninstallerArguments {
    int installationType = 0;  // 0 full, 1 SDK, 2 SDK for update, 3 SDK drivers if required
    std::u16string sdkServiceName;
    std::u16string namespaceName;  // empty: not given
    bool quiet = false;
    bool copiedAway = false;
};

// Every element in order; a switch's value is not examined as a switch; the last type switch
// counts. The marker is looked for in the joined text.
UninstallerArguments parseUninstallerArguments(const std::vector<std::u16string>& elements);

// The namespace given, else "hlx" for the hlx user agent, else "default".
std::u16string chooseNamespace(const std::u16string& given, bool hlxUserAgent);
// The product, with "_ns_" and the namespace for a side-by-side installation.
std::u16string instanceName(const std::u16string& product, const std::u16string& namespaceName);

// A new folder named by a UUID in the temporary folder, protected so that only root may write
// in it; empty on failure.
std::u16string createTemporaryFolder();

// 0 started, 1 no temporary folder, 2 copy failed, 3 start failed. The copy gets the marker,
// and the namespace and quiet flag of this instance.
int copyToTempAndExecute(const UninstallerArguments& arguments);

// The whole program: 0, 100 (reboot needed) or -1.
int uninstallerMain(const std::vector<std::u16string>& elements);

}  // namespace yp
