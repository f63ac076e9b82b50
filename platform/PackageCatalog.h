#pragma once
// The current user's installed store packages, standing in for the package manager: a
// per-user catalog file, "<local app data>/Packages/PackageCatalog.ini" under the state
// root. While the file does not exist, the catalog is filled from the machine's Flatpak
// installations (FlatpakImport.h) and written when that finds anything. Failures are thrown
// as HResultError, as the package manager reports them. Every call reads the file anew; any
// thread.
//
// File format (UTF-8, one section per package, in the catalog's order):
//   [Package]
//   FullName=Name_1.0.0.0_x64__1abcdefghjkmn
//   DisplayName=...                (may be empty)
//   PublisherDisplayName=...       (may be empty)
//   Framework=0|1   Resource=0|1   Bundle=0|1
//   Logo=/absolute/path/of/logo.png    (may be empty)
//   InstalledLocation=/absolute/folder
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/HResultError.h"

namespace plat {

struct Package {
    std::u16string fullName;
    std::u16string familyName;  // derived from the full name
    std::u16string displayName;
    std::u16string publisherDisplayName;
    bool isFramework = false;
    bool isResourcePackage = false;
    bool isBundle = false;
    std::string logo;               // the logo file, empty when the package declares none
    std::string installedLocation;  // the package's folder
};

// A catalog file larger than this is refused.
inline constexpr std::size_t kMaxCatalogBytes = 4u << 20;
// A logo file larger than this is refused.
inline constexpr std::size_t kMaxLogoBytes = 1u << 20;

// The current user's catalog file.
std::string packageCatalogPath();

// Throws HResultError: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file,
// ERROR_BAD_FORMAT for a malformed one (a line outside a section, an unknown key, a full
// name that is not one), ERROR_ACCESS_DENIED for a link or non-regular file.
std::vector<Package> readPackageCatalog(const std::string& path);
// Written to a temporary file beside it and renamed over it; folders are made.
void writePackageCatalog(const std::string& path, const std::vector<Package>& packages);

class PackageManager {
public:
    // An empty user SID means the current user; any other SID is E_ACCESSDENIED (only the
    // user's own catalog is readable).
    std::vector<std::shared_ptr<const Package>> findPackagesForUser(const std::u16string& userSid) const;
    // Null when no package has that full name; E_INVALIDARG for a text that is not a full name.
    std::shared_ptr<const Package> findPackageForUser(const std::u16string& userSid,
                                                      const std::u16string& fullName) const;
};

// The bytes of the package's logo for the requested size (one logo per package here): a
// regular file, opened without following links, at most kMaxLogoBytes. Throws
// HResultError: ERROR_FILE_NOT_FOUND when the package declares no logo or it is missing,
// ERROR_ACCESS_DENIED for a link or non-regular file, ERROR_FILE_TOO_LARGE.
std::vector<uint8_t> readPackageLogo(const Package& package, double width, double height);

}  // namespace plat
