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

// While one exists, the display gone calls `lost` on the thread that found it, in place of
// Qt's exit; `lost` ends the process. A second thread finding it meanwhile waits for that end.
// Other messages go on to the handler installed before. One at a time, made on the GUI thread.
class DisplayLossHook {
public:
    explicit DisplayLossHook(std::function<void()> lost);
    ~DisplayLossHook();
    DisplayLossHook(const DisplayLossHook&) = delete;
    DisplayLossHook& operator=(const DisplayLossHook&) = delete;
};

}  // namespace jvdiag
