/*
 * Lists installed store apps and fetches their logos through the platform's package catalog. Both
 * the full listing and the lookup of one app pass through getAppItemFromPackage, so they share one
 * set of filters and name fallbacks. The logo path looks the package up again by full name, reads
 * the image bytes and hands them to decodeLogo, which checks the header before decoding. Platform
 * errors raised as HResultError are logged here and become an empty, partial, null or false
 * result. No state is kept between calls.
 */
#include "HLXAppListHelperImpl.h"

#include "common/logging/HLXLogLine.h"
#include "platform/PngDecoder.h"
#include "platform/StoreApps.h"

namespace {

// Nameless packages of this publisher are the system's own apps: dropped, no fallback.
const std::u16string kBuiltInVendor = u"Microsoft Corporation";

// Both limits are inclusive: a 21 by 199 logo passes, a 20 by 48 one is refused.
constexpr int kMinLogoSide = 21;
constexpr int kMaxLogoSide = 199;
// Only the size asked for when reading the logo; what the decoder reports is checked against the
// limits above.
constexpr double kLogoRequestSide = 48.0;

}  // namespace

// The list lives outside the try block, so an error part way through the catalog still returns the
// apps gathered before it. Packages that the filters turn into null are skipped.
std::vector<std::shared_ptr<HLXAppListHelperAppItem>> HLXAppListHelperImpl::getStoreApps() const {
    std::vector<std::shared_ptr<HLXAppListHelperAppItem>> apps;
    try {
        plat::PackageManager manager;
        for (const auto& package : manager.findPackagesForUser(u"")) {
            auto item = getAppItemFromPackage(package);
            if (item) apps.push_back(std::move(item));
        }
    } catch (const plat::HResultError& error) {
        HLXLogLine(JV::LogLevel::Warning, "HLXAppListHelper::getStoreApps") << "Failed to get store apps, err:"
                                                                             << error.code();
    }
    return apps;
}

std::shared_ptr<HLXAppListHelperAppItem> HLXAppListHelperImpl::getAppDetailsWithPackageName(
    const std::u16string& packageFullName) const {
    try {
        plat::PackageManager manager;
        // A null package needs no check here: getAppItemFromPackage logs it and returns null.
        return getAppItemFromPackage(manager.findPackageForUser(u"", packageFullName));
    } catch (const plat::HResultError& error) {
        HLXLogLine(JV::LogLevel::Warning, "HLXAppListHelper::getAppDetailsWithPackageName")
            << "Failed to get package with name:" << packageFullName << ", err:" << error.code();
    }
    return nullptr;
}

// Filters first, then fills in missing names, then builds the item. Null means the package is not
// to be offered to the user.
std::shared_ptr<HLXAppListHelperAppItem> HLXAppListHelperImpl::getAppItemFromPackage(
    const std::shared_ptr<const plat::Package>& package) {
    static const char kTag[] = "HLXAppListHelperImpl::getAppItemFromPackage";
    if (!package) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "empty package object";
        return nullptr;
    }
    HLXLogLine(JV::LogLevel::Debug, kTag) << "Found store app with display Name:" << package->displayName
                                          << ", family name:" << package->familyName << ", full name:"
                                          << package->fullName;
    HLXLogLine(JV::LogLevel::Debug, kTag) << "Path:" << package->installedLocation << ", is framework:"
                                          << package->isFramework << ", is bundle:" << package->isBundle
                                          << ", is resource:" << package->isResourcePackage;
    if (package->isFramework || package->isResourcePackage) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "Ignored framework or resource package";
        return nullptr;
    }
    std::u16string name = package->displayName;
    std::u16string publisher = package->publisherDisplayName;
    // This branch only logs. It keeps the package away from the fallback below, so the name stays
    // empty and the check for an empty name drops it.
    if (name.empty() && publisher == kBuiltInVendor) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "Ingore Microsoft built-in app without display name";
    } else if (name.empty() || publisher.empty()) {
        std::u16string packageName;
        std::u16string publisherId;
        // Only the missing value is replaced. A package with an empty name, publisher "Demo Ltd"
        // and a family name made of "Demo.App" and an id is listed as "Demo.App" by "Demo Ltd". If
        // the split fails, the empty value remains and the checks below drop the package.
        if (familyNameToNameAndPublisherId(package->familyName, packageName, publisherId)) {
            if (name.empty()) {
                HLXLogLine(JV::LogLevel::Debug, kTag) << "Using fallback name:" << packageName;
                name = packageName;
            }
            if (publisher.empty()) {
                HLXLogLine(JV::LogLevel::Debug, kTag) << "Using fallback publisher name:" << publisherId;
                publisher = publisherId;
            }
        }
    }
    if (name.empty()) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Ignore store app due missing display name, id:" << package->fullName;
        return nullptr;
    }
    if (publisher.empty()) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Ignore store app due missing publisher name, id:"
                                                << package->fullName;
        return nullptr;
    }
    // Made here so that the library's own code deletes it.
    std::shared_ptr<HLXAppListHelperAppItem> item(new HLXAppListHelperAppItem(name, package->fullName, publisher));
    // Records only that a logo is declared; getStoreAppIconData can still refuse it for its format
    // or size.
    item->setHasLogo(!package->logo.empty());
    return item;
}

// Splits a family name using the usual two calls: the first learns the buffer lengths, the second
// fills the buffers. The outputs are assigned only on success.
bool HLXAppListHelperImpl::familyNameToNameAndPublisherId(const std::u16string& familyName, std::u16string& name,
                                                          std::u16string& publisherId) {
    static const char kTag[] = "HLXAppListHelperImpl::familyNameToNameAndPublisherId";
    std::uint32_t nameLength = 0;
    std::uint32_t publisherLength = 0;
    plat::LONG rc = plat::PackageNameAndPublisherIdFromFamilyName(familyName.c_str(), &nameLength, nullptr,
                                                            &publisherLength, nullptr);
    // With no buffers given, "insufficient buffer" is the expected answer. A plain success means
    // no lengths to work with, so it counts as a failure.
    if (rc == 0) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "PackageNameAndPublisherIdFromFamilyName unexpectedly succeeded";
        return false;
    }
    if (rc != static_cast<plat::LONG>(plat::ERROR_INSUFFICIENT_BUFFER)) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "PackageNameAndPublisherIdFromFamilyName, failed err:" << rc;
        return false;
    }
    std::u16string nameBuffer(nameLength, u'\0');
    std::u16string publisherBuffer(publisherLength, u'\0');
    rc = plat::PackageNameAndPublisherIdFromFamilyName(familyName.c_str(), &nameLength, nameBuffer.data(),
                                                       &publisherLength, publisherBuffer.data());
    if (rc != 0) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "PackageNameAndPublisherIdFromFamilyName, failed err:" << rc;
        return false;
    }
    // The lengths count the terminating null, which must not become part of the string: "Demo.App"
    // is reported as 9 and cut to 8 characters.
    nameBuffer.resize(nameLength - 1);
    publisherBuffer.resize(publisherLength - 1);
    name = std::move(nameBuffer);
    publisherId = std::move(publisherBuffer);
    return true;
}

// An unknown package ends in false without touching the outputs. The try block also covers
// decodeLogo, so an HResultError from reading or decoding the image is logged with the package
// name.
bool HLXAppListHelperImpl::getStoreAppIconData(const std::u16string& packageFullName, std::vector<uint8_t>& pixels,
                                               int& width, int& height) const {
    static const char kTag[] = "HLXAppListHelper::getStoreAppIconData";
    HLXLogLine(JV::LogLevel::Debug, kTag) << "Get app icon for:" << packageFullName;
    try {
        plat::PackageManager manager;
        const auto package = manager.findPackageForUser(u"", packageFullName);
        if (!package) return false;
        return decodeLogo(plat::readPackageLogo(*package, kLogoRequestSide, kLogoRequestSide), pixels, width, height);
    } catch (const plat::HResultError& error) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Failed to get app icon data for name:" << packageFullName
                                                << ", err:" << error.code();
    }
    return false;
}

// Takes the bytes by value so they can be moved into the decoder. The outputs are written only
// after the last check, which leaves the caller's values intact on every false return.
bool HLXAppListHelperImpl::decodeLogo(std::vector<uint8_t> logo, std::vector<uint8_t>& pixels, int& width, int& height) {
    static const char kTag[] = "HLXAppListHelper::getStoreAppIconData";
    // The decoder reads only the header here: the limits are checked before any pixel
    // is decoded.
    const plat::imaging::BitmapDecoder decoder(std::move(logo));
    const int32_t pixelFormat = decoder.bitmapPixelFormat();
    const int32_t alphaMode = decoder.bitmapAlphaMode();
    const uint32_t frameHeight = decoder.orientedPixelHeight();
    const uint32_t frameWidth = decoder.orientedPixelWidth();
    HLXLogLine(JV::LogLevel::Debug, kTag) << "created decoder from stream, name:" << decoder.friendlyName()
                                          << ", w:" << frameWidth << ", h:" << frameHeight
                                          << ", pixel format:" << pixelFormat << ", alpha mode:" << alphaMode;
    const bool formatOk = pixelFormat == plat::imaging::BitmapPixelFormat_Rgba8 ||
                          pixelFormat == plat::imaging::BitmapPixelFormat_Bgra8;
    const bool alphaOk = alphaMode == plat::imaging::BitmapAlphaMode_Straight ||
                         alphaMode == plat::imaging::BitmapAlphaMode_Ignore;
    const bool codecOk = decoder.codecId() == plat::imaging::pngDecoderId();
    const auto sideOk = [](uint32_t side) { return side >= kMinLogoSide && side <= kMaxLogoSide; };
    // One failed condition is enough to refuse the logo, and the sides are compared while still
    // unsigned, before they are narrowed to int.
    if (!formatOk || !alphaOk || !codecOk || !sideOk(frameWidth) || !sideOk(frameHeight)) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "Invalid decoder bitmap format";
        return false;
    }
    const plat::imaging::SoftwareBitmap bitmap = decoder.getSoftwareBitmap();
    // Four bytes a pixel: a 48 by 48 bitmap needs 9216. The cast comes first so that the product
    // is computed as size_t.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(bitmap.pixelWidth) * bitmap.pixelHeight * 4);
    const std::size_t length = bitmap.copyToBuffer(buffer.data(), buffer.size());
    if (length == 0) return false;
    // Keeps just the bytes that were actually copied.
    buffer.resize(length);
    pixels = std::move(buffer);
    width = static_cast<int>(frameWidth);
    height = static_cast<int>(frameHeight);
    return true;
}
