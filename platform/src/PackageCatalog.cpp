#include "platform/PackageCatalog.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/BoundedFile.h"
#include "platform/FlatpakImport.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/StoreApps.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace plat {
namespace {

[[noreturn]] void fail(DWORD code, const std::string& what) { throw HResultError(HRESULT_FROM_WIN32(code), what); }

std::u16string familyNameOf(const std::u16string& fullName) {
    std::uint32_t length = 0;
    if (PackageFamilyNameFromFullName(fullName.c_str(), &length, nullptr) != static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER))
        return {};
    std::u16string family(length, u'\0');
    if (PackageFamilyNameFromFullName(fullName.c_str(), &length, family.data()) != ERROR_SUCCESS) return {};
    family.resize(length - 1);
    return family;
}

bool parseFlag(const std::string& value, bool& flag) {
    if (value == "0") flag = false;
    else if (value == "1") flag = true;
    else return false;
    return true;
}

void finishPackage(Package& package, const std::string& path) {
    package.familyName = familyNameOf(package.fullName);
    if (package.familyName.empty()) fail(ERROR_BAD_FORMAT, path + ": a package without a valid FullName");
}

}  // namespace

std::string packageCatalogPath() {
    return knownFolderPath(KnownFolder::LocalAppData, std::nullopt, false) + "/Packages/PackageCatalog.ini";
}

std::vector<Package> readPackageCatalog(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    switch (readBoundedFile(path, kMaxCatalogBytes, bytes)) {
    case BoundedReadResult::Ok: break;
    case BoundedReadResult::NotFound: fail(ERROR_FILE_NOT_FOUND, path + ": no catalog");
    case BoundedReadResult::NotRegular: fail(ERROR_ACCESS_DENIED, path + ": not a regular file");
    case BoundedReadResult::TooLarge: fail(ERROR_FILE_TOO_LARGE, path + ": too large");
    case BoundedReadResult::ReadFailed: fail(ERROR_CANTREAD, path + ": cannot be read");
    }
    std::vector<Package> packages;
    bool inPackage = false;
    std::size_t pos = 0;
    const std::string text(bytes.begin(), bytes.end());
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line == "[Package]") {
            if (inPackage) finishPackage(packages.back(), path);
            packages.emplace_back();
            inPackage = true;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inPackage || eq == std::string::npos) fail(ERROR_BAD_FORMAT, path + ": malformed line: " + line);
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        Package& package = packages.back();
        bool ok = true;
        if (key == "FullName") package.fullName = toUtf16(value);
        else if (key == "DisplayName") package.displayName = toUtf16(value);
        else if (key == "PublisherDisplayName") package.publisherDisplayName = toUtf16(value);
        else if (key == "Framework") ok = parseFlag(value, package.isFramework);
        else if (key == "Resource") ok = parseFlag(value, package.isResourcePackage);
        else if (key == "Bundle") ok = parseFlag(value, package.isBundle);
        else if (key == "Logo") package.logo = value;
        else if (key == "InstalledLocation") package.installedLocation = value;
        else ok = false;
        if (!ok) fail(ERROR_BAD_FORMAT, path + ": malformed line: " + line);
    }
    if (inPackage) finishPackage(packages.back(), path);
    return packages;
}

void writePackageCatalog(const std::string& path, const std::vector<Package>& packages) {
    std::string text;
    for (const Package& p : packages) {
        const std::string fields[] = {toUtf8(p.fullName), toUtf8(p.displayName), toUtf8(p.publisherDisplayName),
                                      p.logo, p.installedLocation};
        for (const std::string& field : fields)
            if (hasLineBreak(field)) fail(ERROR_INVALID_DATA, "a catalog field holds a line break");
        text += "[Package]\nFullName=" + fields[0] + "\nDisplayName=" + fields[1] + "\nPublisherDisplayName=" +
                fields[2] + "\nFramework=" + (p.isFramework ? "1" : "0") + "\nResource=" +
                (p.isResourcePackage ? "1" : "0") + "\nBundle=" + (p.isBundle ? "1" : "0") + "\nLogo=" + fields[3] +
                "\nInstalledLocation=" + fields[4] + "\n\n";
    }
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) makeDirectories(path.substr(0, slash));
    const std::string temporary = path + ".tmp";
    {
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) fail(ERROR_CANTWRITE, temporary + ": cannot be created");
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::unlink(temporary.c_str());
                fail(ERROR_CANTWRITE, temporary + ": write failed");
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd.get()) != 0) {
            ::unlink(temporary.c_str());
            fail(ERROR_CANTWRITE, temporary + ": sync failed");
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        fail(ERROR_CANTWRITE, path + ": cannot be replaced");
    }
}

namespace {

std::vector<Package> currentUserPackages() {
    const std::string path = packageCatalogPath();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        std::vector<Package> imported = importFlatpakInstallations(defaultFlatpakInstallations());
        if (!imported.empty()) writePackageCatalog(path, imported);
        return imported;
    }
    return readPackageCatalog(path);
}

void checkUser(const std::u16string& userSid) {
    if (!userSid.empty()) throw HResultError(E_ACCESSDENIED, "only the current user's packages are readable");
}

}  // namespace

std::vector<std::shared_ptr<const Package>> PackageManager::findPackagesForUser(const std::u16string& userSid) const {
    checkUser(userSid);
    std::vector<std::shared_ptr<const Package>> result;
    for (Package& package : currentUserPackages()) result.push_back(std::make_shared<const Package>(std::move(package)));
    return result;
}

std::shared_ptr<const Package> PackageManager::findPackageForUser(const std::u16string& userSid,
                                                                   const std::u16string& fullName) const {
    checkUser(userSid);
    if (familyNameOf(fullName).empty()) throw HResultError(E_INVALIDARG, "not a package full name");
    for (Package& package : currentUserPackages())
        if (package.fullName == fullName) return std::make_shared<const Package>(std::move(package));
    return nullptr;
}

std::vector<uint8_t> readPackageLogo(const Package& package, double /*width*/, double /*height*/) {
    if (package.logo.empty()) fail(ERROR_FILE_NOT_FOUND, "the package declares no logo");
    std::vector<uint8_t> bytes;
    switch (readBoundedFile(package.logo, kMaxLogoBytes, bytes)) {
    case BoundedReadResult::Ok: return bytes;
    case BoundedReadResult::NotFound: fail(ERROR_FILE_NOT_FOUND, package.logo + ": missing");
    case BoundedReadResult::NotRegular: fail(ERROR_ACCESS_DENIED, package.logo + ": not a regular file");
    case BoundedReadResult::TooLarge: fail(ERROR_FILE_TOO_LARGE, package.logo + ": too large");
    case BoundedReadResult::ReadFailed: break;
    }
    fail(ERROR_CANTREAD, package.logo + ": cannot be read");
}

}  // namespace plat
