/*
 * Hosts the scene in a frameless Qt window and translates Qt's mouse and key input into the
 * toolkit's events. CreateAndShow does the setup through the derived class's setupWindow and
 * createScene; until then the scene is null, so the input handlers check for it. The scene sees a
 * left press first, and one it leaves unhandled may start dragging the window. A close request or
 * a changed screen is passed on through the NotificationCenter.
 */
#include "newInstaller/installerUI/app/OpenGLWindow.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include "common/logging/HLXLogLine.h"
#include "newInstaller/installerUI/app/InstallerScene.h"
#include "newInstaller/installerUI/toolkit/DrawingContext.h"
#include "newInstaller/installerUI/toolkit/NotificationCenter.h"
#include "newInstaller/installerUI/toolkit/Renderable.h"
#include "newInstaller/installerUI/toolkit/UIEvent.h"

namespace {

std::function<std::uint64_t()>& sceneClock() {
    static std::function<std::uint64_t()> clock;
    return clock;
}

}  // namespace

// Takes effect for scenes created afterwards, since CreateAndShow hands the clock over once. An
// empty function leaves the scene its own clock.
void COpenGLWindow::setSceneClock(std::function<std::uint64_t()> clock) { sceneClock() = std::move(clock); }

// Gives the codes the scene compares with setKeyCode, such as 27 for the close button and 13 for
// the centre button. Keys not listed pass through with their Qt value.
int toolkitKeyCode(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Space: return 32;
    default: break;
    }
    // Qt's digit and letter keys already are their upper-case character codes.
    return qtKey;
}

COpenGLWindow::COpenGLWindow() {
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    // The handler captures this window, so the destructor has to take it back.
    setCursorHandler([this](CursorShape shape) {
        setCursor(shape == CursorShape::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
}

COpenGLWindow::~COpenGLWindow() {
    setCursorHandler(nullptr);
    // Done while the window still exists, before the scene member is destroyed. The scene is null
    // if CreateAndShow never ran.
    if (scene) scene->uninitOpenGLRender();
}

bool COpenGLWindow::CreateAndShow() {
    HLXLogLine(JV::LogLevel::Debug, "COpenGLWindow::CreateAndShow") << "";
    if (isVisible()) {
        HLXLogLine(JV::LogLevel::Info, "COpenGLWindow::CreateAndShow") << "Already visible";
        return true;
    }
    // These two calls depend on the derived class, which is why they happen here and not in the
    // constructor.
    setupWindow();
    scene = createScene();
    if (sceneClock()) scene->setClock(sceneClock());
    // The scene takes the window before it exists, so the surface is an OpenGL one.
    // The scene takes the window before it exists, so the surface is an OpenGL one; it builds
    // its content and draws once GL is ready.
    scene->initOpenGLRenderForWindow(this);
    show();
    // No platform window after show means that creation failed.
    if (!handle()) {
        HLXLogLine(JV::LogLevel::Error, "COpenGLWindow::CreateAndShow") << "Main window creation failed!";
        return false;
    }
    watchScreen(screen());
    connect(this, &QWindow::screenChanged, this, [this](QScreen* now) {
        watchScreen(now);
        OnResolutionChanged();
    });
    return true;
}

void COpenGLWindow::watchScreen(QScreen* watched) {
    // A window may have no screen, and then there is nothing to watch.
    if (!watched) return;
    connect(watched, &QScreen::geometryChanged, this, [this] { OnResolutionChanged(); }, Qt::UniqueConnection);
}

void COpenGLWindow::OnResolutionChanged() {
    HLXLogLine(JV::LogLevel::Info, "COpenGLWindow::OnResolutionChanged") << "";
    NotificationCenter& center = NotificationCenter::getInstance();
    // One screen change can raise several signals; while a notification is still waiting, further
    // ones are dropped.
    if (!center.isNotificationPending("WindowsResolutionChanged")) center.postNotification("WindowsResolutionChanged");
}

void COpenGLWindow::renderIdle() {
    // Nothing is drawn while the window is not exposed, for example when it is hidden.
    if (scene && isExposed()) scene->renderFrame();
}

bool COpenGLWindow::event(QEvent* event) {
    if (event->type() == QEvent::Close) {
        // Refusing the event keeps Qt from closing the window; OnClose decides what happens next.
        event->ignore();
        OnClose();
        return true;
    }
    return QWindow::event(event);
}

// A drag starts only if the scene did not handle the press and the point hits either nothing or a
// disabled element, such as the background.
void COpenGLWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->pos();
    UIMouseEvent down(UIMouseEvent::LeftDown, at.x(), at.y());
    if (scene) scene->dispatchMouseEvent(&down);
    event->accept();
    if (!isDraggable() || down.handled || !scene) return;
    Renderable* under = scene->hitTest(float(at.x()), float(at.y()));
    if (under && !under->isDisabled()) return;
    dragging = true;
    // With the grab, moves and the release keep arriving when the cursor leaves the window.
    setMouseGrabEnabled(true);
    dragLeft = x();
    dragTop = y();
    dragStartX = at.x();
    dragStartY = at.y();
}

void COpenGLWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->pos();
    UIMouseEvent move(UIMouseEvent::Move, at.x(), at.y());
    if (scene) scene->dispatchMouseEvent(&move);
    event->accept();
    if (!dragging) return;
    // The cursor's client position against where the drag last put the window: X moves a
    // window some time after the request, so the event's own client position may still be
    // against the old place, and the window would run ahead of the cursor.
    const QPoint client = event->globalPos() - QPoint(dragLeft, dragTop);
    // Example: the window is at 100 and was pressed at 30 inside it. With the cursor at 150 on the
    // screen, client is 50 and the new left edge is 50 + 100 - 30 = 120, so the cursor is again at
    // 30.
    dragLeft = client.x() + dragLeft - dragStartX;
    dragTop = client.y() + dragTop - dragStartY;
    setPosition(dragLeft, dragTop);
    if (scene) scene->setViewRect(dragLeft, dragTop, width(), height());
}

void COpenGLWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The drag ends before the scene sees the release.
    if (dragging) {
        dragging = false;
        setMouseGrabEnabled(false);
    }
    const QPoint at = event->pos();
    UIMouseEvent up(UIMouseEvent::LeftUp, at.x(), at.y());
    if (scene) scene->dispatchMouseEvent(&up);
    event->accept();
}

void COpenGLWindow::wheelEvent(QWheelEvent* event) {
    const QPoint at = event->globalPosition().toPoint();
    UIMouseEvent wheel(event->angleDelta().y() > 0 ? UIMouseEvent::WheelUp : UIMouseEvent::WheelDown, at.x(), at.y());
    if (scene) scene->dispatchMouseEvent(&wheel);
    event->accept();
}

void COpenGLWindow::keyPressEvent(QKeyEvent* event) {
    if (scene) {
        UIKeyboardEvent down(UIKeyboardEvent::KeyDown, toolkitKeyCode(event->key()));
        scene->dispatchKeyboardEvent(&down);
        // Text follows the key press as separate events, one per UTF-16 unit: typing a small a
        // sends KeyDown 65, then Character 97.
        for (const QChar character : event->text()) {
            UIKeyboardEvent typed(UIKeyboardEvent::Character, character.unicode());
            scene->dispatchKeyboardEvent(&typed);
        }
    }
    event->accept();
}

void COpenGLWindow::keyReleaseEvent(QKeyEvent* event) {
    UIKeyboardEvent up(UIKeyboardEvent::KeyUp, toolkitKeyCode(event->key()));
    if (scene) scene->dispatchKeyboardEvent(&up);
    event->accept();
}

// The values are only kept here until createScene passes copies of them to the scene.
OpenGLWindowInstaller::OpenGLWindowInstaller(int mode, std::u16string installedVersion,
                                             std::u16string installingVersion, bool improveServiceEnabled)
    : mode(mode), installedVersion(std::move(installedVersion)), installingVersion(std::move(installingVersion)),
      improveServiceEnabled(improveServiceEnabled) {}

std::unique_ptr<OpenGLScene> OpenGLWindowInstaller::createScene() {
    return std::make_unique<InstallerScene>(mode, installedVersion, installingVersion, improveServiceEnabled);
}

void OpenGLWindowInstaller::setupWindow() {
    // Without a screen the window's own size stands in for it, which puts the window at 0, 0.
    const QRect screenSize = screen() ? screen()->geometry() : QRect(0, 0, kWidth, kHeight);
    resize(kWidth, kHeight);
    setPosition(screenSize.width() / 2 - kWidth / 2, screenSize.height() / 2 - kHeight / 2);
    setTitle(QStringLiteral("Corvalt Velmora Installer"));
}

void OpenGLWindowInstaller::OnClose() {
    HLXLogLine(JV::LogLevel::Info, "OpenGLWindowInstaller::OnClose") << "Window closed";
    NotificationCenter::getInstance().postNotification("ExitProcess", 1);
}
