#pragma once
// The GL profile the engine draws with, for every context a program makes: OpenGL ES 2.0
// with a 24-bit depth and an 8-bit stencil buffer. GUI thread, before the application object.
#include <QSurfaceFormat>

namespace jv3d {
QSurfaceFormat engineSurfaceFormat();
// Makes engineSurfaceFormat() Qt's default format.
void setDefaultSurfaceFormat();
}  // namespace jv3d
