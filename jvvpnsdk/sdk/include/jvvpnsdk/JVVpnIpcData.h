#pragma once
// One IPC transfer inside the SDK and across its interface: the transport kind, the IPC
// library's result, the service's return code and the payload bytes (JSON text, not
// terminated). An envelope belongs to one thread at a time.
#include <cstdint>

#include "jvvpnsdk/JVVpnSdkExport.h"

namespace JVVpnSDK {

class JVVpnIpcDataPrivate;

class JVVPNSDK_EXPORT JVVpnIpcData {
public:
    // Travels through the IPC library as the transfer kind; the values are fixed.
    enum MessageType : std::int32_t {
        UiRequest = 1,                   // one-way request
        PublicUiResponse = 2,            // notification parsed by the SDK
        PrivateUiResponse = 3,           // raw JSON for the SDK's own GUI
        UiRequestRequiringResponse = 4,  // request that waits for its reply ("get_networks")
    };
    // The IPC library's send result (0 success), or 3 when there was no payload to send.
    using IpcErrorCode = std::int32_t;

    JVVpnIpcData();
    explicit JVVpnIpcData(MessageType type);
    JVVpnIpcData(const JVVpnIpcData& other);
    JVVpnIpcData& operator=(const JVVpnIpcData& other);
    ~JVVpnIpcData();

    // New heap envelopes of kind 1, 2, 3 and 4; the caller deletes them.
    static JVVpnIpcData* createUiRequest();
    static JVVpnIpcData* createPublicUiResponse();
    static JVVpnIpcData* createPrivateUiResponse();
    static JVVpnIpcData* createUiRequestRequiringResponse();

    MessageType getMessageType() const;
    IpcErrorCode errorCode() const;
    void setErrorCode(IpcErrorCode code);
    int returnCode() const;
    void setReturnCode(int code);

    // The payload and its length; null and 0 when empty. Valid until the envelope changes.
    const unsigned char* getData(unsigned int& length) const;
    // Replaces the payload with a copy; false and no change for null data or length 0.
    bool setData(const unsigned char* data, unsigned int length);

    // Error code 0 and return code 0.
    bool isSuccess() const;

private:
    JVVpnIpcDataPrivate* d;
};

}  // namespace JVVpnSDK
