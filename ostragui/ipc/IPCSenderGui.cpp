#include "ostragui/ipc/IPCSenderGui.h"

#include <QMetaObject>

#include <memory>

#include "common/logging/HLXLogLine.h"
#include "ostragui/app/ThreadHandOver.h"
#include "jvvpnsdk/JVVpnIpcData.h"
#include "ostragui/ipc/JsonVariant.h"

IPCSenderGui::IPCSenderGui(IpcRequestTransport transport) : transport_(std::move(transport)) {}

void IPCSenderGui::handleSendMessage(const QByteArray& bytes, int msgType,
                                     QExplicitlySharedDataPointer<IPCResponse> response) {
    // The SDK always sends a one-way UI request; the type is not passed on.
    Q_UNUSED(msgType);
    int returnCode = 0;
    int errorCode = kNoResponseErrorCode;
    std::unique_ptr<JVVpnSDK::JVVpnIpcData> reply(
        transport_(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::uint32_t>(bytes.size())));
    if (!reply) {
        HLXLogLine(JV::LogLevel::Warning, "IPCSenderGui::handleSendMessage") << ", no response";
    } else {
        if (reply->errorCode() != 0) {
            HLXLogLine(JV::LogLevel::Warning, "IPCSenderGui::handleSendMessage") << ", err " << reply->errorCode();
        } else {
            unsigned int length = 0;
            const unsigned char* data = reply->getData(length);
            if (data && length != 0) response->setValue(jsonBytesToVariantMap(data, length));
        }
        returnCode = reply->returnCode();
        errorCode = reply->errorCode();
    }
    response->setCodes(errorCode, returnCode);
    // `received` is emitted in the response's own thread (the requester's), from its event
    // queue: the requester connects to it after sendRequest returns, and a signal emitted
    // here before that connection would be lost.
    JV_POSTING_TO(response.data());
    QMetaObject::invokeMethod(
        response.data(),
        [response]() {
            JV_RECEIVED_POSTS();
            emit response->received(response);
        },
        Qt::QueuedConnection);
}
