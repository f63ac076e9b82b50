// Engine log entry points, the printf-style formatter and the console sink.
#include "ostragui/engine/JV3DLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace jv3d {
// May be emptied to silence the log: the callers test it before use.
LogCallback logCallback = &JV3DLogToConsole;
// Higher numbers are more detailed: 3 would let fatal, error and warning through, 6 passes all
// levels.
int maxLogLevel = 6;
}  // namespace jv3d

// Formats in two passes, one to measure and one to write. It does not test maxLogLevel; the entry
// points below do that.
void JV3DLogV(JV3DLogLevel level, const char* tag, const char* format, va_list args) {
    std::vector<char> buffer(128, '\0');
    va_list counting;
    // A va_list can be walked only once, so the measuring pass uses a copy.
    va_copy(counting, args);
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (length < 0) {
        // A format error still reaches the callback, as an empty text.
        buffer[0] = '\0';
    } else {
        // The length leaves out the closing zero: 127 characters fit the 128 bytes, 128 make it
        // grow to 129.
        if (static_cast<std::size_t>(length) >= buffer.size()) buffer.resize(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        buffer[static_cast<std::size_t>(length)] = '\0';
    }
    // The text lives in the local buffer, so a callback that keeps it must copy it.
    if (jv3d::logCallback) jv3d::logCallback(level, tag, buffer.data());
}

// The level is tested before the arguments are touched, so a filtered message costs no formatting.
#define JV3D_FORMATTED_ENTRY(name, level)                       \
    void name(const char* tag, const char* format, ...) {       \
        if (jv3d::maxLogLevel < (level)) return;                \
        va_list args;                                           \
        va_start(args, format);                                 \
        JV3DLogV(level, tag, format, args);                     \
        va_end(args);                                           \
    }
JV3D_FORMATTED_ENTRY(JV3DLogFatal, JV3DLogLevelFatal)
JV3D_FORMATTED_ENTRY(JV3DLogError, JV3DLogLevelError)
JV3D_FORMATTED_ENTRY(JV3DLogWarning, JV3DLogLevelWarning)
JV3D_FORMATTED_ENTRY(JV3DLogInfo, JV3DLogLevelInfo)
JV3D_FORMATTED_ENTRY(JV3DLogDebug, JV3DLogLevelDebug)
JV3D_FORMATTED_ENTRY(JV3DLogVerbose, JV3DLogLevelVerbose)
#undef JV3D_FORMATTED_ENTRY

static void logText(JV3DLogLevel level, const char* tag, const std::string& text) {
    if (jv3d::maxLogLevel < level) return;
    // The text is not used as a format, so percent signs in it come through unchanged.
    if (jv3d::logCallback) jv3d::logCallback(level, tag, text.c_str());
}
void JV3DLogErrorText(const char* tag, const std::string& text) { logText(JV3DLogLevelError, tag, text); }
void JV3DLogDebugText(const char* tag, const std::string& text) { logText(JV3DLogLevelDebug, tag, text); }
void JV3DLogVerboseText(const char* tag, const std::string& text) { logText(JV3DLogLevelVerbose, tag, text); }

void JV3DLogToConsole(JV3DLogLevel level, const char* tag, const char* text) {
    static std::mutex* consoleMutex = new std::mutex;  // lives to the end: used from static destructors
    std::lock_guard<std::mutex> lock(*consoleMutex);
    // Thread id and level are printed without a gap: thread 4321 at level 2 starts with "43212".
    // Null pointers are replaced because %s must not be given one.
    std::printf("%ld%d %s: %s\n", static_cast<long>(::syscall(SYS_gettid)), static_cast<int>(level), tag ? tag : "",
                text ? text : "");
    std::fflush(stdout);
}
