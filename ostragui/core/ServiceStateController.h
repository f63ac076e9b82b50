#pragma once
// Restarts the service through the elevated command shell, follows it through its stop and
// start by polling the service state, then relaunches the GUI with `-r` and leaves the event
// loop with 0. The steps run as a QStateMachine driven by posted events, so the GUI stays
// responsive while it waits. GUI thread only.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QStateMachine;

// The service the controller restarts and follows.
inline constexpr char16_t kVelmoraServiceName[] = u"Velmora Service";

class ServiceStateController : public QObject {
    Q_OBJECT
public:
    // Fills the service's process id (0 when the query fails); true only when it runs.
    using ServiceQuery = std::function<bool(quint64& processId)>;

    struct Timing {
        int startDelayMs = 1000;    // from the machine's start to the restart
        int pollIntervalMs = 1000;  // between two checks of the service state
        int maxRechecks = 20;       // after the first check, then the machine moves on
    };

    explicit ServiceStateController(QObject* parent = nullptr);
    // Tests inject the service query and shorter intervals.
    ServiceStateController(QObject* parent, ServiceQuery query, Timing timing);

    bool initiateServiceAndAppRestart();
    bool isActive() const;

    static bool isServiceRunning(quint64& processId);

    // Starts the program again, detached, with `-r` and ends the event loop with 0.
    void restartApp();
    // The program restartApp starts (the running executable unless a test sets another).
    void setRelaunchProgram(const QString& program) { relaunchProgram_ = program; }
    static QStringList relaunchArguments() { return {QStringLiteral("-r")}; }

    QStateMachine* stateMachine() const { return machine_; }

signals:
    void serviceRestartCanceled();

public slots:
    void handleRestartStateMachineCompletion();
    void handleRestartStateMachineError();
    void handleRestartStateMachineStarted();

private:
    void buildStateMachine();

    ServiceQuery query_;
    Timing timing_;
    QString relaunchProgram_;
    QStateMachine* machine_ = nullptr;
    quint64 serviceProcessId_ = 0;
    bool active_ = false;
};
