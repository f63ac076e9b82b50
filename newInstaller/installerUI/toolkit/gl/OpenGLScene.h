#pragma once
// The root of the installer's element tree: owns the OpenGL context on the window, draws
// frames (at most one per 10 ms of its millisecond clock) and routes input. The context is
// current only around a frame or an input dispatch. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "newInstaller/installerUI/toolkit/ISuperview.h"
#include "newInstaller/installerUI/toolkit/UITypes.h"

class QOpenGLContext;
class QWindow;

class OpenGLScene : public ISuperview {
public:
    // Milliseconds of a monotonic clock; 64 bits, so it never wraps.
    using Clock = std::function<std::uint64_t()>;
    static std::uint64_t monotonicMilliseconds();

    OpenGLScene();
    ~OpenGLScene() override;

    // Top-level elements from the last to the first, then the cursor of the element under it.
    void dispatchMouseEvent(UIMouseEvent* event) override;
    void dispatchKeyboardEvent(UIKeyboardEvent* event) override;
    Renderable* asRenderable() override { return nullptr; }

    // Builds the content; called once the context exists.
    virtual void setupScene() = 0;
    // Makes a compatibility-profile OpenGL 2.1 context (double buffered, 8-bit RGB, no depth)
    // on `window`, else one of Qt's default format; false (everything undone) on failure.
    virtual bool initOpenGLRenderForWindow(QWindow* window);
    virtual void uninitOpenGLRender();
    // Called on every idle turn; draws when 10 ms have passed since the last frame.
    virtual void renderFrame();
    virtual Vec2 getViewSize() const;
    virtual Vec2 getViewOrigin() const;
    virtual void setViewRect(int left, int top, int width, int height);
    virtual Color getBackgroundColor() const;

    // The frame clock (monotonicMilliseconds unless a test drives it).
    void setClock(Clock clock);
    QOpenGLContext* getContext() const { return context.get(); }
    QWindow* getWindow() const { return window; }

private:
    bool makeCurrent();
    void setupGLState();
    void updateCursor();

    QWindow* window = nullptr;
    std::unique_ptr<QOpenGLContext> context;
    std::optional<std::uint64_t> lastFrameTime;
    int viewLeft = 0;
    int viewTop = 0;
    int viewWidth = 0;
    int viewHeight = 1;
    Clock clock;
};
