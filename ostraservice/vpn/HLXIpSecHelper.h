#pragma once
// The IKEv2 connection through RAS (platform/Ras.h): the one phonebook entry in the product's
// own "vpnprof.pbk", dialling, hang-up, statistics, and a monitor thread that follows charon's
// IKE and CHILD SA up/down events on a VICI connection of its own. Everything but the monitor
// runs on the agent's scheduler thread; the monitor calls the observer from its own thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Ras.h"
#include "platform/Vici.h"

class SettingsManager;

class IHLXIpSecConnectionStateObserver {
public:
    virtual ~IHLXIpSecConnectionStateObserver() = default;
    virtual void ipSecConnectionStateChanged() = 0;
};

class HLXIpSecHelper {
public:
    explicit HLXIpSecHelper(SettingsManager& settings);
    // For tests: an explicit phonebook file and entry name.
    HLXIpSecHelper(std::string phonebookPath, std::u16string entryName);
    ~HLXIpSecHelper();
    HLXIpSecHelper(const HLXIpSecHelper&) = delete;
    HLXIpSecHelper& operator=(const HLXIpSecHelper&) = delete;

    bool createConnectionProfile(const std::string& deviceEku, const std::string& serverName, bool setRemoteDefaultGw);
    bool connect();
    bool disconnect();
    bool isConnected();
    void setConnectionStateObserver(IHLXIpSecConnectionStateObserver* observer);
    bool getBytesTransferredForCurrentConnection(uint64_t& sent, uint64_t& received);
    bool usesRemoteDefaultGateway() const { return remoteDefaultGateway_; }
    // The phonebook file as the service names it ("\" separators).
    const std::string& phonebookPath() const { return phonebookPath_; }
    // The tunnel adapter's GUID: the adapter whose friendly name is the entry name.
    bool getInterfaceGuid(plat::GUID& guid);

private:
    void monitorConnectionStates();
    void doConnectionMonitoring();
    void stopMonitoringThread();
    plat::HRASCONN findExistingRasConnHandle();
    bool queryConnectionState(plat::HRASCONN handle, bool& connected);

    std::u16string entryName_;
    std::u16string serverName_;
    std::string phonebookPath_;
    plat::HRASCONN connection_ = 0;
    std::thread monitorThread_;
    // The monitor's own VICI connection: shutting it down wakes the monitor, which is then
    // always joined, so it never outlives the helper.
    std::shared_ptr<plat::vici::Client> monitorClient_;
    std::atomic<bool> monitoring_{false};
    std::atomic<IHLXIpSecConnectionStateObserver*> observer_{nullptr};
    uint64_t currentBytesSent_ = 0;
    uint64_t currentBytesReceived_ = 0;
    bool remoteDefaultGateway_ = true;
};
