#include "ostragui/ipc/JVMessageBroker.h"

#include "common/logging/HLXLogLine.h"
#include "ostragui/ipc/JVMessenger.h"

// The shared part, never detached: the messenger is owned by the data and goes with the
// last broker that shares it.
class JVMessageBrokerData : public QSharedData {
public:
    JVMessageBrokerData() : messenger(new JVMessenger) {}
    JVMessageBrokerData(const JVMessageBrokerData&) = delete;
    ~JVMessageBrokerData() { delete messenger; }

    JVMessenger* messenger;
    IUITestAutomationMessageHandler* testAutomationHandler = nullptr;
};

JVMessageBroker::JVMessageBroker() : d(new JVMessageBrokerData) {}
JVMessageBroker::JVMessageBroker(const JVMessageBroker& other) : QObject(), d(other.d) {}
JVMessageBroker& JVMessageBroker::operator=(const JVMessageBroker& other) {
    d = other.d;
    return *this;
}
JVMessageBroker::~JVMessageBroker() = default;

void JVMessageBroker::handleReceivedMessage(const QVariant& msg, bool isMsgFromAdminProcess) {
    HLXLogLine(JV::LogLevel::Debug, "JVMessageBroker::handleReceivedMessage");
    emit d.constData()->messenger->message(msg, isMsgFromAdminProcess);
}

void JVMessageBroker::handleReceivedMessage(const QVariant& msg) {
    HLXLogLine(JV::LogLevel::Debug, "JVMessageBroker::handleReceivedMessage");
    handleReceivedMessage(msg, false);
}

JVMessenger* JVMessageBroker::messenger() const { return d.constData()->messenger; }

// The handler lives in the shared data: every copy of the broker sees it.
void JVMessageBroker::setTestAutomationHandler(IUITestAutomationMessageHandler* handler) {
    d->testAutomationHandler = handler;
}

IUITestAutomationMessageHandler* JVMessageBroker::testAutomationHandler() const {
    return d.constData()->testAutomationHandler;
}
