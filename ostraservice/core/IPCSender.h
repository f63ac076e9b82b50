#pragma once
// The transport's sender: its own task scheduler and worker thread, on which every JvIPC_Send
// of the service runs, one after another. A send that fails is reported to the failure
// observer on that thread. Construction and destruction on the owner's thread; enqueue from
// any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/tasks/HLXTaskScheduler.h"

class IClientIpcRequestObserver;

class IPCSender {
public:
    // Starts the worker thread; throws std::system_error when it cannot.
    IPCSender();
    // Drops queued sends, ends a running one (JvIPC_CancelPendingSends: no client holds it
    // up), stops the loop and joins the thread.
    ~IPCSender();
    IPCSender(const IPCSender&) = delete;
    IPCSender& operator=(const IPCSender&) = delete;

    void setFailureObserver(IClientIpcRequestObserver* observer);
    // Queues one send of its own copy of the bytes to one client.
    void enqueue(std::vector<uint8_t> message, std::u16string targetChannel, int kind, bool isAdmin,
                 std::string userId);

private:
    void doIpcSending();
    void handleSendMessage(const std::vector<uint8_t>& message, const std::u16string& targetChannel, int kind,
                           const std::string& userId);

    HLX::TaskScheduler scheduler_;
    std::atomic<bool> running_{true};
    std::atomic<IClientIpcRequestObserver*> failureObserver_{nullptr};
    std::mutex exitMutex_;
    std::condition_variable workerExited_;
    bool workerDone_ = false;  // under exitMutex_
    std::thread worker_;  // last: starts once everything it reads exists
};
