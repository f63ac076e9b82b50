/*
 * Mirrors the run's progress on the desktop's launcher entry by D-Bus signals. sessionBus finds
 * the bus, Start sends a first visible 0 and starts the timer, a tick sends the share done if it
 * changed, and Stop sends a hidden entry. running_ pairs Start with Stop, so repeating either one
 * sends nothing.
 */
#include "brx_diagnostics/jvdiag/dialogs/LauncherProgress.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>

#include "common/logging/JvBrxLogger.h"

namespace jvdiag {

// The address comes from the environment, else from an existing "bus" entry in the runtime folder;
// for user 1000 without XDG_RUNTIME_DIR that is /run/user/1000/bus. A negative uid means no such
// guess.
QDBusConnection LauncherProgress::sessionBus(long sessionUid) {
    QString address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    if (address.isEmpty()) {
        QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        if (folder.isEmpty() && sessionUid >= 0) folder = QStringLiteral("/run/user/%1").arg(sessionUid);
        if (!folder.isEmpty() && QFileInfo(folder + QStringLiteral("/bus")).exists())
            address = QStringLiteral("unix:path=") + folder + QStringLiteral("/bus");
    }
    // A connection object for a name that was never connected reports itself as not connected, so
    // Start returns false.
    if (address.isEmpty()) return QDBusConnection(QStringLiteral("jvdiag-no-bus"));
    return QDBusConnection::connectToBus(address, QStringLiteral("jvdiag-launcher"));
}

LauncherProgress::LauncherProgress(std::shared_ptr<Progress> progress, QDBusConnection bus, QString appUri)
    : progress_(std::move(progress)), bus_(std::move(bus)), appUri_(std::move(appUri)) {
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

LauncherProgress::~LauncherProgress() { Stop(); }

bool LauncherProgress::Start() {
    if (running_ || !bus_.isConnected()) return false;
    if (!send(0.0, true)) return false;
    running_ = true;
    // The 0 just sent counts as shown, so ticks send nothing until the first thousandth is
    // reached.
    lastValue_ = 0;
    timer_.start();
    return true;
}

void LauncherProgress::OnTimer() {
    if (!running_ || !progress_) return;
    int phase = 0;
    unsigned done = 0, overall = 0;
    progress_->Get(phase, done, overall);
    // 3 of 8 gives 375, sent as 0.375; steps that do not change the thousandth cause no signal.
    const int value = overall == 0 ? 0 : static_cast<int>(static_cast<unsigned long long>(done) * 1000 / overall);
    if (value == lastValue_) return;
    lastValue_ = value;
    send(value / 1000.0, true);
}

void LauncherProgress::Stop() {
    if (!running_) return;
    running_ = false;
    timer_.stop();
    if (!send(0.0, false)) return;
    // Sent from the bus thread: a round trip behind it makes sure the end left before the
    // window (and maybe the process) goes.
    bus_.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                             QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
              QDBus::Block, kIntervalMs * 5);
}

bool LauncherProgress::send(double value, bool visible) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                   QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), value);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << appUri_ << properties;
    // True means only that the message was queued, not that a launcher received it.
    if (bus_.send(signal)) return true;
    jvBrxLogPrintA(3, "LauncherProgress::send", "Failed to send the launcher entry's progress");
    return false;
}

}  // namespace jvdiag
