#pragma once
// The registry over the platform registry layer (Win32-shaped calls in namespace plat).
// No locks; a key object may be shared between threads, the registry serialises the calls.
#include "jvtl/registry/RegistryImpl.h"

namespace jv {
namespace registry {
namespace details {

class Win32RegistryKey final : public RegistryKeyImpl {
public:
    // Takes ownership of the handle; a null handle throws jv::BaseException.
    Win32RegistryKey(plat::HKEY hkey, bool created);
    ~Win32RegistryKey() override;
    Win32RegistryKey(const Win32RegistryKey&) = delete;
    Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

    std::shared_ptr<RegistryKeyImpl> openKey(const std::u16string& path, plat::REGSAM access,
                                             RegistryView view) override;
    std::shared_ptr<RegistryKeyImpl> createKey(const std::u16string& path, plat::REGSAM access,
                                               plat::DWORD options, RegistryView view) override;
    bool isNewlyCreated() override { return created_; }
    bool doesValueExist(const std::u16string& name) override;
    bool doesKeyExist(const std::u16string& path, RegistryView view) override;
    std::vector<std::u16string> getKeys() override;
    std::vector<std::u16string> getValues() override;
    std::int32_t getInt32Value(const std::u16string& name) override;
    std::int64_t getInt64Value(const std::u16string& name) override;
    std::u16string getStringValue(const std::u16string& name) override;
    std::vector<std::u16string> getMultiStringValue(const std::u16string& name) override;
    std::vector<unsigned char> getBinaryValue(const std::u16string& name) override;
    void setInt32Value(const std::u16string& name, std::int32_t value) override;
    void setInt64Value(const std::u16string& name, std::int64_t value) override;
    void setStringValue(const std::u16string& name, const std::u16string& value) override;
    void setMultiStringValue(const std::u16string& name, const std::vector<std::u16string>& value) override;
    void setBinaryValue(const std::u16string& name, const std::vector<unsigned char>& value) override;
    void subscribeForChanges(plat::DWORD notifyFilter, bool watchSubtree,
                             const std::shared_ptr<AutomaticHandle>& event) override;
    void deleteValue(const std::u16string& name) override;
    void deleteKey(const std::u16string& path, RegistryView view) override;
    void deleteTree(const std::u16string& path, RegistryView view) override;

private:
    std::vector<std::u16string> enumerateNames(bool values);
    // A REG_DWORD/REG_QWORD value: its type and size are checked before it is read.
    void readFixedSize(const std::u16string& name, const char16_t* operation, plat::DWORD expectedType,
                       const char16_t* typeName, void* value, plat::DWORD expectedSize);
    // Type and size of a value (the value must exist).
    void queryTypeAndSize(const std::u16string& name, const char16_t* function, plat::DWORD* type,
                          plat::DWORD* size);
    // Reads `size` bytes of the value into data; returns the size the registry reports.
    plat::DWORD readData(const std::u16string& name, const char16_t* function, void* data, plat::DWORD size);
    void writeData(const std::u16string& name, const char16_t* function, plat::DWORD type, const void* data,
                   plat::DWORD size);

    plat::HKEY hkey_;
    bool created_;
};

class Win32Registry final : public RegistryImpl {
public:
    std::shared_ptr<RegistryKeyImpl> openKey(const std::u16string& fullName, plat::REGSAM access,
                                             RegistryView view) override;
    std::shared_ptr<RegistryKeyImpl> createKey(const std::u16string& fullName, plat::REGSAM access,
                                               plat::DWORD options, RegistryView view) override;
    void deleteKey(const std::u16string& fullName, RegistryView view) override;
    void deleteTree(const std::u16string& fullName, RegistryView view) override;
    bool doesKeyExist(const std::u16string& fullName, RegistryView view) override;
    std::shared_ptr<RegistryKeyImpl> classesRoot() override;
    std::shared_ptr<RegistryKeyImpl> currentConfig() override;
    std::shared_ptr<RegistryKeyImpl> currentUser() override;
    std::shared_ptr<RegistryKeyImpl> localMachine() override;
    std::shared_ptr<RegistryKeyImpl> users() override;
};

}  // namespace details
}  // namespace registry
}  // namespace jv
