#pragma once
// The GUI's end of the SDK's private channel: UI requests go out one at a time from a
// low-priority worker thread (the GUI thread never waits on the service), each completing a
// shared IPCResponse; the service's UI-response messages, delivered on the SDK's IPC thread,
// reach the response broker's messenger as QVariant maps. One per process (getIpcManagerGui).
// GUI thread only, except onIpcDataReceived (the SDK's IPC thread).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "jvvpnsdk/JVVpnSdkCallbacks.h"
#include "ostragui/ipc/IPCResponse.h"
#include "ostragui/ipc/IPCSenderGui.h"

class IPCManagerGuiPrivate;
class JVMessageBroker;

class IPCManagerGui : public QObject, public JVVpnSDK::IJVVpnPrivateCallbacks {
    Q_OBJECT
public:
    // An empty transport sends through the SDK (JVVpnPrivate::sendRequest).
    explicit IPCManagerGui(IpcRequestTransport transport = IpcRequestTransport());
    ~IPCManagerGui() override;

    virtual QExplicitlySharedDataPointer<IPCResponse> sendRequest(const QByteArray& bytes, int msgType);
    // The map as compact JSON (members in ascending key order), as message type 1.
    QExplicitlySharedDataPointer<IPCResponse> sendRequest(const QVariantMap& request);

    bool initUIResponseChannel();
    void uninitialize();
    JVMessageBroker& responseBroker();

    // Replaces the transport; returns once the worker thread has taken it (no send runs
    // meanwhile). An empty transport restores the SDK's. For tests.
    void setRequestTransport(IpcRequestTransport transport);

    // The SDK's IPC thread, once per private UI-response message.
    void onIpcDataReceived(JVVpnSDK::JVVpnIpcData* data) override;

    static QString getCurrentUserAccountId();
    static QString getIpcMessageUserId();

private:
    IPCManagerGuiPrivate* d;
};

// The process-wide manager, made on first use (also when several threads ask at once) and
// destroyed at process exit.
IPCManagerGui* getIpcManagerGui();
