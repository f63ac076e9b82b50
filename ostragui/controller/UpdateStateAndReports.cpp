// The update checker's state on the settings screen, the usage events and error reports that
// QML and the SDK hand to telemetry, and the controller's periodic work: the alive event, the
// protection-log expiry check, the OEM reminder and the client-authentication failure report.
// GUI thread.
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimer>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/ControllerClock.h"
#include "ostragui/controller/ControllerEnvironment.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/ipc/IpcClient.h"

namespace {

// The alive event goes at most twice a day.
constexpr qint64 kPulseIntervalSecs = 43199;
// Two hours. Replaces the window that the first run of reportIpcAuthFailureIfNeeded() used, so
// later runs report just a recent failure.
constexpr qint64 kLaterAuthFailureWindowSecs = 7200;

// A QVariant that holds no map converts to an empty one, so the event then carries an empty JSON
// object instead of failing.
QJsonDocument documentOf(const QVariant& params) {
    return QJsonDocument(QJsonObject::fromVariantMap(params.toMap()));
}

}  // namespace

void OstraGui::handleUpdateCheck() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::handleUpdateCheck") << "";
    autoUpdater->checkUpdatesFromUI();
}

void OstraGui::installLatestAvailableUpdate() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::installLatestAvailableUpdate") << "";
    autoUpdater->installLatestAvailableUpdate();
}

// Finds the end of a check by comparing the new state with pUpdateCheckOngoing, the window
// property that still holds the previous one. A repeated false therefore does not move the time of
// the last check.
void OstraGui::onUpdateCheckStateChanged(bool ongoing) {
    constexpr const char* tag = "OstraGui::onUpdateCheckStateChanged";
    HLXLogLine(JV::LogLevel::Debug, tag) << "ongoing:" << ongoing;
    if (windowPropertyBool("pUpdateCheckOngoing", false) && !ongoing) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Update check completed";
        lastUpdateCheckTime = QDateTime::currentDateTime();
        updateLastUpdateCheckTime();
    }
    // Must come after the comparison above, because it overwrites pUpdateCheckOngoing with the new
    // state.
    refreshUpdateStateInfo(ongoing);
}

// Picks one message by priority: a running check hides an earlier result, and a failure hides an
// available update. pUpdateAvailable becomes true in just one branch, so a new check takes the
// offer away until it has finished.
void OstraGui::refreshUpdateStateInfo(bool ongoing) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::refreshUpdateStateInfo") << "ongoing:" << ongoing;
    QString result;
    bool available = false;
    if (ongoing) {
        result = tr("desktop_update_check_checking");
    } else if (autoUpdater->hasUpdateHandlerFailed()) {
        result = tr("error_server_config_download_failed");
    } else if (autoUpdater->isUpdateAvailable() && autoUpdater->isUpdateInstallable()) {
        // Both conditions are needed: an update that is known but not installable is not offered.
        result = tr("desktop_update_check_new_update_available").replace(QLatin1String("%1"),
                                                                          autoUpdater->getLatestAvailableUpdateVersion());
        available = true;
    } else {
        result = tr("desktop_update_check_already_up_to_date");
    }
    setWindowProperty("pUpdateAvailable", available);
    setWindowProperty("pUpdateCheckOngoing", ongoing);
    if (!result.isEmpty()) setWindowProperty("pUpdateCheckResultStr", result);
}

void OstraGui::updateLastUpdateCheckTime() {
    // Without a valid time the property keeps its value, so the window is not given an empty date.
    if (!lastUpdateCheckTime.isValid()) return;
    setWindowProperty("pUpdateCheckedLastTimeStr", QLocale::system().toString(lastUpdateCheckTime, QLocale::ShortFormat));
}

void OstraGui::onPeriodicCheckTimer() {
    sendPulseEventToAnalyticsIfNeeded();
    handleProtectionLogFinishedIfNeeded();
}

void OstraGui::sendPulseEventToAnalyticsIfNeeded() {
    const qint64 now = controllerCurrentSecs();
    // With no stored time the default 0 makes the elapsed time huge, so the first event goes out
    // at once.
    const qint64 sent = settings->getIntValueOrDefault("PulseEventSentTime", 0);
    // Strictly more than the interval: after 43199 seconds nothing is sent, after 43200, which is
    // twelve hours, the event goes out.
    if (now - sent <= kPulseIntervalSecs) return;
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::sendPulseEventToAnalyticsIfNeeded") << "Sending alive event";
    dataPipelineSender->sendAliveEvent();
    // The settings are just read here; the new time is handed to the service to be stored.
    ipcClient->storePulseSentTimestamp(now);
}

// Repeats itself through the timer at its end. Once OEMWelcomeShown is set, or if no OEM
// installation was detected, the early return skips that timer and the chain stops.
void OstraGui::notifyAboutOEMInstallationIfNeeded() {
    if (!settings->getBoolValueOrDefault("OEMInstallationDetected", false) ||
        settings->getBoolValueOrDefault("OEMWelcomeShown", false))
        return;
    showTrayMessage(8, QString::fromStdString(HLXCustomizationConfig::sdkProductName()),
                    tr("desktop_oem_welcome_screen_tray"), QSystemTrayIcon::Information, 10000);
    QTimer::singleShot(controllerEnvironment().dailyRepeatMs, this, &OstraGui::notifyAboutOEMInstallationIfNeeded);
}

void OstraGui::oemWelcomeScreenClosed() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::oemWelcomeScreenClosed") << "Marking it";
    ipcClient->markOemWelcomeShown();
}

// Runs again after each dailyRepeatMs whether or not there was something to report. The first run
// uses the value authFailureReportWindowSecs already holds, later ones use
// kLaterAuthFailureWindowSecs.
void OstraGui::reportIpcAuthFailureIfNeeded() {
    constexpr const char* tag = "OstraGui::reportIpcAuthFailureIfNeeded";
    const qint64 now = controllerCurrentSecs();
    const qint64 failure = settings->getLongLongValue("ClientAuthFailureTime");
    // Zero or less means no recorded failure. A time that is not in the past, as after the clock
    // was set back, is skipped as well, so the age below is at least one second.
    if (failure > 0 && now > failure) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "elapsed seconds since failure:" << (now - failure);
        // The limit is exclusive: with a window of 7200, a failure 7199 seconds old is reported
        // and one 7200 seconds old is not.
        if (now - failure < authFailureReportWindowSecs) {
            const QString data = QString::fromStdString(settings->getStringValueOrDefault("ClientAuthFailureData", ""));
            if (!data.isEmpty()) {
                HLXLogLine(JV::LogLevel::Info, tag) << "Client auth failure:" << data;
                dataPipelineSender->sendErrorMessage(data);
            }
        }
    }
    // Set after the test above, so the first run still sees the initial window.
    authFailureReportWindowSecs = kLaterAuthFailureWindowSecs;
    QTimer::singleShot(controllerEnvironment().dailyRepeatMs, this, &OstraGui::reportIpcAuthFailureIfNeeded);
}

void OstraGui::onViewActivated(const QString& viewId, bool activated) {
    // Stands before the check of activated, so leaving the protection log marks its tutorial as
    // shown just as opening it does.
    if (viewId == QLatin1String("protectionlog")) {
        ipcClient->setProtectionLogTutorialShown();
        setWindowProperty("pProtectionLogTutorialShown", true);
        setWindowProperty("pProtectionLogFirstUseTooltipCanBeShown", false);
    }
    if (!activated) return;
    if (viewId == QLatin1String("sitelist")) {
        updateSiteList(false);
    } else if (viewId == QLatin1String("settings") && !settingsViewListsPrepared) {
        // The bypass-app list is prepared on the first activation of the settings view; later ones
        // skip this branch but are still reported below.
        settingsViewListsPrepared = true;
        updateBypassAppsList();
    }
    dataPipelineSender->sendViewOpened(viewId);
}

void OstraGui::onApplicationActionInUI(const QString& actionName) {
    dataPipelineSender->sendApplicationAction(actionName, QJsonDocument());
}

void OstraGui::onApplicationActionInUIWithParams(const QString& actionName, const QVariantMap& params) {
    dataPipelineSender->sendApplicationAction(actionName, QJsonDocument(QJsonObject::fromVariantMap(params)));
}

// This overload matches the QString,QVariant signature that the window's signal is bound to; the
// one above takes a ready map.
void OstraGui::onApplicationActionInUIWithParams(const QString& actionName, const QVariant& params) {
    dataPipelineSender->sendApplicationAction(actionName, documentOf(params));
}

// Nests the parameters under the action's own name: action "a" with {"x": 1} is sent as {"a":
// {"x": 1}}.
void OstraGui::onApplicationActionInUIWithParamsForThisAction(const QString& actionName, const QVariant& params) {
    QJsonObject document;
    document.insert(actionName, QJsonObject::fromVariantMap(params.toMap()));
    dataPipelineSender->sendApplicationAction(actionName, QJsonDocument(document));
}

// Same nesting, but the key is contextName, so different actions can share one context.
void OstraGui::onApplicationActionInUIWithParamsForGivenContext(const QString& actionName, const QString& contextName,
                                                                const QVariant& params) {
    QJsonObject document;
    document.insert(contextName, QJsonObject::fromVariantMap(params.toMap()));
    dataPipelineSender->sendApplicationAction(actionName, QJsonDocument(document));
}

// The data is passed on as the received string, without being built into a JSON document here. An
// event without an id is dropped; empty data is not a reason to drop it.
void OstraGui::handleSdkTelemetryEventReceived(QString eventId, QString eventData) {
    if (!dataPipelineSender || eventId.isEmpty()) return;
    dataPipelineSender->sendApplicationActionWithPlainData(eventId, eventData);
}

void OstraGui::handleSdkTelemetryErrorReceived(QString errorData) {
    if (!dataPipelineSender || errorData.isEmpty()) return;
    dataPipelineSender->sendErrorMessage(errorData);
}
