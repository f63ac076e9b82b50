#include "brx_diagnostics/jvdiag/dialogs/DisplayLoss.h"

#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <thread>

namespace jvdiag {
namespace {

std::mutex g_mutex;  // guards the four below
QtMessageHandler g_previous = nullptr;
std::function<void()> g_stop;
std::function<void()> g_lost;
std::thread::id g_guiThread;
std::atomic<bool> g_taken{false};

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::function<void()> stop, lost;
    QtMessageHandler previous;
    bool guiThread = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        previous = g_previous;
        if (type == QtWarningMsg && isDisplayLossMessage(message)) {
            stop = g_stop;
            lost = g_lost;
            guiThread = std::this_thread::get_id() == g_guiThread;
        }
    }
    if (previous) previous(type, context, message);
    if (!stop) return;
    stop();
    // Xlib's handler runs on whichever thread had a display of its own (a task's): waiting there
    // would hold the run, and so the GUI thread's wait for it, for good.
    if (!guiThread) return;
    if (!g_taken.exchange(true)) lost();
    // Returning would let Qt end the process under the run that is being stopped.
    for (;;) ::pause();
}

}  // namespace

bool isDisplayLossMessage(const QString& message) {
    // Both of Qt's paths: the event reader's "(error %d). Did the X11 server die?" and Xlib's
    // I/O error handler's ": %s (code %d)".
    return message.startsWith(QLatin1String("The X11 connection broke"));
}

DisplayLossHook::DisplayLossHook(std::function<void()> stop, std::function<void()> lost) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stop = std::move(stop);
    g_lost = std::move(lost);
    g_guiThread = std::this_thread::get_id();
    g_previous = qInstallMessageHandler(&onMessage);
}

DisplayLossHook::~DisplayLossHook() {
    std::lock_guard<std::mutex> lock(g_mutex);
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_stop = nullptr;
    g_lost = nullptr;
}

}  // namespace jvdiag
