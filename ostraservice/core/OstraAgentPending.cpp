/*
 * Gives a group of OstraAgent operations one common behaviour: they hand their own qualified name
 * to a file-local helper, which writes a debug line under it. They ignore their arguments, change
 * no agent state and return nothing, so the log line is the sole trace of a call. The agent's
 * start and stop and the delivery of a queued backend message call into this group in the middle
 * of longer sequences, which simply carry on afterwards.
 */
#include "ostraservice/core/OstraAgent.h"

#include "common/logging/HLXLogLine.h"

// Operations whose behaviour the state machine, the request handlers and the backend
// callbacks bring; until they arrive each one says in the log that it did nothing.

namespace {
// The text takes the tag position of the log line, so a name copied from a neighbour would file
// the entry under the wrong operation.
void notHandledYet(const char* operation) {
    HLXLogLine(JV::LogLevel::Debug, operation) << "not handled in this build";
}
}  // namespace

void OstraAgent::exitService() {
    notHandledYet("OstraAgent::exitService");
}

void OstraAgent::getProtectionLogStatus(const std::string&, bool) {
    notHandledYet("OstraAgent::getProtectionLogStatus");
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

void OstraAgent::changeCurrentLanguage(const std::string&) {
    notHandledYet("OstraAgent::changeCurrentLanguage");
}

void OstraAgent::hideTrayNotification(bool) {
    notHandledYet("OstraAgent::hideTrayNotification");
}

void OstraAgent::oemWelcomeScreenShown() {
    notHandledYet("OstraAgent::oemWelcomeScreenShown");
}

void OstraAgent::enableLocaleChangeNotification(bool) {
    notHandledYet("OstraAgent::enableLocaleChangeNotification");
}

void OstraAgent::acknowledgeBackendMessageAsSeen(const std::string&) {
    notHandledYet("OstraAgent::acknowledgeBackendMessageAsSeen");
}

void OstraAgent::provisioningUpdate(OstraError, int, int, const std::string&, const std::string&, const std::string&) {
    notHandledYet("OstraAgent::provisioningUpdate");
}

// uiReadyForEvent passes id, reason, title, message, url and url text, in that order. With six
// strings in a row, a swapped pair would still compile.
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

void OstraAgent::periodicBackgroundUpdate() {
    notHandledYet("OstraAgent::periodicBackgroundUpdate");
}

void OstraAgent::onCaptivePortalCheckCompleted(bool, bool) {
    notHandledYet("OstraAgent::onCaptivePortalCheckCompleted");
}

void OstraAgent::handleDpiAwareness() {
    notHandledYet("OstraAgent::handleDpiAwareness");
}

// Reached from stop() when UninstallCertRequested is 1, after that setting was removed and the VPN
// was disconnected.
void OstraAgent::removeIpSecCertificate() {
    notHandledYet("OstraAgent::removeIpSecCertificate");
}
