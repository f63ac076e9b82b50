/*
 * Holds one IPC message in memory: a type chosen at construction, a byte payload and two result
 * codes, kept in a heap object that the envelope owns and deletes. The factories return raw
 * pointers, which the caller must delete. A copy duplicates the payload, so two envelopes share no
 * state.
 */
#include "jvvpnsdk/sdk/JVVpnIpcData.h"

#include <vector>

namespace JVVpnSDK {

class JVVpnIpcDataPrivate {
public:
    JVVpnIpcData::MessageType messageType = JVVpnIpcData::UiRequest;
    JVVpnIpcData::IpcErrorCode errorCode = 0;
    int returnCode = 0;
    std::vector<unsigned char> data;
};

JVVpnIpcData::JVVpnIpcData() : d(new JVVpnIpcDataPrivate) {}

JVVpnIpcData::JVVpnIpcData(MessageType type) : d(new JVVpnIpcDataPrivate) {
    d->messageType = type;
}

JVVpnIpcData::JVVpnIpcData(const JVVpnIpcData& other)
    : d(other.d ? new JVVpnIpcDataPrivate(*other.d) : new JVVpnIpcDataPrivate) {}

JVVpnIpcData& JVVpnIpcData::operator=(const JVVpnIpcData& other) {
    if (this != &other) *d = other.d ? *other.d : JVVpnIpcDataPrivate();
    return *this;
}

JVVpnIpcData::~JVVpnIpcData() { delete d; }

JVVpnIpcData* JVVpnIpcData::createUiRequest() { return new JVVpnIpcData(UiRequest); }

JVVpnIpcData* JVVpnIpcData::createPublicUiResponse() {
    return new JVVpnIpcData(PublicUiResponse);
}

JVVpnIpcData* JVVpnIpcData::createPrivateUiResponse() {
    return new JVVpnIpcData(PrivateUiResponse);
}

JVVpnIpcData* JVVpnIpcData::createUiRequestRequiringResponse() {
    return new JVVpnIpcData(UiRequestRequiringResponse);
}

JVVpnIpcData::MessageType JVVpnIpcData::getMessageType() const { return d->messageType; }

JVVpnIpcData::IpcErrorCode JVVpnIpcData::errorCode() const { return d->errorCode; }

void JVVpnIpcData::setErrorCode(IpcErrorCode code) { d->errorCode = code; }

int JVVpnIpcData::returnCode() const { return d->returnCode; }

void JVVpnIpcData::setReturnCode(int code) { d->returnCode = code; }

// The pointer leads into the envelope's own buffer, so a later setData, an assignment or
// destruction can invalidate it. Without a payload the result is null and length is 0.
const unsigned char* JVVpnIpcData::getData(unsigned int& length) const {
    length = static_cast<unsigned int>(d->data.size());
    return d->data.empty() ? nullptr : d->data.data();
}

// Replaces the whole payload. Null or zero-length input returns false and keeps the earlier bytes,
// so this cannot clear an envelope.
bool JVVpnIpcData::setData(const unsigned char* data, unsigned int length) {
    if (!data || length == 0) return false;
    d->data.assign(data, data + length);
    return true;
}

bool JVVpnIpcData::isSuccess() const { return d->errorCode == 0 && d->returnCode == 0; }

}  // namespace JVVpnSDK
