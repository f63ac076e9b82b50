/*
 * Prepares Qt's process-wide state around the application object and takes the logging down again
 * at the end.
 */
#include "ostragui/app/QtHelpers.h"

#include <openssl/crypto.h>

#include <QCoreApplication>
#include <QStringList>

#include "common/device/CommonHelpers.h"
#include "common/logging/HLXLog.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/app/QtLogBridge.h"

namespace QtHelpers {

namespace {
const char kOrganization[] = "Corvalt";
const char kApplication[] = "Velmora";
}  // namespace

bool setLibraryPaths() {
    QCoreApplication::setLibraryPaths(
        QStringList{QString::fromStdString(CommonHelpers::getCurrentModulePath(true))});
    return true;
}

bool setupApplication() {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    // A timeout of -1 stops Qt's periodic polling of the network interfaces.
    qputenv("QT_BEARER_POLL_TIMEOUT", "-1");
    SettingsManager::readOnlyInstance();
    // A QSettings object made without arguments takes its location from these two names.
    QCoreApplication::setOrganizationName(QLatin1String(kOrganization));
    HLXLogLine(JV::LogLevel::Debug, "QtHelpers::setupApplication") << "Resolved app name:" << kApplication;
    QCoreApplication::setApplicationName(QLatin1String(kApplication));
    return true;
}

void deinitializeLogging() {
    // The bridge goes first, so that no Qt message is routed into a log that is already closed.
    QtLogBridge::remove();
    HLXLog::closeLog();
}

}  // namespace QtHelpers
