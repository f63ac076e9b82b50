/*
 * A store app's data held behind a pointer, so that the exported class does not expose its fields'
 * layout. Every constructor allocates an implementation object and the destructor frees it, so
 * impl_ is never shared between items. The getters return copies of the strings, which stay valid
 * after the item is gone.
 */
#include "HLXAppListHelperAppItem.h"

#include "HLXAppListHelperAppItemImpl.h"

HLXAppListHelperAppItem::HLXAppListHelperAppItem() : impl_(new HLXAppListHelperAppItemImpl) {}

HLXAppListHelperAppItem::HLXAppListHelperAppItem(const std::u16string& appName, const std::u16string& packageFullName,
                                                 const std::u16string& publisher)
    : impl_(new HLXAppListHelperAppItemImpl) {
    impl_->appName = appName;
    impl_->packageFullName = packageFullName;
    impl_->publisher = publisher;
}

// Copies the fields into a new implementation object; copying the pointer instead would make both
// destructors delete the same one.
HLXAppListHelperAppItem::HLXAppListHelperAppItem(const HLXAppListHelperAppItem& other)
    : impl_(new HLXAppListHelperAppItemImpl(*other.impl_)) {}

HLXAppListHelperAppItem::~HLXAppListHelperAppItem() { delete impl_; }

std::u16string HLXAppListHelperAppItem::getAppName() const { return impl_->appName; }
std::u16string HLXAppListHelperAppItem::getPackageFullName() const { return impl_->packageFullName; }
std::u16string HLXAppListHelperAppItem::getAppPublisher() const { return impl_->publisher; }
bool HLXAppListHelperAppItem::hasLogo() const { return impl_->hasLogo; }
void HLXAppListHelperAppItem::setHasLogo(bool hasLogo) { impl_->hasLogo = hasLogo; }
