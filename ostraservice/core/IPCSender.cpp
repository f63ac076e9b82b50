#include "ostraservice/core/IPCSender.h"

#include <chrono>

#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"
#include "ostraservice/core/IPCManager.h"
#include "ostraservice/core/IpcTransportInterfaces.h"
#include "platform/ipc/JvIpc.h"

IPCSender::IPCSender() : worker_(&IPCSender::doIpcSending, this) {}

IPCSender::~IPCSender() {
    failureObserver_.store(nullptr);
    running_.store(false);  // a send not yet begun is dropped
    HLXLogLine(JV::LogLevel::Info, "IPCSender::~IPCSender") << "Waiting for IPC sender scheduler stopping";
    scheduler_.stop(false);
    HLXLogLine(JV::LogLevel::Info, "IPCSender::~IPCSender") << "Waiting for IPC send worker thread exit";
    // A send under way waits for a client that may never read: it is ended rather than
    // waited for (again, should it have begun just after the previous cancel).
    {
        std::unique_lock<std::mutex> lock(exitMutex_);
        do {
            plat::JvIPC_CancelPendingSends();
        } while (!workerExited_.wait_for(lock, std::chrono::milliseconds(20), [this] { return workerDone_; }));
    }
    if (worker_.joinable()) worker_.join();
    scheduler_.removeTasksOfOwner(this);  // the queued sends, with the loop gone
    HLXLogLine(JV::LogLevel::Info, "IPCSender::~IPCSender") << "IPC send worker thread exited";
}

void IPCSender::setFailureObserver(IClientIpcRequestObserver* observer) { failureObserver_.store(observer); }

void IPCSender::enqueue(std::vector<uint8_t> message, std::u16string targetChannel, int kind, bool isAdmin,
                        std::string userId) {
    (void)isAdmin;  // carried with the send; the library needs no more than the channel
    auto send = [this, message = std::move(message), target = std::move(targetChannel), kind,
                 userId = std::move(userId)]() { handleSendMessage(message, target, kind, userId); };
    scheduler_.postTask(std::make_unique<HLX::FuncTask>(std::move(send), this), 0, 0);
}

void IPCSender::doIpcSending() {
    HLXLogLine(JV::LogLevel::Info, "IPCSender::doIpcSending") << "Entered IPC send worker loop";
    if (running_.load()) scheduler_.run();
    HLXLogLine(JV::LogLevel::Info, "IPCSender::doIpcSending") << "Exiting IPC send worker loop";
    std::lock_guard<std::mutex> lock(exitMutex_);
    workerDone_ = true;
    workerExited_.notify_all();
}

void IPCSender::handleSendMessage(const std::vector<uint8_t>& message, const std::u16string& targetChannel, int kind,
                                  const std::string& userId) {
    constexpr const char* tag = "IPCSender::handleSendMessage";
    if (!running_.load()) return;  // stopping: nobody waits for it any more
    const std::u16string ns = getIpcChannelNamespace();
    plat::JvIpcSendOptions options;  // 24 bytes: size, 5000 ms, zeros, keep the connection
    HLXLogLine(JV::LogLevel::Verbose, tag) << "JvIPC_Send start";
    const int code = plat::JvIPC_Send(ns.c_str(), targetChannel.c_str(), plat::JVIPC_TARGET_LOCAL, kind,
                                      message.data(), static_cast<uint32_t>(message.size()), nullptr, &options);
    HLXLogLine(JV::LogLevel::Verbose, tag) << "JvIPC_Send end";
    if (code != 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "channel: " << HLXStringUtils::wideToUtf8(targetChannel) << ", err "
                                               << code;
    }
    auto response = std::make_shared<ServiceIpcResponse>();
    response->errorCode = code;
    IClientIpcRequestObserver* observer = failureObserver_.load();
    if (observer && code != 0) observer->clientFailedToReceiveResponse(response, userId);
}
