#include "jvvpnsdk/sdk/JVVpnLog.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "common/logging/JvBrxLogger.h"

namespace JVVpnLog {
namespace {

constexpr int kInitialLevel = 5;
constexpr std::size_t kStackBufferSize = 512;

std::atomic<int> facadeLevel{kInitialLevel};

// The sink with, for the log-file sink, the logging library's own level test: a line that
// sink would drop is not formatted at all.
struct InstalledSink {
    LogSink write;
    bool (*writes)(int level) = nullptr;
};

struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<const InstalledSink> sink;
};

SinkSlot& slot() {
    static SinkSlot* s = new SinkSlot;  // SDK threads may log until the process ends
    return *s;
}

std::shared_ptr<const InstalledSink> currentSink() {
    std::lock_guard<std::mutex> lock(slot().mutex);
    return slot().sink;
}

void install(std::shared_ptr<const InstalledSink> next) {
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().sink = std::move(next);
}

// The sink when a message of this level is written, else null.
std::shared_ptr<const InstalledSink> sinkFor(int level) {
    if (level > facadeLevel.load(std::memory_order_relaxed)) return nullptr;
    std::shared_ptr<const InstalledSink> sink = currentSink();
    if (sink && sink->writes && !sink->writes(level)) return nullptr;
    return sink;
}

bool logFileWrites(int level) { return jvBrxLogIsEnabled(level) != 0; }

// Formats by the C library's printf rules and calls the sink. Most lines fit the stack
// buffer and are formatted once; a longer one is formatted again into a buffer of its size.
void formatAndSend(const LogSink& sink, int level, const char* tag, const char* format, va_list args) {
    char small[kStackBufferSize];
    va_list first;
    va_copy(first, args);
    const int length = std::vsnprintf(small, sizeof small, format, first);
    va_end(first);
    if (length < 0) return;  // a format the C library refuses: nothing half-formatted
    if (static_cast<std::size_t>(length) < sizeof small) {
        sink(level, tag ? tag : "", small);
        return;
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    va_list again;
    va_copy(again, args);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), format, again);
    va_end(again);
    if (written < 0) return;
    buffer[static_cast<std::size_t>(length)] = '\0';
    sink(level, tag ? tag : "", buffer.data());
}

}  // namespace

void setLogLevel(int level) { facadeLevel.store(level, std::memory_order_relaxed); }

int logLevel() { return facadeLevel.load(std::memory_order_relaxed); }

void setLogSink(LogSink sink) {
    install(sink ? std::make_shared<const InstalledSink>(InstalledSink{std::move(sink), nullptr}) : nullptr);
}

void logMessage(int level, const char* tag, const char* format, va_list args) {
    const std::shared_ptr<const InstalledSink> sink = currentSink();
    if (!sink || !format) return;
    formatAndSend(sink->write, level, tag, format, args);
}

#define JVVPN_LOG_LEVEL_FUNCTION(name, level)                  \
    void name(const char* tag, const char* format, ...) {      \
        const auto sink = sinkFor(level);                      \
        if (!sink || !format) return;                          \
        va_list args;                                          \
        va_start(args, format);                                \
        formatAndSend(sink->write, level, tag, format, args);  \
        va_end(args);                                          \
    }

JVVPN_LOG_LEVEL_FUNCTION(logError, Error)
JVVPN_LOG_LEVEL_FUNCTION(logWarning, Warning)
JVVPN_LOG_LEVEL_FUNCTION(logInfo, Info)
JVVPN_LOG_LEVEL_FUNCTION(logDebug, Debug)
JVVPN_LOG_LEVEL_FUNCTION(logVerbose, Verbose)

#undef JVVPN_LOG_LEVEL_FUNCTION

void writeToLogFile(int level, const char* tag, const char* message) {
    if (!jvBrxLogIsEnabled(level)) return;
    jvBrxLogPrintUntaggedW(level, u"%hs: %hs", tag ? tag : "", message ? message : "");
}

void installLogFileSink() {
    install(std::make_shared<const InstalledSink>(InstalledSink{&writeToLogFile, &logFileWrites}));
    if (jvBrxLogIsEnabled(Verbose) && logLevel() < Verbose) setLogLevel(Verbose);
}

}  // namespace JVVpnLog
