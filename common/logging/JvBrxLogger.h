#pragma once
// The logging back end: a logger drops requests above its level, formats the others into
// one line ("<date> <time>.<ms> [<pid>.<tid>] <mark>: <tag>: <message>\r\n") and hands it to
// its file context (common/logging/JvBrxLogFile.h). Level, size limit and the debug mirror
// (the debugger output of Windows programs: here standard error) come from the registry
// (SOFTWARE\Corvalt\BRX\Logging) and are re-read at most once every 60000 ms.
//
// Every program opens one process-wide logger (jvBrxLogOpen ...); separate loggers with
// files of their own come from jvBrxLogCreate. A logger may be used from any thread.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/logging/JvBrxLogFile.h"

namespace JvBrxLogging {

struct LogTime;

inline constexpr uint64_t kRefreshIntervalMs = 60000;

// Any thread.
class Logger {
public:
    virtual ~Logger();

    // Namespace may be null (the default namespace).
    virtual void open(const char* namespaceName, const char* product, const char* name, int32_t level,
                      uint32_t flags) = 0;
    virtual void open(const char16_t* namespaceName, const char16_t* product, const char16_t* name, int32_t level,
                      uint32_t flags) = 0;
    virtual void close() = 0;
    virtual void flush() = 0;
    // Tag may be null. Format conversions: common/logging/JvBrxLogFormat.h.
    virtual void logV(int32_t level, const char* tag, const char16_t* format, va_list args) = 0;
    virtual void logV(int32_t level, const char* tag, const char* format, va_list args) = 0;

    bool isEnabled(int32_t level) { return !isFiltered(level); }
    // True when the level is above the maximum level (signed comparison).
    virtual bool isFiltered(int32_t level) { return level > maxLevel_.load(std::memory_order_relaxed); }
    static int32_t bannerLevel(uint32_t flags) { return (flags & kFlagBannersAtDebug) ? 5 : 4; }

    // Untagged requests.
    void log(int32_t level, const char* format, ...);
    void log(int32_t level, const char16_t* format, ...);

    int32_t maxLevel() const { return maxLevel_.load(std::memory_order_relaxed); }

protected:
    std::atomic<int32_t> maxLevel_{0};
};

// The logger every program uses. Any thread; one plain mutex guards the file context, the
// flags and the configuration refresh; the level test reads two atomics without it.
class LoggerWin : public Logger {
public:
    explicit LoggerWin(std::shared_ptr<const TickClock> clock = nullptr);
    // A logger whose file follows `options` (common/logging/JvBrxLogFile.h).
    explicit LoggerWin(FileOptions options, std::shared_ptr<const TickClock> clock = nullptr);
    // Writes "***  LOG AUTO-CLOSED ***" (reaching the file only while open), then closes.
    ~LoggerWin() override;
    LoggerWin(const LoggerWin&) = delete;
    LoggerWin& operator=(const LoggerWin&) = delete;

    void open(const char* namespaceName, const char* product, const char* name, int32_t level,
              uint32_t flags) override;
    void open(const char16_t* namespaceName, const char16_t* product, const char16_t* name, int32_t level,
              uint32_t flags) override;
    void close() override;
    void flush() override;
    void logV(int32_t level, const char* tag, const char16_t* format, va_list args) override;
    void logV(int32_t level, const char* tag, const char* format, va_list args) override;
    // Re-reads the configuration first when the last read is more than 60000 ms old.
    bool isFiltered(int32_t level) override;

    bool debugOutput() const { return debugOutput_.load(std::memory_order_relaxed); }

    // What the destructor does, for a logger that lives until the process ends.
    void autoClose();

protected:
    virtual std::unique_ptr<FileContext> createFileContext(const std::u16string& namespaceName,
                                                           const std::u16string& product,
                                                           const std::u16string& name, int32_t level,
                                                           uint32_t flags);

private:
    void refreshConfiguration(std::unique_lock<std::mutex>& lock);
    void writeStartBanner();
    void writeLine(int32_t level, const LogTime& time, const std::string& tag, const char* message);

    std::atomic<bool> debugOutput_{false};
    std::atomic<uint32_t> flags_{0};
    std::mutex mutex_;
    std::unique_ptr<FileContext> fileContext_;
    std::atomic<uint64_t> lastRefresh_{0};
    std::shared_ptr<const TickClock> clock_;
    FileOptions options_;
};

}  // namespace JvBrxLogging

// ---- the process-wide logger (created on first use, closed when the process exits)
JvBrxLogging::LoggerWin* jvBrxLogInstance();

void jvBrxLogOpen(const char16_t* namespaceName, const char16_t* product, const char16_t* name, int32_t level,
                  uint32_t flags);
void jvBrxLogOpenA(const char* namespaceName, const char* product, const char* name, int32_t level, uint32_t flags);
void jvBrxLogOpenDefaultNs(const char16_t* product, const char16_t* name, int32_t level, uint32_t flags);
void jvBrxLogOpenDefaultNsA(const char* product, const char* name, int32_t level, uint32_t flags);
void jvBrxLogPrintW(int32_t level, const char* tag, const char16_t* format, ...);
void jvBrxLogPrintA(int32_t level, const char* tag, const char* format, ...);
void jvBrxLogPrintUntaggedW(int32_t level, const char16_t* format, ...);
void jvBrxLogPrintUntaggedA(int32_t level, const char* format, ...);
// Non-zero when a line of that level is written.
int jvBrxLogIsEnabled(int32_t level);
void jvBrxLogClose();
void jvBrxLogFlush();

// ---- separate loggers, released by the caller with jvBrxLogRelease
JvBrxLogging::Logger* jvBrxLogCreate(const char16_t* namespaceName, const char16_t* product, const char16_t* name,
                                     int32_t level, uint32_t flags);
JvBrxLogging::Logger* jvBrxLogCreateA(const char* namespaceName, const char* product, const char* name,
                                      int32_t level, uint32_t flags);
JvBrxLogging::Logger* jvBrxLogCreateDefaultNs(const char16_t* product, const char16_t* name, int32_t level,
                                              uint32_t flags);
JvBrxLogging::Logger* jvBrxLogCreateDefaultNsA(const char* product, const char* name, int32_t level,
                                               uint32_t flags);
// The functions below do nothing (or answer false) for a null logger.
void jvBrxLogPrintToW(JvBrxLogging::Logger* logger, int32_t level, const char16_t* format, ...);
void jvBrxLogPrintToA(JvBrxLogging::Logger* logger, int32_t level, const char* format, ...);
void jvBrxLogPrintTaggedToW(JvBrxLogging::Logger* logger, int32_t level, const char* tag, const char16_t* format,
                            ...);
void jvBrxLogPrintTaggedToA(JvBrxLogging::Logger* logger, int32_t level, const char* tag, const char* format, ...);
bool jvBrxLogIsEnabledOn(JvBrxLogging::Logger* logger, int32_t level);
void jvBrxLogFlushOn(JvBrxLogging::Logger* logger);
// Closes, then destroys the logger.
void jvBrxLogRelease(JvBrxLogging::Logger* logger);
