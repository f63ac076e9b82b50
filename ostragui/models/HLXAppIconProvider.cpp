/*
 * Serves QML image requests from the shared icon cache; the requested size is only logged, and the
 * size output is left unwritten.
 */
#include "HLXAppIconProvider.h"

#include "HLXAppIconsCache.h"
#include "common/logging/HLXLogLine.h"

QPixmap HLXAppIconProvider::requestPixmap(const QString& id, QSize*, const QSize& requestedSize) {
    HLXLogLine(JV::LogLevel::Verbose, "HLXAppIconProvider::requestPixmap")
        << "icon id:" << id.toStdString() << ", requested size, w:" << requestedSize.width()
        << ", h:" << requestedSize.height();
    return HLXAppIconsCache::iconsCache().iconPixmap(id);
}
