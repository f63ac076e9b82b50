// Controller operations that are not built yet: each logs "not built yet" once and does
// nothing else (or answers a neutral default). Each is removed here when it is built.
#include <mutex>
#include <set>
#include <string>

#include "common/logging/HLXLogLine.h"
#include "ostragui/controller/OstraGui.h"

namespace {

void notBuiltYet(const char* operation) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard<std::mutex> lock(mutex);
    if (!logged.insert(operation).second) return;
    const std::string tag = std::string("OstraGui::") + operation;
    HLXLogLine(JV::LogLevel::Info, tag.c_str()) << "not built yet";
}

}  // namespace

bool OstraGui::isImproveServiceEnabled() {
    notBuiltYet("isImproveServiceEnabled");
    return false;
}

std::wstring OstraGui::getDataPipelineUrl() {
    notBuiltYet("getDataPipelineUrl");
    return std::wstring();
}

bool OstraGui::isDataPipelineAllowed() {
    notBuiltYet("isDataPipelineAllowed");
    return true;
}

void OstraGui::DataPipelineSender_OnSentToServer() {
    notBuiltYet("DataPipelineSender_OnSentToServer");
}

std::wstring OstraGui::getApplicationData() {
    notBuiltYet("getApplicationData");
    return std::wstring(L"{}");
}

void OstraGui::getConsent(bool& productImprovement, bool& offers, bool& tips) {
    notBuiltYet("getConsent");
    productImprovement = offers = tips = false;
}

std::wstring OstraGui::getOperatorId() {
    notBuiltYet("getOperatorId");
    return std::wstring(L"666");
}

void OstraGui::setVpnState(int state) {
    notBuiltYet("setVpnState");
    vpnState = state;
}

void OstraGui::onApplicationActionInUIWithParams(const QString&, const QVariantMap&) {
    notBuiltYet("onApplicationActionInUIWithParams");
}

void OstraGui::quit() {
    notBuiltYet("quit");
}

void OstraGui::quitAsync() {
    notBuiltYet("quitAsync");
}

void OstraGui::sendLogs() {
    notBuiltYet("sendLogs");
}

void OstraGui::setWindow(QVelmoraApplication*, QObject*, bool, DrawingHelper*) {
    notBuiltYet("setWindow");
}

void OstraGui::sortSites() {
    notBuiltYet("sortSites");
}

void OstraGui::resolveConflictingVpnProductName() {
    notBuiltYet("resolveConflictingVpnProductName");
}

void OstraGui::handleBackendMessageSystemNotification() {
    notBuiltYet("handleBackendMessageSystemNotification");
}

void OstraGui::checkSurveyDisplay() {
    notBuiltYet("checkSurveyDisplay");
}

void OstraGui::handleConnectionStatus(QVariant) {
    notBuiltYet("handleConnectionStatus");
}

void OstraGui::handleVpnErrorOccurred(QVariant) {
    notBuiltYet("handleVpnErrorOccurred");
}

void OstraGui::handleSdkInitializationFailed() {
    notBuiltYet("handleSdkInitializationFailed");
}

void OstraGui::handleDeviceRebootRequired() {
    notBuiltYet("handleDeviceRebootRequired");
}

void OstraGui::handleBackendMessage(bool, bool, QString, QString, QString, QString, QString) {
    notBuiltYet("handleBackendMessage");
}

void OstraGui::handleSdkTelemetryEventReceived(QString, QString) {
    notBuiltYet("handleSdkTelemetryEventReceived");
}

void OstraGui::handleSdkTelemetryErrorReceived(QString) {
    notBuiltYet("handleSdkTelemetryErrorReceived");
}

void OstraGui::handleCaptivePortalDetected() {
    notBuiltYet("handleCaptivePortalDetected");
}

void OstraGui::ipcMessage(const QVariantMap&) {
    notBuiltYet("ipcMessage");
}

void OstraGui::handleServiceRestartFailure() {
    notBuiltYet("handleServiceRestartFailure");
}

void OstraGui::onUpdateCheckStateChanged(bool) {
    notBuiltYet("onUpdateCheckStateChanged");
}

void OstraGui::onPeriodicCheckTimer() {
    notBuiltYet("onPeriodicCheckTimer");
}

void OstraGui::notifyAboutOEMInstallationIfNeeded() {
    notBuiltYet("notifyAboutOEMInstallationIfNeeded");
}

void OstraGui::reportIpcAuthFailureIfNeeded() {
    notBuiltYet("reportIpcAuthFailureIfNeeded");
}

void OstraGui::customizationFileDownloaded(const QString&) {
    notBuiltYet("customizationFileDownloaded");
}

void OstraGui::updateStatisticsAndCustomization() {
    notBuiltYet("updateStatisticsAndCustomization");
}

void OstraGui::updateSettings() {
    notBuiltYet("updateSettings");
}

void OstraGui::updateProtectionSettings() {
    notBuiltYet("updateProtectionSettings");
}

void OstraGui::updateKillswitchState() {
    notBuiltYet("updateKillswitchState");
}

void OstraGui::updateBypassAppsList() {
    notBuiltYet("updateBypassAppsList");
}

void OstraGui::updateSiteList(bool) {
    notBuiltYet("updateSiteList");
}

void OstraGui::updateRecentSiteList() {
    notBuiltYet("updateRecentSiteList");
}

void OstraGui::updateSupportedProtocolsList(bool) {
    notBuiltYet("updateSupportedProtocolsList");
}

void OstraGui::updateProtectionLogSitesInfo() {
    notBuiltYet("updateProtectionLogSitesInfo");
}

void OstraGui::updateUrls() {
    notBuiltYet("updateUrls");
}

void OstraGui::completeStartVpnBypassAppsManagement() {
    notBuiltYet("completeStartVpnBypassAppsManagement");
}

void OstraGui::trackingProtectionClicked(bool) {
    notBuiltYet("trackingProtectionClicked");
}

void OstraGui::browsingProtectionClicked(bool) {
    notBuiltYet("browsingProtectionClicked");
}

void OstraGui::connectVelmoraWhenStartedClicked(bool) {
    notBuiltYet("connectVelmoraWhenStartedClicked");
}

void OstraGui::changeProtectionLogState(bool) {
    notBuiltYet("changeProtectionLogState");
}

void OstraGui::clearProtectionLog() {
    notBuiltYet("clearProtectionLog");
}

void OstraGui::exportProtectionGraph() {
    notBuiltYet("exportProtectionGraph");
}

void OstraGui::tutorialAboutOnButtonShown() {
    notBuiltYet("tutorialAboutOnButtonShown");
}

void OstraGui::tutorialAboutLocationsShown() {
    notBuiltYet("tutorialAboutLocationsShown");
}

void OstraGui::toggleIsTrustedNetwork(int, const QString&, bool) {
    notBuiltYet("toggleIsTrustedNetwork");
}

void OstraGui::toggleIsVpnBypassApp(int, int, const QString&, bool) {
    notBuiltYet("toggleIsVpnBypassApp");
}

void OstraGui::newLanguageSelected(const QString&) {
    notBuiltYet("newLanguageSelected");
}

void OstraGui::openResourceFileInExternalEditor(const QString&) {
    notBuiltYet("openResourceFileInExternalEditor");
}

void OstraGui::minimizeViaMenu() {
    notBuiltYet("minimizeViaMenu");
}

void OstraGui::onViewActivated(const QString&) {
    notBuiltYet("onViewActivated");
}

void OstraGui::oemWelcomeScreenClosed() {
    notBuiltYet("oemWelcomeScreenClosed");
}

void OstraGui::onMotdDialogClose(const QString&) {
    notBuiltYet("onMotdDialogClose");
}

void OstraGui::handleUpgradeRequiredMotdDialogCompletion(int) {
    notBuiltYet("handleUpgradeRequiredMotdDialogCompletion");
}

void OstraGui::handleUpdateCheck() {
    notBuiltYet("handleUpdateCheck");
}

void OstraGui::refreshUpdateStateInfo() {
    notBuiltYet("refreshUpdateStateInfo");
}

void OstraGui::resetCompatibilityMode() {
    notBuiltYet("resetCompatibilityMode");
}

void OstraGui::closeCaptivePortalDialog() {
    notBuiltYet("closeCaptivePortalDialog");
}

void OstraGui::showSurveyPopupIfNeeded() {
    notBuiltYet("showSurveyPopupIfNeeded");
}

void OstraGui::initializeProtectionLogSitesInfo() {
    notBuiltYet("initializeProtectionLogSitesInfo");
}

void OstraGui::enableProtectionLog() {
    notBuiltYet("enableProtectionLog");
}

void OstraGui::disableLocaleChangeNotification() {
    notBuiltYet("disableLocaleChangeNotification");
}

void OstraGui::showNextQueuedError() {
    notBuiltYet("showNextQueuedError");
}
