#pragma once
// The manager's private part: the response broker, the worker thread and the sender living
// on it. Made and destroyed on the GUI thread.
#include <QByteArray>
#include <QObject>
#include <QThread>

#include "ostragui/ipc/IPCResponse.h"
#include "ostragui/ipc/IPCSenderGui.h"
#include "ostragui/ipc/ThreadExitLatch.h"

class IPCManagerGui;
class JVMessageBroker;

class IPCManagerGuiPrivate : public QObject {
    Q_OBJECT
public:
    IPCManagerGuiPrivate(IPCManagerGui* manager, IpcRequestTransport transport);
    ~IPCManagerGuiPrivate() override;

    JVMessageBroker* broker = nullptr;
    QThread* worker = nullptr;
    IPCSenderGui* sender = nullptr;
    ThreadExitLatch workerExit;
    IPCManagerGui* q;

signals:
    void newMessage(const QByteArray& data, int msgType, QExplicitlySharedDataPointer<IPCResponse> response);
};
