/*
 * Turns callbacks from four SDK interfaces into one comparable log. Each override formats its
 * arguments into a short line and passes it to add(), which stores it with the calling thread's id
 * and wakes the waiters. A test registers the recorder, triggers something, blocks in waitFor() or
 * waitForRepeats(), then compares the texts or the thread ids. The log is never cleared, so counts
 * run from the recorder's construction.
 */
#pragma once
// A recorder of the SDK's callbacks for the tests: each event as a short text, in order, with
// the thread it came on. Callbacks come on the SDK's threads; the test thread reads and waits.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jvvpnsdk/JVVpnIpcData.h"
#include "jvvpnsdk/JVVpnSdkCallbacks.h"
#include "jvvpnsdk/JVVpnSdkValues.h"

namespace sdktest {

using namespace JVVpnSDK;

// Everything the callbacks saw, in order, with the thread each ran on.
class CallbackRecorder : public IVpnStatusCallback,
                 public IVpnBackendMessageCallback,
                 public ITelemetryCallback,
                 public IJVVpnPrivateCallbacks {
public:
    // Also callable by a test directly, to place its own marker between callbacks. It takes the
    // mutex, so it must not be called with mutex_ already held.
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        // Pushed under the same lock as the text, so entry i here belongs to entry i of events_.
        threads_.push_back(std::this_thread::get_id());
        // Wakes all waiters, since each may wait for a different count or text.
        changed_.notify_all();
    }
    // Waits until `count` events arrived (the bound only ends a failed test).
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked before sleeping, so events that came earlier count: after 3
        // events, waiting for two more means passing 5. On timeout the shorter list is returned,
        // so the caller must check its size.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= count; });
        return events_;
    }
    // Waits until `event` arrived `times` times (the bound only ends a failed test); how often it did.
    std::size_t waitForRepeats(const std::string& event, std::size_t times) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Compares whole texts, so "bytes 1" does not count "bytes 10". It reads events_ and may
        // run only with mutex_ held, which wait_for guarantees for its predicate.
        const auto seen = [&] { return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event)); };
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return seen() >= times; });
        // Counted again under the lock: the result may exceed `times`, or fall below it after a
        // timeout.
        return seen();
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // A separate snapshot from events(): a callback between the two calls makes this one longer.
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

    void onProtectionFeatureStatisticsChange(const ProtectionFeatureStatistics& s) override {
        // 3 trackers and 5 browsing blocks give "statistics 3/5".
        add("statistics " + std::to_string(s.getTrackingProtectionBlockedCount()) + "/" +
            std::to_string(s.getBrowsingProtectionBlockedCount()));
    }
    void onVpnByteCountChange(std::int64_t bytes) override { add("bytes " + std::to_string(bytes)); }
    // Enum values are recorded as their numbers, so expected texts depend on the enumerators'
    // values.
    void onVpnConnectionStatusChange(VpnConnectionStatus status) override { add("status " + std::to_string(status)); }
    void onVpnEnabledStatusChange(bool enabled) override { add(std::string("enabled ") + (enabled ? "1" : "0")); }
    void onTrackingProtectionChange(bool on) override { add(std::string("tracking ") + (on ? "1" : "0")); }
    void onBrowsingProtectionChange(bool on) override { add(std::string("browsing ") + (on ? "1" : "0")); }
    // A null site is recorded as "site null".
    void onCurrentSiteChange(const Site* site) override { add(std::string("site ") + (site ? site->getId() : "null")); }
    void onSiteConfigChange() override { add("siteconfig"); }
    void onSupportedVpnProtocolsChange() override { add("protocols"); }
    void onVpnProtocolChange(VpnProtocol protocol) override { add("protocol " + std::to_string(protocol)); }
    void onKillswitchEnabledChange(bool on) override { add(std::string("killswitch ") + (on ? "1" : "0")); }
    void onTrackingProtectionHttpsModeChange(HttpsBlockingMode mode) override { add("trackingmode " + std::to_string(mode)); }
    void onBrowsingProtectionHttpsModeChange(HttpsBlockingMode mode) override { add("browsingmode " + std::to_string(mode)); }
    void onSiteFlagChange(const char* id, const char* path) override { add(std::string("flag ") + id + " " + path); }
    void onSiteFlagDownloadFailed(const char* id, const char* path) override {
        add(std::string("flagfailed ") + id + " " + path);
    }
    void onVpnBypassApplicationsChange() override { add("bypass"); }
    void onTemporarilyLoweredProtectionEnabledChange(bool on) override { add(std::string("lowered ") + (on ? "1" : "0")); }
    void onAutomaticSiteSelectionChange(bool on) override { add(std::string("automatic ") + (on ? "1" : "0")); }
    void onConnectAtStartupChange(bool on) override { add(std::string("startup ") + (on ? "1" : "0")); }
    void onBackendErrorMessageReceived(const ClientMessage* m) override {
        // With the title "Old" and an upgrade required, the text is "backend-error Old upgrade".
        add(std::string("backend-error ") + m->getTitle() + (m->isUpgradeRequired() ? " upgrade" : ""));
        messages.push_back(m);
    }
    void onBackendInfoMessageReceived(const ClientMessage* m) override {
        add(std::string("backend-info ") + m->getTitle() + (m->isUpgradeRequired() ? " upgrade" : ""));
        messages.push_back(m);
    }
    void onTelemetryEvent(const TelemetryEventData* e) override {
        add(std::string("telemetry ") + e->eventId() + " " + std::to_string(e->errorCategory()));
    }
    void onIpcDataReceived(JVVpnIpcData* data) override {
        unsigned int length = 0;
        const unsigned char* bytes = data->getData(length);
        add("private " + std::to_string(data->getMessageType()) + " " +
            std::string(reinterpret_cast<const char*>(bytes), length));
    }
    std::vector<const ClientMessage*> messages;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> threads_;
};

}  // namespace sdktest
