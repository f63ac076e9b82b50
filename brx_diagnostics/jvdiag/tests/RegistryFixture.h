#pragma once
// Registry values of any type and size written straight through the platform's registry, and
// a session whose user is `nobody`, for the tasks that read the registry.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/Sessions.h"
#include "platform/StateRoot.h"

namespace jvdiag::testing {

inline void setValue(plat::HKEY root, plat::REGSAM view, const std::u16string& key, const std::u16string& name,
                     plat::DWORD type, const std::vector<unsigned char>& data) {
    plat::HKEY handle = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, plat::KEY_ALL_ACCESS | view, nullptr, &handle,
                                    nullptr),
              0);
    ASSERT_EQ(plat::RegSetValueExW(handle, name.c_str(), 0, type, data.data(), static_cast<plat::DWORD>(data.size())),
              0);
    plat::RegCloseKey(handle);
}

// Text data with its terminator (REG_SZ, REG_EXPAND_SZ) or, for lists, the closing double NUL.
inline std::vector<unsigned char> textData(const std::u16string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
    return std::vector<unsigned char>(bytes, bytes + (text.size() + 1) * 2);
}

inline void setText(plat::HKEY root, plat::REGSAM view, const std::u16string& key, const std::u16string& name,
                    const std::u16string& text, plat::DWORD type = plat::REG_SZ) {
    setValue(root, view, key, name, type, textData(text));
}

// Session 4 is this process's, with `nobody` logged on; its SID.
inline std::u16string nobodyOwnsThisSession() {
    plat::makeDirectories(plat::statePath("run"));
    std::ofstream(plat::sessionTablePath()) << "4 active Console nobody\n";
    ::setenv("JV_SESSION_ID", "4", 1);
    return plat::sidForUid(::getpwnam("nobody")->pw_uid);
}

}  // namespace jvdiag::testing
