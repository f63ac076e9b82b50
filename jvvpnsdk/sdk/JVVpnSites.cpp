// The core's site cache (sites, groups, the current, suggested and requested site) and the
// flag-file exchange with the service.
#include <algorithm>
#include <mutex>

#include "common/paths/HLXFilePath.h"
#include "common/paths/JVFileUtil.h"
#include "jvlib/jvutf8fs.h"
#include "jvvpnsdk/messages/HLXIpcRequestBuilders.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"

namespace JVVpnSDK {
namespace {

// The bytes go to a file beside the target that then replaces it: a write that fails half
// way leaves the old flag whole instead of a truncated file that would later count as current.
bool replaceFileContent(const HLXFilePath& target, const std::vector<std::uint8_t>& bytes) {
    // The suffix keeps the temporary file in the target's own directory, so the rename does not
    // have to cross file systems. "flags/a.png" is first written as "flags/a.png.part".
    const std::string path = target.forwardSlashPath();
    const std::string temporary = path + ".part";
    if (!JVFileUtil::writeFile(temporary, bytes)) {
        // A failed write can leave part of the file behind, so it is removed. The target has not
        // been touched at this point.
        HLXFilePath(temporary).deleteFile();
        return false;
    }
    if (jv_utf8rename(temporary.c_str(), path.c_str()) != 0) {
        HLXFilePath(temporary).deleteFile();
        return false;
    }
    return true;
}

}  // namespace

// Compares position by position, so the same sites in another order count as a change. Id and
// revision id decide for every entry; the long display name is compared for the first entry only.
bool JVVpnImpl::sitesEqual(const HLXSiteConfigList& a, const HLXSiteConfigList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].revId != b[i].revId) return false;
        if (i == 0 && a[i].displayNameLong != b[i].displayNameLong) return false;
    }
    return true;
}

// Order counts here too: two swapped groups make the lists unequal and lead to a notification.
bool JVVpnImpl::siteGroupsEqual(const HLXSiteGroupList& a, const HLXSiteGroupList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].group != b[i].group || a[i].displayName != b[i].displayName) return false;
    }
    return true;
}

// Linear search; the first match wins. The pointer leads into sites_ and dangles once
// updateSiteList assigns a new list, so the caller must hold siteListMutex_ from this call until
// it has finished with the record. Null when no site has the id.
const HLXSiteConfigPriv* JVVpnImpl::cachedSite(const std::string& siteId) const {
    for (const HLXSiteConfigPriv& site : sites_) {
        if (site.id == siteId) return &site;
    }
    return nullptr;
}

// Takes over a full state from the service. Differences are found and stored under the mutex,
// while the flags and the current site object carry the outcome to the notifications below. An
// update that changes nothing notifies nobody.
void JVVpnImpl::updateSiteList(const HLXSiteConfigList& sites, const HLXSiteGroupList& groups,
                               const std::string& suggestedSiteId, const std::string& currentSiteId) {
    JVVpnLog::logInfo(kImplLogTag, "Updating sitelist, num of sites:%d, groups:%d", static_cast<int>(sites.size()),
                      static_cast<int>(groups.size()));
    bool sitesChanged = false;
    bool groupsChanged = false;
    std::unique_ptr<Site> current;
    {
        std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
        sitesChanged = !sitesEqual(sites_, sites);
        // Must come before the current-site lookup further down, so that a current site which
        // arrives together with its list is found in the new list.
        if (sitesChanged) sites_ = sites;
        groupsChanged = !siteGroupsEqual(siteGroups_, groups);
        if (groupsChanged) siteGroups_ = groups;
        // An empty id means no new suggestion, and the last one is kept. A changed suggestion
        // alone triggers no callback; getDefaultSite returns it from then on.
        if (!suggestedSiteId.empty() && suggestedSiteId != suggestedSiteId_) {
            suggestedSiteId_ = suggestedSiteId;
            JVVpnLog::logInfo(kImplLogTag, "Suggested site changed to:%s", suggestedSiteId.c_str());
        }
        // An id that is not in the list leaves currentSiteId_ as it was. Since the ids still
        // differ, the next update tries again: if "x" is named before its site is listed, the
        // first update with both the id and the site makes the switch and notifies.
        if (currentSiteId != currentSiteId_) {
            JVVpnLog::logInfo(kImplLogTag, "Updating current site to:%s", currentSiteId.c_str());
            if (const HLXSiteConfigPriv* site = cachedSite(currentSiteId)) {
                currentSiteId_ = currentSiteId;
                // Built while the lock is held, because the record lies inside sites_. The
                // callback later gets this separate object and needs no access to the cache.
                current = JVVpnValueFactory::site(*site);
            } else {
                JVVpnLog::logDebug(kImplLogTag, "No matching site object");
            }
        }
    }
    // Outside the site-list mutex: a callback may read the lists from another thread's view.
    if (sitesChanged || groupsChanged) {
        JVVpnLog::logDebug(kImplLogTag, "notify onSiteConfigChange");
        notifyCallbacks(statusCallbacks_, [](IVpnStatusCallback* cb) { cb->onSiteConfigChange(); });
    }
    // Comes after the list notification, so a listener told of a new current site has already been
    // told that the list changed.
    if (current) {
        JVVpnLog::logDebug(kImplLogTag, "notify onCurrentSiteChange, site id:%s", currentSiteId.c_str());
        const Site* site = current.get();
        notifyCallbacks(statusCallbacks_, [site](IVpnStatusCallback* cb) { cb->onCurrentSiteChange(site); });
    }
}

// Same rule as in updateSiteList, for a message that carries only the id. An unchanged or unknown
// id returns from inside the locked block, which skips the notification and keeps the old current
// site.
void JVVpnImpl::updateCurrentSite(const std::string& siteId) {
    JVVpnLog::logInfo(kImplLogTag, "Updating current site to:%s", siteId.c_str());
    std::unique_ptr<Site> current;
    {
        std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
        if (siteId == currentSiteId_) return;
        const HLXSiteConfigPriv* site = cachedSite(siteId);
        if (!site) {
            JVVpnLog::logDebug(kImplLogTag, "No matching site object");
            return;
        }
        currentSiteId_ = siteId;
        current = JVVpnValueFactory::site(*site);
    }
    JVVpnLog::logDebug(kImplLogTag, "notify onCurrentSiteChange");
    const Site* site = current.get();
    notifyCallbacks(statusCallbacks_, [site](IVpnStatusCallback* cb) { cb->onCurrentSiteChange(site); });
}

// Returns a snapshot that the caller owns: release() gives up the factory's unique_ptr. Later
// updates replace sites_ and leave the returned list alone.
SiteList* JVVpnImpl::getAllSites() {
    std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
    return JVVpnValueFactory::siteList(sites_).release();
}

SiteGroupList* JVVpnImpl::getSiteGroups() {
    std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
    return JVVpnValueFactory::siteGroupList(siteGroups_).release();
}

// Takes no lock itself. Callers must hold siteListMutex_, since siteId may refer to a member such
// as currentSiteId_ and the record found belongs to sites_. Null for an empty id or one no longer
// in the list; otherwise the caller owns the new object.
Site* JVVpnImpl::copyOfCachedSite(const std::string& siteId, const char* operation, const char* which) {
    if (siteId.empty()) {
        JVVpnLog::logVerbose(kImplLogTag, "%s, %s site not known", operation, which);
        return nullptr;
    }
    const HLXSiteConfigPriv* site = cachedSite(siteId);
    if (!site) {
        JVVpnLog::logInfo(kImplLogTag, "%s, no matching site found for site id:%s", operation, siteId.c_str());
        return nullptr;
    }
    JVVpnLog::logInfo(kImplLogTag, "%s, site:%s", operation, siteId.c_str());
    return JVVpnValueFactory::site(*site).release();
}

Site* JVVpnImpl::getCurrentSite() {
    std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
    return copyOfCachedSite(currentSiteId_, "getCurrentSite", "current");
}

Site* JVVpnImpl::getDefaultSite() {
    std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
    return copyOfCachedSite(suggestedSiteId_, "getDefaultSite", "suggested");
}

// True means that the request was sent successfully, not that the site has changed. The switch
// shows up later through updateCurrentSite or updateSiteList, and a listener should wait for
// onCurrentSiteChange.
bool JVVpnImpl::setCurrentSite(const std::string& siteId) {
    JVVpnLog::logInfo(kImplLogTag, "setCurrentSite:%s", siteId.c_str());
    {
        std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
        if (!cachedSite(siteId)) {
            JVVpnLog::logWarning(kImplLogTag, "no such site");
            return false;
        }
        // Kept even when refused; the current site changes only when the service says so.
        requestedSiteId_ = siteId;
    }
    // Sent after the block has released the mutex, so other threads can read the lists while this
    // one waits for the service.
    if (sendSynchronous([&siteId](JVVpnIpcData& r) { return buildSetCurrentSiteRequest(r, siteId); })) return true;
    JVVpnLog::logWarning(kImplLogTag, "setCurrentSite, failed to send IPC");
    return false;
}

std::size_t JVVpnImpl::pendingFlagRequestCount(const std::string& flagId) {
    std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
    // Uses find instead of operator[], so that asking about an unknown flag adds no empty entry to
    // the map.
    const auto found = pendingFlagRequests_.find(flagId);
    return found == pendingFlagRequests_.end() ? 0 : found->second.size();
}

// Starts a flag download and notes the path under the flag id; handleSiteFlagUpdated later matches
// the answer against that note. True only says that the request was sent.
bool JVVpnImpl::getSiteFlag(const char* flagId, const char* flagFilePath) {
    if (!flagId || !flagFilePath) {
        JVVpnLog::logWarning(kImplLogTag, "getSiteFlag, invalid arguments");
        return false;
    }
    const std::string id(flagId);
    const HLXFilePath file{std::string(flagFilePath)};
    const std::string path = file.path();
    bool force = false;
    if (file.exists()) {
        JVVpnLog::logDebug(kImplLogTag, "getSiteFlag, flag file:%s exists, check if update is needed", path.c_str());
    } else {
        JVVpnLog::logInfo(kImplLogTag, "getSiteFlag, force download as file:%s does not exist", path.c_str());
        force = true;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
        // Noted before sending, because the answer may be handled before sendSynchronous returns,
        // and an answer without a matching entry is dropped. Two requests for the same path leave
        // two entries, and each final answer removes one.
        pendingFlagRequests_[id].push_back(path);
    }
    if (sendSynchronous([&](JVVpnIpcData& r) { return buildGetSiteFlagRequest(r, id, path, force); })) return true;
    // Nothing will answer a request the service never took.
    std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
    std::vector<std::string>& pending = pendingFlagRequests_[id];
    const auto found = std::find(pending.begin(), pending.end(), path);
    // Removes a single entry, so another request for the same path stays pending. Nothing is found
    // if an answer has already removed it.
    if (found != pending.end()) pending.erase(found);
    return false;
}

void JVVpnImpl::handleSiteFlagUpdated(const std::string& flagId, const std::string& flagFilePath, bool succeeded,
                                      bool retryScheduled, const std::vector<std::uint8_t>& flagData) {
    // Returns with the entry still pending, so the answer to the retry finds its match. Erasing it
    // here would make that later answer look unrequested.
    if (!succeeded && retryScheduled) {
        JVVpnLog::logInfo(kImplLogTag, "Site flag download failed but will be automatically retried, flagId:%s",
                          flagId.c_str());
        return;
    }
    const HLXFilePath file(flagFilePath);
    {
        std::lock_guard<std::recursive_mutex> lock(siteListMutex_);
        std::vector<std::string>& pending = pendingFlagRequests_[flagId];
        // Compared in the form of HLXFilePath::path(), the same form getSiteFlag stored. Both
        // sides must keep using it, or no answer will match.
        const auto found = std::find(pending.begin(), pending.end(), file.path());
        if (found == pending.end()) {
            JVVpnLog::logVerbose(kImplLogTag, "No matching download request for path:%s, flagId:%s", file.path().c_str(),
                                 flagId.c_str());
            return;
        }
        JVVpnLog::logInfo(kImplLogTag, "Site flag updated, flagId:%s", flagId.c_str());
        pending.erase(found);
    }
    // From here on the mutex is free, so neither disk access nor the callbacks hold up readers of
    // the site lists.
    bool changed = false;
    // Success without data means that the file on disk is still good. If it has disappeared since
    // the request, there is nothing to show and the listeners get the failure callback.
    if (succeeded && flagData.empty()) {
        changed = file.exists();
        if (changed) {
            JVVpnLog::logInfo(kImplLogTag, "Site flag update, use existing content");
        } else {
            JVVpnLog::logWarning(kImplLogTag, "Site flag update, cannot use existing content");
        }
    } else if (succeeded) {
        JVVpnLog::logInfo(kImplLogTag, "Write site flag data to file:%s, size:%d", file.path().c_str(),
                          static_cast<int>(flagData.size()));
        changed = replaceFileContent(file, flagData);
        if (changed) {
            JVVpnLog::logInfo(kImplLogTag, "Site flag update, flag data written to file");
        } else {
            JVVpnLog::logWarning(kImplLogTag, "Site flag update, writing to file failed");
        }
    } else {
        JVVpnLog::logWarning(kImplLogTag, "Site flag download failed, flagId:%s", flagId.c_str());
    }
    // The GUI opens the path it is given: the file system's form, not the service's "\" text.
    const std::string path = file.forwardSlashPath();
    if (changed) {
        JVVpnLog::logDebug(kImplLogTag, "notify onSiteFlagChange");
        notifyCallbacks(statusCallbacks_,
                        [&](IVpnStatusCallback* cb) { cb->onSiteFlagChange(flagId.c_str(), path.c_str()); });
    } else {
        JVVpnLog::logDebug(kImplLogTag, "notify onSiteFlagDownloadFailed");
        notifyCallbacks(statusCallbacks_,
                        [&](IVpnStatusCallback* cb) { cb->onSiteFlagDownloadFailed(flagId.c_str(), path.c_str()); });
    }
}

}  // namespace JVVpnSDK
