/*
 * Hosts a main window that lives on the Qt GUI thread while other threads create it, post calls to
 * it and wait for its end. Create builds the window there, Post queues work on it, Close goes
 * through Post, and Join sleeps until the window's destructor reports that it is gone. The mutex
 * ties the window pointer and the alive flag together for Post and Join. The window keeps a
 * reference to its App, which must therefore outlive it. The free functions place windows and turn
 * module resources into images.
 */
#include "brx_diagnostics/jvdiag/jvui/App.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QIcon>
#include <QScreen>
#include <QThread>

#include "common/logging/JvBrxLogger.h"
#include "platform/Resources.h"

namespace JvUI {

class App::MainWindow : public QWidget {
public:
    // Closing the window deletes it, and the destructor is what wakes Join.
    explicit MainWindow(App& app) : app_(app) { setAttribute(Qt::WA_DeleteOnClose); }
    ~MainWindow() override {
        // Called before the mutex is taken, so an override may use Post or Close; the child
        // widgets still exist here.
        app_.OnDestroy(this);
        std::lock_guard<std::mutex> lock(app_.mutex_);
        app_.window_ = nullptr;
        app_.alive_ = false;
        app_.gone_.notify_all();
    }

private:
    App& app_;
};

namespace {

// A blocking queued call to the caller's own thread would deadlock, hence the direct call. As both
// ways finish before returning, callers may capture locals by reference.
void onGuiThread(const std::function<void()>& call) {
    if (QThread::currentThread() == qApp->thread()) call();
    else QMetaObject::invokeMethod(qApp, call, Qt::BlockingQueuedConnection);
}

}  // namespace

App::App() = default;

App::~App() = default;

bool App::Create(const QString& className, const QImage& icon) {
    if (!qApp) return false;
    onGuiThread([&] {
        auto* window = new MainWindow(*this);
        window->setWindowTitle(className);
        window->setObjectName(className);
        if (!icon.isNull()) window->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
        window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            window_ = window;
            alive_ = true;
        }
        // Outside the lock, so that OnCreate can already call Post.
        OnCreate(window);
    });
    return window_ != nullptr;
}

bool App::Post(std::function<void()> call) {
    // Held across the invoke: the destructor needs the same mutex, so the window cannot go between
    // the test and the call. Qt drops queued calls whose receiver is destroyed first.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_) return false;
    return QMetaObject::invokeMethod(window_, std::move(call), Qt::QueuedConnection);
}

// True means only that the request was queued, even when called on the GUI thread.
bool App::Close() {
    return Post([this] {
        if (window_) window_->close();
    });
}

// Not for the GUI thread while the window lives: blocking there would stop the event loop that has
// to destroy it.
void App::Join() {
    std::unique_lock<std::mutex> lock(mutex_);
    gone_.wait(lock, [this] { return !alive_; });
}

void resizeClient(QWidget* window, int width, int height) { window->setFixedSize(width, height); }

// An 800x600 window in a 1920x1040 area at 0,0 goes to 560,220. A height of 1100 would give -30,
// which becomes 0 and keeps the top edge in view.
QPoint centredOrigin(const QRect& work, const QSize& window) {
    return QPoint(work.left() + std::max(0, (work.width() - window.width()) / 2),
                  work.top() + std::max(0, (work.height() - window.height()) / 2));
}

void centerOnCursorMonitor(QWidget* window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    window->move(centredOrigin(screen->availableGeometry(), window->frameGeometry().size()));
}

void bringToFront(QWidget* window) {
    // Qt counts a minimised window as visible, so only hidden ones are left alone.
    if (!window->isVisible()) return;
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
}

void addTooltip(QWidget* control, const std::u16string& text) { control->setToolTip(QString::fromStdU16String(text)); }

// On success the caller owns the stream and must Release it; on failure `out` is not written.
plat::HRESULT loadResourceStream(plat::HMODULE module, unsigned id, plat::LPCWSTR type, MemStream** out) {
    const plat::HRSRC found = plat::FindResourceW(module, plat::MAKEINTRESOURCEW(id), type);
    const plat::HGLOBAL loaded = found ? plat::LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? plat::LockResource(loaded) : nullptr;
    if (!bytes) return kEFail;
    *out = new MemStream(std::string(static_cast<const char*>(bytes), plat::SizeofResource(module, found)));
    return kSOk;
}

std::shared_ptr<QImage> decodeImage(MemStream& stream) {
    StreamStat stat;
    plat::HRESULT result = stream.Stat(&stat, kStatFlagNoName);
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    unsigned long read = 0;
    // Rewinds first, so the stream's current position does not matter.
    if (result == kSOk) result = stream.Seek(0, kSeekSet, nullptr);
    if (result == kSOk) result = stream.Read(bytes.data(), static_cast<unsigned long>(bytes.size()), &read);
    auto image = std::make_shared<QImage>();
    if (result != kSOk || !image->loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(read))) {
        jvBrxLogPrintA(2, "JvUI::decodeImage", "Cannot decode image: stream result 0x%08x, %lu bytes",
                       static_cast<unsigned>(result), read);
        return {};
    }
    return image;
}

std::shared_ptr<QImage> loadResourceImage(plat::HMODULE module, unsigned id, plat::LPCWSTR type) {
    MemStream* stream = nullptr;
    const plat::HRESULT result = loadResourceStream(module, id, type, &stream);
    if (result != kSOk) {
        jvBrxLogPrintA(2, "JvUI::loadResourceImage", "No image resource %u: 0x%08x", id, static_cast<unsigned>(result));
        return {};
    }
    std::shared_ptr<QImage> image = decodeImage(*stream);
    stream->Release();
    return image;
}

}  // namespace JvUI
