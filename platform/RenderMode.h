#pragma once
// The GUI's render modes on Linux. On Windows the GUI falls back from ANGLE to WARP (mode 1)
// and to Qt's software OpenGL (mode 2); here mode 1 is Mesa's software rasteriser llvmpipe
// (LIBGL_ALWAYS_SOFTWARE=1) and mode 2 Qt Quick's software renderer (QT_QUICK_BACKEND=software),
// which draws without an OpenGL context (3-D views stay empty). Call before the application
// object exists. GUI thread.
namespace plat {

// Sets the variables of mode 1 or 2; mode 0 sets nothing.
void applyRenderMode(int mode);
// Removes the variables applyRenderMode set in this process, so a restart starts in mode 0.
void clearRenderMode();
// True when Qt Quick draws with its software renderer: start-up then takes the window as
// drawing although it has no OpenGL context.
bool rendersWithoutOpenGl();

}  // namespace plat
