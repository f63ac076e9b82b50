#pragma once
// The response broker: shares one messenger and the test-automation handler among its
// copies; the messenger goes with the last broker that shares it. `handleReceivedMessage` may
// be called on any thread (it only emits); the rest on the thread that owns the broker.
#include <QObject>
#include <QExplicitlySharedDataPointer>
#include <QVariant>

class JVMessenger;
class IUITestAutomationMessageHandler;
class JVMessageBrokerData;

class JVMessageBroker : public QObject {
    Q_OBJECT
public:
    JVMessageBroker();
    JVMessageBroker(const JVMessageBroker& other);
    JVMessageBroker& operator=(const JVMessageBroker& other);
    ~JVMessageBroker() override;

    virtual void handleReceivedMessage(const QVariant& msg, bool isMsgFromAdminProcess);
    virtual void handleReceivedMessage(const QVariant& msg);

    JVMessenger* messenger() const;
    void setTestAutomationHandler(IUITestAutomationMessageHandler* handler);
    IUITestAutomationMessageHandler* testAutomationHandler() const;

private:
    QExplicitlySharedDataPointer<JVMessageBrokerData> d;
};
