#pragma once
// An OpenGL ES 2.0 context made current on an offscreen surface, with a framebuffer object
// to draw into and read back (for GL tests under Xvfb with Mesa's llvmpipe). Thread that
// made it only.
#include <QImage>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace jvguitest {

class GlTestContext {
public:
    GlTestContext(int width = 64, int height = 64);
    ~GlTestContext();

    bool isValid() const { return valid_; }
    bool makeCurrent();
    void doneCurrent();
    QOpenGLContext* context() const { return context_.get(); }
    QOpenGLFramebufferObject* framebuffer() const { return fbo_.get(); }
    // The framebuffer's pixels (top row first), also kept as <name>.png when a name is given.
    QImage readBack(const QString& keepAs = QString());

private:
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
    bool valid_ = false;
};

}  // namespace jvguitest
