/*
 * Finds the applications that can bypass the VPN and turns each into an AppItem, identified by its
 * path or, for a store app, by its package id. Desktop discovery walks shell folders: a file found
 * there goes through getAppItemFromPath, and a shortcut goes on to getAppItemFromLink, which
 * resolves and checks its target. Desktop entries and the shared store helper supply further
 * items, and icon sources are registered with HLXAppIconsCache on the way. An item rebuilt from
 * the service's bypass list can lack its shortcut or publisher, which the settings methods bring
 * back together with the stored name.
 */
#include "HLXAppList.h"

#include <QDirIterator>
#include <QFileInfo>

#include <mutex>

#include "HLXAppIconsCache.h"
#include "DesktopEntries.h"
#include "HLXAppListHelper.h"
#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/winutil/Win32Registry.h"
#include "common/winutil/WinFolders.h"
#include "jvvpnsdk/JVVpnSdkValues.h"
#include "ostragui/app/QVelmoraApplication.h"
#include "platform/KnownFolders.h"
#include "platform/OsVersion.h"
#include "platform/ShellLink.h"

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }
QString fromWide(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

}  // namespace

// Threads may race here: call_once lets one of them run the lambda while the others wait, so the
// log handler is set before a caller gets the pointer. The static unique_ptr keeps ownership, so
// callers must not delete the result.
HLXAppListHelper* appListHelper() {
    static std::once_flag once;
    static std::unique_ptr<HLXAppListHelper> helper;
    std::call_once(once, [] {
        HLXLogLine(JV::LogLevel::Debug, "appListHelper") << "Create applisthelper";
        helper = std::make_unique<HLXAppListHelper>();
        // Its error lines reach telemetry as the update handler's do.
        helper->setLogHandler([](JV::LogLevel level, const std::u16string& text) {
            QVelmoraApplication::forwardToApplication(level, fromWide(text).toStdWString());
        });
    });
    return helper.get();
}

HLXAppList::AppItem::AppItem(int type, const QString& name, const QString& packageId, const QString& path,
                             const QString& publisher, const QString& linkPath)
    : type(type), name(name), packageId(packageId), path(path), publisher(publisher), linkPath(linkPath) {}

// A null info leaves the member defaults: type 0, empty strings and appInstalled true.
HLXAppList::AppItem::AppItem(const JVVpnSDK::VpnBypassAppInfo* info) {
    if (!info) return;
    if (info->isContainerApp()) {
        type = 3;
        packageId = QString::fromUtf8(info->getAppId() ? info->getAppId() : "");
        // The lookup is a member function but needs no state of the list; it goes to the shared
        // helper, so this temporary object starts no folder scan.
        HLXAppList list;
        if (const auto store = list.getAppItemWithPackageName(packageId)) {
            name = store->name;
            publisher = store->publisher;
            path = store->path;
        } else {
            HLXLogLine(JV::LogLevel::Warning, "HLXAppList::AppItem::AppItem")
                << "Could not find app info for container app:" << utf8(packageId);
            // Without store details the package id doubles as the name, and the publisher stays
            // empty, which is what lets fillMissingAppInfoFromPersistentSettings look the item up
            // later.
            name = packageId;
        }
    } else {
        // The info yields just a path here, so the item starts as type 1 even if the user once
        // picked it through a shortcut; fillMissingAppInfoFromPersistentSettings turns it into
        // type 2 when a link is remembered.
        type = 1;
        path = QString::fromUtf8(info->getAppPath() ? info->getAppPath() : "");
        name = HLXAppList::appNameOfPath(path);
    }
}

bool HLXAppList::AppItem::setIsVpnBypassEnabled(bool enabled) {
    if (vpnBypassEnabled == enabled) return false;
    vpnBypassEnabled = enabled;
    return true;
}

// Besides the descriptive fields this also overwrites the state flags (bypass, found, installed).
// A field added to AppItem needs a line here too, or its changes are neither copied nor reported.
bool HLXAppList::AppItem::updateFrom(const AppItem& other) {
    if (&other == this) return false;
    bool changed = false;
    const auto take = [&changed](auto& field, const auto& value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    take(type, other.type);
    take(name, other.name);
    take(packageId, other.packageId);
    take(path, other.path);
    take(publisher, other.publisher);
    take(linkPath, other.linkPath);
    take(vpnBypassEnabled, other.vpnBypassEnabled);
    take(found, other.found);
    take(appInstalled, other.appInstalled);
    return changed;
}

// The answer is also kept in appInstalled. A shortcut item is judged by its target path and not by
// the .lnk file, and a store app counts as not installed when the helper is unavailable, since the
// lookup returns null then as well.
bool HLXAppList::AppItem::checkIfAppIsInstalled() {
    if (type == 3) {
        HLXAppList list;
        appInstalled = static_cast<bool>(list.getAppItemWithPackageName(packageId));
        if (!appInstalled)
            HLXLogLine(JV::LogLevel::Debug, "HLXAppList::AppItem::checkIfAppIsInstalled")
                << "Container app not installed, id:" << utf8(packageId);
    } else {
        appInstalled = QFileInfo::exists(path);
        if (!appInstalled)
            HLXLogLine(JV::LogLevel::Debug, "HLXAppList::AppItem::checkIfAppIsInstalled")
                << "Traditional app not installed, path:" << utf8(path);
    }
    return appInstalled;
}

HLXAppList::AppItems HLXAppList::getAllApps() {
    AppItems apps = getDesktopApps();
    const AppItems store = getStoreApps();
    // Store items are appended without the duplicate check because their path is empty: compared
    // by path, they would all look equal and only the first would survive.
    apps.insert(apps.end(), store.begin(), store.end());
    return apps;
}

// The first item with a path wins, and the comparison is exact, including case. Since accepted
// items join apps at once, duplicates within found are dropped as well. The pointers are shared,
// not cloned.
void HLXAppList::addToAppsIfDoesNotExistAlready(AppItems& apps, const AppItems& found) {
    for (const AppItemPtr& item : found) {
        bool duplicate = false;
        for (const AppItemPtr& existing : apps)
            if (existing->path == item->path) {
                duplicate = true;
                break;
            }
        if (duplicate)
            HLXLogLine(JV::LogLevel::Debug, "HLXAppList::addToAppsIfDoesNotExistAlready")
                << "Ignore duplicate app:" << utf8(item->name);
        else
            apps.push_back(item);
    }
}

HLXAppList::AppItems HLXAppList::getDesktopApps() {
    // The order of the sources decides which item is kept: a program linked from both the common
    // programs and the desktop keeps the name and link path of its common programs shortcut.
    AppItems apps = getAppsFromPathRecursively(fromWide(winutil::getShellFolderPath(winutil::CommonPrograms)));
    for (int kind : {winutil::StartMenu, winutil::Desktop}) {
        const QString folder = fromWide(winutil::getShellFolderPath(kind));
        if (!folder.isEmpty()) addToAppsIfDoesNotExistAlready(apps, getAppsFromPathRecursively(folder));
    }
    // Desktop entries come last, so they add just the programs that no shortcut or executable
    // above has already supplied.
    addToAppsIfDoesNotExistAlready(apps, getDesktopEntryApps());
    return apps;
}

HLXAppList::AppItems HLXAppList::getDesktopEntryApps() {
    AppItems apps;
    for (const DesktopEntry& entry : readDesktopEntries()) {
        HLXLogLine(JV::LogLevel::Verbose, "HLXAppList::getDesktopEntryApps")
            << "entry:" << utf8(entry.file) << ", program:" << utf8(entry.program);
        if (!entry.icon.isEmpty()) HLXAppIconsCache::iconsCache().addDesktopIconInfo(entry.program, entry.icon);
        // The entry file takes the place of the shortcut path, which makes this a type 2 item that
        // storeToPersistentSettings can remember like one made from a .lnk file.
        apps.push_back(std::make_shared<AppItem>(2, entry.name, QString(), entry.program, QString(), entry.file));
    }
    return apps;
}

HLXAppList::AppItems HLXAppList::getStoreApps() {
    AppItems apps;
    HLXAppListHelper* helper = appListHelper();
    if (!helper) {
        HLXLogLine(JV::LogLevel::Warning, "HLXAppList::getStoreApps") << "applisthelper not available";
        return apps;
    }
    for (const auto& app : helper->getStoreApps()) {
        // The full package name becomes the identity that getUniqueId returns for type 3; the same
        // string keys the icon below, so both must stay in step.
        auto item = std::make_shared<AppItem>(3, fromWide(app->getAppName()), fromWide(app->getPackageFullName()),
                                              QString(), fromWide(app->getAppPublisher()), QString());
        if (app->hasLogo()) HLXAppIconsCache::iconsCache().addStoreAppIconInfo(item->packageId);
        apps.push_back(std::move(item));
    }
    return apps;
}

// Returns null both when there is no helper and when the package is unknown; callers test the
// pointer and cannot tell the two apart. The item's package id is taken from the details found,
// not from the argument.
HLXAppList::AppItemPtr HLXAppList::getAppItemWithPackageName(const QString& packageName) {
    HLXAppListHelper* helper = appListHelper();
    if (!helper) {
        HLXLogLine(JV::LogLevel::Warning, "HLXAppList::getAppItemWithPackageName") << "applisthelper not available";
        return nullptr;
    }
    const auto app = helper->getAppDetailsWithPackageName(packageName.toStdU16String());
    if (!app) {
        HLXLogLine(JV::LogLevel::Warning, "HLXAppList::getAppItemWithPackageName")
            << "Failed to get app details for package:" << utf8(packageName);
        return nullptr;
    }
    return std::make_shared<AppItem>(3, fromWide(app->getAppName()), fromWide(app->getPackageFullName()), QString(),
                                     fromWide(app->getAppPublisher()), QString());
}

HLXAppList::AppItems HLXAppList::getAppsFromPathRecursively(const QString& folder) {
    HLXLogLine(JV::LogLevel::Verbose, "HLXAppList::getAppsFromPathRecursively") << "get apps from path:" << utf8(folder);
    AppItems apps;
    if (folder.isEmpty()) return apps;
    // QDirIterator does not follow symlinked folders unless asked to: a link loop ends here.
    QDirIterator it(folder, {"*.exe", "*.lnk"}, QDir::Files | QDir::System | QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        HLXLogLine(JV::LogLevel::Verbose, "HLXAppList::getAppsFromPathRecursively") << "path:" << utf8(entry);
        // The name patterns do not apply to folders, because AllDirs lists them regardless;
        // getAppItemFromPath returns null for those, as it does for shortcuts it cannot use.
        if (auto item = getAppItemFromPath(entry)) apps.push_back(std::move(item));
    }
    return apps;
}

// Both flags are written before the first return, so they are valid even when the name comes back
// empty. The file itself is examined only if the path has neither suffix.
QString HLXAppList::appNameOfPath(const QString& path, bool* isLink, bool* isExe) {
    const bool link = path.endsWith(".lnk", Qt::CaseInsensitive);
    const bool exe = path.endsWith(".exe", Qt::CaseInsensitive);
    // Programs here carry no ".exe": an ELF executable stands for one, named by its file.
    const bool elf = !link && !exe && isElfExecutable(path);
    if (isLink) *isLink = link;
    if (isExe) *isExe = exe || elf;
    if (elf) return QFileInfo(path).fileName();
    if (!link && !exe) return QString();
    const QString file = QFileInfo(path).fileName();
    // Both suffixes are four characters long: "Editor.lnk" has 10, so the left 6 give "Editor". A
    // file called just ".exe" gives an empty name, which getAppItemFromPath rejects.
    return file.left(file.size() - 4);
}

HLXAppList::AppItemPtr HLXAppList::getAppItemFromPath(const QString& path) {
    // Tested before the name, since a folder called "tools.exe" would otherwise pass as a program.
    if (QFileInfo(path).isDir()) {
        HLXLogLine(JV::LogLevel::Debug, "HLXAppList::getAppItemFromPath") << "Ignoring dir:" << utf8(path);
        return nullptr;
    }
    bool link = false;
    bool exe = false;
    const QString name = appNameOfPath(path, &link, &exe);
    if (name.isEmpty()) {
        HLXLogLine(JV::LogLevel::Info, "HLXAppList::getAppItemFromPath") << "Ignore due missing app name part, path:" << utf8(path);
        return nullptr;
    }
    if (link) {
        auto item = getAppItemFromLink(name, path);
        if (!item) HLXLogLine(JV::LogLevel::Debug, "HLXAppList::getAppItemFromPath") << "Could not get app from link";
        return item;
    }
    if (exe) {
        auto item = std::make_shared<AppItem>(1, name, QString(), path, QString(), QString());
        // An executable is its own icon source, at index 0.
        HLXAppIconsCache::iconsCache().addIconInfo(path, path, 0);
        return item;
    }
    return nullptr;
}

// Gives null if the shortcut cannot be loaded, has no path or does not lead to an .exe. The name
// shown is that of the shortcut file, while the item's identity is the target path.
HLXAppList::AppItemPtr HLXAppList::getAppItemFromLink(const QString& appName, const QString& linkPath) {
    static const char kTag[] = "HLXAppList::getAppItemFromLink";
    HLXLogLine(JV::LogLevel::Verbose, kTag) << "Get for app:" << utf8(appName) << ", app item from link:" << utf8(linkPath);
    plat::ShellLink link;
    const plat::HRESULT loaded = link.Load(linkPath.toStdU16String());
    if (loaded != plat::S_OK) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Failed to load persist file, err:" << loaded;
        return nullptr;
    }
    char16_t buffer[plat::kMaxPathChars];
    const plat::HRESULT got = link.GetPath(buffer, plat::kMaxPathChars);
    // Anything but S_OK ends the attempt, other success codes included; the icon query below is
    // more lenient and treats only negative codes as failure.
    if (got != plat::S_OK) {
        HLXLogLine(JV::LogLevel::Verbose, kTag) << "Failed to get path, err:" << got;
        return nullptr;
    }
    // Copied out of the buffer, because GetIconLocation reuses it below.
    std::u16string target = buffer;
    // Must run before the path is used: the corrected path becomes the item's identity, the key of
    // its icon and the value compared for duplicates.
    fixProgramFilesPartIfNeeded(target);
    const QString path = fromWide(target);
    HLXLogLine(JV::LogLevel::Verbose, kTag) << "Final path is:" << utf8(path);
    if (!path.endsWith(".exe", Qt::CaseInsensitive)) {
        HLXLogLine(JV::LogLevel::Verbose, kTag) << "Unsupported app type for the link:" << utf8(path);
        return nullptr;
    }
    int index = 0;
    const plat::HRESULT icon = link.GetIconLocation(buffer, plat::kMaxPathChars, &index);
    // A missing icon does not cost the item: on failure or an empty location nothing is registered
    // and the app is still returned.
    if (icon < 0) {
        HLXLogLine(JV::LogLevel::Verbose, kTag) << "Failed to get icon path, err:" << icon;
    } else if (buffer[0]) {
        // Icon locations may contain variables such as %SystemRoot%, which have to be expanded
        // before the string works as a file path.
        const QString iconPath = fromWide(plat::expandEnvironmentStrings(buffer));
        HLXLogLine(JV::LogLevel::Verbose, kTag) << "Got icon path:" << utf8(iconPath) << ", index:" << index;
        // Keyed by the target program and not by the shortcut, in line with getUniqueId.
        HLXAppIconsCache::iconsCache().addIconInfo(path, iconPath, index);
    }
    return std::make_shared<AppItem>(2, appName, QString(), path, QString(), linkPath);
}

void HLXAppList::initializeProgFilesInfo() {
    if (progFilesRead_) return;
    // Set before the work starts, so each list object makes one attempt; if a folder cannot be
    // read, its string stays empty and fixProgramFilesPartIfNeeded leaves paths alone from then
    // on.
    progFilesRead_ = true;
    wow64_ = plat::isWow64();
    if (!wow64_) return;
    progFilesX86_ = winutil::getShellFolderPath(winutil::ProgramFilesX86);
    Win32Registry registry;
    // A 32-bit process on 64-bit Windows is normally redirected to the 32-bit registry view, where
    // ProgramFilesDir names the x86 folder. This flag selects the 64-bit view and so the real
    // 64-bit folder.
    registry.setAccessFlags(plat::KEY_WOW64_64KEY);
    registry.getString(std::u16string(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), std::u16string(u"ProgramFilesDir"),
                       progFiles_);
    HLXLogLine(JV::LogLevel::Verbose, "HLXAppList::initializeProgFilesInfo")
        << "prog files:" << progFiles_ << ", prog files x86:" << progFilesX86_;
}

// For a 32-bit process, swaps the x86 program folder for the 64-bit one if the file exists there.
// With "C:\Program Files (x86)" and "C:\Program Files", the path "C:\Program Files
// (x86)\App\a.exe" becomes "C:\Program Files\App\a.exe"; if that file is absent, the path stays as
// it was. The prefix match is case-sensitive.
void HLXAppList::fixProgramFilesPartIfNeeded(std::u16string& path) {
    initializeProgFilesInfo();
    if (!wow64_ || progFiles_.empty() || progFilesX86_.empty()) return;
    if (path.compare(0, progFilesX86_.size(), progFilesX86_) != 0) return;
    const std::u16string candidate = progFiles_ + path.substr(progFilesX86_.size());
    if (!QFileInfo::exists(fromWide(candidate))) return;
    HLXLogLine(JV::LogLevel::Verbose, "HLXAppList::fixProgramFilesPartIfNeeded")
        << "Replacing path:" << path << ", with:" << candidate;
    path = candidate;
}

// One QSettings object is reused for the life of the list, and an open group stays open in it
// between calls. Each beginGroup therefore needs its endGroup, or later keys would land in the
// wrong group.
std::shared_ptr<QSettings> HLXAppList::ensurePersistentSettings() {
    if (!settings_) {
        HLXLogLine(JV::LogLevel::Debug, "HLXAppList::ensurePersistentSettings");
        settings_ = std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QString::fromStdString(HLXCustomizationConfig::sdkCompanyName()),
                                                QString::fromStdString(HLXCustomizationConfig::sdkProductName()));
    }
    return settings_;
}

// Looks only for what is missing: a link for desktop items without one, a publisher for store
// items without one. True means that value was found; a stored name replaces the item's name only
// in that case.
bool HLXAppList::fillMissingAppInfoFromPersistentSettings(const AppItemPtr& item) {
    if (!item) return false;
    static const char kTag[] = "HLXAppList::fillMissingAppInfoFromPersistentSettings";
    // Read before the type may change from 1 to 2. Both types use the path as id, so the keys stay
    // the same afterwards.
    const QString id = item->getUniqueId();
    const auto settings = ensurePersistentSettings();
    bool found = false;
    // Keys are relative to the open group, so this has to be called between beginGroup and
    // endGroup.
    const auto readName = [&] {
        const QString name = settings->value("name_" + id).toString();
        if (!name.isEmpty()) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "Using app name from settings for app:" << utf8(id) << ", name:" << utf8(name);
            item->name = name;
        }
    };
    if ((item->type == 1 || item->type == 2) && item->linkPath.isEmpty()) {
        settings->beginGroup("bypassLinkApps");
        const QString link = settings->value("link_" + id).toString();
        if (!link.isEmpty()) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "Using link path from settings for app:" << utf8(id) << ", link:" << utf8(link);
            item->linkPath = link;
            item->type = 2;
            found = true;
            readName();
        }
        settings->endGroup();
    } else if (item->type == 3 && item->publisher.isEmpty()) {
        settings->beginGroup("bypassContainerApps");
        const QString publisher = settings->value("pub_" + id).toString();
        if (!publisher.isEmpty()) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "Using publisher from settings for app:" << utf8(id)
                                                  << ", publisher:" << utf8(publisher);
            item->publisher = publisher;
            found = true;
            readName();
        }
        settings->endGroup();
    }
    return found;
}

// Only shortcut items with a link and store items with a publisher are kept. A store app with id
// "pkg" is written as pub_pkg and name_pkg in bypassContainerApps, the keys that
// fillMissingAppInfoFromPersistentSettings reads.
bool HLXAppList::storeToPersistentSettings(const AppItem& item) {
    const QString id = item.getUniqueId();
    const auto settings = ensurePersistentSettings();
    if (item.type == 2 && !item.linkPath.isEmpty()) {
        settings->beginGroup("bypassLinkApps");
        settings->setValue("link_" + id, item.linkPath);
    } else if (item.type == 3 && !item.publisher.isEmpty()) {
        settings->beginGroup("bypassContainerApps");
        settings->setValue("pub_" + id, item.publisher);
    } else {
        // No group has been opened on this branch, so returning here leaves the settings object
        // balanced.
        return false;
    }
    settings->setValue("name_" + id, item.name);
    settings->endGroup();
    settings->sync();
    return true;
}

// Needs just the type and the id, not the link or publisher. A type 1 item is refused, and true is
// returned even if nothing had been stored under the id.
bool HLXAppList::removeFromPersistentSettings(const AppItem& item) {
    const QString id = item.getUniqueId();
    const auto settings = ensurePersistentSettings();
    if (item.type == 2) {
        settings->beginGroup("bypassLinkApps");
        settings->remove("link_" + id);
    } else if (item.type == 3) {
        settings->beginGroup("bypassContainerApps");
        settings->remove("pub_" + id);
    } else {
        return false;
    }
    settings->remove("name_" + id);
    settings->endGroup();
    settings->sync();
    return true;
}
