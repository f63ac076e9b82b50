/*
 * Compares notifications by value, so that a message which was rendered and parsed again can be
 * checked against the one sent. Each fields() overload ties members of a message into a tuple of
 * references, and comparing two such tuples compares the members in turn. Sites and groups inside
 * those tuples rely on the operators defined first. The tuples refer into their messages, which
 * must outlive them. A member missing from its tie is not compared, so a new one has to be added
 * here. Network lists hold pointers and go through sameNetworks() instead.
 */
#pragma once
// Field-by-field equality of notifications, for round-trip tests.
#include <tuple>

#include "jvvpnsdk/messages/HLXIpcGuiMessages.h"
#include "jvvpnsdk/messages/HLXIpcMessageCurrentServiceStatus.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"

// These operators stand in the global namespace beside their structs, because the comparisons
// inside std::vector and std::tuple find them there by argument-dependent lookup.
inline bool operator==(const HLXSiteConnection& a, const HLXSiteConnection& b) {
    return std::tie(a.udpPort, a.tcpPort, a.fragment) == std::tie(b.udpPort, b.tcpPort, b.fragment);
}

// Coordinates are compared exactly, without a tolerance, so they must survive being written as
// text and read back.
inline bool operator==(const HLXSiteConfigPriv& a, const HLXSiteConfigPriv& b) {
    return std::tie(a.id, a.name, a.dns, a.continent, a.country, a.cipherFallbackOption, a.revId,
                    a.group, a.flagId, a.displayNameShort, a.displayNameLong, a.displayNameLine1,
                    a.displayNameLine2, a.latitude, a.longitude, a.uiLatitude, a.uiLongitude,
                    a.connections) ==
           std::tie(b.id, b.name, b.dns, b.continent, b.country, b.cipherFallbackOption, b.revId,
                    b.group, b.flagId, b.displayNameShort, b.displayNameLong, b.displayNameLine1,
                    b.displayNameLine2, b.latitude, b.longitude, b.uiLatitude, b.uiLongitude,
                    b.connections);
}

inline bool operator==(const HLXSiteGroupPriv& a, const HLXSiteGroupPriv& b) {
    return a.group == b.group && a.displayName == b.displayName;
}

namespace jvtest {

// The overload is chosen by the static type of the argument, so callers need the concrete message
// class and not a base reference.
inline auto fields(const HLXIpcMessageTrafficUpdate& m) { return std::tie(m.bytes); }
inline auto fields(const HLXIpcMessageStatisticsUpdate& m) {
    return std::tie(m.harmfulSites, m.trackingAttempts);
}
inline auto fields(const HLXIpcMessageVpnStatusChanged& m) {
    return std::tie(m.state, m.selectedSiteId);
}
inline auto fields(const HLXIpcMessageErrorInfo& m) { return std::tie(m.error, m.hasSiteList); }
inline auto fields(const HLXIpcMessageBackendErrorWithText& m) {
    return std::tie(m.messageId, m.reason, m.title, m.message, m.url, m.urlText);
}
// Sites and groups are equal only in the same order, as vectors compare position by position.
inline auto fields(const HLXIpcMessageSiteListChange& m) {
    return std::tie(m.status, m.hasSiteList, m.sites, m.groups, m.currentSite, m.suggestedSite,
                    m.isAutomatic);
}
inline auto fields(const HLXIpcServerRequestCompletionInfo& m) {
    return std::tie(m.error, m.httpCode, m.requestId);
}
inline auto fields(const HLXIpcMessageSiteFlagUpdated& m) {
    return std::tie(m.succeeded, m.flagId, m.flagFilePath, m.flagData, m.retryScheduled);
}
inline auto fields(const HLXIpcMessageTelemetryEvent& m) {
    return std::tie(m.eventId, m.eventData, m.errorData, m.errorCategory);
}
inline auto fields(const HLXIpcMessageProtocolStatus& m) {
    return std::tie(m.protocol, m.requiresUserInteractionToSaveConfig);
}
inline auto fields(const HLXIpcMessageProtocolConfigurationSavingResult& m) {
    return std::tie(m.result, m.protocolId);
}
inline auto fields(const HLXIpcMessageCurrentServiceStatus& m) {
    return std::tie(m.trackingProtectionEnabled, m.browsingProtectionEnabled,
                    m.trackingProtectionHttpsMode, m.browsingProtectionHttpsMode,
                    m.bytesTransferred, m.harmfulSites, m.trackingAttempts, m.state,
                    m.selectedSiteId, m.currentVpnProtocol, m.supportedVpnProtocols,
                    m.killswitchEnabled, m.bypassSupported, m.bypassApps,
                    m.loweredProtectionEnabled, m.automaticSiteSelectionEnabled,
                    m.connectAtStartupEnabled, m.rebootRequired);
}

// Entries are dereferenced without a check, so neither list may hold a null pointer.
inline bool sameNetworks(const HLXNetworkInfoHelper::NetInfoList& a,
                         const HLXNetworkInfoHelper::NetInfoList& b) {
    // The loop below runs to the size of `a` but indexes `b` as well.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto& x = *a[i];
        const auto& y = *b[i];
        // The joined id is compared, not its two parts, because reading back moves the whole text
        // into the network id.
        if (x.getId() != y.getId() || x.getDisplayName() != y.getDisplayName() ||
            x.getExtraInfo() != y.getExtraInfo() || x.isTrusted() != y.isTrusted() ||
            x.isConnected() != y.isConnected() || x.getInterfaceType() != y.getInterfaceType()) {
            return false;
        }
    }
    return true;
}

}  // namespace jvtest
