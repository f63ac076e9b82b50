#pragma once
// Qt's X11 platform ends the process with exit(1) when its connection to the X server breaks
// (the server ended, the session's connection cut), from the thread that found it, under the
// run's threads: no closed window, no quit, and the run's files stay behind. Its warning "The
// X11 connection broke", just before, is the last moment the tool has to stop the run itself.
#include <QString>
#include <functional>

namespace jvdiag {

// Whether a Qt warning is the X11 platform's word that the display is gone.
bool isDisplayLossMessage(const QString& message);

// While one exists, the display gone calls `stop` on the thread that found it; on the GUI thread
// (the one that made the hook) `lost` follows, in place of Qt's exit, and ends the process; a
// second finding there meanwhile waits for that end. On any other thread it returns after
// `stop`, so a thread the run waits for never blocks. Other messages go on to the handler
// installed before. One at a time, made on the GUI thread.
class DisplayLossHook {
public:
    DisplayLossHook(std::function<void()> stop, std::function<void()> lost);
    ~DisplayLossHook();
    DisplayLossHook(const DisplayLossHook&) = delete;
    DisplayLossHook& operator=(const DisplayLossHook&) = delete;
};

}  // namespace jvdiag
