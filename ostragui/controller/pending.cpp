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

bool OstraGui::eventFilter(QObject* watched, QEvent* event) {
    notBuiltYet("eventFilter");
    return QObject::eventFilter(watched, event);
}

void OstraGui::setVpnState(int state) {
    notBuiltYet("setVpnState");
    vpnState = state;
}

void OstraGui::setCurrentProtocol(int protocolId) {
    notBuiltYet("setCurrentProtocol");
    currentProtocol = protocolId;
}

bool OstraGui::confirmQuit() {
    notBuiltYet("confirmQuit");
    return false;
}

bool OstraGui::close() {
    notBuiltYet("close");
    return false;
}

void OstraGui::doUpdateScalingRatio(bool) {
    notBuiltYet("doUpdateScalingRatio");
}

void OstraGui::setWindow(QVelmoraApplication*, QObject*, bool, DrawingHelper*) {
    notBuiltYet("setWindow");
}

void OstraGui::createTrayMenu() {
    notBuiltYet("createTrayMenu");
}

void OstraGui::initTrayMenu() {
    notBuiltYet("initTrayMenu");
}

void OstraGui::createSideMenu() {
    notBuiltYet("createSideMenu");
}

void OstraGui::sortSites() {
    notBuiltYet("sortSites");
}

void OstraGui::getLocalizedProtocolInfo() {
    notBuiltYet("getLocalizedProtocolInfo");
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

void OstraGui::handleCaptivePortalDetected() {
    notBuiltYet("handleCaptivePortalDetected");
}

void OstraGui::handleSdkSiteChange(QString) {
    notBuiltYet("handleSdkSiteChange");
}

void OstraGui::handleSdkSiteConfigChange() {
    notBuiltYet("handleSdkSiteConfigChange");
}

void OstraGui::handleSupportedVpnProtocolsChange() {
    notBuiltYet("handleSupportedVpnProtocolsChange");
}

void OstraGui::handleVpnProtocolChange() {
    notBuiltYet("handleVpnProtocolChange");
}

void OstraGui::handleSiteFlagUpdate(QString, QString) {
    notBuiltYet("handleSiteFlagUpdate");
}

void OstraGui::ipcMessage(const QVariantMap&) {
    notBuiltYet("ipcMessage");
}

void OstraGui::handleServiceRestartFailure() {
    notBuiltYet("handleServiceRestartFailure");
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

void OstraGui::trackingProtectionClicked(bool) {
    notBuiltYet("trackingProtectionClicked");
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

void OstraGui::manageTrustedNetworks() {
    notBuiltYet("manageTrustedNetworks");
}

void OstraGui::handleTrustedNetworksManagementCompleted(bool) {
    notBuiltYet("handleTrustedNetworksManagementCompleted");
}

void OstraGui::handleVpnBypassAppsManagementCompleted(bool) {
    notBuiltYet("handleVpnBypassAppsManagementCompleted");
}

void OstraGui::copyToClipboard(const QString&) {
    notBuiltYet("copyToClipboard");
}

void OstraGui::onMotdDialogClose(const QString&) {
    notBuiltYet("onMotdDialogClose");
}

void OstraGui::handleUpgradeRequiredMotdDialogCompletion(int) {
    notBuiltYet("handleUpgradeRequiredMotdDialogCompletion");
}

void OstraGui::closeCaptivePortalDialog() {
    notBuiltYet("closeCaptivePortalDialog");
}

void OstraGui::showSurveyPopupIfNeeded() {
    notBuiltYet("showSurveyPopupIfNeeded");
}

void OstraGui::showNextQueuedError() {
    notBuiltYet("showNextQueuedError");
}
