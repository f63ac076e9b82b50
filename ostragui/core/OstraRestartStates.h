#pragma once
// The states, transition and event of the service restart machine. GUI thread only.
#include <QAbstractTransition>
#include <QEvent>
#include <QFinalState>
#include <QSocketNotifier>
#include <QState>

#include "ostragui/core/ServiceStateController.h"
#include "platform/UniqueFd.h"

namespace OstraRestartEvents {
constexpr int kBegin = 1100;         // the machine started: restart now
constexpr int kWaitForStop = 1101;   // the elevator answered: the command ran
constexpr int kWaitForStart = 1102;  // the service stopped (or was seen restarted, or timed out)
constexpr int kFinish = 1103;        // the service runs (or timed out)
}  // namespace OstraRestartEvents

class OstraRestartStateChangeEvent : public QEvent {
public:
    explicit OstraRestartStateChangeEvent(int type) : QEvent(static_cast<QEvent::Type>(type)) {}
};

class OstraRestartStateTransition : public QAbstractTransition {
public:
    OstraRestartStateTransition(const QString& name, int eventType, QState* source);

protected:
    bool eventTest(QEvent* event) override;
    void onTransition(QEvent* event) override;

private:
    QString name_;
    int eventType_;
};

// Launches the elevated command and returns to the event loop at once: the elevator's
// answer (the prompt, then the command) arrives on its process descriptor and becomes the
// machine's next event or its error state.
class OstraRestartStateInitial : public QState {
public:
    explicit OstraRestartStateInitial(QState* parent) : QState(parent) {}
    // True once the elevator runs; false (logged) when it could not be started.
    bool restartService();

protected:
    void onEntry(QEvent* event) override;

private:
    void elevatorAnswered();
    void fail();

    plat::UniqueFd elevator_;
    QSocketNotifier* answer_ = nullptr;
};

class OstraRestartFailedState : public QState {
public:
    explicit OstraRestartFailedState(QState* parent) : QState(parent) {}
};

class OstraRestartStateWaitForServiceState : public QState {
    Q_OBJECT
public:
    OstraRestartStateWaitForServiceState(bool wantedState, ServiceStateController::ServiceQuery query,
                                         ServiceStateController::Timing timing, QState* parent);

    int retryCounter() const { return retryCounter_; }

public slots:
    void checkServiceRunning();

protected:
    void onEntry(QEvent* event) override;
    virtual void waitedStateReached() = 0;

    ServiceStateController::ServiceQuery query_;

private:
    bool wantedState_;
    ServiceStateController::Timing timing_;
    int retryCounter_ = 0;
};

class OstraRestartStateWaitForServiceStop : public OstraRestartStateWaitForServiceState {
    Q_OBJECT
public:
    OstraRestartStateWaitForServiceStop(quint64 capturedProcessId, ServiceStateController::ServiceQuery query,
                                        ServiceStateController::Timing timing, QState* parent);

protected:
    void onEntry(QEvent* event) override;
    void waitedStateReached() override;

private:
    quint64 capturedProcessId_;
};

class OstraRestartStateWaitForServiceStart : public OstraRestartStateWaitForServiceState {
    Q_OBJECT
public:
    OstraRestartStateWaitForServiceStart(ServiceStateController::ServiceQuery query,
                                         ServiceStateController::Timing timing, QState* parent);

protected:
    void waitedStateReached() override;
};
