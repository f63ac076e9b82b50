#pragma once
// One open registry key in the 32-bit view, closed when the helper goes; always held by a
// shared pointer. Used by one thread at a time.
#include <memory>
#include <string>

#include "platform/WinTypes.h"

namespace JVVpnSDK {

class JVVpnRegistryHelper {
public:
    // Null when the key cannot be opened (nothing logged). readOnly asks for read access only;
    // otherwise also for setting values and creating sub-keys.
    static std::shared_ptr<JVVpnRegistryHelper> open(plat::HKEY root, const std::u16string& subKey, bool readOnly);
    ~JVVpnRegistryHelper();
    JVVpnRegistryHelper(const JVVpnRegistryHelper&) = delete;
    JVVpnRegistryHelper& operator=(const JVVpnRegistryHelper&) = delete;

    // Reads a text value of at most 255 characters; the text ends at its first terminator or
    // at the bytes the registry returned, whichever comes first. False (logged, `value`
    // unchanged) on failure, a longer value included.
    bool readStringValue(const std::u16string& name, std::u16string& value);

private:
    explicit JVVpnRegistryHelper(plat::HKEY key) : key_(key) {}
    plat::HKEY key_ = nullptr;
};

}  // namespace JVVpnSDK
