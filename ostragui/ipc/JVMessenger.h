#pragma once
// Carries the service's UI-response messages as a signal. `send` emits on the calling thread
// (the SDK's IPC thread for real messages); receivers on other threads get them queued.
#include <QObject>
#include <QVariant>

class JVMessenger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void send(const QVariant& msg) { emit message(msg, false); }
    void send(const QVariant& msg, bool isMsgFromAdminProcess) { emit message(msg, isMsgFromAdminProcess); }

signals:
    void message(const QVariant& msg, bool isMsgFromAdminProcess = false);
};
