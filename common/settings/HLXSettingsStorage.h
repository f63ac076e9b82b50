#pragma once
// Typed settings on one registry key: each setting is one value named by its key, stored in
// the forms the system shares with the GUI's settings (booleans as "true"/"false" text,
// integers as DWORD/QWORD, lists as multi-strings, byte arrays as "@ByteArray(...)").
// Names and values cross this class as UTF-8. Readers return the default and writers false
// after a logged failure; nothing throws.
//
// No lock: one store may be used from one thread at a time; callers that share it serialise
// through their own lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jvtl/registry/RegistryImpl.h"

class HLXSettingsStoragePrivate;

class HLXSettingsStorage {
public:
    // Bit 1 selects HKEY_LOCAL_MACHINE over HKEY_CURRENT_USER; bit 0 read-only.
    enum AccessMode : std::uint32_t {
        CurrentUserReadWrite = 0,
        CurrentUserReadOnly = 1,
        LocalMachineReadWrite = 2,
        LocalMachineReadOnly = 3,
    };

    // Opens the key (a read-write store creates it when missing); an empty pointer when it
    // cannot be opened. A leading "HKEY_LOCAL_MACHINE\" or "HKEY_CURRENT_USER\" is only
    // stripped: the mode selects the hive.
    static std::shared_ptr<HLXSettingsStorage> create(const std::string& keyPath, AccessMode mode,
                                                      jv::registry::RegistryView view);
    // The same on the product key of the process namespace: "Software\<company>", then
    // "\NS\<namespace>" for a namespace other than "hlx" or "default", then "\<product>".
    static std::shared_ptr<HLXSettingsStorage> createInNamespace(const std::string& company,
                                                                 const std::string& product, AccessMode mode,
                                                                 jv::registry::RegistryView view);

    virtual ~HLXSettingsStorage();
    HLXSettingsStorage(const HLXSettingsStorage&) = delete;
    HLXSettingsStorage& operator=(const HLXSettingsStorage&) = delete;

    bool contains(const std::string& key) const;
    // "true" (exactly) is true, any other text false; a DWORD value counts as true when not 0.
    bool getBool(const std::string& key, bool defaultValue) const;
    std::int32_t getInt(const std::string& key, std::int32_t defaultValue) const;
    std::int64_t getInt64(const std::string& key, std::int64_t defaultValue) const;
    std::string getString(const std::string& key, const std::string& defaultValue) const;
    std::vector<std::string> getStringArray(const std::string& key, const std::vector<std::string>& defaultValue) const;
    std::vector<unsigned char> getByteArray(const std::string& key, const std::vector<unsigned char>& defaultValue) const;
    // Value names of the key and, depth first, of every key below it (bare names).
    std::vector<std::string> allKeys() const;
    // Names of the direct subkeys.
    std::vector<std::string> childGroups() const;
    // The key path the factory received.
    std::string keyPath() const;

    bool setBool(const std::string& key, bool value);
    bool setString(const std::string& key, const std::string& value);
    bool setInt(const std::string& key, std::int32_t value);
    bool setInt64(const std::string& key, std::int64_t value);
    bool setStringArray(const std::string& key, const std::vector<std::string>& value);
    // "@ByteArray(" + data + ")", one UTF-16 unit per byte: REG_SZ, or REG_BINARY of the
    // little-endian units when the data holds a zero byte.
    bool setByteArray(const std::string& key, const std::vector<unsigned char>& value);
    // True when the value existed and was deleted.
    bool remove(const std::string& key);

private:
    HLXSettingsStorage(const std::string& keyPath, AccessMode mode, jv::registry::RegistryView view);

    HLXSettingsStoragePrivate* d;
};
