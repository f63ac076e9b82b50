#pragma once
// The work behind HLXAppListHelper: enumeration and filtering over the package catalog
// (platform/PackageCatalog.h) and logo decoding (platform/PngDecoder.h). No state: any
// thread, several at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HLXAppListHelperAppItem.h"
#include "platform/PackageCatalog.h"

class HLXAppListHelperImpl {
public:
    virtual ~HLXAppListHelperImpl() = default;

    std::vector<std::shared_ptr<HLXAppListHelperAppItem>> getStoreApps() const;
    std::shared_ptr<HLXAppListHelperAppItem> getAppDetailsWithPackageName(const std::u16string& packageFullName) const;
    bool getStoreAppIconData(const std::u16string& packageFullName, std::vector<uint8_t>& pixels, int& width,
                             int& height) const;

    // Null when the package is not an app a user can pick.
    static std::shared_ptr<HLXAppListHelperAppItem> getAppItemFromPackage(const std::shared_ptr<const plat::Package>& package);
    // A logo file's bytes -> pixels when it passes the limits (the decoder reads only the
    // header before they are checked). Throws plat::HResultError for undecodable data.
    static bool decodeLogo(std::vector<uint8_t> logo, std::vector<uint8_t>& pixels, int& width, int& height);
    // "Name_PublisherId" -> both parts; the outputs change only on success.
    static bool familyNameToNameAndPublisherId(const std::u16string& familyName, std::u16string& name,
                                               std::u16string& publisherId);
};
