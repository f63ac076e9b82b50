#pragma once
// Stand-ins for the agent as the backend client sees it: a state provider whose tunnel state
// the test sets, an observer that records every result, and a configuration sender that
// records what the handler asks for. Used by the backend tests and prov_probe.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostraservice/backend/IProvisioningManagerConfigRequestSender.h"
#include "ostraservice/core/OstraAgentInterfaces.h"

namespace backendtest {

// The tunnel state is read from the queue's timer thread too, hence atomics.
class FakeServiceState : public IHLXServiceStateProvider {
public:
    std::atomic<bool> connected{false};
    std::atomic<bool> connecting{false};
    std::atomic<bool> shuttingDown{false};

    bool isVpnNotStarted() const override { return !connected && !connecting; }
    bool isVpnConnected() const override { return connected; }
    bool isVpnConnecting() const override { return connecting; }
    bool isVpnActive() const override { return connected || connecting; }
    bool isVpnOff() const override { return !connected && !connecting; }
    bool isShuttingDown() const override { return shuttingDown; }
    bool isVpnStoppedByUser() const override { return false; }
    bool isIpv6Supported() override { return false; }
    std::shared_ptr<IHLXVpnProtocolBase> currentVpnProtocol() override { return nullptr; }
    bool isVpnOperationsAllowed(const IHLXVpnProtocolBase&) override { return false; }
    bool isConnectingDelayed() const override { return false; }
    bool isSleepState() const override { return false; }
    int64_t millisecondsSinceWakeUp() const override { return 0; }
    std::vector<HLXIpAddressInfo> currentAddressList() override { return {}; }
};

// Every call as one line of text, in order.
class RecordingObserver : public IProvisioningManagerObserver {
public:
    void provisioningUpdate(OstraError error, int kind, int status, const std::string&, const std::string&,
                            const std::string&) override {
        add("update error=" + std::to_string(error) + " kind=" + std::to_string(kind) +
            " status=" + std::to_string(status));
    }
    void onMOTDOrBackendAPIFailWithTextExplanation(const std::string& id, const std::string& reason,
                                                   const std::string& title, const std::string& message,
                                                   const std::string& url, const std::string& urlText) override {
        add("message id=" + id + " reason=" + reason + " title=" + title + " text=" + message + " url=" + url +
            " urlText=" + urlText);
    }
    void protectionLogConfigResponse(const std::string& account, const std::string& body) override {
        add("protectionLogConfig " + account + " " + body);
    }
    void protectionLogDataResponse(const std::string& account, const std::string& body) override {
        add("protectionLogData " + account + " " + body);
    }
    void onConnectionHealthCheckRequestCompleted(bool healthy) override {
        add(std::string("health=") + (healthy ? "1" : "0"));
    }

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(line);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Records downloads and uploads; answers `accept`.
class RecordingConfigSender : public IProvisioningManagerConfigRequestSender {
public:
    struct Upload {
        std::string body;
        std::string revision;
    };
    bool downloadConfig(bool force) override {
        downloads.push_back(force);
        return accept;
    }
    bool uploadConfig(const std::string& body, const std::string& revision) override {
        uploads.push_back({body, revision});
        return accept;
    }
    bool accept = true;
    std::vector<bool> downloads;
    std::vector<Upload> uploads;
};

}  // namespace backendtest
