#pragma once
// Helpers for GUI tests running under Xvfb (see cmake/JvGuiTest.cmake): the one
// QApplication of the test program (made before the first test, after the default OpenGL ES
// 2.0 surface format is set), event processing until a condition holds, screenshots kept as
// artifacts, pixel probes and the X server's stacking order. GUI thread only.
#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jvguitest {

// Processes events until `condition` holds; false when it still fails after `limitMs` of
// wall time (a guard against a hang, never a way to wait for something: a 2-core CI machine
// running sixteen tests may take most of a minute to start a child program).
bool processEventsUntil(const std::function<bool()>& condition, int limitMs = 60000);
// Processes what is queued now, including posted deferred deletions.
void flushEvents();

// Saves the image as <JV_GUI_ARTIFACTS>/<name>.png and returns the path ("" when not saved).
QString keepScreenshot(const QImage& image, const QString& name);
// The whole root window of the display as the X server has it.
QImage grabScreen();
// The pixel's colour; invalid outside the image.
QColor probe(const QImage& image, int x, int y);
// Whether two colours differ by at most `tolerance` in each channel.
bool near(const QColor& a, const QColor& b, int tolerance);

// Top-level window ids in the X server's stacking order, bottom first
// (`xwininfo -root -children` lists the top first).
std::vector<std::uintptr_t> stackingOrder();

}  // namespace jvguitest
