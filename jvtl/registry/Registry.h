#pragma once
// Typed, throwing registry access: Registry gives the predefined roots, RegistryKey one open
// key. Copies share the open key; its handle stays open while any copy refers to it. Failures
// throw jv::BaseException (type and size checks) or jv::Win32ErrorCodeException (the
// registry's error code). No locks; keys may be shared between threads.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jvtl/registry/RegistryImpl.h"

namespace jv {
namespace registry {

class RegistryKey {
public:
    explicit RegistryKey(std::shared_ptr<details::RegistryKeyImpl> impl);

    RegistryKey openKey(const std::u16string& path, plat::REGSAM access,
                        RegistryView view = RegistryView::Default) const;
    RegistryKey createKey(const std::u16string& path, plat::REGSAM access, plat::DWORD options = 0,
                          RegistryView view = RegistryView::Default) const;
    bool doesValueExist(const std::u16string& name) const;
    std::vector<std::u16string> getKeys() const;
    std::vector<std::u16string> getValues() const;
    std::int32_t getInt32Value(const std::u16string& name) const;
    std::int64_t getInt64Value(const std::u16string& name) const;
    std::u16string getStringValue(const std::u16string& name) const;
    std::vector<std::u16string> getMultiStringValue(const std::u16string& name) const;
    std::vector<unsigned char> getBinaryValue(const std::u16string& name) const;
    void setInt32Value(const std::u16string& name, std::int32_t value) const;
    void setInt64Value(const std::u16string& name, std::int64_t value) const;
    void setStringValue(const std::u16string& name, const std::u16string& value) const;
    void setMultiStringValue(const std::u16string& name, const std::vector<std::u16string>& value) const;
    void setBinaryValue(const std::u16string& name, const std::vector<unsigned char>& value) const;
    void deleteValue(const std::u16string& name) const;

private:
    std::shared_ptr<details::RegistryKeyImpl> impl_;
};

class Registry {
public:
    explicit Registry(std::shared_ptr<details::RegistryImpl> impl);

    RegistryKey currentUser() const;
    RegistryKey localMachine() const;

private:
    std::shared_ptr<details::RegistryImpl> impl_;
};

}  // namespace registry
}  // namespace jv
