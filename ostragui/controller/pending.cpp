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

void OstraGui::handleUpgradeRequiredMotdDialogCompletion(int) {
    notBuiltYet("handleUpgradeRequiredMotdDialogCompletion");
}

// The slots the window binding connects by signature.
void OstraGui::handleTrustedNetworksManagementCompleted() { notBuiltYet("handleTrustedNetworksManagementCompleted"); }
void OstraGui::handleVpnBypassAppsManagementCompleted() { notBuiltYet("handleVpnBypassAppsManagementCompleted"); }
void OstraGui::handleVpnBypassAppsManagementCanceled() { notBuiltYet("handleVpnBypassAppsManagementCanceled"); }
void OstraGui::handleBypassAppAddedViaFileBrowser(const QUrl&) { notBuiltYet("handleBypassAppAddedViaFileBrowser"); }
