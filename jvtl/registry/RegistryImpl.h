#pragma once
// The abstract registry behind jv::registry::Registry and RegistryKey, with the helpers that
// turn full key names and views into what the registry calls take. Every operation reports
// failure by throwing jv::BaseException or jv::Win32ErrorCodeException. No locks: key objects
// may be shared between threads through their shared pointers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace jv {

class AutomaticHandle;

namespace registry {

// Which registry view opens and creates use; any other value selects no view.
enum class RegistryView : std::uint32_t {
    Default = 0,
    Force32Bit = 1,
    Force64Bit = 2,
};

namespace details {

// KEY_WOW64_32KEY for Force32Bit, KEY_WOW64_64KEY for Force64Bit, else 0.
plat::REGSAM viewAccessFlag(RegistryView view);

struct RegistryKeyName {
    plat::HKEY root = nullptr;
    std::u16string path;  // below the root; may be empty
};

// "HKEY_LOCAL_MACHINE\SOFTWARE\X" -> the predefined root and "SOFTWARE\X". Root names are
// the full HKEY_* names, case-sensitive; anything else throws jv::BaseException.
RegistryKeyName parseKeyName(const std::u16string& fullName);

// One open key. Names are value names or subkey paths relative to this key.
class RegistryKeyImpl {
public:
    virtual std::shared_ptr<RegistryKeyImpl> openKey(const std::u16string& path, plat::REGSAM access,
                                                     RegistryView view) = 0;
    virtual std::shared_ptr<RegistryKeyImpl> createKey(const std::u16string& path, plat::REGSAM access,
                                                       plat::DWORD options, RegistryView view) = 0;
    // True only for a key that createKey made new.
    virtual bool isNewlyCreated() = 0;
    virtual bool doesValueExist(const std::u16string& name) = 0;
    virtual bool doesKeyExist(const std::u16string& path, RegistryView view) = 0;
    virtual std::vector<std::u16string> getKeys() = 0;
    virtual std::vector<std::u16string> getValues() = 0;
    virtual std::int32_t getInt32Value(const std::u16string& name) = 0;
    virtual std::int64_t getInt64Value(const std::u16string& name) = 0;
    virtual std::u16string getStringValue(const std::u16string& name) = 0;
    virtual std::vector<std::u16string> getMultiStringValue(const std::u16string& name) = 0;
    virtual std::vector<unsigned char> getBinaryValue(const std::u16string& name) = 0;
    virtual void setInt32Value(const std::u16string& name, std::int32_t value) = 0;
    virtual void setInt64Value(const std::u16string& name, std::int64_t value) = 0;
    virtual void setStringValue(const std::u16string& name, const std::u16string& value) = 0;
    virtual void setMultiStringValue(const std::u16string& name, const std::vector<std::u16string>& value) = 0;
    virtual void setBinaryValue(const std::u16string& name, const std::vector<unsigned char>& value) = 0;
    // Arms one notification: the event is set once, on the first matching change.
    virtual void subscribeForChanges(plat::DWORD notifyFilter, bool watchSubtree,
                                     const std::shared_ptr<AutomaticHandle>& event) = 0;
    virtual void deleteValue(const std::u16string& name) = 0;
    virtual void deleteKey(const std::u16string& path, RegistryView view) = 0;
    virtual void deleteTree(const std::u16string& path, RegistryView view) = 0;
    virtual ~RegistryKeyImpl() = default;
};

// The registry reached by full key names and predefined roots.
class RegistryImpl {
public:
    virtual std::shared_ptr<RegistryKeyImpl> openKey(const std::u16string& fullName, plat::REGSAM access,
                                                     RegistryView view) = 0;
    virtual std::shared_ptr<RegistryKeyImpl> createKey(const std::u16string& fullName, plat::REGSAM access,
                                                       plat::DWORD options, RegistryView view) = 0;
    virtual void deleteKey(const std::u16string& fullName, RegistryView view) = 0;
    virtual void deleteTree(const std::u16string& fullName, RegistryView view) = 0;
    virtual bool doesKeyExist(const std::u16string& fullName, RegistryView view) = 0;
    virtual std::shared_ptr<RegistryKeyImpl> classesRoot() = 0;
    virtual std::shared_ptr<RegistryKeyImpl> currentConfig() = 0;
    virtual std::shared_ptr<RegistryKeyImpl> currentUser() = 0;
    virtual std::shared_ptr<RegistryKeyImpl> localMachine() = 0;
    virtual std::shared_ptr<RegistryKeyImpl> users() = 0;

protected:
    // Not virtual: the shared pointer made by createRegistryImpl deletes the concrete object.
    ~RegistryImpl() = default;
};

// The system registry (over the platform registry layer).
std::shared_ptr<RegistryImpl> createRegistryImpl();

}  // namespace details
}  // namespace registry
}  // namespace jv
