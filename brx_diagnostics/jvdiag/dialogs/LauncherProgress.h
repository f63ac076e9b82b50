#pragma once
// The run's progress on the tool's launcher entry, the button docks and panels show for its
// window: "Update" signals of com.canonical.Unity.LauncherEntry on the session bus, which the
// common docks and panels read. A timer on the GUI thread sends the share of finished tasks
// (in thousandths, as a fraction) every 200 ms; the end hides the bar. GUI thread only.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "brx_diagnostics/jvdiag/app/GuiManager.h"

namespace jvdiag {

class LauncherProgress : public QObject {
public:
    static constexpr int kIntervalMs = 200;
    static constexpr const char* kObjectPath = "/com/corvalt/Monoclave/Diagnostics";

    // `appUri` is "application://<desktop file name>", the entry the docks match it to.
    LauncherProgress(std::shared_ptr<Progress> progress, QDBusConnection bus, QString appUri);
    ~LauncherProgress() override;

    // Shows the bar at 0 and starts the timer; false (nothing shown) without a session bus.
    bool Start();
    // One tick of the timer: finished × 1000 / all (0 without tasks), sent when it changed.
    void OnTimer();
    // Hides the bar and stops the timer; once.
    void Stop();

    // The session bus of the session's user: $DBUS_SESSION_BUS_ADDRESS, else the "bus" socket in
    // $XDG_RUNTIME_DIR or in /run/user/<uid> of that user (an elevated start keeps neither
    // variable). Never autolaunched: a bus started for this one run would show nothing.
    static QDBusConnection sessionBus(long sessionUid);

private:
    bool send(double value, bool visible);

    std::shared_ptr<Progress> progress_;
    QDBusConnection bus_;
    const QString appUri_;
    QTimer timer_;
    bool running_ = false;
    int lastValue_ = -1;
};

}  // namespace jvdiag
