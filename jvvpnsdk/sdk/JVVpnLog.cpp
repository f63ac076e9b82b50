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
constexpr std::size_t kFirstBufferSize = 128;

std::atomic<int> facadeLevel{kInitialLevel};

struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<const LogSink> sink;
};

SinkSlot& slot() {
    static SinkSlot* s = new SinkSlot;  // SDK threads may log until the process ends
    return *s;
}

std::shared_ptr<const LogSink> currentSink() {
    std::lock_guard<std::mutex> lock(slot().mutex);
    return slot().sink;
}

bool passes(int level) { return level <= facadeLevel.load(std::memory_order_relaxed) && currentSink() != nullptr; }

}  // namespace

void setLogLevel(int level) { facadeLevel.store(level, std::memory_order_relaxed); }

int logLevel() { return facadeLevel.load(std::memory_order_relaxed); }

void setLogSink(LogSink sink) {
    std::shared_ptr<const LogSink> next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().sink = std::move(next);
}

void logMessage(int level, const char* tag, const char* format, va_list args) {
    const std::shared_ptr<const LogSink> sink = currentSink();
    if (!sink || !format) return;
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return;  // a format the C library refuses: nothing half-formatted
    std::vector<char> buffer(kFirstBufferSize);
    if (static_cast<std::size_t>(length) >= kFirstBufferSize) buffer.resize(static_cast<std::size_t>(length) + 1);
    va_list format_args;
    va_copy(format_args, args);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), format, format_args);
    va_end(format_args);
    if (written < 0) return;
    buffer[static_cast<std::size_t>(length)] = '\0';
    (*sink)(level, tag ? tag : "", buffer.data());
}

#define JVVPN_LOG_LEVEL_FUNCTION(name, level)                  \
    void name(const char* tag, const char* format, ...) {      \
        if (!passes(level)) return;                            \
        va_list args;                                          \
        va_start(args, format);                                \
        logMessage(level, tag, format, args);                  \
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
    setLogSink(&writeToLogFile);
    if (jvBrxLogIsEnabled(Verbose) && logLevel() < Verbose) setLogLevel(Verbose);
}

}  // namespace JVVpnLog
