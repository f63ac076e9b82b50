#pragma once
// Shared by the GUI services' tests: the one QCoreApplication (organisation and application
// names as the GUI sets them, data and user settings under the test's state root), waiting on the
// event loop for a condition.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <cstdlib>
#include <mutex>
#include <string>

namespace svctest {

// The user's own settings (QSettings' user scope) in this process's state root: test programs
// running side by side, and the GUI runs, must not share the account's one file.
inline void usePrivateUserSettings() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromLocal8Bit(std::getenv("JV_STATE_ROOT")) + QStringLiteral("/xdg-config"));
}

inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "ostragui_services_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        ::setenv("XDG_DATA_HOME", (std::string(std::getenv("JV_STATE_ROOT")) + "/xdg-data").c_str(), 1);
        auto* created = new QCoreApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Corvalt"));
        QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
        usePrivateUserSettings();
        return created;
    }();
    return *app;
}

// Runs the GUI thread's event loop until `done` holds (at most 60 s); whether it held.
template <typename Predicate>
bool processEventsUntil(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// A captured log that worker threads append to while the test thread reads it.
class LockedLog {
public:
    void append(const std::string& text) {
        std::lock_guard<std::mutex> guard(mutex_);
        text_ += text;
    }
    std::string text() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return text_;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        text_.clear();
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace svctest
