#pragma once
// The result of one UI request: the reply value, the IPC error code and the service's return
// code. Shared between the GUI thread (which made it and receives `received`) and the IPC
// sender thread, which alone writes it, once, before `received` is emitted (in the GUI
// thread, from its event queue).
#include <QExplicitlySharedDataPointer>
#include <QMetaType>
#include <QObject>
#include <QSharedData>
#include <QVariant>

class IPCResponse : public QObject, public QSharedData {
    Q_OBJECT
public:
    IPCResponse() = default;

    // Written by the sender thread before `received`; read after it.
    QVariant value() const { return value_; }
    int errorCode() const { return errorCode_; }
    int returnCode() const { return returnCode_; }
    void setValue(const QVariant& value) { value_ = value; }
    void setCodes(int errorCode, int returnCode) {
        errorCode_ = errorCode;
        returnCode_ = returnCode;
    }

    // Registers the shared pointer type under its own name, so it crosses threads in queued
    // connections. Safe to call more than once, from any thread.
    static void registerMetaType();

signals:
    void received(QExplicitlySharedDataPointer<IPCResponse> response);

private:
    QVariant value_;
    int errorCode_ = 0;
    int returnCode_ = 0;
};

Q_DECLARE_METATYPE(QExplicitlySharedDataPointer<IPCResponse>)
