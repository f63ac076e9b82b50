#pragma once
// Bypass-app discovery: desktop applications from the Start-menu and desktop shortcuts and
// executables, store applications from the store-app list library, items made from the
// service's bypass list, and the names, shortcut paths and publishers remembered in the
// user's settings (QSettings, organisation SdkCompanyName, application SdkProductName; native
// INI under XDG_CONFIG_HOME here). An HLXAppList belongs to the thread that made it (one runs
// discovery on the controller's resolver thread); the store helper is shared, made once.
#include <QSettings>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class HLXAppListHelper;
namespace JVVpnSDK {
class VpnBypassAppInfo;
}

class HLXAppList {
public:
    class AppItem {
    public:
        // 0 none, 1 desktop app by path, 2 desktop app through a shortcut, 3 store app.
        AppItem() = default;
        AppItem(int type, const QString& name, const QString& packageId, const QString& path, const QString& publisher,
                const QString& linkPath);
        // A store app is asked for through the helper; a desktop app is named after its file.
        explicit AppItem(const JVVpnSDK::VpnBypassAppInfo* info);

        // The identity used everywhere: the package id of a store app, else the path.
        QString getUniqueId() const { return type == 3 ? packageId : path; }
        bool hasUniqueId(const QString& id) const { return getUniqueId() == id; }
        int getType() const { return type; }
        QString getName() const { return name; }
        QString getPublisher() const { return publisher; }
        QString getPackageId() const { return packageId; }
        QString getPath() const { return path; }
        QString getLinkPath() const { return linkPath; }
        bool isVpnBypassEnabled() const { return vpnBypassEnabled; }
        bool isAppInstalled() const { return appInstalled; }
        bool isFound() const { return found; }
        // Whether the value changed.
        bool setIsVpnBypassEnabled(bool enabled);
        void setFound(bool value) { found = value; }
        // Copies every field that differs; whether anything changed.
        bool updateFrom(const AppItem& other);
        bool checkIfAppIsInstalled();

        int type = 0;
        QString name;
        QString packageId;
        QString path;
        QString publisher;
        QString linkPath;
        bool vpnBypassEnabled = false;
        bool found = false;
        bool appInstalled = true;
    };
    using AppItemPtr = std::shared_ptr<AppItem>;
    using AppItems = std::vector<AppItemPtr>;

    virtual ~HLXAppList() = default;

    AppItems getAllApps();
    AppItems getDesktopApps();
    // The applications of the desktop entries (DesktopEntries.h), known through their entry.
    AppItems getDesktopEntryApps();
    AppItems getStoreApps();
    AppItems getAppsFromPathRecursively(const QString& folder);
    AppItemPtr getAppItemFromPath(const QString& path);
    AppItemPtr getAppItemFromLink(const QString& appName, const QString& linkPath);
    AppItemPtr getAppItemWithPackageName(const QString& packageName);
    void fixProgramFilesPartIfNeeded(std::u16string& path);
    void initializeProgFilesInfo();

    bool fillMissingAppInfoFromPersistentSettings(const AppItemPtr& item);
    bool storeToPersistentSettings(const AppItem& item);
    bool removeFromPersistentSettings(const AppItem& item);

    // Name order (plain code units, case-sensitive): the comparator for sorting results.
    static bool nameLess(const AppItemPtr& a, const AppItemPtr& b) { return a->name < b->name; }
    // The file name without ".exe"/".lnk" (any case), else empty.
    static QString appNameOfPath(const QString& path, bool* isLink = nullptr, bool* isExe = nullptr);

private:
    std::shared_ptr<QSettings> ensurePersistentSettings();
    void addToAppsIfDoesNotExistAlready(AppItems& apps, const AppItems& found);

    std::shared_ptr<QSettings> settings_;
    std::u16string progFiles_;
    std::u16string progFilesX86_;
    bool progFilesRead_ = false;
    bool wow64_ = false;
};

// The process-wide store helper, made on first use; null when it cannot be made.
HLXAppListHelper* appListHelper();
