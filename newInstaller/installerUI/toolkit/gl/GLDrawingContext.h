#pragma once
// The element tree's drawing on fixed-function OpenGL: the model-view matrix, textures from
// the texture manager, colour, blending, the unit quad and its outline. The scene installs it
// as the process's drawing context. GUI thread, with the scene's context current.
#include "newInstaller/installerUI/toolkit/DrawingContext.h"

class GLDrawingContext : public DrawingContext {
public:
    static GLDrawingContext& instance();

    void loadModelView(const Mat4& matrix) override;
    bool bindTexture(const std::u16string& name) override;
    void disableTexturing() override;
    void setColor(float r, float g, float b, float a) override;
    void setBlendFunc(int source, int destination) override;
    void drawUnitQuad() override;
    void drawUnitSquareOutline(float lineWidth) override;

    // The unit quad showing the texture's part from s = 0 to `s`, t = `t` to 1 (first row on top).
    static void drawUnitQuadPart(float s, float t);
    // Binds a GL texture name for 2-D texturing.
    static void bindGLTexture(unsigned name);
};
