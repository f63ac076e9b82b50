#pragma once
// The main window that hosts the pages, its placement, images from resources and tooltips.
// The window lives on the Qt GUI thread; other threads reach it only through Post.
#include <QImage>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "brx_diagnostics/jvdiag/jvui/MemStream.h"
#include "platform/WinTypes.h"

namespace JvUI {

class App {
public:
    App();
    virtual ~App();

    // Makes the main window on the GUI thread (blocking until it exists); whether it does.
    bool Create(const QString& className, const QImage& icon);
    // Asks the window to close; false without a window.
    bool Close();
    // Waits until the window is gone.
    void Join();
    // Runs `call` on the GUI thread later; false when there is no window.
    bool Post(std::function<void()> call);

    virtual void OnCreate(QWidget*) {}
    virtual int OnCommand(int, int, QWidget*) { return 1; }
    virtual void OnDestroy(QWidget*) {}

    QWidget* window() const { return window_; }

private:
    class MainWindow;
    QWidget* window_ = nullptr;
    std::mutex mutex_;
    std::condition_variable gone_;
    bool alive_ = false;
};

// Client area of exactly that size.
void resizeClient(QWidget* window, int width, int height);
// Centred on the work area of the screen under the cursor; offsets at least 0.
void centerOnCursorMonitor(QWidget* window);
QPoint centredOrigin(const QRect& workArea, const QSize& window);
void bringToFront(QWidget* window);
// The control's tooltip, replacing an earlier one.
void addTooltip(QWidget* control, const std::u16string& text);

// A new stream over a copy of the resource's bytes, or E_FAIL.
plat::HRESULT loadResourceStream(plat::HMODULE module, unsigned id, plat::LPCWSTR type, MemStream** out);
// The decoded image; empty (and logged) when missing or undecodable.
std::shared_ptr<QImage> loadResourceImage(plat::HMODULE module, unsigned id, plat::LPCWSTR type);
std::shared_ptr<QImage> decodeImage(MemStream& stream);

}  // namespace JvUI
