#pragma once
// What an element needs of the rendering layer to draw itself: the model-view matrix, a
// texture by file name, colour, blending, one quad and the four border lines. The OpenGL layer
// installs its implementation with setDrawingContext; until then elements draw nothing. The
// cursor an element asks for goes to the window layer the same way (setCursorHandler).
// GUI thread only.
#include <functional>
#include <string>

#include "newInstaller/installerUI/toolkit/UITypes.h"

enum class CursorShape { Arrow, Hand };

class DrawingContext {
public:
    virtual ~DrawingContext() = default;

    virtual void loadModelView(const Mat4& matrix) = 0;
    // Binds the named texture for 2-D texturing; false (texturing left off) when the texture
    // manager has none for that name.
    virtual bool bindTexture(const std::u16string& name) = 0;
    virtual void disableTexturing() = 0;
    virtual void setColor(float r, float g, float b, float a) = 0;
    virtual void setBlendFunc(int source, int destination) = 0;
    // The unit square from (0, 0) to (1, -1), texture (0, 1) at (0, 0) (first image row on top).
    virtual void drawUnitQuad() = 0;
    // The four edges of the unit square as lines of the given width.
    virtual void drawUnitSquareOutline(float lineWidth) = 0;
};

// The process's drawing context (not owned; null: nothing is drawn).
void setDrawingContext(DrawingContext* context);
DrawingContext* drawingContext();

// The window layer's cursor setter (empty: the request is dropped).
void setCursorHandler(std::function<void(CursorShape)> handler);
void requestCursor(CursorShape shape);
