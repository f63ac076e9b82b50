/*
 * Keeps the process's one settings object, built on first use, and derives the product's registry
 * key from its current company and product, converted to UTF-8.
 */
#include "ostradrivelift/DriveliftSettings.h"

#include "common/text/HLXStringUtils.h"
#include "ostradrivelift/HLXDriveliftUtils.h"

DriveliftSettings& driveliftSettings() {
    static DriveliftSettings settings;
    return settings;
}

std::u16string driveliftProductKey() {
    const DriveliftSettings& settings = driveliftSettings();
    return HLXDriveliftUtils::productRegistryKeyPath(HLXStringUtils::wideToUtf8(settings.company),
                                                     HLXStringUtils::wideToUtf8(settings.product));
}
