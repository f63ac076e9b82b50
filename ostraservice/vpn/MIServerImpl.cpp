#include "ostraservice/vpn/MIServerImpl.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/logging/HLXLogLine.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "platform/PeerProcess.h"

namespace {

const IHLXManagementSettings& serviceSettings() {
    static const HLXManagementSettings settings;
    return settings;
}

// The first refused peer of the process is also logged as an error.
std::atomic<bool> firstRejectionLogged{false};

}  // namespace

MIServerImpl::MIServerImpl(void* owner, HLX::TaskScheduler* taskScheduler, IManagementInterfaceObserver* observer,
                           bool isSecondary)
    : MIServerImpl(owner, taskScheduler, observer, isSecondary, serviceSettings()) {}

MIServerImpl::MIServerImpl(void* owner, HLX::TaskScheduler* taskScheduler, IManagementInterfaceObserver* observer,
                           bool isSecondary, const IHLXManagementSettings& settings)
    : owner_(owner),
      taskScheduler_(taskScheduler),
      observer_(observer),
      isSecondary_(isSecondary),
      settings_(settings) {}

// The listener goes first (no new client can arrive), then the client (its receive thread
// is joined outside the mutex), and only then the pending tasks: a task posted by a thread
// still running could otherwise outlive the server.
MIServerImpl::~MIServerImpl() {
    socketServer_.reset();
    if (quietRefusals_ > 0) {
        HLXLogLine(JV::LogLevel::Warning, "MIServerImpl::newConnection")
            << "Socket is not allowed to connect! (" << quietRefusals_ << " refusals not logged)";
    }
    std::shared_ptr<HLXLocalSocket> client;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        clearQueue(true);
        client = std::move(client_);
    }
    client.reset();
    if (taskScheduler_) taskScheduler_->removeTasksOfOwner(this);
}

bool MIServerImpl::init() {
    HLXLogLine(JV::LogLevel::Info, "MIServerImpl::init") << "management interface init, is secondary:" << isSecondary_;
    remoteCommand_.init(settings_.openVpnMaxUdpRemotes(), settings_.openVpnMaxTcpRemotes());
    postponeHoldInSleep_ = settings_.isPostponeHoldReleaseInSleepState();
    socketServer_ = std::make_shared<HLXLocalSocketServer>(this);
    if (!socketServer_->init()) {
        HLXLogLine(JV::LogLevel::Error, "MIServerImpl::init") << "Failed to initialize local socket server";
        return false;
    }
    port_ = 0;
    if (!socketServer_->listenAtLocalhost(0)) {
        HLXLogLine(JV::LogLevel::Error, "MIServerImpl::init") << "Failed to find free port!";
        return false;
    }
    port_ = socketServer_->port();
    HLXLogLine(JV::LogLevel::Info, "MIServerImpl::init") << "listening on port " << port_;
    return true;
}

int MIServerImpl::port() const { return port_; }

void MIServerImpl::setProcessId(int64_t processId) { processId_ = processId; }

void MIServerImpl::resetForLaunch() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stopRequested_ = false;
    remoteCommand_.reset();
}

void MIServerImpl::restartVPN() {
    HLXLogLine(JV::LogLevel::Info, "MIServerImpl::restartVPN") << "signaling SIGUSR1";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stopRequested_ = false;
    clearQueue(true);
    enqueueCommand(std::make_shared<OpenVpnCommand>("signal SIGUSR1", 0));
}

void MIServerImpl::stopVPN() {
    HLXLogLine(JV::LogLevel::Info, "MIServerImpl::stopVPN") << "signaling SIGTERM";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stopRequested_ = true;
    clearQueue(true);
    enqueueCommand(std::make_shared<OpenVpnCommand>("signal SIGTERM", 0));
}

void MIServerImpl::notifyAboutIpAddressChange() {
    HLXLogLine(JV::LogLevel::Info, "MIServerImpl::notifyAboutIpAddressChange") << "Notify IP address change";
    enqueueIfUdp("MIServerImpl::notifyAboutIpAddressChange", "network-change");
}

void MIServerImpl::notifyToChangeRoutes(unsigned long value) {
    HLXLogLine(JV::LogLevel::Info, "MIServerImpl::notifyToChangeRoutes") << "Notify change routes";
    enqueueIfUdp("MIServerImpl::notifyToChangeRoutes", "change-routes " + std::to_string(value));
}

// OpenVPN takes the network commands only over UDP.
void MIServerImpl::enqueueIfUdp(const char* tag, const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (remoteCommand_.isUdp()) {
        enqueueCommand(std::make_shared<OpenVpnCommand>(text, 0));
    } else {
        HLXLogLine(JV::LogLevel::Info, tag) << "ignored while connected via TCP";
    }
}

void MIServerImpl::setIsSleepState(bool sleeping) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (sleeping == inSleep_) return;
    HLXLogLine(JV::LogLevel::Debug, "MIServerImpl::setIsSleepState") << "management in sleep:" << sleeping;
    inSleep_ = sleeping;
    if (!sleeping && !pendingHold_.empty()) {
        const std::string hold = pendingHold_;
        HLXLogLine(JV::LogLevel::Info, "MIServerImpl::setIsSleepState") << "Release pending hold msg:" << hold;
        releaseHold();
        handleHoldMessage(hold);
        pendingHold_.clear();
    }
}

// Only the OpenVPN the driver launched gets the key's pass phrase: the peer must be that
// very process (its pid as given to setProcessId) and run elevated.
std::string MIServerImpl::socketRefusal(int socket) const {
    sockaddr_in ours{}, peer{};
    socklen_t ourLength = sizeof ours, peerLength = sizeof peer;
    pid_t pid = 0;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &ourLength) == 0 &&
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 && ours.sin_family == AF_INET &&
        peer.sin_family == AF_INET)
        pid = plat::tcpPeerProcessId(ours, peer);
    if (pid == 0) return "Failed to get socket process ID";
    const int64_t expected = processId_;
    if (expected == 0 || pid != expected)
        return "Peer process " + std::to_string(pid) + " is not the launched OpenVPN " + std::to_string(expected);
    const bool elevated = plat::isProcessElevated(pid);
    HLXLogLine(JV::LogLevel::Debug, "IsElevated") << pid << " is elevated: " << (elevated ? 1 : 0);
    return elevated ? std::string() : "Peer process " + std::to_string(pid) + " is not elevated";
}

bool MIServerImpl::takeRefusalLine(std::size_t* quietSince) {
    std::lock_guard<std::mutex> lock(refusalMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (refusalCreditTime_ != std::chrono::steady_clock::time_point{}) {
        const double seconds = std::chrono::duration<double>(now - refusalCreditTime_).count();
        refusalCredit_ = std::min(kRefusalBurst, refusalCredit_ + seconds / kRefusalLineSeconds);
    }
    refusalCreditTime_ = now;
    if (refusalCredit_ < 1) {
        ++quietRefusals_;
        return false;
    }
    refusalCredit_ -= 1;
    *quietSince = quietRefusals_;
    quietRefusals_ = 0;
    return true;
}

bool MIServerImpl::newConnectionReceived(const std::shared_ptr<HLXLocalSocket>& socket) {
    return newConnection(socket);
}

bool MIServerImpl::newConnection(const std::shared_ptr<HLXLocalSocket>& socket) {
    const std::string refusal = socket ? socketRefusal(socket->socket()) : std::string("No socket");
    if (!refusal.empty()) {
        std::size_t quiet = 0;
        if (!takeRefusalLine(&quiet)) return false;
        HLXLogLine(JV::LogLevel::Warning, "MIServerImpl::isSocketAllowedToConnect") << refusal;
        if (quiet > 0) {
            HLXLogLine(JV::LogLevel::Warning, "MIServerImpl::newConnection")
                << "Socket is not allowed to connect! (" << quiet << " refusals not logged)";
        } else {
            HLXLogLine(JV::LogLevel::Warning, "MIServerImpl::newConnection") << "Socket is not allowed to connect!";
        }
        if (socket && !firstRejectionLogged.exchange(true))
            HLXLogLine(JV::LogLevel::Error, "MIServerImpl::newConnection") << "Socket is not allowed to connect!";
        return false;
    }
    std::shared_ptr<HLXLocalSocket> previous;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        clearQueue(true);
        previous = std::move(client_);
        client_ = socket;
        receiveBuffer_.clear();
        if (!client_->startReceive(this))
            HLXLogLine(JV::LogLevel::Warning, "MIServerImpl::newConnection") << "Failed to start receiving data";
    }
    // The old client's receive thread may be waiting for the mutex: join it only now.
    previous.reset();
    return true;
}

void MIServerImpl::dataReceived(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    receiveBuffer_.insert(receiveBuffer_.end(), bytes.begin(), bytes.end());
    std::size_t start = 0;
    for (std::size_t i = 0; i < receiveBuffer_.size(); ++i) {
        if (receiveBuffer_[i] != '\n') continue;
        std::string line(receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(start),
                         receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        start = i + 1;
        while (!line.empty() && (line.front() == '\n')) line.erase(0, 1);
        while (!line.empty() && (line.back() == '\n')) line.pop_back();
        while (!line.empty() && (line.front() == '\r')) line.erase(0, 1);
        while (!line.empty() && (line.back() == '\r')) line.pop_back();
        if (!line.empty()) processMessage(line);
    }
    receiveBuffer_.erase(receiveBuffer_.begin(), receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(start));
}

void MIServerImpl::socketDisconnected() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    HLXLogLine(JV::LogLevel::Info, "MIServerImpl::socketDisconnected") << "socket disconnected";
}

void MIServerImpl::enqueueCommand(const std::shared_ptr<OpenVpnCommand>& command) {
    queue_.push_back(command);
    if (!current_) sendCommand();
}

void MIServerImpl::sendCommand() {
    if (!client_) {
        HLXLogLine(JV::LogLevel::Debug, "MIServerImpl::sendCommand") << "client not connected yet";
        return;
    }
    if (queue_.empty()) return;
    current_ = queue_.front();
    queue_.pop_front();
    if (current_->sendDelayMs() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(current_->sendDelayMs()));
    std::vector<uint8_t> bytes(current_->text().begin(), current_->text().end());
    bytes.push_back('\n');
    if (!client_->writeData(bytes))
        HLXLogLine(JV::LogLevel::Debug, "MIServerImpl::sendCommand") << "Failed to send data to management interface";
}

void MIServerImpl::commandCompleted() {
    current_.reset();
    sendCommand();
}

void MIServerImpl::clearQueue(bool dropCurrent) {
    HLXLogLine(JV::LogLevel::Debug, "MIServerImpl::clearQueue") << "Clearing the queue";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    queue_.clear();
    if (dropCurrent) current_.reset();
    pendingHold_.clear();
}

void MIServerImpl::releaseHold() {
    enqueueCommand(std::make_shared<OpenVpnCommand>("state 1 on", 0));
    enqueueCommand(std::make_shared<OpenVpnCommand>("bytecount 10", 40));
    enqueueCommand(std::make_shared<OpenVpnCommand>("hold release", 40));
}

void MIServerImpl::handleHoldMessage(const std::string& line) {
    static const std::string kWaiting = ">HOLD:Waiting for hold release:";
    if (!current_ || line.compare(0, kWaiting.size(), kWaiting) != 0) return;
    if (current_->text() == "signal SIGUSR1") {
        HLXLogLine(JV::LogLevel::Info, "MIServerImpl::handleHoldMessage") << "SIGUSR1 got ignored by OpenVPN";
    } else if (current_->text() == "network-change") {
        HLXLogLine(JV::LogLevel::Info, "MIServerImpl::handleHoldMessage") << "network_change got ignored by OpenVPN";
    } else {
        return;
    }
    commandCompleted();
}

void MIServerImpl::postToObserver(std::function<void(IManagementInterfaceObserver&)> call) {
    if (!taskScheduler_ || !observer_) return;
    IManagementInterfaceObserver* observer = observer_;
    taskScheduler_->postTask(std::make_unique<HLX::FuncTask>([observer, call] { call(*observer); }, this), 0, 0);
}

void MIServerImpl::postError(int code) {
    postToObserver([code](IManagementInterfaceObserver& observer) { observer.managementInterfaceError(code); });
}
