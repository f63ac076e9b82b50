// Site choice, the automatic connect at start-up and a site list that changed under a
// connected tunnel. Scheduler thread.
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/IHLXIpcServerObserver.h"
#include "ostraservice/core/OstraAgent.h"
#include "platform/StateRoot.h"

#include <regex>

namespace {
// The whole text has to match: 1 to 64 letters, digits, underscores or hyphens. "us-1" passes; an
// empty id, "a.b" and "a/b" do not, so an id cannot add a path part or an extension of its own.
bool isSafeFlagId(const std::string& id) {
    static const std::regex pattern("[A-Za-z0-9_-]{1,64}");
    return std::regex_match(id, pattern);
}
}  // namespace

// The lock covers the lookup alone. The returned shared_ptr keeps the protocol alive for the
// caller even if updateOptionalProtocol erases it from the map meanwhile. The result is null when
// no protocol is present, so callers test it.
std::shared_ptr<IHLXVpnProtocolBase> OstraAgent::currentVpnProtocol() {
    std::lock_guard<std::mutex> lock(protocolsMutex_);
    const auto found = protocols_.find(currentProtocolType_);
    if (found != protocols_.end()) return found->second;
    // A stored type without an object is served by the lowest type present.
    return protocols_.empty() ? nullptr : protocols_.begin()->second;
}

// Stores the site and, with a tunnel active, reconnects to it. False means an empty or unchanged
// id, or a site that could not be resolved while active. The outcome of startVpn is not part of
// the result.
bool OstraAgent::doSetCurrentSiteId(const std::string& siteId) {
    constexpr const char* tag = "OstraAgent::doSetCurrentSiteId";
    HLXLogLine(JV::LogLevel::Info, tag) << "setting new current site: " << siteId;
    ensurePostStart(UiInitData());
    if (!setCurrentSiteIdValueAndNotify(siteId)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "same site";
        return false;
    }
    if (!isVpnActive()) return true;
    // The id is taken from the looked-up configuration, so it is empty when the lookup found
    // nothing. The running tunnel is then left as it is.
    if (currentSite_.id.empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "no site selected";
        return false;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "changing site";
    settings_->addRecentlyUsedSite(currentSite_.id);
    startVpn();
    return true;
}

// Returns what startVpn returned, so a connect that was merely delayed counts as not started.
// uiInit relies on this to decide whether status and driver work is still to be done.
bool OstraAgent::doVpnAutoStart() {
    constexpr const char* tag = "OstraAgent::doVpnAutoStart";
    HLXLogLine(JV::LogLevel::Debug, tag);
    if (!settings_->isLaunchAtStartup()) return false;
    if (!isVpnOff() && !isVpnNotStarted()) return false;
    if (private_->isPlatformClient() && factory_->isConflictingProductAutoConnectEnabled()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Conflicting product has auto-connect enabled, ignore auto-connect";
        scheduleAutoConnectSkippedNotice();
        return false;
    }
    if (currentSite_.id.empty()) {
        const std::string fallback = private_->getCurrentSiteIdOrDefault();
        HLXLogLine(JV::LogLevel::Info, "OstraAgent::ensureCurrentSite") << "Current site not set yet, use default:"
                                                                        << fallback;
        setCurrentSiteIdValueAndNotify(fallback);
    }
    const bool started = startVpn();
    if (started) private_->handleAutoConnectVpn();
    return started;
}

void OstraAgent::autoStartVpnIfNeeded() {
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::autoStartVpnIfNeeded");
    if (!provisioningManager_->hasClientCredentials()) return;
    doVpnAutoStart();
    // Asked for whether or not the automatic connect went ahead.
    if (provisioningManager_->isSetupFinalized()) provisioningManager_->createStatusRequest("", false);
}

bool OstraAgent::handleSiteConfigChangeWhileConnected() {
    constexpr const char* tag = "OstraAgent::handleSiteConfigChangeWhileConnected";
    HLXLogLine(JV::LogLevel::Info, tag) << "site config changed, requires reconnect";
    if (!isVpnConnected()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Not connected, ignore";
        return false;
    }
    bool reconnect = true;
    // A configuration with an empty id means that the list no longer has the site. If it is still
    // there, the tunnel is restarted on the same site.
    if (provisioningManager_->getSiteConfig(currentSite_.id).id.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "current site not available anymore, change to new default site";
        HLXSiteConfigPriv fallback = provisioningManager_->getSiteConfig(settings_->getDefaultSite());
        HLXLogLine(JV::LogLevel::Info, tag) << "Old site:" << currentSite_.id << ", new default site:" << fallback.id;
        currentSite_ = fallback;
        if (currentSite_.id.empty()) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "current site removed and no new site to connect!";
            reconnect = false;
        }
    }
    notifySiteList();
    if (reconnect) {
        startVpn();
    } else {
        // Going through the user's disconnect sets stoppedByUser_, so startVpn refuses until a
        // connect request or a GUI start clears it.
        uiDisconnectVpn();
    }
    return true;
}

void OstraAgent::getSiteFlag(const std::string& flagId, const std::string& flagFilePath, bool forceDownload) {
    constexpr const char* tag = "OstraAgent::getSiteFlag";
    HLXLogLine(JV::LogLevel::Info, tag) << "flagId:" << flagId << ", path:" << flagFilePath
                                        << ", force:" << forceDownload;
    // The id names the URL path and the cache file.
    if (!isSafeFlagId(flagId)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Refused flag id";
        notifySiteFlagUpdated(flagId, flagFilePath, false, false, {});
        return;
    }
    // Recorded before the download starts, because downloadFile is given the cache file and not
    // this path.
    private_->rememberFlagRequestPath(flagId, flagFilePath);
    const std::string base = settings_->getApiAddress();
    if (base.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "API address not available yet, cannot download flag";
    } else {
        plat::makeDirectories(plat::statePath("cache/flags"), 0755);
        // True leaves the answer to the download's completion. A false result, like a missing API
        // address, falls through to the failure notice below, so the requester still hears back.
        if (private_->cachedDownloader().downloadFile(flagId, siteFlagUrl(base, flagId),
                                                      provisioningManager_->getUserAgent(), siteFlagCacheFile(flagId),
                                                      forceDownload)) {
            return;
        }
    }
    notifySiteFlagUpdated(flagId, flagFilePath, false, false, {});
}

std::string OstraAgent::siteFlagUrl(const std::string& apiBase, const std::string& flagId) {
    // The base is joined as it stands: id "us" gives the base followed by
    // /hlx-data/0/flags/globe/0/128x128/us.png.
    return apiBase + "/hlx-data/0/flags/globe/0/128x128/" + flagId + ".png";
}

std::string OstraAgent::siteFlagCacheFile(const std::string& flagId) {
    return plat::statePath("cache/flags") + "/" + flagId + ".png";
}
