/*
 * Turns each GUI event into a signal whose slot runs in a separate sender thread, which the
 * constructor creates and starts and the destructor stops. The application data is read from the
 * delegate at the moment of the call, so an event carries the state it was raised in even if the
 * thread handles it later. Shutdown aborts first, then quits, then waits for a limited time.
 */
#include "ostragui/services/DataPipelineSender.h"

#include <QJsonObject>
#include <atomic>
#include <thread>

#include "common/logging/HLXLogLine.h"
#include "ostragui/services/DataPipelineSenderThread.h"
#include "ostragui/services/IDataPipelineSenderDelegate.h"

namespace {
std::atomic<unsigned long> shutdownWaitMs{20000};
}

DataPipelineSender::DataPipelineSender(IDataPipelineSenderDelegate* delegate) : delegate_(delegate) {
    thread_ = new DataPipelineSenderThread(delegate);
    if (!delegate) {
        HLXLogLine(JV::LogLevel::Error, "DataPipelineSender::DataPipelineSender") << "Data pipeline must have a delegate";
        return;
    }
    // The thread object must live in its own thread before the connections are used: the default
    // connection type then queues each slot there instead of running it in the caller.
    thread_->moveToThread(thread_);
    connect(this, &DataPipelineSender::sendToServer, thread_, &DataPipelineSenderThread::sendToServerImpl);
    connect(this, &DataPipelineSender::onLaunchSignal, thread_, &DataPipelineSenderThread::onLaunchImpl);
    connect(this, &DataPipelineSender::onViewOpenedSignal, thread_, &DataPipelineSenderThread::onViewOpenedImpl);
    connect(this, &DataPipelineSender::onApplicationActionSignal, thread_,
            &DataPipelineSenderThread::onApplicationActionImpl);
    connect(this, &DataPipelineSender::onApplicationActionWithPlainDataSignal, thread_,
            &DataPipelineSenderThread::onApplicationActionWithPlainDataImpl);
    connect(this, &DataPipelineSender::onErrorMessageSignal, thread_, &DataPipelineSenderThread::onErrorMessageImpl);
    thread_->start(QThread::InheritPriority);
}

DataPipelineSender::~DataPipelineSender() {
    constexpr const char* tag = "DataPipelineSender::~DataPipelineSender";
    HLXLogLine(JV::LogLevel::Debug, tag) << tag;
    // The abort comes before quit() because the event loop cannot see the quit request until a
    // running send has returned.
    thread_->abortSending();
    thread_->quit();
    HLXLogLine(JV::LogLevel::Debug, tag) << "Wait for send thread";
    if (!thread_->wait(shutdownWaitMs.load())) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "thread wait failed";
        // The object cannot go while its thread runs: a waiter deletes it (closing the
        // session) once the thread has ended.
        DataPipelineSenderThread* running = thread_;
        // The pointer is captured by value, since this object is gone by the time the waiter
        // wakes.
        std::thread([running] {
            running->wait();
            delete running;
        }).detach();
        thread_ = nullptr;
        return;
    }
    delete thread_;
    thread_ = nullptr;
    HLXLogLine(JV::LogLevel::Debug, tag) << "Deletion done";
}

void DataPipelineSender::setShutdownWaitMsForTesting(unsigned long ms) { shutdownWaitMs.store(ms); }

QString DataPipelineSender::applicationData() const {
    return delegate_ ? QString::fromStdWString(delegate_->getApplicationData()) : QString();
}

void DataPipelineSender::sendLaunch() { emit onLaunchSignal(applicationData()); }

void DataPipelineSender::sendViewOpened(const QString& viewId) { emit onViewOpenedSignal(applicationData(), viewId); }

void DataPipelineSender::sendApplicationAction(const QString& actionId, const QJsonDocument& data) {
    emit onApplicationActionSignal(applicationData(), actionId, data);
}

void DataPipelineSender::sendApplicationActionWithValue(const QString& actionId, const QString& key,
                                                        const QString& value) {
    QJsonObject object;
    object.insert(key, value);
    sendApplicationAction(actionId, QJsonDocument(object));
}

void DataPipelineSender::sendApplicationActionWithPlainData(const QString& actionId, const QString& actionData) {
    emit onApplicationActionWithPlainDataSignal(applicationData(), actionId, actionData);
}

// A 620-character message is cut to its first 500, so the thread's repeat check treats two
// messages that differ only after that point as the same.
void DataPipelineSender::sendErrorMessage(const QString& message) {
    emit onErrorMessageSignal(applicationData(), message.left(kMaxErrorMessageLength));
}

// Reports the consent state itself, for example {"analytics_enabled":false}. The thread has
// "event:alive" among the names it tracks without consent, so the event is not dropped when the
// value is false.
void DataPipelineSender::sendAliveEvent() {
    QJsonObject object;
    object.insert(QStringLiteral("analytics_enabled"), delegate_ && delegate_->isImproveServiceEnabled());
    sendApplicationAction(QStringLiteral("event:alive"), QJsonDocument(object));
}
