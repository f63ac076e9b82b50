// Engine helpers: textures, colours, clocks, strings, the formatter and translation.
#include "ostragui/engine/JV3DUtils.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QString>

#include <time.h>

#include <mutex>
#include <optional>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JVGL.h"

namespace JV3DUtils {

// ---- textures

GLuint createTexture() {
    const GLuint name = JVGL.createTexture();
    if (name == 0) {
        JV3DLogError("JV3DUtils", "Failed to create texture");
        return 0;
    }
    // Texture parameters apply to the bound texture, hence the bind before them. The default
    // minifying filter expects mipmaps, so GL_LINEAR is what makes a texture with a single level
    // usable.
    JVGL.bindTexture(GL_TEXTURE_2D, name);
    if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
        QOpenGLFunctions* f = context->functions();
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    // Nothing stays bound, so a caller has to bind the returned name again before uploading pixels
    // to it.
    JVGL.bindTexture(GL_TEXTURE_2D, 0);
    return name;
}

bool loadTexture(const std::string& uri, GLenum target, GLenum format, bool flipY) {
    JV3DLogInfo("JV3DUtils", "loading texture %s", uri.c_str());
    JV3DLoadBitmapOptions options;
    // The component count must match the format, because texImage2D later reads the bitmap's bytes
    // in that layout.
    switch (format) {
        case GL_RGB: options.components = 3; break;
        case GL_RGBA: options.components = 4; break;
        case GL_LUMINANCE: options.components = 1; break;
        default:
            JV3DLogError("JV3DUtils", "Invalid component count %d", static_cast<int>(format));
            options.components = static_cast<int>(format);
            break;
    }
    options.flipY = flipY;
    const JV3DBitmap bitmap = loadBitmapSync(uri, options);
    // An empty bitmap is how a failed load shows; returning here leaves the bound texture's
    // contents as they were.
    if (bitmap.width * bitmap.height == 0) {
        JV3DLogError("JV3DUtils", "error loading texture %s", uri.c_str());
        return false;
    }
    // The pixels go to whatever texture the caller has bound to the target.
    JVGL.texImage2D(target, 0, format, bitmap, GL_UNSIGNED_BYTE);
    JVGL_s::checkError("JV3DUtils::loadTexture");
    return true;
}

// ---- colours

glm::vec4 colorFromArgb(uint32_t v) {
    // Alpha sits in the top byte: 0x80FF0000 gives (1, 0, 0, 0.502), since 0x80 is 128 and 128 /
    // 255 is about 0.502.
    return glm::vec4(((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f,
                     ((v >> 24) & 0xFF) / 255.0f);
}
glm::vec4 colorFromRgb(uint32_t v) {
    return glm::vec4(((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, 1.0f);
}
glm::vec4 colorFromRgba(uint32_t v) {
    // Here alpha is the lowest byte and red the top one: 0xFF000080 is the same half-transparent
    // red.
    return glm::vec4(((v >> 24) & 0xFF) / 255.0f, ((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f,
                     (v & 0xFF) / 255.0f);
}
glm::vec4 rgbaToVec4(uint32_t rgba) {
    return colorFromRgba(rgba);
}
glm::vec4 premultiplied(const glm::vec4& c) {
    return glm::vec4(c.r * c.a, c.g * c.a, c.b * c.a, c.a);
}
QColor toQColor(const glm::vec4& c) {
    // The casts cut the fraction off, so 0.5 becomes 127 (from 127.5). Components must lie within
    // 0 to 1, as QColor takes 0 to 255 only.
    QColor color;
    color.setRgb(static_cast<int>(c.r * 255), static_cast<int>(c.g * 255), static_cast<int>(c.b * 255),
                 static_cast<int>(c.a * 255));
    return color;
}

// ---- clocks

namespace {

int64_t systemClockNs(clockid_t id) {
    timespec now{};
    ::clock_gettime(id, &now);
    // The cast comes before the multiplication so that the product is computed in 64 bits.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Clocks {
    std::mutex mutex;
    ClockSource source;
    // Empty until elapsedMicroseconds is first called; an optional lets a test source start at 0
    // and still have a valid origin.
    std::optional<int64_t> originNs;
};

Clocks& clocks() {
    static Clocks* instance = new Clocks;  // used until the last engine thread ends
    return *instance;
}

// The caller holds the mutex, because the source can be replaced from setClockSource.
int64_t monotonicNs(Clocks& c) {
    return c.source.monotonicNs ? c.source.monotonicNs() : systemClockNs(CLOCK_MONOTONIC);
}

}  // namespace

void setClockSource(ClockSource source) {
    Clocks& c = clocks();
    // Source and origin change under one lock, so no elapsed time is measured against an origin
    // from another source.
    std::lock_guard<std::mutex> lock(c.mutex);
    c.source = std::move(source);
    c.originNs.reset();
}

int64_t nowMs() {
    Clocks& c = clocks();
    std::function<int64_t()> realtime;
    {
        // Only the copy is made under the lock; the source itself runs after it is released.
        std::lock_guard<std::mutex> lock(c.mutex);
        realtime = c.source.realtimeNs;
    }
    return (realtime ? realtime() : systemClockNs(CLOCK_REALTIME)) / 1000000;
}

int64_t elapsedMicroseconds() {
    Clocks& c = clocks();
    std::lock_guard<std::mutex> lock(c.mutex);
    // The source runs with the mutex held, so it must not call these clock functions itself.
    const int64_t now = monotonicNs(c);
    // The first call returns 0. With an origin of 5000000 ns, a reading of 7500000 ns gives 2500.
    if (!c.originNs) c.originNs = now;
    return (now - *c.originNs) / 1000;
}

// ---- strings

bool endsWith(const std::string& s, const std::string& suffix) {
    if (suffix.empty()) return true;
    if (s.size() < suffix.size()) return false;
    // The first occurrence must be the ending one (a suffix seen earlier gives false).
    return s.find(suffix) == s.size() - suffix.size();
}

std::vector<std::string> splitString(const std::string& s, const std::string& delimiter) {
    std::vector<std::string> parts;
    // An empty delimiter is found at every position without moving start on, so the loop below
    // would not end.
    if (delimiter.empty()) {
        parts.push_back(s);
        return parts;
    }
    std::size_t start = 0;
    for (std::size_t found = s.find(delimiter); found != std::string::npos; found = s.find(delimiter, start)) {
        parts.push_back(s.substr(start, found - start));
        start = found + delimiter.size();
    }
    // The rest after the last delimiter is added even when empty: "a,,b" gives "a", "" and "b",
    // "a," gives "a" and "", and an empty text gives one empty part.
    parts.push_back(s.substr(start));
    return parts;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) result += separator;
        result += parts[i];
    }
    return result;
}

std::string replaceAll(const std::string& s, const std::string& search, const std::string& replacement) {
    if (search.empty()) return s;
    std::string result;
    std::size_t start = 0;
    // The search goes on behind each match in the source text, so inserted text is not searched
    // again: replacing "a" by "aa" in "aa" gives "aaaa".
    for (std::size_t found = s.find(search); found != std::string::npos; found = s.find(search, start)) {
        result.append(s, start, found - start);
        result += replacement;
        start = found + search.size();
    }
    // The whole rest, one character included: dropping a one-character tail would cut
    // formatted texts ("a%1b" must give "aXb").
    result.append(s, start, std::string::npos);
    return result;
}

namespace {

std::size_t charLength(const std::string& s, std::size_t position) {
    const auto lead = static_cast<unsigned char>(s[position]);
    std::size_t length = 1;
    if (lead & 0x80) {
        length = 0;
        // The leading one bits of the first byte give the sequence length: 0xE2 is 11100010 in
        // binary, so three bytes.
        for (unsigned char bit = 0x80; bit && (lead & bit); bit >>= 1) ++length;
        if (length < 2) length = 1;  // a stray continuation byte
    }
    // A sequence cut off by the end of the string is shortened to the bytes there are. The
    // position must lie inside the string.
    return std::min(length, s.size() - position);
}

}  // namespace

// The position is a byte offset, whereas utf8Substring counts characters.
std::string utf8CharAt(const std::string& s, std::size_t position) {
    if (position >= s.size()) return std::string();
    return s.substr(position, charLength(s, position));
}

std::string utf8Substring(const std::string& s, std::size_t start, std::size_t count) {
    std::size_t position = 0;
    // Characters have different lengths, so the start is found by walking from the front. In "aéb"
    // with start 1 and count 1, the walk stops at byte 1 and the two bytes of "é" are returned.
    for (std::size_t i = 0; i < start && position < s.size(); ++i) position += charLength(s, position);
    if (position >= s.size()) return std::string();
    const std::size_t from = position;
    for (std::size_t i = 0; i < count && position < s.size(); ++i) position += charLength(s, position);
    return s.substr(from, position - from);
}

std::string toLower(const std::string& s) {
    // QString does the conversion so that letters outside ASCII change case too; the length in
    // bytes may differ afterwards.
    return QString::fromUtf8(s.data(), static_cast<int>(s.size())).toLower().toStdString();
}
std::string toUpper(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size())).toUpper().toStdString();
}
std::string translate(const std::string& key, int n) {
    // A key that has no translation comes back as it is; n selects the plural form and fills "%n".
    return QCoreApplication::translate("JV3D", key.c_str(), nullptr, n).toStdString();
}

std::shared_ptr<Formatter> Formatter::create(const std::string& text) {
    // The object has to belong to a shared_ptr, since arg calls shared_from_this.
    auto formatter = std::make_shared<Formatter>();
    formatter->text = text;
    return formatter;
}
std::shared_ptr<Formatter> Formatter::createTranslated(const std::string& key, int n) {
    return create(translate(key, n));
}
std::shared_ptr<Formatter> Formatter::arg(const std::string& value) {
    // Counted before use, so the first call fills "%1". For "%2 of %1", arg("5") gives "%2 of 5"
    // and arg("3") then gives "3 of 5". The formatter is changed in place and returned for
    // chaining.
    ++count;
    // The string tables write positional placeholders as "%1$s"; plain "%1" works as well.
    text = replaceAll(text, "%" + std::to_string(count) + "$s", value);
    // This must come second: run first, it would turn "%1$s" into the value followed by a stray
    // "$s".
    text = replaceAll(text, "%" + std::to_string(count), value);
    return shared_from_this();
}

}  // namespace JV3DUtils
