// The protection log's requests to the service, the site information and icons it shows, and
// the expiry check of the periodic timer (clear expired data; tell once that logging ended).
// GUI thread.
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWindow>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/ControllerClock.h"
#include "ostragui/controller/ControllerEnvironment.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/ipc/IpcClient.h"

namespace {

// Starts with a slash because it is appended directly to the API address, which supplies the
// scheme and host.
constexpr const char kSitesInfoPath[] = "/hlx-data/0/protectionlog/sites/0/sites.json";
// %1 takes the API address and %2 the icon's file name.
constexpr const char kSiteIconUrl[] = "%1/hlx-data/0/protectionlog/sites/0/svg/%2";

QString backendBaseUrl(const SettingsManager& settings) { return QString::fromStdString(settings.getApiAddress()); }

// The icon name comes from the backend and becomes a local file name: a plain name only.
bool isPlainFileName(const QString& name) {
    // The first character may not be a dot, and slashes and backslashes are not in the set, so the
    // name cannot climb out of its folder: "news-1.svg" passes, while "../news.svg" and ".svg"
    // fail. The expression is static, so it is built once and reused.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    return plain.match(name).hasMatch();
}

}  // namespace

void OstraGui::getProtectionLogStatus(bool forced) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::getProtectionLogStatus") << "";
    ipcClient->getProtectionLogStatus(forced);
}

// Asks the service for the log only while at least one top-level window is on screen. The first
// such window sends the request and ends the loop, so several open windows still cause a single
// request; with none, nothing is sent.
void OstraGui::protectionLogRequested() {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* candidate : windows) {
        if (candidate->isVisible() && !(candidate->windowStates() & Qt::WindowMinimized) &&
            candidate->visibility() != QWindow::Minimized) {
            ipcClient->protectionLogRequested();
            return;
        }
        HLXLogLine(JV::LogLevel::Debug, "OstraGui::protectionLogRequested") << "Window is not visible";
    }
}

void OstraGui::initializeProtectionLogSitesInfo() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::initializeProtectionLogSitesInfo") << "";
    const QString url = backendBaseUrl(*settings) + QLatin1String(kSitesInfoPath);
    customizationManager->setProtectionLogSitesInfo(QStringLiteral("sites.json"), url);
    updateProtectionLogSitesInfo();
}

void OstraGui::protectionLogSiteImageRequested(const QString& siteUrl) {
    const QString icon = customizationManager->getProtectionLogSiteIcon(siteUrl);
    // An empty name means there is no icon to fetch for this site, which is not worth a warning.
    if (icon.isEmpty()) return;
    if (!isPlainFileName(icon)) {
        HLXLogLine(JV::LogLevel::Warning, "OstraGui::protectionLogSiteImageRequested") << "Refused icon name: " << icon;
        return;
    }
    // Both values go into one arg call, so a percent sequence inside the address is not taken for
    // a placeholder.
    customizationManager->downloadFile(icon, QString::fromLatin1(kSiteIconUrl).arg(backendBaseUrl(*settings), icon));
}

// Clearing comes first and ends the run, so expired data never leads to a notification in the same
// pass.
void OstraGui::handleProtectionLogFinishedIfNeeded() {
    constexpr const char* tag = "OstraGui::handleProtectionLogFinishedIfNeeded";
    const QString userId = QString::fromStdString(settings->getStringValueOrDefault("ProtLogUserId", ""));
    const QString configText = QString::fromStdString(settings->getStringValueOrDefault("ProtLogConfig", ""));
    // Not JSON: an empty map, so nothing is cleared or shown.
    const QVariantMap config = QJsonDocument::fromJson(configText.toUtf8()).object().toVariantMap();
    // A missing key converts to 0, so 0 stands for "not set" in the checks on logExp and logEnd
    // below.
    const qint64 logExp = config.value(QStringLiteral("logExp")).toLongLong();
    const qint64 logEnd = config.value(QStringLiteral("logEnd")).toLongLong();
    const QString enabled = config.value(QStringLiteral("enabled"), QStringLiteral("off")).toString();
    const qint64 now = controllerCurrentSecs();

    // With logExp 1000 the data is cleared from second 1001 on. At exactly 1000 nothing is
    // cleared, and the logExp <= now test below holds back the message too.
    if (logExp > 0 && logExp < now) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Clearing protection log data on expiration";
        ipcClient->clearExpiredProtectionLog();
        return;
    }
    const bool shown = settings->getBoolValueOrDefault("ProtLogEndedNotificationShown", false);
    // The message belongs to the span after logging ended and before the data expires. With logEnd
    // 900 and logExp 1000, a run at 950 shows it, one at 850 is too early and one at 1000 is too
    // late.
    if (shown || userId.isEmpty() || configText.isEmpty() || enabled != QLatin1String("on") || logExp <= now ||
        logEnd <= 0 || logEnd > now)
        return;
    // Reports that the message was given. The stored ProtLogEndedNotificationShown value read
    // above is what stops later timer runs from showing it again.
    ipcClient->setProtectionLogNotificationShown();
    showTrayMessage(7, QString::fromStdString(HLXCustomizationConfig::sdkProductName()),
                    tr("desktop_protection_log_finished_notification"), QSystemTrayIcon::Information, 10000);
}
