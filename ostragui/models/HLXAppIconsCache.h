#pragma once
// The process-wide table from application identity to icon source and its lazily loaded
// pixmap, behind the "appicons" image provider. One mutex guards the table: a discovery run
// adds entries on the resolver thread while the GUI thread looks up URLs and loads pixmaps.
// Pixmaps are made only by iconPixmap, which runs on the GUI thread (the provider's); the
// rest may be called from any thread.
#include <QImage>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class HLXAppIconsCache {
public:
    struct IconInfo {
        int kind = 0;  // 0 icon inside a file, 1 store-app logo, 2 desktop-entry icon (theme name or image file)
        QString source;
        int iconIndex = 0;
        QString iconUrl;  // "image://appicons/" + 32 hex digits
        // Empty until a load gave a pixmap: entries are made on the discovery thread, where
        // Qt allows no pixmap, not even a null one.
        std::shared_ptr<QPixmap> pixmap;
        bool loadAttempted = false;
    };

    static HLXAppIconsCache& iconsCache();

    HLXAppIconsCache();
    virtual ~HLXAppIconsCache() = default;

    // The first entry of a key wins.
    void addIconInfo(const QString& key, const QString& iconFile, int iconIndex);
    void addStoreAppIconInfo(const QString& packageFullName);
    // A desktop entry's Icon value: an image file's path, or a name looked up in the icon theme.
    void addDesktopIconInfo(const QString& key, const QString& icon);
    QString iconUrl(const QString& key) const;
    // The pixmap of the first entry (in key order) whose URL ends with the id; each entry is
    // loaded at most once.
    QPixmap iconPixmap(const QString& iconId);
    bool storeAppIconsSupported() const { return storeAppIconsSupported_; }

    static QPixmap extractShellIcon(const QString& file, int index);
    QPixmap extractStoreAppIcon(const QString& packageFullName) const;
    static QPixmap extractDesktopIcon(const QString& icon);
    // The two-row colour test of a store logo (4 bytes a pixel).
    static bool canShowStoreAppIcon(const QImage& image, int width, int height);
    static bool checkColorsOfScanLine(const uint8_t* scanLine, int width, bool& oneColor, bool& onlyWhiteOrTransparent);

private:
    void addEntry(const QString& key, IconInfo info, const QString& logText);

    mutable std::mutex mutex_;
    std::map<QString, IconInfo> icons_;
    bool storeAppIconsSupported_ = false;
};
