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

bool OstraGui::eventFilter(QObject* watched, QEvent* event) {
    notBuiltYet("eventFilter");
    return QObject::eventFilter(watched, event);
}

void OstraGui::setCurrentProtocol(int protocolId) {
    notBuiltYet("setCurrentProtocol");
    currentProtocol = protocolId;
}

void OstraGui::onApplicationActionInUIWithParams(const QString&, const QVariantMap&) {
    notBuiltYet("onApplicationActionInUIWithParams");
}

bool OstraGui::confirmQuit() {
    notBuiltYet("confirmQuit");
    return false;
}

bool OstraGui::close() {
    notBuiltYet("close");
    return false;
}

void OstraGui::quitAsync() {
    notBuiltYet("quitAsync");
}

void OstraGui::sendLogs() {
    notBuiltYet("sendLogs");
}

void OstraGui::doUpdateScalingRatio(bool) {
    notBuiltYet("doUpdateScalingRatio");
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

void OstraGui::resolveSiteFlag(SiteInfo*, const QString&) {
    notBuiltYet("resolveSiteFlag");
}

void OstraGui::getLocalizedProtocolInfo() {
    notBuiltYet("getLocalizedProtocolInfo");
}

void OstraGui::handleSdkTelemetryEventReceived(QString, QString) {
    notBuiltYet("handleSdkTelemetryEventReceived");
}

void OstraGui::handleSdkTelemetryErrorReceived(QString) {
    notBuiltYet("handleSdkTelemetryErrorReceived");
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

void OstraGui::completeStartVpnBypassAppsManagement() {
    notBuiltYet("completeStartVpnBypassAppsManagement");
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

void OstraGui::manageTrustedNetworks() {
    notBuiltYet("manageTrustedNetworks");
}

void OstraGui::handleTrustedNetworksManagementCompleted(bool) {
    notBuiltYet("handleTrustedNetworksManagementCompleted");
}

void OstraGui::handleVpnBypassAppsManagementCompleted(bool) {
    notBuiltYet("handleVpnBypassAppsManagementCompleted");
}

void OstraGui::newLanguageSelected(const QString&) {
    notBuiltYet("newLanguageSelected");
}

void OstraGui::copyToClipboard(const QString&) {
    notBuiltYet("copyToClipboard");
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

void OstraGui::initializeProtectionLogSitesInfo() {
    notBuiltYet("initializeProtectionLogSitesInfo");
}

void OstraGui::enableProtectionLog() {
    notBuiltYet("enableProtectionLog");
}

void OstraGui::disableLocaleChangeNotification() {
    notBuiltYet("disableLocaleChangeNotification");
}

// The slots the window binding connects by signature.
void OstraGui::onScreenChanged(QScreen*) { notBuiltYet("onScreenChanged"); }
void OstraGui::quit() { notBuiltYet("quit"); }
void OstraGui::minimize() { notBuiltYet("minimize"); }
void OstraGui::getProtectionLogStatus(bool) { notBuiltYet("getProtectionLogStatus"); }
void OstraGui::protectionLogRequested() { notBuiltYet("protectionLogRequested"); }
void OstraGui::protectionLogSiteImageRequested(const QString&) { notBuiltYet("protectionLogSiteImageRequested"); }
void OstraGui::onViewActivated(const QString&, bool) { notBuiltYet("onViewActivated"); }
void OstraGui::onApplicationActionInUI(const QString&) { notBuiltYet("onApplicationActionInUI"); }
void OstraGui::onApplicationActionInUIWithParams(const QString&, const QVariant&) {
    notBuiltYet("onApplicationActionInUIWithParams");
}
void OstraGui::onApplicationActionInUIWithParamsForThisAction(const QString&, const QVariant&) {
    notBuiltYet("onApplicationActionInUIWithParamsForThisAction");
}
void OstraGui::onApplicationActionInUIWithParamsForGivenContext(const QString&, const QString&, const QVariant&) {
    notBuiltYet("onApplicationActionInUIWithParamsForGivenContext");
}
void OstraGui::launchVelmoraAtStartupClicked(bool) { notBuiltYet("launchVelmoraAtStartupClicked"); }
void OstraGui::notificationsEnabledClicked(bool) { notBuiltYet("notificationsEnabledClicked"); }
void OstraGui::improveServiceEnabledClicked(bool) { notBuiltYet("improveServiceEnabledClicked"); }
void OstraGui::killswitchEnabledClicked(bool) { notBuiltYet("killswitchEnabledClicked"); }
void OstraGui::sendEmail(const QString&) { notBuiltYet("sendEmail"); }
void OstraGui::installLatestAvailableUpdate() { notBuiltYet("installLatestAvailableUpdate"); }
void OstraGui::handleTrustedNetworksManagementCompleted() { notBuiltYet("handleTrustedNetworksManagementCompleted"); }
void OstraGui::handleVpnBypassAppsManagementCompleted() { notBuiltYet("handleVpnBypassAppsManagementCompleted"); }
void OstraGui::handleVpnBypassAppsManagementCanceled() { notBuiltYet("handleVpnBypassAppsManagementCanceled"); }
void OstraGui::handleBypassAppAddedViaFileBrowser(const QUrl&) { notBuiltYet("handleBypassAppAddedViaFileBrowser"); }
