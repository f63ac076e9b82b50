#include "ostraservice/core/OstraAgent.h"

#include "common/logging/HLXLogLine.h"

// Operations whose behaviour the state machine, the request handlers and the backend
// callbacks bring; until they arrive each one says in the log that it did nothing.

namespace {
void notHandledYet(const char* operation) {
    HLXLogLine(JV::LogLevel::Debug, operation) << "not handled in this build";
}
}  // namespace

void OstraAgent::exitService() {
    notHandledYet("OstraAgent::exitService");
}

void OstraAgent::uiInit(const UiInitData&) {
    notHandledYet("OstraAgent::uiInit");
}

void OstraAgent::uiGetSiteList() {
    notHandledYet("OstraAgent::uiGetSiteList");
}

void OstraAgent::updateTrackingProtection(bool) {
    notHandledYet("OstraAgent::updateTrackingProtection");
}

void OstraAgent::updateBrowsingProtection(bool) {
    notHandledYet("OstraAgent::updateBrowsingProtection");
}

void OstraAgent::uiReadyForEvent(const std::string&, const std::string&) {
    notHandledYet("OstraAgent::uiReadyForEvent");
}

void OstraAgent::getProtectionLogStatus(const std::string&, bool) {
    notHandledYet("OstraAgent::getProtectionLogStatus");
}

void OstraAgent::updateProtectionLogConfig(const std::string&, bool) {
    notHandledYet("OstraAgent::updateProtectionLogConfig");
}

void OstraAgent::clearProtectionLog(const std::string&) {
    notHandledYet("OstraAgent::clearProtectionLog");
}

void OstraAgent::clearExpiredProtectionLog() {
    notHandledYet("OstraAgent::clearExpiredProtectionLog");
}

void OstraAgent::requestProtectionLog(const std::string&) {
    notHandledYet("OstraAgent::requestProtectionLog");
}

void OstraAgent::updateLaunchAtStartup(bool) {
    notHandledYet("OstraAgent::updateLaunchAtStartup");
}

void OstraAgent::updateNotificationsEnabled(bool) {
    notHandledYet("OstraAgent::updateNotificationsEnabled");
}

void OstraAgent::changeCurrentLanguage(const std::string&) {
    notHandledYet("OstraAgent::changeCurrentLanguage");
}

void OstraAgent::updateConnectAtStartup(bool) {
    notHandledYet("OstraAgent::updateConnectAtStartup");
}

void OstraAgent::updateImproveServiceEnabled(bool) {
    notHandledYet("OstraAgent::updateImproveServiceEnabled");
}

void OstraAgent::updateKillswitchEnabled(bool) {
    notHandledYet("OstraAgent::updateKillswitchEnabled");
}

void OstraAgent::updateLoweredProtection(bool) {
    notHandledYet("OstraAgent::updateLoweredProtection");
}

void OstraAgent::setProtectionLogNotificationShown() {
    notHandledYet("OstraAgent::setProtectionLogNotificationShown");
}

void OstraAgent::hideTrayNotification(bool) {
    notHandledYet("OstraAgent::hideTrayNotification");
}

void OstraAgent::uiConnectVpn(const std::string&) {
    notHandledYet("OstraAgent::uiConnectVpn");
}

void OstraAgent::uiDisconnectVpn() {
    notHandledYet("OstraAgent::uiDisconnectVpn");
}

void OstraAgent::uiSetAutomaticSiteSelection(bool) {
    notHandledYet("OstraAgent::uiSetAutomaticSiteSelection");
}

void OstraAgent::uiSetCurrentSiteId(const std::string&) {
    notHandledYet("OstraAgent::uiSetCurrentSiteId");
}

void OstraAgent::uiSetVpnProtocol(int32_t) {
    notHandledYet("OstraAgent::uiSetVpnProtocol");
}

void OstraAgent::uiGetStatus(bool, bool) {
    notHandledYet("OstraAgent::uiGetStatus");
}

void OstraAgent::uiGetStatusWithResult(const std::string&) {
    notHandledYet("OstraAgent::uiGetStatusWithResult");
}

void OstraAgent::setPulseEventSentTime(int32_t) {
    notHandledYet("OstraAgent::setPulseEventSentTime");
}

void OstraAgent::setSurvey1ShownCounter(int32_t) {
    notHandledYet("OstraAgent::setSurvey1ShownCounter");
}

void OstraAgent::setProtectionLogTutorialShown() {
    notHandledYet("OstraAgent::setProtectionLogTutorialShown");
}

void OstraAgent::setImproveServiceOptInOutStatusSentOnce() {
    notHandledYet("OstraAgent::setImproveServiceOptInOutStatusSentOnce");
}

void OstraAgent::oemWelcomeScreenShown() {
    notHandledYet("OstraAgent::oemWelcomeScreenShown");
}

void OstraAgent::tutorialOnButtonShown() {
    notHandledYet("OstraAgent::tutorialOnButtonShown");
}

void OstraAgent::tutorialLocationsShown() {
    notHandledYet("OstraAgent::tutorialLocationsShown");
}

void OstraAgent::setUpdateAttemptsPerVersion(const std::string&, int32_t) {
    notHandledYet("OstraAgent::setUpdateAttemptsPerVersion");
}

void OstraAgent::setCurrentlyDownloadedUpdateVersion(const std::string&) {
    notHandledYet("OstraAgent::setCurrentlyDownloadedUpdateVersion");
}

void OstraAgent::triggerDaemonToInstallUpgrade(const std::string&, const std::string&) {
    notHandledYet("OstraAgent::triggerDaemonToInstallUpgrade");
}

void OstraAgent::setIsTrustedNetwork(const std::string&, bool) {
    notHandledYet("OstraAgent::setIsTrustedNetwork");
}

void OstraAgent::updateBrowsingProtectionHttpsMode(int32_t) {
    notHandledYet("OstraAgent::updateBrowsingProtectionHttpsMode");
}

void OstraAgent::updateTrackingProtectionHttpsMode(int32_t) {
    notHandledYet("OstraAgent::updateTrackingProtectionHttpsMode");
}

void OstraAgent::enableLocaleChangeNotification(bool) {
    notHandledYet("OstraAgent::enableLocaleChangeNotification");
}

void OstraAgent::acknowledgeBackendMessageAsSeen(const std::string&) {
    notHandledYet("OstraAgent::acknowledgeBackendMessageAsSeen");
}

void OstraAgent::systemNotificationShownForBackendMessage(const std::string&) {
    notHandledYet("OstraAgent::systemNotificationShownForBackendMessage");
}

void OstraAgent::getSiteFlag(const std::string&, const std::string&, bool) {
    notHandledYet("OstraAgent::getSiteFlag");
}

void OstraAgent::setVpnBypassApps(const std::vector<std::string>&) {
    notHandledYet("OstraAgent::setVpnBypassApps");
}

void OstraAgent::setServerConfiguration(const std::string&, const std::string&) {
    notHandledYet("OstraAgent::setServerConfiguration");
}

void OstraAgent::provisioningUpdate(OstraError, int, int, const std::string&, const std::string&, const std::string&) {
    notHandledYet("OstraAgent::provisioningUpdate");
}

void OstraAgent::onMOTDOrBackendAPIFailWithTextExplanation(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&) {
    notHandledYet("OstraAgent::onMOTDOrBackendAPIFailWithTextExplanation");
}

void OstraAgent::protectionLogConfigResponse(const std::string&, const std::string&) {
    notHandledYet("OstraAgent::protectionLogConfigResponse");
}

void OstraAgent::protectionLogDataResponse(const std::string&, const std::string&) {
    notHandledYet("OstraAgent::protectionLogDataResponse");
}

void OstraAgent::onConnectionHealthCheckRequestCompleted(bool) {
    notHandledYet("OstraAgent::onConnectionHealthCheckRequestCompleted");
}

void OstraAgent::autoStartVpnIfNeeded() {
    notHandledYet("OstraAgent::autoStartVpnIfNeeded");
}

void OstraAgent::periodicBackgroundUpdate() {
    notHandledYet("OstraAgent::periodicBackgroundUpdate");
}

void OstraAgent::onCaptivePortalCheckCompleted(bool, bool) {
    notHandledYet("OstraAgent::onCaptivePortalCheckCompleted");
}

void OstraAgent::handleDpiAwareness() {
    notHandledYet("OstraAgent::handleDpiAwareness");
}

void OstraAgent::removeIpSecCertificate() {
    notHandledYet("OstraAgent::removeIpSecCertificate");
}
