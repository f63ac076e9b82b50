// The GL tests' context: the default surface format (OpenGL ES 2.0) on an offscreen surface.
#include "ostragui/testsupport/GlTestContext.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include "ostragui/testsupport/GuiTestSupport.h"

namespace jvguitest {

GlTestContext::GlTestContext(int width, int height)
    : surface_(std::make_unique<QOffscreenSurface>()), context_(std::make_unique<QOpenGLContext>()) {
    surface_->setFormat(QSurfaceFormat::defaultFormat());
    surface_->create();
    context_->setFormat(QSurfaceFormat::defaultFormat());
    // Leaves fbo_ null and valid_ false, so a test has to ask isValid() before it draws.
    if (!context_->create() || !context_->makeCurrent(surface_.get())) return;
    QOpenGLFramebufferObjectFormat format;
    // A framebuffer object has no depth or stencil buffer unless asked, and depth tests would then
    // have no effect.
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    fbo_ = std::make_unique<QOpenGLFramebufferObject>(width, height, format);
    valid_ = fbo_->isValid() && fbo_->bind();
    // The viewport starts at the offscreen surface's size, not the framebuffer's.
    if (valid_) context_->functions()->glViewport(0, 0, width, height);
}

// The framebuffer object is freed while its context is current, as its GL names belong to that
// context. The context is then released before the members go, context first and surface last.
GlTestContext::~GlTestContext() {
    if (context_ && context_->makeCurrent(surface_.get())) fbo_.reset();
    if (context_) context_->doneCurrent();
}

bool GlTestContext::makeCurrent() {
    // Binds the framebuffer again, so drawing returns to it even if other code bound another one
    // meanwhile.
    return context_->makeCurrent(surface_.get()) && (!fbo_ || fbo_->bind());
}

void GlTestContext::doneCurrent() {
    context_->doneCurrent();
}

QImage GlTestContext::readBack(const QString& keepAs) {
    if (!fbo_) return QImage();
    const QImage image = fbo_->toImage(false);
    if (!keepAs.isEmpty()) keepScreenshot(image, keepAs);
    return image;
}

}  // namespace jvguitest
