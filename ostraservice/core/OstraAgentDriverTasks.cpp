// The asynchronous driver installations the agent queues, the toggle telemetry event and the
// notice of a skipped automatic connect. Scheduler thread.
#include <nlohmann/json.hpp>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/OstraAgent.h"

namespace {
constexpr const char* kToggleEvent = "vpn_toggled_by_sdk_event";
}

// Clears the caller's flag before asking the installer, so a true left from an earlier call cannot
// be taken for a reboot request of this one. The return value and the flag are separate answers
// and have to be read separately.
bool OstraAgent::installTunnelingDriverIfNeeded(bool& rebootNeeded) {
    rebootNeeded = false;
    return driverInstaller_->installTunnelingDriverIfNeeded(rebootNeeded);
}

bool OstraAgent::installWfpCalloutDriverIfNeeded(bool& rebootNeeded) {
    rebootNeeded = false;
    return driverInstaller_->installWfpCalloutDriverIfNeeded(rebootNeeded);
}

void OstraAgent::doAsyncTunnelingDriverInstallation() {
    postAgentTask("driverinstall", 100, false, [this] {
        // Tested inside the task because shutdown can begin between queueing and running.
        if (isShuttingDown()) return;
        constexpr const char* tag = "OstraAgent::doAsyncDriverInstallation";
        HLXLogLine(JV::LogLevel::Debug, tag) << "async driver install";
        bool rebootNeeded = false;
        const bool succeeded = installTunnelingDriverIfNeeded(rebootNeeded);
        HLXLogLine(JV::LogLevel::Debug, tag) << "succeeded:" << succeeded << ", reboot needed:"
                                             << (rebootNeeded ? "yes" : "no");
        // Depends on the flag alone, not on succeeded: a run that returns false but sets the flag
        // still reaches the reboot handler.
        if (rebootNeeded) private_->handleTunnelingDriverInstallationRequiresReboot();
    });
}

void OstraAgent::doAsyncWfpCalloutDriverInstallation() {
    // Asked before anything is posted, so once no check is pending a call costs one log line and
    // queues no task.
    if (!driverInstaller_->isWfpCalloutCheckPending()) {
        HLXLogLine(JV::LogLevel::Debug, "OstraAgent::doAsyncWfpCalloutDriverInstallation")
            << "Wfp callout driver installation already tried";
        return;
    }
    postAgentTask("wfpcalloutdriverinstall", 200, false, [this] {
        if (isShuttingDown()) return;
        constexpr const char* tag = "OstraAgent::doAsyncWfpCalloutDriverInstallation";
        HLXLogLine(JV::LogLevel::Debug, tag) << "async wfp callout driver install";
        bool rebootNeeded = false;
        const bool succeeded = installWfpCalloutDriverIfNeeded(rebootNeeded);
        HLXLogLine(JV::LogLevel::Debug, tag) << "succeeded:" << succeeded << ", reboot needed:"
                                             << (rebootNeeded ? "yes" : "no");
        if (rebootNeeded) private_->handleWfpCalloutDriverInstallRequiresReboot();
    });
}

void OstraAgent::scheduleAutoConnectSkippedNotice() {
    // Goes through notifyError, so error 138 is written to the log after ten seconds even when no
    // GUI is attached to receive it.
    postAgentTask("autoconnectskip", 10000, true, [this] { notifyError(138); });
}

void OstraAgent::doVpnToggledTelemetryEvent(bool activated) {
    // Comes first, so a disabled event reads no counters and builds no message.
    if (settings_->isTelemetryEventDisabled(kToggleEvent)) {
        HLXLogLine(JV::LogLevel::Debug, "OstraAgent::doVpnToggledTelemetryEvent") << "VPN toggle telemetry disabled";
        return;
    }
    auto event = std::make_shared<HLXIpcMessageTelemetryEvent>();
    event->eventId = kToggleEvent;
    nlohmann::json data;
    data["blocked_harmful"] = settings_->getLongLongValue("BrowsingProtectionCounter");
    data["blocked_tracking"] = settings_->getLongLongValue("AntiTrackingCounter");
    // Both directions are added before the integer division, which keeps the remainders together:
    // 1500 bytes in and 700 out give 2200 / 1000 = 2, while dividing each first would give 1 + 0 =
    // 1. A kB here is 1000 bytes, not 1024.
    data["traffic_kb"] =
        (settings_->getLongLongValue("TrafficCounterIn") + settings_->getLongLongValue("TrafficCounterOut")) / 1000;
    data["vpn_activated"] = activated;
    // The counters travel as JSON text inside the event, not as a nested object.
    event->eventData = data.dump();
    private_->sendOrQueueTelemetryEvent(event);
}
