/*
 * Builds the value objects that the SDK hands to its user from internal records, and reads some of
 * them back. The single-object builders do the copying, and the list builders call them once per
 * record. Each builder returns a unique_ptr, so the caller decides whether to keep the object or
 * release it. Apart from that, the code holds two process-wide handlers, set and fetched under one
 * mutex.
 */
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"

#include <mutex>

#include "jvvpnsdk/sdk/JVVpnValuesPrivate.h"

namespace JVVpnSDK {
namespace {

// The handlers shared by the whole process. Every access goes through the four functions at the
// end, which take the mutex first.
struct Seams {
    std::mutex mutex;
    JVVpnValueFactory::BypassApplyHandler apply;
    JVVpnValueFactory::AcknowledgeHandler acknowledge;
};

Seams& seams() {
    // Never deleted, so the mutex and the handlers remain usable while other static objects are
    // being destroyed at exit. Initialisation of a local static is thread-safe, so the first call
    // may come from any thread.
    static Seams* s = new Seams;  // the GUI may acknowledge until the process ends
    return *s;
}

}  // namespace

std::unique_ptr<Site> JVVpnValueFactory::site(const HLXSiteConfigPriv& record) {
    std::unique_ptr<Site> site(new Site);
    site->d->record = record;
    return site;
}

std::unique_ptr<SiteGroup> JVVpnValueFactory::siteGroup(const HLXSiteGroupPriv& record) {
    std::unique_ptr<SiteGroup> group(new SiteGroup);
    group->d->id = record.group;
    group->d->displayName = record.displayName;
    return group;
}

std::unique_ptr<NetworkInfo> JVVpnValueFactory::networkInfo(const NetworkInfoFields& fields) {
    std::unique_ptr<NetworkInfo> network(new NetworkInfo);
    // Assigning through a reference to NetworkInfoFields copies just the fields of that struct. A
    // field added there is carried over without a change here.
    static_cast<NetworkInfoFields&>(*network->d) = fields;
    return network;
}

std::unique_ptr<VpnBypassAppInfo> JVVpnValueFactory::bypassApp(const BypassAppFields& fields) {
    std::unique_ptr<VpnBypassAppInfo> app(new VpnBypassAppInfo);
    static_cast<BypassAppFields&>(*app->d) = fields;
    return app;
}

std::unique_ptr<ProtectionFeatureStatistics> JVVpnValueFactory::statistics() {
    return std::unique_ptr<ProtectionFeatureStatistics>(new ProtectionFeatureStatistics);
}

void JVVpnValueFactory::setStatistics(ProtectionFeatureStatistics& statistics, std::int64_t trackersBlocked,
                                      std::int64_t sitesBlocked) {
    statistics.d->trackersBlocked = trackersBlocked;
    statistics.d->sitesBlocked = sitesBlocked;
}

// Maps the service's number to the public enum by table position, so the order of the entries
// matters: 0 gives NoCategory and 3 gives Category3. Anything outside 0 to 6, negative numbers
// included, gives Category2.
TelemetryEventData::ErrorCategory JVVpnValueFactory::telemetryCategory(int serviceCategory) {
    static constexpr TelemetryEventData::ErrorCategory kTable[] = {
        TelemetryEventData::NoCategory, TelemetryEventData::Category1, TelemetryEventData::Category2,
        TelemetryEventData::Category3,  TelemetryEventData::Category4, TelemetryEventData::Category5,
        TelemetryEventData::Category6,
    };
    // The bound comes from the table size, so a new entry extends the accepted range by itself.
    if (serviceCategory >= 0 && serviceCategory < static_cast<int>(sizeof kTable / sizeof kTable[0])) {
        return kTable[serviceCategory];
    }
    return TelemetryEventData::Category2;
}

std::unique_ptr<TelemetryEventData> JVVpnValueFactory::telemetryEvent(const std::string& eventId,
                                                                      const std::string& contextData,
                                                                      const std::string& errorText,
                                                                      int serviceCategory) {
    std::unique_ptr<TelemetryEventData> event(new TelemetryEventData);
    event->d->eventId = eventId;
    event->d->contextData = contextData;
    // Without an error text the event does not count as an error: the category keeps its initial
    // value and serviceCategory is ignored, even when it is not 0.
    if (!errorText.empty()) {
        event->d->errorText = errorText;
        event->d->category = telemetryCategory(serviceCategory);
    }
    return event;
}

std::unique_ptr<ClientMessage> JVVpnValueFactory::clientMessage(const std::string& id, const std::string& title,
                                                                const std::string& text, const std::string& linkText,
                                                                const std::string& linkUrl, bool upgradeRequired) {
    std::unique_ptr<ClientMessage> message(new ClientMessage);
    message->d->id = id;
    message->d->title = title;
    message->d->text = text;
    message->d->linkText = linkText;
    message->d->linkUrl = linkUrl;
    message->d->upgradeRequired = upgradeRequired;
    return message;
}

const std::string& JVVpnValueFactory::messageId(const ClientMessage& message) { return message.d->id; }

// Keeps the order of the records. The shared_ptr takes over each new Site, so an element can
// outlive the list as long as someone holds a reference to it. An empty input gives an empty list,
// not null.
std::unique_ptr<SiteList> JVVpnValueFactory::siteList(const std::vector<HLXSiteConfigPriv>& records) {
    std::unique_ptr<SiteList> list(new SiteList);
    for (const HLXSiteConfigPriv& record : records) list->d->elements.push_back(std::shared_ptr<Site>(site(record)));
    return list;
}

std::unique_ptr<SiteGroupList> JVVpnValueFactory::siteGroupList(const std::vector<HLXSiteGroupPriv>& records) {
    std::unique_ptr<SiteGroupList> list(new SiteGroupList);
    for (const HLXSiteGroupPriv& record : records) {
        list->d->elements.push_back(std::shared_ptr<SiteGroup>(siteGroup(record)));
    }
    return list;
}

std::unique_ptr<NetworkInfoList> JVVpnValueFactory::networkInfoList(const std::vector<NetworkInfoFields>& networks) {
    std::unique_ptr<NetworkInfoList> list(new NetworkInfoList);
    for (const NetworkInfoFields& fields : networks) {
        list->d->elements.push_back(std::shared_ptr<NetworkInfo>(networkInfo(fields)));
    }
    return list;
}

std::unique_ptr<VpnBypassAppsList> JVVpnValueFactory::bypassAppsList(const std::vector<BypassAppFields>& apps) {
    std::unique_ptr<VpnBypassAppsList> list(new VpnBypassAppsList);
    for (const BypassAppFields& fields : apps) {
        list->d->elements.push_back(std::shared_ptr<VpnBypassAppInfo>(bypassApp(fields)));
    }
    return list;
}

// The way back from bypassAppsList: copies the path and the container app id of each element, in
// list order. The result is independent of the list, which may be deleted afterwards.
std::vector<BypassAppFields> JVVpnValueFactory::bypassAppsOf(const VpnBypassAppsList& list) {
    std::vector<BypassAppFields> apps;
    for (const auto& app : list.d->elements) apps.push_back({app->d->path, app->d->containerAppId});
    return apps;
}

// Replaces the previous handler; an empty function clears it. A copy fetched earlier through
// bypassApplyHandler() is not affected and can still be called.
void JVVpnValueFactory::setBypassApplyHandler(BypassApplyHandler handler) {
    std::lock_guard<std::mutex> lock(seams().mutex);
    seams().apply = std::move(handler);
}

// Returns a copy made under the lock, so the caller runs the handler with the mutex free. A
// handler that calls back into these functions therefore cannot deadlock on it. The copy is empty
// when nothing has been set, so test it before calling.
JVVpnValueFactory::BypassApplyHandler JVVpnValueFactory::bypassApplyHandler() {
    std::lock_guard<std::mutex> lock(seams().mutex);
    return seams().apply;
}

void JVVpnValueFactory::setAcknowledgeHandler(AcknowledgeHandler handler) {
    std::lock_guard<std::mutex> lock(seams().mutex);
    seams().acknowledge = std::move(handler);
}

// Same contract as bypassApplyHandler(): a copy, possibly empty, to be called without the lock.
JVVpnValueFactory::AcknowledgeHandler JVVpnValueFactory::acknowledgeHandler() {
    std::lock_guard<std::mutex> lock(seams().mutex);
    return seams().acknowledge;
}

}  // namespace JVVpnSDK
