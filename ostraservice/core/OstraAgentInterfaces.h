/*
 * Splits access to the agent into abstract classes, so that a caller depends only on the part it
 * needs: asking for state, changing it, or reporting a result back. Nothing here holds data; the
 * rules behind each call live in the implementing class. OstraAgent defines methods of the same
 * shape, for example routingModified, whose argument decides whether a pending routing check is
 * cancelled or a new one is queued.
 */
#pragma once
// The views through which the other parts of the service reach the agent: queries
// (IHLXServiceStateProvider, any thread for the state queries), changes
// (IHLXServiceStateControl, scheduler thread), the route monitor's and the backend client's
// observers (scheduler thread).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostraservice/core/AgentServiceInterfaces.h"

class IHLXServiceStateProvider {
public:
    // Virtual, so that an implementation can be destroyed through a pointer to this interface.
    virtual ~IHLXServiceStateProvider() = default;
    virtual bool isVpnNotStarted() const = 0;
    virtual bool isVpnConnected() const = 0;
    virtual bool isVpnConnecting() const = 0;
    virtual bool isVpnActive() const = 0;
    virtual bool isVpnOff() const = 0;
    virtual bool isShuttingDown() const = 0;
    virtual bool isVpnStoppedByUser() const = 0;
    virtual bool isIpv6Supported() = 0;
    // The shared pointer keeps the protocol alive while the caller uses it. It can be empty, and
    // OstraAgent tests it before each use.
    virtual std::shared_ptr<IHLXVpnProtocolBase> currentVpnProtocol() = 0;
    virtual bool isVpnOperationsAllowed(const IHLXVpnProtocolBase& caller) = 0;
    virtual bool isConnectingDelayed() const = 0;
    virtual bool isSleepState() const = 0;
    virtual int64_t millisecondsSinceWakeUp() const = 0;
    virtual std::vector<HLXIpAddressInfo> currentAddressList() = 0;
};

class IHLXServiceStateControl {
public:
    virtual ~IHLXServiceStateControl() = default;
    virtual void setVpnState(OstraVpnState state) = 0;
    virtual bool startVpn() = 0;
    virtual bool tryVpnReconnect(OstraError error) = 0;
    // False does not mean that there is no portal: OstraAgent also returns it when checks are no
    // longer allowed, one is already running or no valid address exists. Its flag is recorded as a
    // suspected SSL context error and skips none of these tests.
    virtual bool checkCaptivePortalIfNeeded(bool force) = 0;
    virtual void changeDnsSettings() = 0;
    virtual bool restoreDnsSettingsIfNeeded() = 0;
    virtual IHLXKillswitchHandler& killswitchHandler() = 0;
    virtual int connectionHealthCheckState() const = 0;
    virtual bool doConnectionHealthCheckAsync(int64_t delayMs) = 0;
    virtual void updateTrafficCounters(int64_t received, int64_t sent) = 0;
    virtual void exitService() = 0;
    virtual void updateCurrentIpAddresses() = 0;
    virtual HLX::TaskScheduler& taskScheduler() = 0;
    virtual bool updateVpnBypassFiltering() = 0;
};

class IHLXVpnStatusMonitorObserver {
public:
    virtual ~IHLXVpnStatusMonitorObserver() = default;
    virtual void routingModified(bool trafficThroughTunnel) = 0;
};

// Results of the backend client, on the agent's scheduler thread.
class IProvisioningManagerObserver {
public:
    virtual ~IProvisioningManagerObserver() = default;
    virtual void provisioningUpdate(OstraError error, int requestKind, int httpStatus, const std::string& requestId,
                                    const std::string& reasonTitle, const std::string& reason) = 0;
    virtual void onMOTDOrBackendAPIFailWithTextExplanation(const std::string& messageId, const std::string& reason,
                                                           const std::string& title, const std::string& message,
                                                           const std::string& url, const std::string& urlText) = 0;
    virtual void protectionLogConfigResponse(const std::string& accountId, const std::string& body) = 0;
    virtual void protectionLogDataResponse(const std::string& accountId, const std::string& body) = 0;
    virtual void onConnectionHealthCheckRequestCompleted(bool succeeded) = 0;
};
