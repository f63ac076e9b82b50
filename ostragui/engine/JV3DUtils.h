#pragma once
// The engine's helpers: textures, bitmap loading through the host, colours, clocks, UTF-8
// string helpers, a placeholder formatter and translation. The texture functions need a
// current OpenGL context (render thread); everything else is pure and any thread may call it,
// except setClockSource (tests, before other threads use the clocks).
#include <qopengl.h>

#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "ostragui/engine/JV3DBitmap.h"

namespace JV3DUtils {

GLuint createTexture();
bool loadTexture(const std::string& uri, GLenum target, GLenum format, bool flipY);

using LoadBitmapCallback = std::function<void(JV3DLoadBitmapCallbackArgs&)>;
// The callback runs exactly once, on a worker thread; the future waits for the load.
std::future<void> loadBitmap(const std::string& uri, const JV3DLoadBitmapOptions& options, LoadBitmapCallback callback);
JV3DBitmap loadBitmapSync(const std::string& uri, const JV3DLoadBitmapOptions& options);
void toSingleChannel(const QImage& image, std::vector<unsigned char>& destination, bool reverseRows);

glm::vec4 colorFromArgb(uint32_t argb);
glm::vec4 colorFromRgb(uint32_t rgb);
glm::vec4 colorFromRgba(uint32_t rgba);
glm::vec4 rgbaToVec4(uint32_t rgba);
glm::vec4 premultiplied(const glm::vec4& color);
QColor toQColor(const glm::vec4& color);

// Where the clocks read time: the system's CLOCK_REALTIME and CLOCK_MONOTONIC unless a test
// sets its own source (nanoseconds each).
struct ClockSource {
    std::function<int64_t()> realtimeNs;
    std::function<int64_t()> monotonicNs;
};
// Replaces the source (an empty one restores the system's) and forgets the elapsed origin.
void setClockSource(ClockSource source);
int64_t nowMs();
// Microseconds since the first call (the origin is taken once, thread-safely).
int64_t elapsedMicroseconds();

bool endsWith(const std::string& s, const std::string& suffix);
std::vector<std::string> splitString(const std::string& s, const std::string& delimiter);
std::string join(const std::vector<std::string>& parts, const std::string& separator);
std::string replaceAll(const std::string& s, const std::string& search, const std::string& replacement);
std::string utf8CharAt(const std::string& s, std::size_t position);
std::string utf8Substring(const std::string& s, std::size_t start, std::size_t count);
std::string toLower(const std::string& s);
std::string toUpper(const std::string& s);
std::string translate(const std::string& key, int n);

// "%1", "%2" ... filled in order by arg. Held by shared pointer; one thread at a time.
class Formatter : public std::enable_shared_from_this<Formatter> {
public:
    static std::shared_ptr<Formatter> create(const std::string& text);
    static std::shared_ptr<Formatter> createTranslated(const std::string& key, int n);
    std::shared_ptr<Formatter> arg(const std::string& value);
    const std::string& str() const { return text; }

    int count = 0;
    std::string text;
};

}  // namespace JV3DUtils
