// Keeping the site and protocol state of the window in step with the SDK: the current site,
// the site list and flags, the supported and the current protocol. GUI thread.
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <memory>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/models/SiteInfo.h"

namespace {

// A flag id names a file: only these characters (after lower-casing) may reach its name.
bool isSafeFlagName(const QString& lowerCaseId) {
    // Built once, on the first call. An empty id does not match, nor do capitals, which is why the
    // caller lower-cases first.
    static const QRegularExpression allowed(QStringLiteral("^[0-9a-z_-]+$"));
    return allowed.match(lowerCaseId).hasMatch();
}

}  // namespace

// A report of the site already current stops here, so the window is not updated twice for one
// change.
void OstraGui::handleSdkSiteChange(QString siteId) {
    if (siteId == currentSiteId) return;
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::handleSdkSiteChange")
        << "Site changed from " << currentSiteId << " to " << siteId;
    siteChanged(siteId, false, isDefaultSiteOfAutomaticSelection(siteId));
}

bool OstraGui::isDefaultSiteOfAutomaticSelection(const QString& siteId) const {
    // The same question the VPN commands ask when they connect.
    return isAutomaticDefaultSite(siteId);
}

void OstraGui::handleSdkSiteConfigChange() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::handleSdkSiteConfigChange") << "";
    // Forced, because the names and groups come from the SDK and may differ while the stored bytes
    // and recent ids that updateSiteList compares are the same.
    updateSiteList(true);
}

// Gives the image to rows already in the model; resolveSiteFlag leaves a row without one when it
// has to ask the SDK for the file.
void OstraGui::handleSiteFlagUpdate(QString flagId, QString flagFilePath) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::handleSiteFlagUpdate") << "";
    siteListModel.updateSiteFlag(flagId, flagFilePath);
}

// Ends in one of three ways: the image is set from a local file, the SDK is asked for the flag, or
// the row stays without one because the id or the path is unusable. A row that already has its
// flag is left alone, so repeated calls cost little.
void OstraGui::resolveSiteFlag(SiteInfo* site, const QString& flagId) {
    constexpr const char* tag = "OstraGui::resolveSiteFlag";
    if (!site || site->hasFlag()) return;
    const QString name = flagId.toLower();
    if (!isSafeFlagName(name)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Refused flag id:" << flagId;
        return;
    }
    // The id "DE" becomes flag_de.png.
    const QString fileName = QStringLiteral("flag_") + name + QStringLiteral(".png");
    const QString path = customizationManager ? customizationManager->getLocalFilePathForUrl(fileName) : QString();
    if (path.isEmpty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No local path for:" << fileName;
        return;
    }
    if (QFileInfo(path).isFile()) {
        site->setFlagImage(QUrl::fromLocalFile(path).toString());
        return;
    }
    // The SDK gets the id as it came, not lower-cased, and the path where this method looks for
    // the file next time.
    JVVpnSDK::JVVpn::instance().getSiteFlag(flagId.toUtf8().constData(), path.toUtf8().constData());
}

void OstraGui::handleSupportedVpnProtocolsChange() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::handleSupportedVpnProtocolsChange") << "";
    // Not forced, unlike the call after a language change, where the texts must be rebuilt.
    updateSupportedProtocolsList(false);
}

void OstraGui::handleVpnProtocolChange() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::handleVpnProtocolChange") << "";
    setCurrentProtocol(static_cast<int>(JVVpnSDK::JVVpn::instance().getVpnProtocol()));
}

// Returns true only when the protocol really changed. The new id is kept even without a window,
// which then is not told.
bool OstraGui::setCurrentProtocol(int protocolId) {
    if (protocolId == currentProtocol) return false;
    HLXLogLine(JV::LogLevel::Info, "OstraGui::setCurrentProtocol") << "Current protocol changed to:" << protocolId;
    currentProtocol = protocolId;
    if (window) QMetaObject::invokeMethod(window, "setCurrentVpnProtocol", Q_ARG(QVariant, QVariant(protocolId)));
    return true;
}

// The descriptions are translated at the moment they are stored, so this has to run again after a
// new translator is installed and before the protocol list is rebuilt; newLanguageSelected keeps
// that order.
void OstraGui::initProtocolLocalizations() {
    protocolLocalizations.clear();
    // Each entry holds name, description and remarks, the last one empty where there is nothing to
    // add.
    protocolLocalizations.insert(1, {QStringLiteral("OpenVPN"), tr("desktop_settings_protocol_openvpn_description_long"),
                                     QString()});
    protocolLocalizations.insert(3, {QStringLiteral("IKEv2"), tr("desktop_settings_protocol_ikev2_description"),
                                     tr("desktop_settings_protocol_ikev2_remarks")});
    protocolLocalizations.insert(
        4, {QStringLiteral("OpenVPN (TCP)"), tr("desktop_settings_protocol_openvpn_tcp_only_description"), QString()});
}

std::array<QString, 3> OstraGui::getLocalizedProtocolInfo(int protocolId) const {
    const auto found = protocolLocalizations.constFind(protocolId);
    if (found != protocolLocalizations.constEnd()) return found.value();
    HLXLogLine(JV::LogLevel::Warning, "OstraGui::getLocalizedProtocolInfo")
        << "Didn't find localization for protocol:" << protocolId;
    // An id without an entry, such as 2, gives three empty strings, so callers must cope with an
    // empty name.
    return {};
}
