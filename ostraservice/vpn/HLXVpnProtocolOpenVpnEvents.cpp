// The reacting half of the OpenVPN driver: OpenVPN's output and exit, the management
// server's notifications and the agent's network and sleep events, turned into the agent's
// state changes, reconnects and checks.
#include <cstring>

#include "common/logging/HLXLogLine.h"
#include "common/logging/JvBrxLogger.h"
#include "ostraservice/vpn/HLXVpnProtocolOpenVpn.h"

namespace {

using JV::LogLevel;

// The first four are compared with codes arriving in managementInterfaceError.
// kErrorConnectionLost is instead the reason this code itself gives tryVpnReconnect when OpenVPN's
// output or exit shows the tunnel is gone.
constexpr int kErrorIgnore = 101;
constexpr int kErrorTunTapGeneral = 106;
constexpr int kErrorTunIoAborted = 111;
constexpr int kErrorDhcp = 123;
constexpr int kErrorConnectionLost = 125;
// Compared with connectionHealthCheckState(). Any value other than these two means there is no
// verdict yet, so an unreachable host first starts a check instead of a restart.
constexpr int kHealthUnhealthy = 3;
constexpr int kHealthHealthy = 4;

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------- the process's threads

bool HLXVpnProtocolOpenVpn::isExitOfOwnLaunchOrStop(const char* tag) const {
    // Tested twice for each exit: on the process's exit thread and again in the posted task, since
    // a launch or stop can begin while the task waits in the queue.
    if (starting_) {
        HLXLogLine(LogLevel::Info, tag) << "Ignore because openvpn is starting";
        return true;
    }
    if (terminating_) {
        HLXLogLine(LogLevel::Info, tag) << "Ignore because openvpn is being terminated";
        return true;
    }
    return false;
}

void HLXVpnProtocolOpenVpn::openVpnReadStdOut(const HLXProcessOutputCallbackArgs& args) {
    // Logged before the terminating check so that output written during a stop still reaches the
    // OpenVPN log. Passing the text as a "%s" argument keeps percent signs in it from being read
    // as format directives.
    jvBrxLogPrintToA(openVpnLog_, 4, "%s", args.output.c_str());
    if (terminating_) {
        HLXLogLine(LogLevel::Verbose, "HLXVpnProtocolOpenVpn::openVpnReadStdOut")
            << "openvpn stdout ignored while terminating";
        return;
    }
    // The task runs later on the scheduler thread, so it captures its own copy of the text rather
    // than the callback's argument.
    std::string chunk = args.output;
    post([this, chunk] { handleOpenVpnReadStdOut(chunk); });
}

void HLXVpnProtocolOpenVpn::openVpnReadStdErr(const HLXProcessOutputCallbackArgs& args) {
    jvBrxLogPrintToA(openVpnLog_, 2, "%s", args.output.c_str());
}

void HLXVpnProtocolOpenVpn::openVpnFinished(const HLXProcessCompletionCallbackArgs& result) {
    constexpr const char* tag = "HLXVpnProtocolOpenVpn::openVpnFinished";
    HLXLogLine(LogLevel::Info, tag) << "pid:" << result.processId << " current pid:" << openVpnPid_.load()
                                    << " exitcode:" << result.exitCode;
    if (isExitOfOwnLaunchOrStop(tag)) return;
    // The exit of an older process can be reported after a new one has started. With a current pid
    // of 4200, a report for 4100 is dropped here and cannot trigger a reconnect of the running
    // tunnel. The task receives only the exit code, so the pid has to be compared before posting.
    if (result.processId == openVpnPid_) {
        const int exitCode = result.exitCode;
        post([this, exitCode] { handleOpenVpnTerminated(exitCode); });
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "Ignore termination of previous OpenVPN instance";
    }
}

// ---------------------------------------------------------------- scheduler tasks

void HLXVpnProtocolOpenVpn::handleOpenVpnReadStdOut(const std::string& chunk) {
    constexpr const char* tag = "HLXVpnProtocolOpenVpn::handleOpenVpnReadStdOut";
    // Repeats the reader thread's check because a stop may have begun after the chunk was queued,
    // and that stop pumps due tasks, so this can run nested inside it.
    if (terminating_) {
        HLXLogLine(LogLevel::Verbose, tag) << "openvpn stdout ignored while terminating";
        return;
    }
    // Returning here means a chunk with this message is not searched for the restart markers
    // below.
    if (contains(chunk, "Failed to get adapter index")) {
        HLXLogLine(LogLevel::Error, tag) << "netsh is using adapter name";
        return;
    }
    if (!isVpnOperationsAllowed()) {
        HLXLogLine(LogLevel::Info, tag) << "Operations not allowed for this protocol";
        return;
    }
    // Winsock's "no route to host". With the VPN off the driver just disconnects; without a health
    // verdict it starts a check and waits; once a verdict exists, healthy or not, it restarts.
    // Every path returns, so the markers further down are not examined for this chunk.
    if (contains(chunk, "WSAEHOSTUNREACH")) {
        if (provider_.isVpnOff()) {
            HLXLogLine(LogLevel::Info, tag) << "WSAEHOSTUNREACH, disconnected state, stay disconnected";
            disconnectVpn();
            return;
        }
        const int health = control_.connectionHealthCheckState();
        if (health != kHealthHealthy && health != kHealthUnhealthy) {
            const int32_t configured = settings_->healthCheckDelay();
            // A configured delay of 0 or 999 becomes 15000, while 1000 is used as it is. The
            // return value decides only whether the line is logged; the restart is put off either
            // way.
            if (control_.doConnectionHealthCheckAsync(configured < 1000 ? 15000 : configured)) {
                HLXLogLine(LogLevel::Info, tag) << "WSAEHOSTUNREACH, started monitoring and retry connection if "
                                                   "connection not healthy after a while";
            }
            return;
        }
        HLXLogLine(LogLevel::Info, tag) << "WSAHOSTUNREACH, hard restart required";
        control_.startVpn();
        return;
    }
    if (contains(chunk, "SIGHUP") || contains(chunk, "(code=995)")) {
        HLXLogLine(LogLevel::Info, tag) << "hard restart required";
        if (provider_.isVpnOff()) {
            disconnectVpn();
        } else {
            control_.tryVpnReconnect(kErrorConnectionLost);
        }
    }
}

void HLXVpnProtocolOpenVpn::handleOpenVpnTerminated(int exitCode) {
    constexpr const char* tag = "HLXVpnProtocolOpenVpn::handleOpenVpnTerminated";
    HLXLogLine(LogLevel::Info, tag) << "exit code:" << exitCode;
    // Cleared ahead of the early returns, so openVpnPid() stops reporting the exited process even
    // when the exit calls for no further action.
    openVpnPid_ = 0;
    if (isExitOfOwnLaunchOrStop(tag)) return;
    if (!isVpnOperationsAllowed()) {
        HLXLogLine(LogLevel::Info, tag) << "Operations not allowed for this protocol";
        return;
    }
    // Only a failing exit of an established tunnel restarts directly. Exit code 0 while connected,
    // or code 1 while still connecting, goes on to the retry below.
    if (exitCode != 0 && provider_.isVpnConnected()) {
        HLXLogLine(LogLevel::Info, tag) << "openvpn exited with error, restarting";
        control_.startVpn();
        return;
    }
    if (!provider_.isVpnStoppedByUser() && !provider_.isVpnOff()) {
        HLXLogLine(LogLevel::Info, tag) << "Autoretrying because it seems like VPN should be ON but it exited";
        control_.tryVpnReconnect(kErrorConnectionLost);
        return;
    }
    // Reached only when the user stopped the VPN or it is already off, so the exit is expected and
    // nothing is retried.
    control_.setVpnState(kVpnOff);
}

void HLXVpnProtocolOpenVpn::VPNStateChanged(const VPNState& state) {
    constexpr const char* tag = "HLXVpnProtocolOpenVpn::VPNStateChanged";
    if (!isVpnOperationsAllowed()) {
        HLXLogLine(LogLevel::Info, tag) << "Operations not allowed for this protocol, state:" << state.state;
        return;
    }
    if (terminating_) {
        HLXLogLine(LogLevel::Info, tag) << "State change to:" << state.state << " ignored as termination ongoing";
        return;
    }
    const std::string& name = state.state;
    if (name == "CONNECTED") {
        // The addresses are stored before the state changes, so they are already in place when the
        // agent reacts to being connected.
        setVpnAddressDetails(state.localIp, state.remoteIp);
        control_.setVpnState(kVpnConnected);
    } else if (name == "CONNECTING") {
        if (provider_.isConnectingDelayed()) {
            HLXLogLine(LogLevel::Info, tag) << "Ignore connecting state change due delayed connection";
        } else {
            HLXLogLine(LogLevel::Info, tag) << "OpenVPN connecting state change";
            control_.setVpnState(kVpnConnecting);
        }
    } else if (name == "RECONNECTING") {
        // OpenVPN may still report a reconnect after the user has disconnected; acting on it would
        // move the agent back to connecting.
        if (provider_.isVpnStoppedByUser()) {
            HLXLogLine(LogLevel::Info, tag) << "Ignore reconnecting due manual disconnection";
        } else if (provider_.isConnectingDelayed()) {
            HLXLogLine(LogLevel::Info, tag) << "Ignore reconnecting state change due delayed connection";
        } else {
            HLXLogLine(LogLevel::Info, tag) << "OpenVPN reconnecting state change";
            // DNS is restored first so that the captive portal check, which comes last, does not
            // run before the restore has been requested.
            control_.restoreDnsSettingsIfNeeded();
            control_.setVpnState(kVpnConnecting);
            control_.checkCaptivePortalIfNeeded(false);
        }
    } else if (name == "EXITING") {
        // Only logged: the state change follows from the process's actual exit, through
        // openVpnFinished and handleOpenVpnTerminated.
        HLXLogLine(LogLevel::Info, tag) << "OpenVPN process EXITING, pid:" << state.pid;
    } else if (name == "RESOLVE") {
        HLXLogLine(LogLevel::Info, tag) << "RESOLVE";
    } else {
        HLXLogLine(LogLevel::Info, tag) << name;
    }
}

void HLXVpnProtocolOpenVpn::setVpnAddressDetails(const std::string& privateIp, const std::string& publicIp) {
    // A repeated CONNECTED with the same address pair changes nothing and is not logged again.
    if (privateIp_ == privateIp && publicIp_ == publicIp) return;
    privateIp_ = privateIp;
    publicIp_ = publicIp;
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::setVpnAddressDetails")
        << "private IP:" << privateIp << ", public IP:" << publicIp;
}

void HLXVpnProtocolOpenVpn::managementInterfaceError(int error) {
    constexpr const char* tag = "HLXVpnProtocolOpenVpn::managementInterfaceError";
    if (!isVpnOperationsAllowed()) {
        HLXLogLine(LogLevel::Info, tag) << "Not allowed to handle error: " << error;
        return;
    }
    if (error == kErrorIgnore) {
        HLXLogLine(LogLevel::Debug, tag) << "Ignore OstraIgnoreError";
        return;
    }
    if (starting_) {
        HLXLogLine(LogLevel::Info, tag) << "Ignore " << error << " because vpn is starting now";
        return;
    }
    // Restarts at once, without marking a TAP driver failure or going through tryVpnReconnect.
    // With the VPN off, the same error falls to the next check and only confirms the off state.
    if (error == kErrorTunIoAborted && !provider_.isVpnOff()) {
        control_.startVpn();
        return;
    }
    if (provider_.isVpnOff()) {
        control_.setVpnState(kVpnOff);
        return;
    }
    HLXLogLine(LogLevel::Debug, tag) << "managementInterfaceError";
    if (error == kErrorDhcp) {
        HLXLogLine(LogLevel::Warning, tag) << "OpenVPN failed due DHCP error";
        // The mark goes into configState_, which the driver keeps for building the configuration,
        // so it must be set before the reconnect that can lead to the next launch.
        setTapDriverStartFailedDueDhcpIssue();
        control_.tryVpnReconnect(kErrorDhcp);
        return;
    }
    if (error == kErrorTunTapGeneral) {
        HLXLogLine(LogLevel::Warning, tag) << "OpenVPN failed due installation error";
        setTapDriverStartFailedDueGeneralIssue(true);
    } else {
        // The killswitch handler need not implement the attempt counter; the cast then gives null
        // and no failure is marked. With a counter, one attempt leaves the mark alone and two set
        // it. The reconnect below happens in either case.
        const auto* counter = dynamic_cast<const IHLXAutoRetryAttempts*>(&control_.killswitchHandler());
        if (counter && counter->autoRetryAttempts() > 1) {
            HLXLogLine(LogLevel::Warning, tag) << "OpenVPN failed repeatedly";
            setTapDriverStartFailedDueGeneralIssue(true);
        }
    }
    control_.tryVpnReconnect(error);
}

void HLXVpnProtocolOpenVpn::setTapDriverStartFailedDueDhcpIssue() {
    configState_.tapDriverStartFailedDueDhcpIssue = true;
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::setTapDriverStartFailedDueDhcpIssue") << "failed:"
                                                                                             << "yes";
}

void HLXVpnProtocolOpenVpn::setTapDriverStartFailedDueGeneralIssue(bool value) {
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::setTapDriverStartFailedDueGeneralIssue") << "failed:"
                                                                                               << value;
    configState_.tapDriverStartFailedDueGeneralIssue = value;
}

void HLXVpnProtocolOpenVpn::byteCountChanged(int64_t bytesIn, int64_t bytesOut) {
    control_.updateTrafficCounters(bytesIn, bytesOut);
}

void HLXVpnProtocolOpenVpn::exitForUpdateRequested() {
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::exitForUpdateRequested") << "Exit for update requested";
    control_.exitService();
}

void HLXVpnProtocolOpenVpn::networkChangeHandled() {
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::networkChangeHandled") << "";
    // A notification can arrive when this driver may not operate the VPN; it must then leave the
    // agent's addresses, filters and health check alone.
    if (!isVpnOperationsAllowed()) return;
    // The addresses are refreshed before the bypass filtering is updated, so the filtering does
    // not work from the addresses held before the network change.
    control_.updateCurrentIpAddresses();
    control_.updateVpnBypassFiltering();
    control_.doConnectionHealthCheckAsync(5000);
}

void HLXVpnProtocolOpenVpn::changeRoutesHandled(int, unsigned long, unsigned long) {
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::changeRoutesHandled") << "";
    // DNS is changed before the portal check, so the check follows the switch to the new settings.
    control_.changeDnsSettings();
    control_.checkCaptivePortalIfNeeded(false);
}

// ---------------------------------------------------------------- the agent's events

void HLXVpnProtocolOpenVpn::handleIpAddressChanged() {
    // With peer ids the OpenVPN server recognises a client by its id rather than its source
    // address, so the session can survive a new address and a notification is enough. Otherwise
    // the tunnel has to be restarted.
    if (settings_->openVpnPeerIdEnabled()) {
        managementInterface_->notifyAboutIpAddressChange();
        return;
    }
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::handleIpAddressChanged") << "Reconnect VPN due new IP address";
    // The agent is put into connecting and DNS is restored before the restart is requested, so
    // neither waits for OpenVPN to report that the tunnel went down.
    control_.setVpnState(kVpnConnecting);
    control_.restoreDnsSettingsIfNeeded();
    managementInterface_->restartVPN();
}

void HLXVpnProtocolOpenVpn::handleAddedGateway(int value) {
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::handleAddedGateway") << "";
    // Requested before the routes are touched, so a check is already asked for if the route change
    // breaks the connection.
    control_.doConnectionHealthCheckAsync(20000);
    managementInterface_->notifyToChangeRoutes(static_cast<unsigned long>(value));
}

void HLXVpnProtocolOpenVpn::handleRemovedGateway(int) {
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolOpenVpn::handleRemovedGateway") << "";
    control_.doConnectionHealthCheckAsync(20000);
    // A lost gateway is passed on as an address change, not as a route change, and the gateway
    // value is not needed for that.
    managementInterface_->notifyAboutIpAddressChange();
}

void HLXVpnProtocolOpenVpn::handleSleepStateChange(bool sleeping) {
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolOpenVpn::handleSleepStateChange") << "is in sleep state:" << sleeping;
    // The state passed on is the provider's; the argument serves only the log line.
    managementInterface_->setIsSleepState(provider_.isSleepState());
}
