// The value objects' constructors, destructors and read operations.
#include <mutex>

#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"
#include "jvvpnsdk/sdk/JVVpnValuesPrivate.h"

namespace JVVpnSDK {
namespace {
// Returns a pointer into the caller's string, so pass a member that outlives the call; a temporary
// would leave it dangling. An empty text gives null, "x" gives a pointer to its bytes.
const char* textOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
}  // namespace

// The private part starts with default values, and JVVpnValueFactory, the only friend, can reach d
// to fill it. The deleted copy operations keep d with one owner, so the destructor's delete runs
// once.
Site::Site() : d(new SitePrivate) {}
Site::~Site() { delete d; }
// This and the other text getters lend the record's own buffer: the caller must not free it, and
// it dies with the Site.
const char* Site::getId() const { return d->record.id.c_str(); }
const char* Site::getGroupId() const { return d->record.group.c_str(); }
const char* Site::getFlagId() const { return d->record.flagId.c_str(); }
const char* Site::getDisplayNameShort() const { return d->record.displayNameShort.c_str(); }
const char* Site::getDisplayNameLong() const { return d->record.displayNameLong.c_str(); }
const char* Site::getDisplayNameLine1() const { return d->record.displayNameLine1.c_str(); }
const char* Site::getDisplayNameLine2() const { return d->record.displayNameLine2.c_str(); }
double Site::getLatitude() const { return d->record.getLatitude(); }
double Site::getLongitude() const { return d->record.getLongitude(); }

SiteGroup::SiteGroup() : d(new SiteGroupPrivate) {}
SiteGroup::~SiteGroup() { delete d; }
const char* SiteGroup::getId() const { return d->id.c_str(); }
const char* SiteGroup::getDisplayName() const { return d->displayName.c_str(); }

// The three flags start false through the initializers in NetworkInfoFields.
NetworkInfo::NetworkInfo() : d(new NetworkInfoPrivate) {}
NetworkInfo::~NetworkInfo() { delete d; }
const char* NetworkInfo::getId() const { return d->id.c_str(); }
const char* NetworkInfo::getDisplayName() const { return d->displayName.c_str(); }
const char* NetworkInfo::getExtraInfo() const { return d->extraInfo.c_str(); }
bool NetworkInfo::isTrusted() const { return d->trusted; }
bool NetworkInfo::isWifiNetwork() const { return d->wifi; }
bool NetworkInfo::isConnected() const { return d->connected; }

VpnBypassAppInfo::VpnBypassAppInfo() : d(new VpnBypassAppInfoPrivate) {}
VpnBypassAppInfo::~VpnBypassAppInfo() { delete d; }
const char* VpnBypassAppInfo::getAppPath() const { return d->path.c_str(); }
// For an application known only by its path this is an empty string, not null, so test
// isContainerApp instead of the pointer.
const char* VpnBypassAppInfo::getAppId() const { return d->containerAppId.c_str(); }
// The identifier alone decides: an entry with both a path and an identifier counts as a container
// application.
bool VpnBypassAppInfo::isContainerApp() const { return !d->containerAppId.empty(); }

ProtectionFeatureStatistics::ProtectionFeatureStatistics() : d(new ProtectionFeatureStatisticsPrivate) {}
ProtectionFeatureStatistics::~ProtectionFeatureStatistics() { delete d; }
std::int64_t ProtectionFeatureStatistics::getTrackingProtectionBlockedCount() const { return d->trackersBlocked; }
std::int64_t ProtectionFeatureStatistics::getBrowsingProtectionBlockedCount() const { return d->sitesBlocked; }

TelemetryEventData::TelemetryEventData() : d(new TelemetryEventDataPrivate) {}
TelemetryEventData::~TelemetryEventData() { delete d; }
const char* TelemetryEventData::eventId() const { return d->eventId.c_str(); }
// Unlike eventId, which gives an empty string, this and errorText can be null, so check before
// use.
const char* TelemetryEventData::contextData() const { return textOrNull(d->contextData); }
const char* TelemetryEventData::errorText() const { return textOrNull(d->errorText); }
// Returned as stored, without a look at errorText; keeping the two consistent is up to whoever
// fills the event.
TelemetryEventData::ErrorCategory TelemetryEventData::errorCategory() const { return d->category; }

ClientMessage::ClientMessage() : d(new ClientMessagePrivate) {}
ClientMessage::~ClientMessage() { delete d; }
const char* ClientMessage::getTitle() const { return d->title.c_str(); }
const char* ClientMessage::getText() const { return d->text.c_str(); }
const char* ClientMessage::getLinkText() const { return d->linkText.c_str(); }
const char* ClientMessage::getLinkURL() const { return d->linkUrl.c_str(); }
bool ClientMessage::isUpgradeRequired() const { return d->upgradeRequired; }

// The mutex is recursive because the GUI may acknowledge from inside a callback, where this thread
// already holds it; a plain mutex would deadlock there. The lock guard does not depend on this
// object, so it can still unlock after the message is gone.
void ClientMessage::acknowledgeMessage() const {
    std::lock_guard<std::recursive_mutex> lock(facadeMutex());
    // A local copy keeps the callable alive during the call even if the handler is replaced
    // meanwhile. Calling an empty std::function would throw, hence the test; with no handler set,
    // nothing happens.
    const JVVpnValueFactory::AcknowledgeHandler acknowledge = JVVpnValueFactory::acknowledgeHandler();
    // The core may free this message: nothing of it is touched after the call.
    if (acknowledge) acknowledge(this);
}

}  // namespace JVVpnSDK
