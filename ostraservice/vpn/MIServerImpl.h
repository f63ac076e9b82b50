#pragma once
// MIServerImpl: the service's end of OpenVPN's management interface. It listens on
// 127.0.0.1, admits only the OpenVPN the driver launched (its pid, elevated), splits what
// OpenVPN sends into lines for the dispatcher (processMessage), writes commands one at a time
// from a queue, and reports to the driver through IManagementInterfaceObserver as tasks on
// the agent's scheduler.
//
// Threads: the listener's accept thread (newConnectionReceived), the client's receive thread
// (dataReceived, the dispatcher, every command write) and the driver's calls, on any thread.
// One recursive mutex guards the server; lock order: a socket's or the listener's lock, then
// this mutex. Observer calls run as scheduler tasks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostraservice/vpn/HLXLocalSocket.h"
#include "ostraservice/vpn/HLXLocalSocketServer.h"
#include "ostraservice/vpn/HLXManagementSettings.h"
#include "ostraservice/vpn/IManagementInterfaceObserver.h"
#include "ostraservice/vpn/OpenVpnCommand.h"

namespace HLX {
class TaskScheduler;
}

class MIServerImpl : public IHLXLocalSocketServerObserver, public IHLXLocalSocketObserver {
public:
    // Settings from the service's SettingsManager.
    MIServerImpl(void* owner, HLX::TaskScheduler* taskScheduler, IManagementInterfaceObserver* observer,
                 bool isSecondary);
    // `settings` must outlive the server.
    MIServerImpl(void* owner, HLX::TaskScheduler* taskScheduler, IManagementInterfaceObserver* observer,
                 bool isSecondary, const IHLXManagementSettings& settings);
    // Stops the listener and the client, drops the queue, then removes its pending tasks.
    ~MIServerImpl() override;
    MIServerImpl(const MIServerImpl&) = delete;
    MIServerImpl& operator=(const MIServerImpl&) = delete;

    bool init();
    int port() const;
    // The pid of the OpenVPN the driver launched; only that process is admitted.
    void setProcessId(int64_t processId);
    void resetForLaunch();
    void restartVPN();
    void stopVPN();
    void notifyAboutIpAddressChange();
    void notifyToChangeRoutes(unsigned long value);
    void setIsSleepState(bool sleeping);

    // Socket observers.
    bool newConnectionReceived(const std::shared_ptr<HLXLocalSocket>& socket) override;
    void dataReceived(const std::vector<uint8_t>& bytes) override;
    void socketDisconnected() override;

private:
    bool newConnection(const std::shared_ptr<HLXLocalSocket>& socket);
    // Empty when admitted, else why not (a log line's text).
    std::string socketRefusal(int socket) const;
    // Whether this refusal gets its lines; the ones that do not are counted.
    bool takeRefusalLine(std::size_t* quietSince);
    // All with the mutex held.
    void enqueueCommand(const std::shared_ptr<OpenVpnCommand>& command);
    void enqueueIfUdp(const char* tag, const std::string& text);
    void sendCommand();
    void commandCompleted();
    void clearQueue(bool dropCurrent);
    void releaseHold();
    void handleHoldMessage(const std::string& line);
    void postError(int code);
    void postToObserver(std::function<void(IManagementInterfaceObserver&)> call);
    // The dispatcher (MIServerDispatcher.cpp).
    void processMessage(const std::string& line);
    void handleRemote(const std::string& line);
    void handleState(const std::string& line);
    void handleInfo();
    void handleByteCount(const std::string& line);
    void handlePassword();
    void handleFatal(const std::string& text);
    void handleResponse(const std::string& line);
    void handleNetworkChangeResponse(const std::string& line);
    void handleChangeRoutesResponse(const std::string& line);

    void* owner_;
    HLX::TaskScheduler* taskScheduler_;
    IManagementInterfaceObserver* observer_;
    bool isSecondary_;
    const IHLXManagementSettings& settings_;
    std::shared_ptr<HLXLocalSocketServer> socketServer_;
    std::shared_ptr<HLXLocalSocket> client_;
    int port_ = 0;
    std::atomic<int64_t> processId_{0};
    std::list<std::shared_ptr<OpenVpnCommand>> queue_;
    std::shared_ptr<OpenVpnCommand> current_;
    std::vector<uint8_t> receiveBuffer_;
    std::atomic<bool> stopRequested_{false};
    OpenVpnRemoteCommand remoteCommand_;
    mutable std::recursive_mutex mutex_;
    std::atomic<bool> inSleep_{false};
    std::atomic<bool> postponeHoldInSleep_{false};
    std::string pendingHold_;
    // Refusals of other peers: a burst is logged, then one line a minute carrying how many
    // went unlogged (anyone on the machine may connect to the port over and over).
    std::mutex refusalMutex_;
    std::chrono::steady_clock::time_point refusalCreditTime_{};
    double refusalCredit_ = kRefusalBurst;
    std::size_t quietRefusals_ = 0;

public:
    static constexpr double kRefusalBurst = 5;
    static constexpr int kRefusalLineSeconds = 60;
};
