/*
 * Ties the element tree to a Qt window through an OpenGL context of its own.
 * initOpenGLRenderForWindow creates the context, sets the view rectangle, installs the drawing
 * context, builds the scene and draws a first frame. Afterwards renderFrame advances and draws the
 * tree, and the dispatch methods feed it input; they make the context current for their work and
 * release it at the end, so GL work outside them must make it current itself. uninitOpenGLRender
 * takes everything down, also after a failed start.
 */
#include "newInstaller/installerUI/toolkit/gl/OpenGLScene.h"

#include <GL/gl.h>

#include <QCursor>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>

#include "common/logging/HLXLogLine.h"
#include "newInstaller/installerUI/toolkit/DrawingContext.h"
#include "newInstaller/installerUI/toolkit/Renderable.h"
#include "newInstaller/installerUI/toolkit/gl/GLDrawingContext.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLTextureManager.h"

namespace {

constexpr char kInitTag[] = "OpenGLScene::initOpenGLRenderForWindow";

// Fixed-function drawing needs a desktop context: compatibility profile 2.1, double
// buffered, 8 bits per colour channel, no depth, stencil or alpha buffer.
QSurfaceFormat installerFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    return format;
}

bool isSoftwareRenderer() {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string name = renderer ? renderer : "";
    // Lower-cased because the names searched for are lower case. A missing renderer string matches
    // none of them and counts as accelerated.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* soft : {"llvmpipe", "softpipe", "software", "swrast"})
        if (name.find(soft) != std::string::npos) return true;
    return false;
}

void logSelectedFormatOnce(const QSurfaceFormat& format) {
    // One flag for the whole process: later scenes log nothing here.
    static bool logged = false;
    if (logged) return;
    logged = true;
    const bool soft = isSoftwareRenderer();
    // Qt reports -1 for a size that is not set, so 8, 8, 8 and -1 add up to 24 bits.
    const int bits = std::max(0, format.redBufferSize()) + std::max(0, format.greenBufferSize()) +
                     std::max(0, format.blueBufferSize()) + std::max(0, format.alphaBufferSize());
    HLXLogLine(JV::LogLevel::Info, kInitTag)
        << "Selected format: accelerated=" << int(!soft) << ", bpp=" << bits
        << ", depth=" << std::max(0, format.depthBufferSize()) << ", mcd=0, soft=" << int(soft)
        << ", icd=" << int(!soft) << ", dBuff=" << int(format.swapBehavior() != QSurfaceFormat::SingleBuffer);
}

}  // namespace

std::uint64_t OpenGLScene::monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, the rest cut off: 2 s and 1,500,000 ns give 2001. The monotonic clock
    // does not jump when the system time is set.
    return std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
}

OpenGLScene::OpenGLScene() : clock(monotonicMilliseconds) {}

OpenGLScene::~OpenGLScene() {
    if (context) uninitOpenGLRender();
}

// An empty function brings back the monotonic clock, so clock can be called without a test.
void OpenGLScene::setClock(Clock value) { clock = value ? std::move(value) : Clock(monotonicMilliseconds); }

bool OpenGLScene::makeCurrent() {
    if (!context || !window) return false;
    // Skips the switch when this context is already current.
    if (QOpenGLContext::currentContext() == context.get()) return true;
    return context->makeCurrent(window);
}

bool OpenGLScene::initOpenGLRenderForWindow(QWindow* target) {
    HLXLogLine(JV::LogLevel::Debug, kInitTag) << "";
    window = target;
    // Every failure leaves through here: uninitOpenGLRender also copes with a half-finished start,
    // where the context may be null or not current.
    auto fail = [this](const char* message) {
        HLXLogLine(JV::LogLevel::Error, kInitTag) << message;
        uninitOpenGLRender();
        return false;
    };
    if (!window) return fail("GetDC failed");
    // Surface type and format take effect when the native window is created, so a window that
    // already has a handle is left as it is.
    if (!window->handle()) {
        window->setSurfaceType(QSurface::OpenGLSurface);
        window->setFormat(installerFormat());
        window->create();
    }
    context = std::make_unique<QOpenGLContext>();
    context->setFormat(installerFormat());
    // An OpenGL ES context is turned down as well, since it lacks glBegin and the other
    // immediate-mode calls the drawing uses. The second try takes Qt's default format.
    if (!context->create() || context->isOpenGLES()) {
        HLXLogLine(JV::LogLevel::Error, kInitTag) << "ChoosePixelFormat failed, try non accelerated";
        context = std::make_unique<QOpenGLContext>();
        context->setFormat(QSurfaceFormat::defaultFormat());
        if (!context->create()) return fail("ChoosePixelFormat failed again, exiting");
    }
    if (!context->makeCurrent(window)) return fail("wglMakeCurrentfailed");
    // Needs the context current, because it asks GL for the renderer's name.
    logSelectedFormatOnce(context->format());

    window->requestActivate();
    const QRect frame = window->geometry();
    // Must come before setupGLState, which takes the viewport and projection from these values.
    setViewRect(frame.x(), frame.y(), frame.width(), frame.height());
    setDrawingContext(&GLDrawingContext::instance());
    setupGLState();
    setupScene();
    renderFrame();
    return true;
}

void OpenGLScene::uninitOpenGLRender() {
    HLXLogLine(JV::LogLevel::Debug, "OpenGLScene::uninitOpenGLRender") << "";
    // The result is not checked, since the cleanup must also run when there is no context or
    // window.
    makeCurrent();
    removeAllSubviews();
    if (context) {
        // GL textures can be deleted only with their context, or one sharing with it, current, so
        // this comes before doneCurrent and the reset.
        OpenGLTextureManager::instance().releaseTexturesForDC(context.get());
        context->doneCurrent();
        context.reset();
    }
    window = nullptr;
}

void OpenGLScene::setupGLState() {
    const Color background = getBackgroundColor();
    glShadeModel(GL_SMOOTH);
    glClearColor(background.r, background.g, background.b, background.a);
    glDisable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // Ordinary alpha blending, the same pair of factors that Renderable starts with.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, viewWidth, viewHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-viewWidth, viewWidth, -viewHeight, viewHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void OpenGLScene::renderFrame() {
    if (!makeCurrent()) return;
    // Set again on each call, so a changed view rectangle or background colour takes effect
    // without further notice.
    setupGLState();
    const std::uint64_t now = clock();
    // Draws at most once per 10 ms. After a frame at 5000, a call at 5004 draws nothing and one at
    // 5016 steps by 0.016 s; the first frame steps by 0. Testing the order first keeps the
    // unsigned difference from wrapping if a clock runs backwards.
    if (!lastFrameTime || (now >= *lastFrameTime && now - *lastFrameTime >= 10)) {
        const float seconds = lastFrameTime ? float(now - *lastFrameTime) / 1000.0f : 0.0f;
        lastFrameTime = now;
        // Animations advance before drawing, so the frame shows the state for its own time.
        update(seconds);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        // Replaces the projection from setupGLState: the elements' matrices already yield
        // normalised device coordinates, and another scaling would shrink them.
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        render(float(viewWidth), float(viewHeight));
        context->swapBuffers(window);
    }
    context->doneCurrent();
}

void OpenGLScene::dispatchMouseEvent(UIMouseEvent* event) {
    // Callbacks run with the context current, so they can create or release textures.
    makeCurrent();
    ISuperview::dispatchMouseEvent(event);
    // After the dispatch, as a callback may have moved, hidden or removed the element under the
    // pointer.
    updateCursor();
    if (context) context->doneCurrent();
}

void OpenGLScene::dispatchKeyboardEvent(UIKeyboardEvent* event) {
    makeCurrent();
    ISuperview::dispatchKeyboardEvent(event);
    updateCursor();
    if (context) context->doneCurrent();
}

void OpenGLScene::updateCursor() {
    Renderable* element = nullptr;
    if (window) {
        // Asks for the pointer's present position instead of taking it from an event, so this
        // works after keyboard input too.
        const QPoint client = window->mapFromGlobal(QCursor::pos());
        element = hitTestVisible(float(client.x()), float(client.y()));
    }
    if (element) element->updateCursor();
    else requestCursor(CursorShape::Arrow);
}

Vec2 OpenGLScene::getViewSize() const { return {float(viewWidth), float(viewHeight)}; }

Vec2 OpenGLScene::getViewOrigin() const { return {float(viewLeft), float(viewTop)}; }

void OpenGLScene::setViewRect(int left, int top, int width, int height) {
    viewLeft = left;
    viewTop = top;
    viewWidth = width;
    // A height of 0 would give glOrtho an empty vertical range, which GL rejects; getViewSize then
    // reports 1 as well.
    viewHeight = height == 0 ? 1 : height;
}

// setupGLState reads this as the clear colour: black with alpha 0.7.
Color OpenGLScene::getBackgroundColor() const { return {0, 0, 0, 0.7f}; }
