/*
 * Works out from the registry and the disk which folders, keys and services belong to an
 * installation. The constructor builds the list of folders to remove once, so the object must be
 * created while the product's registry key still exists; isPathCovered() later answers from that
 * list. Paths recorded in the registry pass the system folder check of addRecordedPath(), while
 * those built here go straight to addPathToRemove(), which drops what is already covered. Registry
 * getters return an empty string for a missing value, and empty paths are skipped on the way into
 * the list.
 */
#include "newInstaller/uninstall/UninstallConfiguration.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "brx_diagnostics/jvdiag/system/Folders.h"
#include "common/logging/HLXNamespace.h"
#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/install-common/InstallationFolder.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/service/ServiceControl.h"

namespace yp {
namespace {

// A missing value and an empty one look the same to callers; only the log tells them apart.
std::u16string getFromRegistry(const std::string& key, const std::string& name) {
    Win32Registry registry;
    std::u16string value;
    int error = 0;
    if (!registry.getString(plat::toUtf16(key), plat::toUtf16(name), value, &error)) {
        jvBrxLogPrintW(kWarning, "`anonymous-namespace'::getFromRegistry", u"Error getting %hs: %d", name.c_str(), error);
        return {};
    }
    return value;
}

// The error is not asked for: with no names returned, the callers' loops simply have nothing to
// do.
std::vector<std::u16string> subKeysOf(const std::string& key) {
    Win32Registry registry;
    std::vector<std::u16string> names;
    registry.getSubKeys(plat::toUtf16(key), names);
    return names;
}

// The path's elements; empty ones (doubled or trailing separators) do not count.
std::vector<std::u16string> elementsOf(const std::u16string& path) {
    std::vector<std::u16string> elements;
    // The root counts as an element, which keeps "/opt/app" apart from "opt/app". "/opt//app/"
    // gives "/", "opt" and "app".
    if (!path.empty() && path[0] == u'/') elements.push_back(u"/");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'/', start);
        if (end == std::u16string::npos) end = path.size();
        // Nothing lies between two separators in a row or after a trailing one, so end equals
        // start and no element is added.
        if (end > start) elements.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return elements;
}

// Joins the first `count` elements, which must not exceed their number. No slash is put after one
// that is already there: "/", "opt", "app" with a count of 2 give "/opt", not "//opt".
std::u16string joinElements(const std::vector<std::u16string>& elements, size_t count) {
    std::u16string path;
    for (size_t i = 0; i < count; ++i) {
        if (!path.empty() && path.back() != u'/') path += u'/';
        path += elements[i];
    }
    return path;
}

std::u16string backslashesToSlashes(std::u16string text) {
    for (auto& c : text)
        if (c == u'\\') c = u'/';
    return text;
}

}  // namespace

// Takes the program path out of a command line: "/opt/app/run" --tray, with its quotes, becomes
// /opt/app/run. Text without quotes stays whole, arguments included, and so does text whose
// closing quote is absent. Links and dots are not resolved.
std::u16string canonicalPath(const std::u16string& text) {
    std::u16string result = text;
    if (!result.empty() && result[0] == u'"') {
        const size_t close = result.find(u'"', 1);
        if (close != std::u16string::npos) result = result.substr(1, close - 1);
        jvBrxLogPrintW(kDebug, "yp::canonicalPath", u"%ls -> %ls", text.c_str(), result.c_str());
    }
    // Comes after the quotes are gone, because the prefix can stand inside them.
    if (result.compare(0, 4, u"\\??\\") == 0) result.erase(0, 4);
    return result;
}

// Compares text only, element by element: "/opt/app" equals "/opt//app/", but letter case counts
// and links are not followed.
bool samePath(const std::u16string& a, const std::u16string& b) { return elementsOf(a) == elementsOf(b); }

// Cuts the child to as many elements as the parent has and asks the disk whether both are the same
// folder. For the parent "/opt/app" and the child "/opt/app/bin/run" the piece tested is
// "/opt/app". The parent must exist, the rest of the child need not. A path is not its own
// subfolder.
bool isSubfolder(const std::u16string& parent, const std::u16string& child) {
    try {
        const auto parentElements = elementsOf(parent);
        const auto childElements = elementsOf(child);
        if (childElements.size() <= parentElements.size()) return false;
        struct stat parentStat {}, prefixStat {};
        if (::stat(plat::toUtf8(parent).c_str(), &parentStat) != 0) return false;
        const std::string prefix = plat::toUtf8(joinElements(childElements, parentElements.size()));
        if (::stat(prefix.c_str(), &prefixStat) != 0) return false;
        // Device and inode together identify a folder, so a parent spelled differently, through a
        // link for example, still matches if it has the same number of elements.
        return parentStat.st_dev == prefixStat.st_dev && parentStat.st_ino == prefixStat.st_ino;
    } catch (const std::exception& e) {
        jvBrxLogPrintW(kWarning, "yp::isSubfolder", u"Exception: %hs", e.what());
        return false;
    }
}

void addPathToRemove(std::vector<std::u16string>& paths, const std::u16string& path) {
    if (path.empty()) return;
    // Skips a path that is listed or lies inside a listed folder. Earlier entries are not dropped
    // when their parent arrives later, so the order of the calls shapes the list.
    for (const auto& listed : paths)
        if (samePath(listed, path) || isSubfolder(listed, path)) return;
    jvBrxLogPrintW(kInfo, "yp::Configuration::getPathsToRemove::<lambda_700e0da0c25d16a8c5ccb47ee234c9cc>::operator ()",
                   u"Will remove %ls", path.c_str());
    paths.push_back(path);
}

Configuration::Configuration(int installationType, std::string company, std::string product)
    : namespace_(HLXNamespace::instance().name("hlx")),
      company_(std::move(company)),
      product_(std::move(product)),
      installationType_(installationType) {
    // Uses the company, product, namespace and installation type, so it has to run after they are
    // set.
    computePathsToRemove();
}

Configuration::~Configuration() = default;

// Empty, "hlx" and "default" all stand for the ordinary installation, whose keys have no NS part.
bool Configuration::customNamespace() const {
    return !namespace_.empty() && namespace_ != "hlx" && namespace_ != "default";
}

// For the head "Software\Co", the product "App" and the namespace "beta" the key is
// "Software\Co\NS\beta\App"; without a custom namespace it is "Software\Co\App".
std::string Configuration::keyWithNamespace(const std::string& head, const std::string& product) const {
    std::string key = head;
    if (customNamespace()) key += "\\NS\\" + namespace_;
    if (!product.empty()) key += "\\" + product;
    return key;
}

// Without a company there is no key at all, rather than one that ends at "Software\". An empty
// product leaves the company's key.
std::string Configuration::productRegistryKey() const {
    return company_.empty() ? std::string() : keyWithNamespace("Software\\" + company_, product_);
}

std::string Configuration::companyRegistryKey() const {
    return company_.empty() ? std::string() : keyWithNamespace("Software\\" + company_, {});
}

std::string Configuration::relativeProductKey() const {
    return company_.empty() || product_.empty() ? std::string() : keyWithNamespace(company_, product_);
}

// Only a name that was found is cached; after a failure the next call reads the registry again.
std::u16string Configuration::getProductName() {
    if (!productNameCache_.empty()) return productNameCache_;
    Win32Registry registry;
    std::u16string name;
    int error = 0;
    if (!registry.getString(plat::toUtf16(productRegistryKey()), u"ProductName", name, &error)) {
        jvBrxLogPrintW(kWarning, "yp::Configuration::getProductName", u"Error getting product name: %d", error);
        return {};
    }
    productNameCache_ = name;
    return name;
}

// Falls back to the update directory when no root is recorded. An empty cache means "not found
// yet", so a missing value is looked up, and warned about, at each call.
std::u16string Configuration::getInstallationRoot() {
    if (installationRootCache_.empty()) {
        installationRootCache_ = getFromRegistry(productRegistryKey(), "InstallationRootDirectory");
        if (installationRootCache_.empty())
            installationRootCache_ = getFromRegistry(productRegistryKey() + "\\updates", "InstallDirectory");
    }
    return installationRootCache_;
}

std::u16string Configuration::getUpdateRoot() {
    if (updateRootCache_.empty()) updateRootCache_ = getFromRegistry(productRegistryKey() + "\\updates", "InstallDirectory");
    return updateRootCache_;
}

std::u16string Configuration::getAppPath() {
    if (appPathCache_.empty()) {
        appPathCache_ = getFromRegistry(productRegistryKey(), "AppPath");
        // The second spelling of the value is tried only when the first yields nothing.
        if (appPathCache_.empty()) appPathCache_ = getFromRegistry(productRegistryKey(), "APP_PATH");
    }
    return appPathCache_;
}

// Rests on the recorded root alone; whether the folder exists is not checked.
bool Configuration::isInstalled() { return !getInstallationRoot().empty(); }

std::u16string Configuration::getFallbackTunnelingDriverName() {
    return backslashesToSlashes(getFromRegistry(productRegistryKey(), "OverrideCurrentlySelectedDriverName"));
}

void Configuration::addRecordedPath(const std::u16string& path, const char* source) {
    if (path.empty()) return;
    // A non-empty answer is the reason why the folder must stay. A wrong registry value naming a
    // system folder thus never reaches the list.
    const std::string why = whyFolderIsSystemFolder(path);
    if (!why.empty()) {
        jvBrxLogPrintW(kWarning, "yp::Configuration::getPathsToRemove", u"Not removing %ls (%hs): %hs", path.c_str(),
                       source, why.c_str());
        return;
    }
    addPathToRemove(pathsToRemove_, path);
}

// Fills the list in an order that matters: the company folder comes last, because it is judged by
// what was listed before it.
void Configuration::computePathsToRemove() {
    const std::string productKey = productRegistryKey();
    // Other installation types leave the program roots alone and list only the data, module and
    // update folders. When both roots are the same path, the second is dropped as already listed.
    if (installationType_ == 0) {
        addRecordedPath(getInstallationRoot(), "installation root");
        addRecordedPath(getUpdateRoot(), "update root");
        addRecordedPath(getFromRegistry(productKey + "\\Mirel2", "InstallationDirectory"), "Mirel2");
    }
    const std::string commonData = plat::knownFolderPath(plat::KnownFolder::CommonAppData, std::nullopt, false);
    const std::string relative = relativeProductKey();
    if (!commonData.empty() && !relative.empty()) {
        const std::u16string base = plat::toUtf16(commonData) + u"/" + backslashesToSlashes(plat::toUtf16(relative));
        // Listed before its parent: once an existing parent is in the list, "keys" would be
        // skipped as covered.
        addPathToRemove(pathsToRemove_, base + u"/keys/");
        addPathToRemove(pathsToRemove_, base + u"/");
    }
    for (const auto& dir : filterInvalidPathsFromUserSpecificDirs(getAllUserSpecificDataDirectories()))
        addPathToRemove(pathsToRemove_, dir);
    for (const auto& module : subKeysOf(productKey + "\\modules"))
        addRecordedPath(getFromRegistry(productKey + "\\modules\\" + plat::toUtf8(module), "path"), "modules");
    // Two levels of keys: each subkey of "updates" has subkeys of its own, and those hold the
    // "path" values.
    for (const auto& update : subKeysOf(productKey + "\\updates")) {
        const std::string updateKey = productKey + "\\updates\\" + plat::toUtf8(update);
        for (const auto& version : subKeysOf(updateKey))
            addRecordedPath(getFromRegistry(updateKey + "\\" + plat::toUtf8(version), "path"), "updates");
    }
    const std::u16string programFiles = jvdiag::knownFolderPath(5, {});
    if (!programFiles.empty() && !company_.empty()) {
        const std::u16string companyFolder = programFiles + u"/" + plat::toUtf16(company_);
        if (DIR* dir = ::opendir(plat::toUtf8(companyFolder).c_str())) {
            // Starts as true, so an empty company folder is listed too. One entry that is not
            // covered is enough to keep it: with "App" listed and "Other" not, the folder stays.
            bool covered = true;
            while (dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                if (!isPathCovered(companyFolder + u"/" + plat::toUtf16(name))) covered = false;
            }
            ::closedir(dir);
            if (covered) addPathToRemove(pathsToRemove_, companyFolder);
        }
    }
}

// Accepts a plain path or a quoted command line. A listed folder matches by its text even when it
// is gone, but a path inside it matches only while the folder exists.
bool Configuration::isPathCovered(const std::u16string& path) const {
    const std::u16string plain = canonicalPath(path);
    for (const auto& listed : pathsToRemove_)
        if (samePath(listed, plain) || isSubfolder(listed, plain)) return true;
    return false;
}

// Uses the current user's local data path as a pattern for every profile. With profiles in
// "/s/Users" and the user "ann", "/s/Users/ann/AppData/Local" splits into "/s/Users/" and
// "/AppData/Local"; the profile "bob" and the key "Co\App" then give
// "/s/Users/bob/AppData/Local/Co/App". Whether that folder exists is left to
// filterInvalidPathsFromUserSpecificDirs().
std::vector<std::u16string> Configuration::getAllUserSpecificDataDirectories() const {
    const char* tag = "yp::Configuration::getAllUserSpecificDataDirectories";
    std::vector<std::u16string> result;
    const std::string profiles = plat::statePath("Users");
    struct stat st {};
    if (::stat(profiles.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        jvBrxLogPrintW(kError, tag, u"GetProfilesDirectory failed with err:%d", 2);
        return result;
    }
    jvBrxLogPrintW(kDebug, tag, u"Base dir:%hs", profiles.c_str());
    const std::string user = plat::userName(::geteuid());
    if (user.empty()) {
        jvBrxLogPrintW(kError, tag, u"Could not get current user name, err:%d", 0);
        return result;
    }
    const std::string local = plat::knownFolderPath(plat::KnownFolder::LocalAppData, std::nullopt, false);
    if (local.empty()) {
        jvBrxLogPrintW(kError, tag, u"Could not get know folder path, err:%d", 2);
        return result;
    }
    jvBrxLogPrintW(kInfo, tag, u"Curr user app local data path:%hs", local.c_str());
    std::string prefix, suffix;
    const size_t at = local.find(user);
    const std::string profile = plat::knownFolderPath(plat::KnownFolder::Profile, std::nullopt, false);
    // What precedes the name must be exactly the profiles folder. If the name also occurs earlier
    // in the path, this fails and the profile path is tried instead.
    if (at != std::string::npos && local.compare(0, at, profiles + "/") == 0) {
        prefix = local.substr(0, at);
        suffix = local.substr(at + user.size());
    } else if (local.compare(0, profile.size() + 1, profile + "/") == 0) {
        // root's profile is the system profile, which does not hold its name: the same
        // layout below each profile of the profiles folder.
        prefix = profiles + "/";
        suffix = local.substr(profile.size());
    } else {
        jvBrxLogPrintW(kError, tag, u"Could not find username from app local data path");
        return result;
    }
    const std::string relative = plat::toUtf8(backslashesToSlashes(plat::toUtf16(relativeProductKey())));
    DIR* dir = ::opendir(profiles.c_str());
    if (!dir) return result;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;  // hidden, and . and ..
        struct stat entryStat {};
        // lstat() does not follow links, so a link in the profiles folder is not taken for a
        // profile.
        if (::lstat((profiles + "/" + name).c_str(), &entryStat) != 0 || !S_ISDIR(entryStat.st_mode)) continue;
        const std::string path = prefix + name + suffix + "/" + relative;
        jvBrxLogPrintW(kDebug, tag, u"Account name:%hs has app data dir:%hs", name.c_str(), path.c_str());
        result.push_back(plat::toUtf16(path));
    }
    ::closedir(dir);
    return result;
}

// Keeps only directories that exist and whose resolved path is the path given, ignoring case. A
// link anywhere on the way changes the resolved path, so a removal is not led to a folder
// elsewhere.
std::vector<std::u16string> Configuration::filterInvalidPathsFromUserSpecificDirs(const std::vector<std::u16string>& dirs) {
    const char* tag = "yp::Configuration::filterInvalidPathsFromUserSpecificDirs";
    std::vector<std::u16string> kept;
    for (const auto& dir : dirs) {
        char resolved[PATH_MAX];
        const std::string path = plat::toUtf8(dir);
        if (!::realpath(path.c_str(), resolved)) {
            jvBrxLogPrintW(kWarning, tag, u"Failed to form canonic path from:%hs, error:%hs", path.c_str(),
                           std::strerror(errno));
            continue;
        }
        // realpath() returns no trailing slash. A path ending in one, as an empty product key
        // would produce, is therefore dropped instead of listing a user's whole data folder.
        if (!plat::equalsNoCase(plat::toUtf16(resolved), dir)) {
            jvBrxLogPrintW(kWarning, tag, u"Canonic path is not the same as original path (orig:'%hs', canonic:'%hs'), ignore",
                           path.c_str(), resolved);
            continue;
        }
        kept.push_back(dir);
    }
    return kept;
}

// Returns at most one name: the tunneling driver's when `withDrivers` is set, otherwise the
// service's, and only if the service manager can open it. The list is empty when nothing is
// installed, no name is set or the manager cannot be reached.
std::vector<std::u16string> Configuration::doGetServices(bool withDrivers, std::vector<std::u16string>*) {
    if (!isInstalled()) return {};
    Win32Registry registry;
    std::vector<std::u16string> names;
    int error = 0;
    // The names found are not used further; an empty result is treated as an error and ends the
    // search.
    if (registry.getSubKeys(u"SYSTEM\\CurrentControlSet\\services", names, &error) == 0) {
        jvBrxLogPrintW(kError, "yp::Configuration::doGetServices", u"Error getting services %d", error);
        return {};
    }
    const std::u16string& wanted = withDrivers ? tunnelingDriverName_ : serviceName_;
    std::vector<std::u16string> result;
    if (wanted.empty()) return result;
    plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT);
    if (!manager) return result;
    // Opening is the test for existence, so the right to query the status is all that is
    // requested.
    if (plat::SC_HANDLE service = plat::OpenServiceW(manager, wanted.c_str(),
                                                     plat::SERVICE_QUERY_STATUS)) {
        result.push_back(wanted);
        plat::CloseServiceHandle(service);
    }
    plat::CloseServiceHandle(manager);
    return result;
}

}  // namespace yp
