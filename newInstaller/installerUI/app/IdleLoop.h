#pragma once
// The program's idle step, run by a 2 ms timer on the GUI thread: the window draws (the scene
// keeps to one frame per 10 ms), then every updateable gets the seconds since the previous
// step (0 the first time), which advances animations and delivers notifications. A test may
// drive the millisecond clock. GUI thread only.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

class COpenGLWindow;

class IdleLoop : public QObject {
public:
    using Clock = std::function<std::uint64_t()>;

    explicit IdleLoop(COpenGLWindow* window, Clock clock = nullptr);
    // Starts the 2 ms timer.
    void start();
    void step();

private:
    COpenGLWindow* window;
    Clock clock;
    std::optional<std::uint64_t> previous;
    QTimer timer;
};
