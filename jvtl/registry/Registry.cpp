/*
 * Forwards typed registry operations to a shared implementation object. Registry supplies a root
 * key, openKey and createKey wrap what the implementation returns in a further RegistryKey, and
 * values are then read or written through that key. Nothing is cached, checked or caught at this
 * level, so each call reaches the implementation and its exceptions pass straight to the caller.
 */
#include "jvtl/registry/Registry.h"

#include <utility>

namespace jv {
namespace registry {

// The pointer must not be null, because the methods dereference it without a test.
RegistryKey::RegistryKey(std::shared_ptr<details::RegistryKeyImpl> impl) : impl_(std::move(impl)) {}

RegistryKey RegistryKey::openKey(const std::u16string& path, plat::REGSAM access, RegistryView view) const {
    return RegistryKey(impl_->openKey(path, access, view));
}

// The implementation takes options before view, both plain settings with defaults in the header,
// so keep the order when changing either signature.
RegistryKey RegistryKey::createKey(const std::u16string& path, plat::REGSAM access, plat::DWORD options,
                                   RegistryView view) const {
    return RegistryKey(impl_->createKey(path, access, options, view));
}

bool RegistryKey::doesValueExist(const std::u16string& name) const { return impl_->doesValueExist(name); }
std::vector<std::u16string> RegistryKey::getKeys() const { return impl_->getKeys(); }
std::vector<std::u16string> RegistryKey::getValues() const { return impl_->getValues(); }
std::int32_t RegistryKey::getInt32Value(const std::u16string& name) const { return impl_->getInt32Value(name); }
std::int64_t RegistryKey::getInt64Value(const std::u16string& name) const { return impl_->getInt64Value(name); }
std::u16string RegistryKey::getStringValue(const std::u16string& name) const { return impl_->getStringValue(name); }

std::vector<std::u16string> RegistryKey::getMultiStringValue(const std::u16string& name) const {
    return impl_->getMultiStringValue(name);
}

std::vector<unsigned char> RegistryKey::getBinaryValue(const std::u16string& name) const {
    return impl_->getBinaryValue(name);
}

// const protects only the pointer held here; the setters and deleteValue still change the
// registry, and copies of this key see the result.
void RegistryKey::setInt32Value(const std::u16string& name, std::int32_t value) const {
    impl_->setInt32Value(name, value);
}

void RegistryKey::setInt64Value(const std::u16string& name, std::int64_t value) const {
    impl_->setInt64Value(name, value);
}

void RegistryKey::setStringValue(const std::u16string& name, const std::u16string& value) const {
    impl_->setStringValue(name, value);
}

void RegistryKey::setMultiStringValue(const std::u16string& name, const std::vector<std::u16string>& value) const {
    impl_->setMultiStringValue(name, value);
}

void RegistryKey::setBinaryValue(const std::u16string& name, const std::vector<unsigned char>& value) const {
    impl_->setBinaryValue(name, value);
}

void RegistryKey::deleteValue(const std::u16string& name) const { impl_->deleteValue(name); }

Registry::Registry(std::shared_ptr<details::RegistryImpl> impl) : impl_(std::move(impl)) {}

// Asks the implementation again on every call, so whether two results share one open key is its
// decision.
RegistryKey Registry::currentUser() const { return RegistryKey(impl_->currentUser()); }
RegistryKey Registry::localMachine() const { return RegistryKey(impl_->localMachine()); }

}  // namespace registry
}  // namespace jv
