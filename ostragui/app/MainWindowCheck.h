#pragma once
// Whether the main window can draw. On X11 a window is exposed, and its scene graph made,
// only by the event loop, so the check runs the loop (bounded) until the scene graph is
// initialised or reports an error. In software mode Qt Quick's software backend draws
// without an OpenGL context and stands in for one. GUI thread, during start-up.
class QQuickWindow;

enum class WindowDrawState {
    Drawing,
    NoSceneGraph,
    NoOpenGlContext,
};

// How long the check waits for the first scene graph at most.
constexpr int kSceneGraphWaitMs = 20000;

WindowDrawState waitForWindowToDraw(QQuickWindow& window, int timeoutMs = kSceneGraphWaitMs);
