#pragma once
// Sends UI requests to the service, one at a time, on the IPC worker thread; completes each
// request's IPCResponse there, then has its `received` emitted in the response's thread.
// Lives on (and is called on) the worker thread only.
#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>

#include "ostragui/ipc/IPCResponse.h"

namespace JVVpnSDK {
class JVVpnIpcData;
}

// The blocking transport under the sender: the SDK's raw request by default. The reply
// envelope (or null) is the caller's.
using IpcRequestTransport = std::function<JVVpnSDK::JVVpnIpcData*(const std::uint8_t* data, std::uint32_t length)>;

class IPCSenderGui : public QObject {
    Q_OBJECT
public:
    // The error code of a request that got no response at all.
    static constexpr int kNoResponseErrorCode = 1000000;

    explicit IPCSenderGui(IpcRequestTransport transport);
    void setTransport(IpcRequestTransport transport) { transport_ = std::move(transport); }

public slots:
    void handleSendMessage(const QByteArray& bytes, int msgType, QExplicitlySharedDataPointer<IPCResponse> response);

private:
    IpcRequestTransport transport_;
};
