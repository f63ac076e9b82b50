// The restart controller: builds and starts the restart machine, relaunches the GUI.
#include "ostragui/core/ServiceStateController.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStateMachine>

#include "common/logging/HLXLogLine.h"
#include "ostragui/core/OstraRestartStates.h"
#include "platform/service/ServiceControl.h"

namespace {

using plat::BYTE;
using plat::DWORD;


// Closes a service manager handle on every path.
struct ServiceHandle {
    plat::SC_HANDLE handle = nullptr;
    // Locals are destroyed in reverse order, so in isServiceRunning the service handle closes
    // before the manager it came from. An instance must not be copied, as both copies would close
    // the same handle.
    ~ServiceHandle() {
        if (handle) plat::CloseServiceHandle(handle);
    }
};

}  // namespace

// Production setup: the real service query with the default intervals of Timing.
ServiceStateController::ServiceStateController(QObject* parent)
    : ServiceStateController(parent, &ServiceStateController::isServiceRunning, Timing{}) {}

ServiceStateController::ServiceStateController(QObject* parent, ServiceQuery query, Timing timing)
    : QObject(parent), query_(std::move(query)), timing_(timing) {}

// The id is cleared first so that each failure path returns false with 0, which the stop wait
// takes as no known process. Only the rights needed to connect and to read the status are
// requested.
bool ServiceStateController::isServiceRunning(quint64& processId) {
    processId = 0;
    ServiceHandle manager{plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT)};
    if (!manager.handle) {
        HLXLogLine(JV::LogLevel::Error, "ServiceStateController::isServiceRunning")
            << "Failed to get service manager handle, err:" << plat::GetLastError();
        return false;
    }
    ServiceHandle service{plat::OpenServiceW(manager.handle, kVelmoraServiceName, plat::SERVICE_QUERY_STATUS)};
    if (!service.handle) {
        HLXLogLine(JV::LogLevel::Error, "ServiceStateController::isServiceRunning")
            << "Failed to open service, err:" << plat::GetLastError();
        return false;
    }
    plat::SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!plat::QueryServiceStatusEx(service.handle, plat::SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                    sizeof status, &needed)) {
        HLXLogLine(JV::LogLevel::Error, "ServiceStateController::isServiceRunning")
            << "QueryServiceStatusEx failed, err:" << plat::GetLastError();
        return false;
    }
    HLXLogLine(JV::LogLevel::Info, "ServiceStateController::isServiceRunning")
        << "Current service state is:" << status.dwCurrentState << ", procId:" << status.dwProcessId;
    processId = status.dwProcessId;
    // Only the full running state counts. A service still starting can therefore yield false
    // together with a process id other than 0, so callers must not derive one from the other.
    return status.dwCurrentState == plat::SERVICE_RUNNING;
}

// True means only that the sequence has begun. It ends later, either in the relaunch or in
// serviceRestartCanceled; until then further calls are refused.
bool ServiceStateController::initiateServiceAndAppRestart() {
    HLXLogLine(JV::LogLevel::Info, "ServiceStateController::initiateServiceAndAppRestart");
    if (active_) {
        HLXLogLine(JV::LogLevel::Warning, "ServiceStateController::initiateServiceAndAppRestart")
            << "Restart already active";
        return false;
    }
    active_ = true;
    // Must come before buildStateMachine, which copies the id into the stop wait as the process to
    // compare against. The returned flag is not needed here: a stopped service simply leaves no id
    // to compare.
    query_(serviceProcessId_);
    if (!machine_) buildStateMachine();
    machine_->start();
    return true;
}

bool ServiceStateController::isActive() const {
    HLXLogLine(JV::LogLevel::Debug, "ServiceStateController::isActive") << active_;
    return active_;
}

// Builds a straight chain: idle, restart, wait for stop, wait for start, final. Each transition
// reacts to one event type, so an event posted in the wrong state moves nothing. addState hands
// the states to the machine, which is why they are created without a parent.
void ServiceStateController::buildStateMachine() {
    machine_ = new QStateMachine(QState::ExclusiveStates, this);
    machine_->setAnimated(false);
    auto* idle = new QState();
    auto* restart = new OstraRestartStateInitial(nullptr);
    auto* waitForStop = new OstraRestartStateWaitForServiceStop(serviceProcessId_, query_, timing_, nullptr);
    auto* waitForStart = new OstraRestartStateWaitForServiceStart(query_, timing_, nullptr);
    auto* final = new QFinalState();
    machine_->addState(idle);
    machine_->addState(restart);
    machine_->addState(waitForStop);
    machine_->addState(waitForStart);
    machine_->addState(final);
    // These states report failure by changing their error state, so each one is watched for that
    // change.
    for (QState* state : {static_cast<QState*>(restart), static_cast<QState*>(waitForStop),
                          static_cast<QState*>(waitForStart)}) {
        connect(state, &QState::errorStateChanged, this, &ServiceStateController::handleRestartStateMachineError);
    }
    (new OstraRestartStateTransition(QStringLiteral("FromIdleToRestartTrans"), OstraRestartEvents::kBegin, idle))
        ->setTargetState(restart);
    (new OstraRestartStateTransition(QStringLiteral("FromRestartToWaitForStopTrans"), OstraRestartEvents::kWaitForStop,
                                     restart))
        ->setTargetState(waitForStop);
    (new OstraRestartStateTransition(QStringLiteral("FromStoppedToWaitForStartTrans"),
                                     OstraRestartEvents::kWaitForStart, waitForStop))
        ->setTargetState(waitForStart);
    (new OstraRestartStateTransition(QStringLiteral("FromStartedToFinalTrans"), OstraRestartEvents::kFinish,
                                     waitForStart))
        ->setTargetState(final);
    connect(machine_, &QStateMachine::finished, this, &ServiceStateController::handleRestartStateMachineCompletion);
    connect(machine_, &QState::errorStateChanged, this, &ServiceStateController::handleRestartStateMachineError);
    connect(machine_, &QStateMachine::started, this, &ServiceStateController::handleRestartStateMachineStarted);
    // The machine needs an initial state before it can start. It rests in idle until the delayed
    // kBegin event arrives.
    machine_->setInitialState(idle);
}

// A delayed event can be posted only to a running machine, so this waits for the started signal
// instead of following start() directly. By default the restart command is launched 1000 ms later.
void ServiceStateController::handleRestartStateMachineStarted() {
    const int id = machine_->postDelayedEvent(new OstraRestartStateChangeEvent(OstraRestartEvents::kBegin),
                                              timing_.startDelayMs);
    HLXLogLine(JV::LogLevel::Debug, "ServiceStateController::handleRestartStateMachineStarted")
        << "Posted init delay event, res:" << id;
}

// Also reached when a wait ran out of checks, so the GUI is relaunched even if the service was not
// seen running.
void ServiceStateController::handleRestartStateMachineCompletion() {
    HLXLogLine(JV::LogLevel::Info, "ServiceStateController::handleRestartStateMachineCompletion")
        << "service restart state machine completed succesfully";
    active_ = false;
    restartApp();
}

// Runs synchronously inside the failing state's setErrorState call, so neither the machine nor its
// states may be deleted directly here.
void ServiceStateController::handleRestartStateMachineError() {
    HLXLogLine(JV::LogLevel::Info, "ServiceStateController::handleRestartStateMachineError")
        << "service restart state machine error";
    active_ = false;
    // A machine left standing in its restart state would ignore the next start and keep
    // every later attempt refused: drop it, the next attempt builds a fresh one. It is
    // still inside its own state's entry here, so it goes once control is back in the loop.
    if (QStateMachine* machine = machine_) {
        machine_ = nullptr;
        machine->stop();
        machine->deleteLater();
    }
    // Emitted last: with active_ cleared and machine_ null, a connected slot may start a new
    // attempt right away.
    emit serviceRestartCanceled();
}

void ServiceStateController::restartApp() {
    HLXLogLine(JV::LogLevel::Info, "ServiceStateController::restartApp");
    const QString program =
        relaunchProgram_.isEmpty() ? QCoreApplication::applicationFilePath() : relaunchProgram_;
    // Detached, so the new instance outlives this process.
    QProcess::startDetached(program, relaunchArguments());
    // Puts Qt's default message handler back, so messages logged during shutdown no longer go to
    // an installed one.
    qInstallMessageHandler(nullptr);
    // Only asks the event loop to end; control still returns to the caller.
    QCoreApplication::exit(0);
}
