#pragma once
// The IPC client's private part: builds and sends UI requests, takes their results and the
// service's response messages, and forwards test-automation messages to the controller.
// GUI thread only (onTestAutomationMessage: see there).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "ostragui/ipc/IPCResponse.h"
#include "ostragui/ipc/IUITestAutomationMessageHandler.h"

class IpcClient;

class IpcClientPrivate : public QObject, public IUITestAutomationMessageHandler {
    Q_OBJECT
public:
    IpcClientPrivate(IpcClient* client, QObject* controller);

    void sendRequest(const QVariantMap& request);
    // A key-only request: {key: key}.
    void sendRequest(const QString& key);

    // Invokes the controller's invokable onTestAutomationMessage(QString) -> QString on its
    // own thread: directly when called there (a blocking queued call would deadlock), else
    // by a blocking queued call. Empty when the call cannot be made.
    QString onTestAutomationMessage(const QString& message) override;

    IpcClient* q;
    QPointer<QObject> controller;

public slots:
    void processUIResponseMessage(const QVariant& msg);
    void handleIPCMessageResult(QExplicitlySharedDataPointer<IPCResponse> response);
};
