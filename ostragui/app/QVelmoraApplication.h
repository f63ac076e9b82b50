#pragma once
// The GUI's application object: keeps the main window and the controller alive while the
// event loop runs and forwards the store-app and update libraries' log lines to the
// controller. GUI thread only, except forwardLibraryLog (any thread).
#include <QApplication>
#include <QQuickWindow>

#include <memory>
#include <mutex>
#include <string>

#include "ostragui/app/LibraryLogHandler.h"

class QVelmoraApplication : public QApplication {
    Q_OBJECT
public:
    QVelmoraApplication(int& argc, char** argv);
    ~QVelmoraApplication() override;

    // Null before construction and after destruction.
    static QVelmoraApplication* instance();

    // Replaces both; once it returns, no library thread is still inside the old controller.
    void setWindowAndGui(QQuickWindow* window, std::shared_ptr<LibraryLogHandler> gui);
    QQuickWindow* window() const { return window_; }

    bool event(QEvent* event) override;

    // Fatal and error lines reach the stored controller; the rest, and every line while no
    // controller is stored, are dropped. Any thread.
    void forwardLibraryLog(JV::LogLevel level, const std::wstring& text);
    // The log sink the update and store-app libraries get: forwardLibraryLog of the running
    // application, nothing without one. Any thread.
    static void forwardToApplication(JV::LogLevel level, const std::wstring& text);

private:
    QQuickWindow* window_ = nullptr;
    std::mutex guiMutex_;
    std::shared_ptr<LibraryLogHandler> gui_;
};
