// The restart machine's steps: launch the elevated command, wait for the stop, then the start.
#include "ostragui/core/OstraRestartStates.h"

#include <QStateMachine>
#include <QTimer>

#include "common/logging/HLXLogLine.h"
#include "platform/service/ShellExecute.h"

namespace {

using plat::DWORD;

// The quotes are needed because the service name contains a space: the result reads /C sc stop
// "Velmora Service" & sc start "Velmora Service". A single & makes the shell run the start even
// when the stop reports an error, for instance because the service was already stopped.
const QString kParameterTemplate = QStringLiteral("/C sc stop \"%1\" & sc start \"%2\"");

// Queues the event, so a state may call this from its own onEntry: the transition is taken only
// after that entry has finished. The machine owns the event once posted; without a machine no
// event is created.
void postToMachine(QState* state, int type) {
    if (QStateMachine* machine = state->machine()) machine->postEvent(new OstraRestartStateChangeEvent(type));
}

}  // namespace

// ---- transition

OstraRestartStateTransition::OstraRestartStateTransition(const QString& name, int eventType, QState* source)
    : QAbstractTransition(source), name_(name), eventType_(eventType) {}

// Compares plain numbers, so the types in OstraRestartEvents must stay distinct. The log line
// comes before the comparison, so rejected events show up in the log too.
bool OstraRestartStateTransition::eventTest(QEvent* event) {
    HLXLogLine(JV::LogLevel::Debug, "OstraRestartStateTransition::eventTest")
        << "name:" << name_.toStdString() << ", id:" << static_cast<int>(event->type());
    return static_cast<int>(event->type()) == eventType_;
}

void OstraRestartStateTransition::onTransition(QEvent* event) {
    HLXLogLine(JV::LogLevel::Debug, "OstraRestartStateTransition::onTransition")
        << "name:" << name_.toStdString() << ", id:" << static_cast<int>(event->type());
}

// ---- restart

namespace {

// Shared by the two ways a launch can fail: at once in restartService, or later through the
// elevator's answer. A declined prompt is the user's choice and is logged at debug level only, yet
// both callers still end in fail().
void logLaunchFailure(DWORD error) {
    if (error == plat::ERROR_CANCELLED) {
        HLXLogLine(JV::LogLevel::Debug, "OstraRestartStateInitial::restartService")
            << "ShellExecute user refused error: " << error;
    } else {
        HLXLogLine(JV::LogLevel::Error, "OstraRestartStateInitial::restartService") << "ShellExecute error: " << error;
    }
}

}  // namespace

// Only gets the elevator going; whether the user agreed is learned later in elevatorAnswered.
bool OstraRestartStateInitial::restartService() {
    HLXLogLine(JV::LogLevel::Info, "OstraRestartStateInitial::restartService");
    const QString name = QString::fromUtf16(kVelmoraServiceName);
    const QString parameters = kParameterTemplate.arg(name, name);
    HLXLogLine(JV::LogLevel::Debug, "OstraRestartStateInitial::restartService") << parameters.toStdString();
    // lpParameters points into this string, so it has to be a named local that outlives the launch
    // call.
    const std::u16string params = parameters.toStdU16String();
    plat::SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = 0;
    info.lpVerb = u"runas";
    // The & in the parameters is shell syntax, so the command has to go through cmd rather than to
    // sc directly.
    info.lpFile = u"cmd";
    info.lpParameters = params.c_str();
    info.nShow = plat::SW_HIDE;
    if (plat::startShellExecuteExW(&info, elevator_)) return true;
    logLaunchFailure(plat::GetLastError());
    return false;
}

// Must not block: the wait for the prompt is left to the notifier, which wakes the state when the
// descriptor becomes readable.
void OstraRestartStateInitial::onEntry(QEvent*) {
    if (!restartService()) {
        fail();
        return;
    }
    answer_ = new QSocketNotifier(elevator_.get(), QSocketNotifier::Read, this);
    QObject::connect(answer_, &QSocketNotifier::activated, this, [this] { elevatorAnswered(); });
}

void OstraRestartStateInitial::elevatorAnswered() {
    // A read notifier keeps firing while its descriptor is readable, so it is switched off before
    // the answer is fetched and before the descriptor is closed. It is deleted later because this
    // code runs inside its own signal.
    answer_->setEnabled(false);
    answer_->deleteLater();
    answer_ = nullptr;
    const DWORD answer = plat::shellExecuteAnswer(elevator_.get());
    elevator_.reset();
    if (answer == plat::ERROR_SUCCESS) {
        HLXLogLine(JV::LogLevel::Debug, "OstraRestartStateInitial::restartService") << "ShellExecuteEx returned:" << answer;
        // Success tells nothing about the service's state, which is why two polling states follow.
        postToMachine(this, OstraRestartEvents::kWaitForStop);
        return;
    }
    logLaunchFailure(answer);
    fail();
}

// Setting the error state is itself the failure report: errorStateChanged reaches the controller
// directly, which drops this machine before the call returns. The machine is the new state's
// parent, so the two belong together and are destroyed together.
void OstraRestartStateInitial::fail() {
    HLXLogLine(JV::LogLevel::Info, "OstraRestartStateInitial::onEntry") << "Failed to restart service";
    setErrorState(new OstraRestartFailedState(machine()));
}

// ---- waiting

OstraRestartStateWaitForServiceState::OstraRestartStateWaitForServiceState(
    bool wantedState, ServiceStateController::ServiceQuery query, ServiceStateController::Timing timing,
    QState* parent)
    : QState(parent), query_(std::move(query)), wantedState_(wantedState), timing_(timing) {}

void OstraRestartStateWaitForServiceState::onEntry(QEvent*) {
    HLXLogLine(JV::LogLevel::Debug, "OstraRestartStateWaitForServiceState::onEntry");
    retryCounter_ = 0;
    checkServiceRunning();
}

// The first check runs at once, then up to maxRechecks more follow. With the defaults the counter
// reaches 21 on the 21st check, about 20 seconds after entry, and the wait gives up.
void OstraRestartStateWaitForServiceState::checkServiceRunning() {
    quint64 processId = 0;
    const bool running = query_(processId);
    HLXLogLine(JV::LogLevel::Debug, "OstraRestartStateWaitForServiceState::checkServiceRunning")
        << "Wait for start:" << wantedState_ << ", retry counter:" << retryCounter_ << ", running:" << running;
    if (running == wantedState_) {
        HLXLogLine(JV::LogLevel::Debug, "OstraRestartStateWaitForServiceState::checkServiceRunning")
            << "Correct state reached, proceed to next state";
        waitedStateReached();
        return;
    }
    ++retryCounter_;
    if (retryCounter_ <= timing_.maxRechecks) {
        // Passing this as the context cancels a pending check if the state is destroyed with its
        // machine.
        QTimer::singleShot(timing_.pollIntervalMs, this, &OstraRestartStateWaitForServiceState::checkServiceRunning);
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, "OstraRestartStateWaitForServiceState::checkServiceRunning")
        << "Waited for service state change too long, proceed to next state";
    // A timeout takes the same path as success, so a slow service delays the sequence but does not
    // end it.
    waitedStateReached();
}

OstraRestartStateWaitForServiceStop::OstraRestartStateWaitForServiceStop(
    quint64 capturedProcessId, ServiceStateController::ServiceQuery query, ServiceStateController::Timing timing,
    QState* parent)
    : OstraRestartStateWaitForServiceState(false, std::move(query), timing, parent),
      capturedProcessId_(capturedProcessId) {}

// Catches a restart that was quicker than the first look. If 4120 was captured before the command
// and the query now gives 5316, the old process is gone; polling for a stop would then see a
// running service until the timeout. A captured id of 0 gives nothing to compare with, so plain
// polling is used.
void OstraRestartStateWaitForServiceStop::onEntry(QEvent* event) {
    if (capturedProcessId_ != 0) {
        quint64 processId = 0;
        query_(processId);
        if (processId != 0 && processId != capturedProcessId_) {
            // Stopped and started again between two looks: the stop was missed.
            HLXLogLine(JV::LogLevel::Debug, "OstraRestartStateWaitForServiceStop::onEntry")
                << "New service process already started";
            // Goes on to the start wait and not to the finish, since the new process may exist
            // before the service counts as running.
            postToMachine(this, OstraRestartEvents::kWaitForStart);
            return;
        }
    }
    OstraRestartStateWaitForServiceState::onEntry(event);
}

void OstraRestartStateWaitForServiceStop::waitedStateReached() {
    postToMachine(this, OstraRestartEvents::kWaitForStart);
}

OstraRestartStateWaitForServiceStart::OstraRestartStateWaitForServiceStart(
    ServiceStateController::ServiceQuery query, ServiceStateController::Timing timing, QState* parent)
    : OstraRestartStateWaitForServiceState(true, std::move(query), timing, parent) {}

// Leads to the final state, whose finished signal makes the controller relaunch the GUI.
void OstraRestartStateWaitForServiceStart::waitedStateReached() {
    postToMachine(this, OstraRestartEvents::kFinish);
}
