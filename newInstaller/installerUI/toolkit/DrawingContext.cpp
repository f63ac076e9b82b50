/*
 * Holds the process-wide drawing context and cursor handler, so elements can draw and ask for a
 * cursor without knowing the layers behind them.
 */
#include "newInstaller/installerUI/toolkit/DrawingContext.h"

#include <utility>

namespace {

DrawingContext* g_context = nullptr;

// Built on first use, so it exists whenever it is called.
std::function<void(CursorShape)>& cursorHandler() {
    static std::function<void(CursorShape)> handler;
    return handler;
}

}  // namespace

void setDrawingContext(DrawingContext* context) { g_context = context; }

DrawingContext* drawingContext() { return g_context; }

void setCursorHandler(std::function<void(CursorShape)> handler) { cursorHandler() = std::move(handler); }

void requestCursor(CursorShape shape) {
    if (cursorHandler()) cursorHandler()(shape);
}
