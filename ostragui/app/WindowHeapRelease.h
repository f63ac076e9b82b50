#pragma once
// Gives a destroyed window's heap back to the system. glibc keeps what a program frees in its
// arenas; a window's items, scene graph and GL buffers free tens of megabytes at once, which
// stay resident until the allocator trims. Installed as the application's event filter, it
// follows every window whose surface is made and, once such a window is gone, trims once from
// the event loop (after the whole deletion, children included). GUI thread only.
#include <QObject>

#include <functional>

class WindowHeapRelease : public QObject {
    Q_OBJECT
public:
    // trim: what gives the heap back; malloc_trim(0) unless a test passes its own.
    explicit WindowHeapRelease(std::function<void()> trim = {}, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void windowDestroyed();

private:
    std::function<void()> trim_;
    bool trimQueued_ = false;
};
