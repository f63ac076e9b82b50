#pragma once
// DataPipelineSender: the GUI's telemetry facade. Each operation reads the application data
// from the delegate and hands the event to the sender thread through a queued signal, so the
// telemetry library never blocks the GUI.
//
// GUI thread only.
#include <QJsonDocument>
#include <QObject>
#include <QString>

class DataPipelineSenderThread;
class IDataPipelineSenderDelegate;

class DataPipelineSender : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxErrorMessageLength = 500;

    explicit DataPipelineSender(IDataPipelineSenderDelegate* delegate);
    // Aborts a running send, ends the thread (waiting up to the shutdown wait) and deletes it;
    // a thread still running then is deleted once it ends.
    ~DataPipelineSender() override;

    void sendLaunch();
    void sendViewOpened(const QString& viewId);
    void sendApplicationAction(const QString& actionId, const QJsonDocument& data);
    void sendApplicationActionWithValue(const QString& actionId, const QString& key, const QString& value);
    void sendApplicationActionWithPlainData(const QString& actionId, const QString& actionData);
    // Sends the first 500 characters of the message.
    void sendErrorMessage(const QString& message);
    void sendAliveEvent();

    // The thread object (null without a delegate), for synchronising with its queue.
    DataPipelineSenderThread* senderThread() const { return thread_; }
    // Tests: shorten the destructor's wait (20000 ms).
    static void setShutdownWaitMsForTesting(unsigned long ms);

signals:
    void sendToServer();
    void onLaunchSignal(QString appData);
    void onViewOpenedSignal(QString appData, QString viewID);
    void onApplicationActionSignal(QString appData, QString actionID, QJsonDocument data);
    void onApplicationActionWithPlainDataSignal(QString appData, QString actionID, QString actionData);
    void onErrorMessageSignal(QString appData, QString errorMsg);

private:
    QString applicationData() const;

    IDataPipelineSenderDelegate* delegate_;
    DataPipelineSenderThread* thread_ = nullptr;
};
