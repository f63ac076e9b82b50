#pragma once
// The SDK's log facade: printf-style functions per level that format a message and hand it,
// with the writer's tag, to the one installed sink. Nothing is written until a sink is
// installed. Any thread may log; set the level and the sink during set-up, before other SDK
// threads log.
#include <cstdarg>
#include <functional>

namespace JVVpnLog {

enum LogLevel : int { Fatal = 1, Error = 2, Warning = 3, Info = 4, Debug = 5, Verbose = 6 };

using LogSink = std::function<void(int level, const char* tag, const char* message)>;

// A message of level L passes when L is at most this level (5 at start).
void setLogLevel(int level);
int logLevel();
// Replaces the sink; an empty one discards everything.
void setLogSink(LogSink sink);

// Formats by the C library's printf rules and calls the sink. A format the C library refuses
// writes nothing.
void logMessage(int level, const char* tag, const char* format, va_list args);

void logError(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logWarning(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logInfo(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logDebug(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logVerbose(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The sink the core installs: one line "<tag>: <message>" in the process log, when the
// logging library writes that level.
void writeToLogFile(int level, const char* tag, const char* message);

// The core's logging set-up after the process log is open: installs writeToLogFile (a line of
// a level the process log does not write is then not even formatted) and
// raises the facade level to 6 when the process log writes level 6 (it never lowers it).
void installLogFileSink();

}  // namespace JVVpnLog
