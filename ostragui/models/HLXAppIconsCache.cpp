/*
 * Maps application keys to icon sources and turns a source into a pixmap when QML first asks for
 * it. The add calls store only a description and a random image URL; iconUrl gives that URL to the
 * list model, and the image provider comes back with its id to iconPixmap. That call picks one of
 * three extractors by the entry's kind and keeps the result. The mutex covers the table but is
 * released during the slow extraction.
 */
#include "HLXAppIconsCache.h"

#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

#include <QDir>
#include <QUuid>

#include <vector>

#include "HLXAppList.h"
#include "HLXAppListHelper.h"
#include "common/logging/HLXLogLine.h"
#include "platform/IconExtract.h"
#include "platform/OsVersion.h"

HLXAppIconsCache& HLXAppIconsCache::iconsCache() {
    // Built at the first call, which C++ makes thread-safe for a local static, and shared from
    // then on.
    static HLXAppIconsCache cache;
    return cache;
}

HLXAppIconsCache::HLXAppIconsCache() {
    const plat::OsVersionInfo version = plat::osVersion();
    // Version 10.0 needs build 19041 or later: 10.0.19041 passes and 10.0.18363 does not, while
    // 10.1 and 11.0 pass with any build.
    storeAppIconsSupported_ =
        version.major > 10 || (version.major == 10 && (version.minor > 0 || version.build >= 19041));
    if (!storeAppIconsSupported_)
        HLXLogLine(JV::LogLevel::Debug, "HLXAppIconsCache::HLXAppIconsCache")
            << "Store app icons not supported due too old OS version, (maj.min (build)):" << version.major << "."
            << version.minor << " (" << version.build << ")";
}

void HLXAppIconsCache::addEntry(const QString& key, IconInfo info, const QString& logText) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated discovery run must not replace an entry: its URL may already be in use by QML and
    // its pixmap loaded.
    if (icons_.count(key)) return;
    // The Id128 form is 32 hex digits without braces or dashes, so it fits into the URL as it is.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    info.iconUrl = QStringLiteral("image://appicons/") + id;
    icons_.emplace(key, std::move(info));
    HLXLogLine(JV::LogLevel::Verbose, "HLXAppIconsCache::addIconInfo")
        << logText.toStdString() << ", for iconid:" << id.toStdString();
}

void HLXAppIconsCache::addIconInfo(const QString& key, const QString& iconFile, int iconIndex) {
    IconInfo info;
    info.kind = 0;
    info.source = iconFile;
    info.iconIndex = iconIndex;
    addEntry(key, std::move(info), "added icon path:" + iconFile);
}

// The package name serves as both the key and the source to load from.
void HLXAppIconsCache::addStoreAppIconInfo(const QString& packageFullName) {
    IconInfo info;
    info.kind = 1;
    info.source = packageFullName;
    addEntry(packageFullName, std::move(info), "added store app icon entry:" + packageFullName);
}

void HLXAppIconsCache::addDesktopIconInfo(const QString& key, const QString& icon) {
    IconInfo info;
    info.kind = 2;
    info.source = icon;
    addEntry(key, std::move(info), "added desktop icon:" + icon);
}

QString HLXAppIconsCache::iconUrl(const QString& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = icons_.find(key);
    // An unknown key gives an empty URL, so the view has no image to request.
    return it == icons_.end() ? QString() : it->second.iconUrl;
}

QPixmap HLXAppIconsCache::iconPixmap(const QString& iconId) {
    if (iconId.isEmpty()) return QPixmap();
    std::unique_lock<std::mutex> lock(mutex_);
    // The table is keyed by application, while QML knows only the random id, hence the search
    // through the entries.
    for (auto& [key, info] : icons_) {
        if (!info.iconUrl.endsWith(iconId)) continue;
        if (!info.pixmap && !info.loadAttempted && (info.kind == 1 || !info.source.isEmpty())) {
            // Set before the lock is released, so a second request during the load does not start
            // another; it gets an empty pixmap. It also keeps a failed load from being tried
            // again.
            info.loadAttempted = true;
            // The entry stays in the table (never removed); load without the lock so that
            // discovery can go on adding entries meanwhile.
            const int kind = info.kind;
            // Copied under the lock, so the extractor works on values of its own.
            const QString source = info.source;
            const int index = info.iconIndex;
            lock.unlock();
            const QPixmap loaded = kind == 1   ? extractStoreAppIcon(source)
                                   : kind == 2 ? extractDesktopIcon(source)
                                               : extractShellIcon(source, index);
            // info is still valid here, because inserting into a std::map does not move existing
            // entries.
            lock.lock();
            // A failed load leaves the pointer empty, and this and later requests return a null
            // pixmap.
            if (!loaded.isNull()) info.pixmap = std::make_shared<QPixmap>(loaded);
        }
        return info.pixmap ? *info.pixmap : QPixmap();
    }
    return QPixmap();
}

QPixmap HLXAppIconsCache::extractShellIcon(const QString& file, int index) {
    if (file.isEmpty()) return QPixmap();
    HLXLogLine(JV::LogLevel::Debug, "HLXAppIconsCache::extractShellIcon")
        << "load icon from file:" << file.toStdString() << ", index:" << index;
    plat::IconBytes icon;
    // Asks for one large icon at the given index, so only a result of 1 is a success. The
    // temporary path string lives until the call has returned.
    const plat::UINT count = plat::ExtractIconExW(QDir::toNativeSeparators(file).toStdU16String().c_str(), index, &icon, nullptr, 1);
    QImage image;
    if (count == 1) image = QImage::fromData(icon.data(), static_cast<int>(icon.size()), "ICO");
    if (count != 1 || image.isNull()) {
        HLXLogLine(JV::LogLevel::Debug, "HLXAppIconsCache::extractShellIcon")
            << "failed to load icon from file:" << file.toStdString() << ", res:" << count << ", err:" << plat::GetLastError();
        return QPixmap();
    }
    return QPixmap::fromImage(image);
}

QPixmap HLXAppIconsCache::extractDesktopIcon(const QString& icon) {
    if (icon.isEmpty()) return QPixmap();
    constexpr int kSide = 64;
    QPixmap pixmap;
    // An absolute path is loaded directly. Any other value is a theme name first, and if the theme
    // has none, foo is looked up as pixmaps/foo.png, then .svg, then .xpm in the data folders.
    if (QFileInfo(icon).isAbsolute()) {
        pixmap = QPixmap(icon);
    } else {
        pixmap = QIcon::fromTheme(icon).pixmap(kSide, kSide);
        // Older entries name a file of the shared pixmaps folder.
        for (const char* suffix : {".png", ".svg", ".xpm"}) {
            if (!pixmap.isNull()) break;
            const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation, "pixmaps/" + icon + suffix);
            if (!file.isEmpty()) pixmap = QPixmap(file);
        }
    }
    // Only larger pictures are scaled, with their proportions kept: 256 by 128 becomes 64 by 32.
    // Smaller ones stay as they are.
    if (pixmap.isNull())
        HLXLogLine(JV::LogLevel::Debug, "HLXAppIconsCache::extractDesktopIcon") << "no icon for:" << icon.toStdString();
    else if (pixmap.width() > kSide || pixmap.height() > kSide)
        pixmap = pixmap.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

QPixmap HLXAppIconsCache::extractStoreAppIcon(const QString& packageFullName) const {
    if (packageFullName.isEmpty()) return QPixmap();
    HLXAppListHelper* helper = appListHelper();
    // Without the helper or on a system that is too old, the result is a null pixmap, the same as
    // for a failed load.
    if (!helper || !storeAppIconsSupported_) {
        HLXLogLine(JV::LogLevel::Verbose, "HLXAppIconsCache::extractStoreAppIcon") << "Store app icons loading not supported";
        return QPixmap();
    }
    HLXLogLine(JV::LogLevel::Verbose, "HLXAppIconsCache::extractStoreAppIcon")
        << "load store app icon for app:" << packageFullName.toStdString();
    // The image below is first laid over this buffer without owning it, at four bytes a pixel; its
    // copy() gives it memory of its own, so it can outlive the vector.
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    if (!helper->getStoreAppIconData(packageFullName.toStdU16String(), pixels, width, height)) {
        HLXLogLine(JV::LogLevel::Verbose, "HLXAppIconsCache::extractStoreAppIcon") << "Failed to get store app icon data";
        return QPixmap();
    }
    // The library decodes to red, green, blue, alpha bytes.
    const QImage image = QImage(pixels.data(), width, height, width * 4, QImage::Format_RGBA8888).copy();
    if (!canShowStoreAppIcon(image, width, height)) return QPixmap();
    return QPixmap::fromImage(image);
}

// Examines one row of four-byte pixels, alpha last. The two outputs are set only when it returns
// true.
bool HLXAppIconsCache::checkColorsOfScanLine(const uint8_t* line, int width, bool& oneColor, bool& onlyWhiteOrTransparent) {
    if (!line || width <= 0) {
        HLXLogLine(JV::LogLevel::Debug, "HLXAppIconsCache::checkColorsOfScanLine") << "No scanline or width zero";
        return false;
    }
    oneColor = true;
    onlyWhiteOrTransparent = true;
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = line + 4 * x;
        // Compares red, green and blue with the pixel to the left; alpha is ignored, so one colour
        // at varying opacity is still one colour.
        if (x > 0 && (p[0] != p[-4] || p[1] != p[-3] || p[2] != p[-2])) oneColor = false;
        const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
        const bool grey = p[0] == 191 && p[1] == 191 && p[2] == 191;
        // Fully transparent pixels pass whatever their colour, and the grey of 191 counts as
        // white.
        if (p[3] != 0 && !white && !grey) onlyWhiteOrTransparent = false;
    }
    return true;
}

// Samples the rows at a third and half of the height, 16 and 24 for a height of 48. A logo is
// refused when both rows fail the same test. A red row followed by one mixing white and grey is
// shown, since each fails a different one.
bool HLXAppIconsCache::canShowStoreAppIcon(const QImage& image, int width, int height) {
    const auto line = [&](int row) -> const uint8_t* {
        // A null row stands for one outside the image or narrower than width, which also covers a
        // null image.
        return row >= 0 && row < image.height() && width <= image.width() ? image.constScanLine(row) : nullptr;
    };
    bool oneColor1 = false, white1 = false, oneColor2 = false, white2 = false;
    // An unreadable first row refuses the logo, but an unreadable second one accepts it, as there
    // is then no second result to confirm the first.
    if (!checkColorsOfScanLine(line(height / 3), width, oneColor1, white1)) return false;
    if (!oneColor1 && !white1) return true;
    if (!checkColorsOfScanLine(line(height / 2), width, oneColor2, white2)) return true;
    if (oneColor1 && oneColor2) {
        HLXLogLine(JV::LogLevel::Verbose, "HLXAppIconsCache::canShowStoreAppIcon") << "Has only one color in two scan lines, ignore";
        return false;
    }
    if (white1 && white2) {
        HLXLogLine(JV::LogLevel::Verbose, "HLXAppIconsCache::canShowStoreAppIcon")
            << "Has only white or transparent in two scan lines, ignore";
        return false;
    }
    return true;
}
