#pragma once
// DataPipelineSenderThread: the thread that owns the telemetry library session and makes
// every library call except the abort and the final close, in the order the events came.
// The object lives in its own thread (moved to itself); its slots run there. abortSending
// is for the GUI thread; the destructor runs after the thread has ended.
#include <QJsonDocument>
#include <QMap>
#include <QString>
#include <QThread>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "BRX_Datapipeline/include/brx_datapipeline.h"

class IDataPipelineSenderDelegate;

class DataPipelineSenderThread : public QThread {
    Q_OBJECT
public:
    static constexpr int64_t kErrorRepeatSeconds = 300;
    static constexpr int kEventsPerPeriodicSend = 5;
    static constexpr int64_t kPeriodicSendSeconds = 21600;

    explicit DataPipelineSenderThread(IDataPipelineSenderDelegate* delegate);
    ~DataPipelineSenderThread() override;

    // Makes a running send end early. Any thread; does not take the session mutex.
    void abortSending();

    // The user-interface language for the session's open parameters ("en" until set).
    static void setLanguageSource(std::function<QString()> source);
    // Texts in the error history (this thread only).
    int errorHistorySize() const;
    // Tests: forget the process-wide periodic-send state.
    static void resetPeriodicStateForTesting();

signals:
    void doThreadedInit();

public slots:
    void sendToServerImpl();
    void onLaunchImpl(QString appData);
    void onViewOpenedImpl(QString appData, QString viewID);
    void onApplicationActionImpl(QString appData, QString actionID, QJsonDocument data);
    void onApplicationActionWithPlainDataImpl(QString appData, QString actionID, QString actionData);
    void onErrorMessageImpl(QString appData, QString message);

protected:
    void run() override;

private slots:
    void doThreadedInitImpl();

private:
    void reInitialize();
    void setHandle(BrxDpHandle handle);
    void fillBasicInformation(const QString& appData);
    void logError(BrxDpResult code, const char* name) const;
    void checkPeriodicSend();

    IDataPipelineSenderDelegate* delegate_;
    // Written only on this thread (and by the destructor); the small lock lets abortSending
    // read it without racing a re-initialisation's close.
    BrxDpHandle handle_ = nullptr;
    std::mutex handleLock_;
    // Held by the thread while it runs and taken by the destructor: whatever the thread did
    // is ordered before the destruction by a lock of ours, not only by Qt's internal wait.
    std::mutex runLock_;
    std::u16string tenantId_;
    QMap<QString, int64_t> errorHistory_;
};
