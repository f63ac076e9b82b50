#include "brx_diagnostics/jvdiag/dialogs/DisplayLoss.h"

#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <mutex>

namespace jvdiag {
namespace {

std::mutex g_mutex;  // guards the two below
QtMessageHandler g_previous = nullptr;
std::function<void()> g_lost;
std::atomic<bool> g_taken{false};

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::function<void()> lost;
    QtMessageHandler previous;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        previous = g_previous;
        if (type == QtWarningMsg && isDisplayLossMessage(message)) lost = g_lost;
    }
    if (previous) previous(type, context, message);
    if (!lost) return;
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

DisplayLossHook::DisplayLossHook(std::function<void()> lost) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lost = std::move(lost);
    g_previous = qInstallMessageHandler(&onMessage);
}

DisplayLossHook::~DisplayLossHook() {
    std::lock_guard<std::mutex> lock(g_mutex);
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_lost = nullptr;
}

}  // namespace jvdiag
