#include "ostragui/app/QVelmoraApplication.h"

#include <QCoreApplication>

#include <atomic>

namespace {
std::atomic<QVelmoraApplication*> theInstance{nullptr};
}

QVelmoraApplication::QVelmoraApplication(int& argc, char** argv) : QApplication(argc, argv) {
    theInstance.store(this);
}

QVelmoraApplication::~QVelmoraApplication() {
    theInstance.store(nullptr);
    std::shared_ptr<LibraryLogHandler> released;
    {
        std::lock_guard<std::mutex> lock(guiMutex_);
        released.swap(gui_);
    }
    window_ = nullptr;
}

QVelmoraApplication* QVelmoraApplication::instance() { return theInstance.load(); }

void QVelmoraApplication::setWindowAndGui(QQuickWindow* window, std::shared_ptr<LibraryLogHandler> gui) {
    window_ = window;
    // The old controller is released outside the lock, on this thread.
    std::lock_guard<std::mutex> lock(guiMutex_);
    gui_.swap(gui);
}

bool QVelmoraApplication::event(QEvent* event) { return QCoreApplication::event(event); }

void QVelmoraApplication::forwardToApplication(JV::LogLevel level, const std::wstring& text) {
    if (QVelmoraApplication* app = instance()) app->forwardLibraryLog(level, text);
}

void QVelmoraApplication::forwardLibraryLog(JV::LogLevel level, const std::wstring& text) {
    if (level != JV::LogLevel::Fatal && level != JV::LogLevel::Error) return;
    // Held during the call: the GUI thread cannot replace the controller under a library
    // thread that is still inside it.
    std::lock_guard<std::mutex> lock(guiMutex_);
    if (gui_) gui_->handleLibraryLog(level, text);
}
