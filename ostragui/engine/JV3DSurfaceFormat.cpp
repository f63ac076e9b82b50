/*
 * Fills one QSurfaceFormat and installs it as Qt's default; contexts and surfaces made earlier
 * keep the format they had.
 */
#include "ostragui/engine/JV3DSurfaceFormat.h"

namespace jv3d {

QSurfaceFormat engineSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setVersion(2, 0);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    return format;
}

void setDefaultSurfaceFormat() { QSurfaceFormat::setDefaultFormat(engineSurfaceFormat()); }

}  // namespace jv3d
