// The globe view item.
#include "ostragui/globe/HLXGlobeView.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QQuickWindow>
#include <QSGTransformNode>
#include <QScreen>
#include <QTimerEvent>

#include <cmath>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/globe/GlobeViewRenderer.h"

namespace {
// A 20 ms interval gives at most 50 frame requests a second, since 1000 / 20 = 50.
constexpr int kFrameIntervalMs = 20;
}  // namespace

// The renderer is made first because the property functions and QML slots call it without a null
// check. Its OpenGL set-up waits for the first paint, since this constructor runs on the GUI
// thread.
HLXGlobeView::HLXGlobeView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    renderer_ = std::make_unique<GlobeViewRenderer>();
    setRenderTarget(QQuickPaintedItem::InvertedYFramebufferObject);
    frameTimer_.start(kFrameIntervalMs, this);
    connect(this, &QQuickItem::widthChanged, this, &HLXGlobeView::onSizeChanged);
    connect(this, &QQuickItem::heightChanged, this, &HLXGlobeView::onSizeChanged);
}

HLXGlobeView::~HLXGlobeView() {
    frameTimer_.stop();
    renderer_->releaseResources();
    renderer_.reset();
}

qreal HLXGlobeView::devicePixelRatioOfScreen() const {
    QQuickWindow* w = window();
    return w && w->screen() ? w->screen()->devicePixelRatio() : 1.0;
}

void HLXGlobeView::timerEvent(QTimerEvent* event) {
    // The timer keeps running while the item is hidden; a size change made meanwhile stays in
    // sizeChanged_ until a later paint takes it.
    if (!isVisible()) return;
    if (event->timerId() == frameTimer_.timerId()) {
        // A still globe asks for no frame: updatePaintNode would skip it anyway, but the window
        // would still synchronise, render and swap 50 times a second for nothing.
        if (renderer_ && (sizeChanged_ || !renderer_->isIdle())) QQuickItem::update();
        return;
    }
    QObject::timerEvent(event);
}

void HLXGlobeView::onSizeChanged() {
    const qreal ratio = devicePixelRatioOfScreen();
    // The contents size is in device pixels with fractions cut off: a 401 x 300 item at ratio 1.5
    // gets 601 x 450. It is set before the flag, so a paint that sees the flag reads the new size.
    setContentsSize(QSize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio)));
    sizeChanged_ = true;
}

QSGNode* HLXGlobeView::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) {
    // Returning the old node leaves the last drawn picture on screen without calling paint. A
    // pending size change must pass even when the renderer is idle.
    if (renderer_->isIdle() && !sizeChanged_) return oldNode;
    QSGNode* node = QQuickPaintedItem::updatePaintNode(oldNode, data);
    const qreal ratio = devicePixelRatioOfScreen();
    if (data && data->transformNode && ratio != 1.0) {
        // The framebuffer is drawn at device resolution and shown at the item's logical size.
        QMatrix4x4 matrix = data->transformNode->matrix();
        const float wanted = static_cast<float>(1.0 / ratio);
        // The test keeps the scaling from piling up. At ratio 2 the entry goes from 1 to 0.5 and
        // matches on the next frame; without the test it would then become 0.25.
        if (std::fabs(matrix(0, 0) - wanted) > 1e-6f) {
            matrix.scale(wanted);
            data->transformNode->setMatrix(matrix);
        }
    }
    return node;
}

void HLXGlobeView::paint(QPainter* painter) {
    if (!isVisible()) return;
    if (!QOpenGLContext::currentContext()) {
        // Qt Quick's software backend has no framebuffer objects: the rest of the window works.
        if (!softwareNoticeLogged_.exchange(true))
            JV3DLogWarning("HLXGlobeView", "No OpenGL scene graph: the globe draws nothing");
        return;
    }
    painter->beginNativePainting();
    {
        // Held for the whole frame, so that a GUI-thread change made under the same lock cannot
        // fall between update and draw.
        std::lock_guard<std::recursive_mutex> lock(globeRenderMutex());
        // The flag is cleared before the size is read: a resize that comes later sets it again and
        // gets its own frame.
        if (sizeChanged_.exchange(false)) {
            const QSize size = contentsSize();
            renderer_->setViewportSize(size.width(), size.height());
        }
        if (!initialized_) {
            renderer_->init();
            initialized_ = true;  // a failed set-up is not tried again
        }
        // Reading an error also clears it, so one left from before is not blamed on the drawing
        // below.
        const GLenum error = QOpenGLContext::currentContext()->functions()->glGetError();
        if (error != GL_NO_ERROR) JV3DLogWarning("HLXGlobeView", "glError:0x%X", static_cast<unsigned>(error));
        renderer_->update();
        renderer_->draw();
        painter->endNativePainting();
    }
}

void HLXGlobeView::injectManipulationEvent(int, int, HLXGlobeView::ManipulationType) {}

void HLXGlobeView::setNode(const QString& siteId, const QString& countryCode, double latitude, double longitude,
                           qlonglong durationMS, bool force) {
    // Near 180 degrees a float's step is about 0.000015 degrees, under two metres on the ground.
    renderer_->setNode(siteId.toStdString(), countryCode.toStdString(), static_cast<float>(latitude),
                       static_cast<float>(longitude), static_cast<int64_t>(durationMS), force);
}

void HLXGlobeView::setCountryFlagUri(const QString& countryId, const QString& uri) {
    renderer_->setCountryFlagUri(countryId.toStdString(), uri.toStdString());
}

QColor HLXGlobeView::globeBackgroundColor() const { return renderer_->globeBackgroundColor(); }
void HLXGlobeView::setGlobeBackgroundColor(const QColor& color) { renderer_->setGlobeBackgroundColor(color); }
QColor HLXGlobeView::globeForegroundColor() const { return renderer_->globeForegroundColor(); }
void HLXGlobeView::setGlobeForegroundColor(const QColor& color) { renderer_->setGlobeForegroundColor(color); }
QColor HLXGlobeView::globeBorderColor() const { return renderer_->globeBorderColor(); }
void HLXGlobeView::setGlobeBorderColor(const QColor& color) { renderer_->setGlobeBorderColor(color); }
float HLXGlobeView::globeBorderWidth() const { return renderer_->globeBorderWidth(); }
void HLXGlobeView::setGlobeBorderWidth(float width) { renderer_->setGlobeBorderWidth(width); }
