#pragma once
// The credential files the provisioning manager keeps in the settings' credentials folder.
// Suites that share one process's state root remove them, so that each test starts without
// credentials.
#include <unistd.h>

#include <string>

#include "common/settings/SettingsManager.h"
#include "common/winutil/WinStrings.h"

namespace backendtest {

inline std::string credentialFile(const std::string& name) {
    return winutil::nativePath(SettingsManager::instance().credentialsFolder() + "\\" + name);
}

inline void removeCredentialFiles() {
    for (const char* name : {"client.key", "client.key2", "client.crt", "clientRenewal.key", "clientRenewal.key2"})
        ::unlink(credentialFile(name).c_str());
}

}  // namespace backendtest
