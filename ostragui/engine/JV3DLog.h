#pragma once
// The engine's logging: every message leaves the engine through one callback object, the
// console sink until the host installs its own. Entry points may be called on any thread;
// the callback object is set once at start-up, before any engine object exists.
#include <cstdarg>
#include <functional>
#include <string>

enum JV3DLogLevel : int {
    JV3DLogLevelFatal = 1,
    JV3DLogLevelError = 2,
    JV3DLogLevelWarning = 3,
    JV3DLogLevelInfo = 4,
    JV3DLogLevelDebug = 5,
    JV3DLogLevelVerbose = 6,
};

namespace jv3d {
using LogCallback = std::function<void(JV3DLogLevel level, const char* tag, const char* text)>;
extern LogCallback logCallback;
// Every level up to this one reaches the callback; the program's logger filters.
extern int maxLogLevel;
}  // namespace jv3d

#define JV3D_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

void JV3DLogV(JV3DLogLevel level, const char* tag, const char* format, va_list args) JV3D_PRINTF_FORMAT(3, 0);
void JV3DLogFatal(const char* tag, const char* format, ...) JV3D_PRINTF_FORMAT(2, 3);
void JV3DLogError(const char* tag, const char* format, ...) JV3D_PRINTF_FORMAT(2, 3);
void JV3DLogWarning(const char* tag, const char* format, ...) JV3D_PRINTF_FORMAT(2, 3);
void JV3DLogInfo(const char* tag, const char* format, ...) JV3D_PRINTF_FORMAT(2, 3);
void JV3DLogDebug(const char* tag, const char* format, ...) JV3D_PRINTF_FORMAT(2, 3);
void JV3DLogVerbose(const char* tag, const char* format, ...) JV3D_PRINTF_FORMAT(2, 3);
void JV3DLogErrorText(const char* tag, const std::string& text);
void JV3DLogDebugText(const char* tag, const std::string& text);
void JV3DLogVerboseText(const char* tag, const std::string& text);

// The default sink: "<thread id><level> <tag>: <text>" and a new line on standard output.
void JV3DLogToConsole(JV3DLogLevel level, const char* tag, const char* text);
