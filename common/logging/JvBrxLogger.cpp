/*
 * Turns log calls into lines and hands them to a file context, for one process-wide logger and for
 * loggers created separately. The free functions at the end forward their arguments to a logger;
 * `logV` tests the level and formats the message, and `writeLine` mirrors the line to standard
 * error if asked and writes it to the file under `mutex_`. The level test also drives the
 * configuration refresh, which sets up the file and triggers the start banner. `mutex_` is not
 * recursive, so code that holds it must not log through the same logger.
 */
#include "common/logging/JvBrxLogger.h"

#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <new>
#include <unistd.h>

#include "common/logging/JvBrxLogFormat.h"
#include "common/text/HLXStringUtils.h"
#include "platform/Handles.h"
#include "platform/Security.h"

namespace JvBrxLogging {
namespace {

// Logging never changes the error a caller is about to report.
class KeepLastError {
public:
    // Methods declare this object before they take the lock, so it is destroyed last and puts the
    // error back after the file calls and the unlocking.
    KeepLastError() : saved_(plat::GetLastError()) {}
    ~KeepLastError() { plat::SetLastError(saved_); }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    plat::DWORD saved_;
};

// Process and thread ids are read once; a forked child reads its own again.
std::atomic<uint32_t> g_processId{0};
// Zero means not read yet, for this id as for `g_processId`.
thread_local uint32_t t_threadId = 0;

// Runs in the child right after a fork, where the cached values would still be the parent's.
void forgetIdsAfterFork() {
    g_processId.store(0);
    t_threadId = 0;  // the child's only thread is the one that forked
}

uint32_t processId() {
    uint32_t id = g_processId.load(std::memory_order_relaxed);
    // Two threads may both find zero here and read the id; they store the same value, so relaxed
    // order is enough.
    if (id == 0) {
        // The static initializer registers the handler once, before the id is first stored, so
        // that a cached id does not outlive a fork.
        static const int registered = ::pthread_atfork(nullptr, nullptr, forgetIdsAfterFork);
        (void)registered;
        id = plat::GetCurrentProcessId();
        g_processId.store(id, std::memory_order_relaxed);
    }
    return id;
}

uint32_t threadId() {
    if (t_threadId == 0) t_threadId = plat::GetCurrentThreadId();
    return t_threadId;
}

// Building a string from a null pointer is undefined, so a null argument becomes an empty string.
std::u16string wideOrEmpty(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }
std::u16string narrowToWide(const char* text) {
    return text ? HLXStringUtils::utf8ToWide(text) : std::u16string();
}

// The debugger output of Windows programs: here the process's standard error, one write per
// line so that lines of several threads stay whole.
void mirrorToDebugger(const std::string& line) {
    const char* data = line.data();
    std::size_t size = line.size();
    while (size > 0) {
        // A write may accept only part of the line: if 60 of 100 bytes go out, the loop goes on
        // with the last 40. A result of 0 or -1 drops the rest.
        const ssize_t n = ::write(2, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The argument is the format of the rejected request, not its finished text. The conversion
// follows the width of that format: %hs for UTF-8, %ls for UTF-16.
const char kTooLargeNarrow[] = "JV_BRX_LOG failure: too large message. Format: %hs";
const char16_t kTooLargeWide[] = u"JV_BRX_LOG failure: too large message. Format: %ls";

}  // namespace

// ---- Logger

Logger::~Logger() = default;

void Logger::log(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logV(level, nullptr, format, args);
    va_end(args);
}

void Logger::log(int32_t level, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    logV(level, nullptr, format, args);
    va_end(args);
}

// ---- LoggerWin

LoggerWin::LoggerWin(std::shared_ptr<const TickClock> clock)
    : clock_(clock ? std::move(clock) : systemTickClock()) {}

LoggerWin::LoggerWin(FileOptions options, std::shared_ptr<const TickClock> clock)
    : clock_(clock ? std::move(clock) : systemTickClock()), options_(options) {}

// The body runs while the members are still alive. Virtual calls made from here reach this class's
// own versions, not those of a derived class.
LoggerWin::~LoggerWin() { autoClose(); }

void LoggerWin::autoClose() {
    KeepLastError keep;
    // Logged before the lock is taken, since `writeLine` locks `mutex_` itself, and before the
    // context goes, or the line would miss the file. After `close` there is no context, and the
    // line can appear only in the standard error mirror.
    log(bannerLevel(flags_.load()), "***  LOG AUTO-CLOSED ***");
    std::lock_guard<std::mutex> lock(mutex_);
    fileContext_.reset();
}

// Converts the names to UTF-16 and leaves the work to the other overload. A null name arrives
// there as an empty string, which has the same effect as null.
void LoggerWin::open(const char* namespaceName, const char* product, const char* name, int32_t level,
                     uint32_t flags) {
    KeepLastError keep;
    const std::u16string ns = narrowToWide(namespaceName);
    const std::u16string p = narrowToWide(product);
    const std::u16string n = narrowToWide(name);
    open(ns.c_str(), p.c_str(), n.c_str(), level, flags);
}

void LoggerWin::open(const char16_t* namespaceName, const char16_t* product, const char16_t* name, int32_t level,
                     uint32_t flags) {
    KeepLastError keep;
    std::unique_lock<std::mutex> lock(mutex_);
    if (fileContext_) return;  // already open: a second open changes nothing
    // Set before the refresh below, because the start banner reads the flags for its level and its
    // UTC wording.
    flags_.store(flags);
    fileContext_ = createFileContext(wideOrEmpty(namespaceName), wideOrEmpty(product), wideOrEmpty(name), level, flags);
    if (flags & kFlagDeferredStart) {
        // These values only bridge the time until the first level test, which refreshes before it
        // compares and takes both settings from the context.
        maxLevel_.store(6);
        debugOutput_.store(false);
        lastRefresh_.store(0);  // the first level test sets the file up
    } else {
        maxLevel_.store(level);
        refreshConfiguration(lock);
    }
}

// Called with `mutex_` held, so an override must not log through this logger.
std::unique_ptr<FileContext> LoggerWin::createFileContext(const std::u16string& namespaceName,
                                                          const std::u16string& product, const std::u16string& name,
                                                          int32_t level, uint32_t flags) {
    return std::make_unique<FileContext>(std::make_unique<FileSystem::Path>(), namespaceName, product, name, level,
                                         flags, clock_, options_);
}

// The caller must hold `lock` and holds it again on return, but it is released while the banner is
// written. Another thread may log or close the file in that gap, so nothing learned about
// `fileContext_` before the call can be relied on after it. Without a context only the time stamp
// changes; level and mirror keep their last values.
void LoggerWin::refreshConfiguration(std::unique_lock<std::mutex>& lock) {
    bool started = false;
    if (fileContext_) {
        started = fileContext_->init();
        debugOutput_.store(fileContext_->debugOutput());
        maxLevel_.store(fileContext_->logLevel());
    }
    // Stored before the banner, whose own level test would otherwise find the refresh still due.
    // The release order pairs with the acquire load in `isFiltered`: a thread that sees the new
    // time also sees the new level.
    lastRefresh_.store(clock_->nowMs(), std::memory_order_release);
    if (started) {
        // The banner goes through the normal path, which takes the lock itself.
        lock.unlock();
        writeStartBanner();
        lock.lock();
    }
}

// Refreshes the limit first when it is due. A time of 0 is due in any case; otherwise the age must
// exceed the interval, so a read at 10000 ms still holds at 70000 and is due at 70001. With
// `readConfigurationOnce` only 0 counts.
bool LoggerWin::isFiltered(int32_t level) {
    const uint64_t last = lastRefresh_.load(std::memory_order_acquire);
    auto due = [this](uint64_t at) {
        return at == 0 || (!options_.readConfigurationOnce && clock_->nowMs() - at > kRefreshIntervalMs);
    };
    if (due(last)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Tested again under the lock, as another thread may have refreshed while this one waited.
        if (due(lastRefresh_.load())) refreshConfiguration(lock);
    }
    // With a limit of 4, level 4 passes and level 5 is dropped.
    return level > maxLevel_.load(std::memory_order_relaxed);
}

// Must be called without `mutex_`, which is taken here for the empty line and again when `log`
// writes.
void LoggerWin::writeStartBanner() {
    const uint32_t flags = flags_.load();
    const int32_t level = bannerLevel(flags);
    // Tested here as well as in `logV`, so that a suppressed banner leaves no stray empty line.
    if (isFiltered(level)) return;
    plat::DWORD session = 0;
    // A failed lookup shows as 0xdeadbeef in the banner.
    if (!plat::ProcessIdToSessionId(plat::GetCurrentProcessId(), &session)) session = 0xdeadbeef;
    const int offset = utcOffsetMinutes();
    const int hours = offset / 60;
    const int minutes = offset % 60;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fileContext_) fileContext_->write("\r\n", 2);  // an empty line between runs
    }
    if (flags & kFlagUtc)
        log(level, "***  LOGGING STARTED  *** (UTC+00:00, local:%+02d:%02d, session: 0x%x)", hours, minutes, session);
    else
        log(level, "***  LOGGING STARTED  *** (UTC%+02d:%02d, session: 0x%x)", hours, minutes, session);
}

void LoggerWin::close() {
    KeepLastError keep;
    log(bannerLevel(flags_.load()), "***  LOGGING ENDED  ***");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fileContext_.reset();
    }
    // Makes the next level test refresh at once, whatever the age of the last read. The logger can
    // be opened again, as `open` only checks whether there is a context.
    lastRefresh_.store(0);
}

void LoggerWin::flush() {
    KeepLastError keep;
    std::lock_guard<std::mutex> lock(mutex_);
    if (fileContext_) fileContext_->flush();
}

// The level test comes first, so a dropped request costs no formatting. The formatter is local to
// the call, so threads share no message buffer.
void LoggerWin::logV(int32_t level, const char* tag, const char* format, va_list args) {
    KeepLastError keep;
    if (isFiltered(level)) return;
    const bool utc = (flags_.load(std::memory_order_relaxed) & kFlagUtc) != 0;
    const LogTime time = currentTime(utc);
    MessageFormatter message;
    switch (message.formatNarrow(format, args)) {
        case MessageFormatter::Result::Ok: break;
        // A notice at level 2, without the tag, takes the message's place. If the format is itself
        // too long to quote, the nested call also ends here and quotes its own short format, so
        // the recursion stops.
        case MessageFormatter::Result::TooLarge: log(2, kTooLargeNarrow, format); return;
        case MessageFormatter::Result::Failed: return;
    }
    writeLine(level, time, formatTag(tag), message.text());
}

// `formatWide` also yields UTF-8, so both overloads meet in `writeLine`.
void LoggerWin::logV(int32_t level, const char* tag, const char16_t* format, va_list args) {
    KeepLastError keep;
    if (isFiltered(level)) return;
    const bool utc = (flags_.load(std::memory_order_relaxed) & kFlagUtc) != 0;
    const LogTime time = currentTime(utc);
    MessageFormatter message;
    switch (message.formatWide(format, args)) {
        case MessageFormatter::Result::Ok: break;
        case MessageFormatter::Result::TooLarge: log(2, kTooLargeWide, format); return;
        case MessageFormatter::Result::Failed: return;
    }
    writeLine(level, time, formatTag(tag), message.text());
}

void LoggerWin::writeLine(int32_t level, const LogTime& time, const std::string& tag, const char* message) {
    std::string line;
    if (!formatLine(line, time, processId(), threadId(), levelMark(level), tag, message))
        return;
    // Done outside the lock, whether or not a file is open. Lines of several threads may therefore
    // appear here in another order than in the file.
    if (debugOutput_.load(std::memory_order_relaxed)) mirrorToDebugger(line);
    std::lock_guard<std::mutex> lock(mutex_);
    if (fileContext_) fileContext_->write(line.data(), line.size());
}

}  // namespace JvBrxLogging

// ---- the process-wide logger

JvBrxLogging::LoggerWin* jvBrxLogInstance() {
    // Never destroyed: code that logs from static destructors still finds it. At exit it
    // writes its closing line and closes its file, as a destroyed logger would.
    static JvBrxLogging::LoggerWin* const instance = [] {
        auto* logger = new JvBrxLogging::LoggerWin();
        // By the time the handler runs, the static is initialized and the nested call just fetches
        // the pointer. Lines logged after it find no context and can reach only the mirror, unless
        // the logger is opened again.
        std::atexit([] { jvBrxLogInstance()->autoClose(); });
        return logger;
    }();
    return instance;
}

void jvBrxLogOpen(const char16_t* namespaceName, const char16_t* product, const char16_t* name, int32_t level,
                  uint32_t flags) {
    jvBrxLogInstance()->open(namespaceName, product, name, level, flags);
}

void jvBrxLogOpenA(const char* namespaceName, const char* product, const char* name, int32_t level, uint32_t flags) {
    jvBrxLogInstance()->open(namespaceName, product, name, level, flags);
}

void jvBrxLogOpenDefaultNs(const char16_t* product, const char16_t* name, int32_t level, uint32_t flags) {
    jvBrxLogInstance()->open(static_cast<const char16_t*>(nullptr), product, name, level, flags);
}

void jvBrxLogOpenDefaultNsA(const char* product, const char* name, int32_t level, uint32_t flags) {
    jvBrxLogInstance()->open(static_cast<const char*>(nullptr), product, name, level, flags);
}

void jvBrxLogPrintW(int32_t level, const char* tag, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    jvBrxLogInstance()->logV(level, tag, format, args);
    va_end(args);
}

void jvBrxLogPrintA(int32_t level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    jvBrxLogInstance()->logV(level, tag, format, args);
    va_end(args);
}

void jvBrxLogPrintUntaggedW(int32_t level, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    jvBrxLogInstance()->logV(level, nullptr, format, args);
    va_end(args);
}

void jvBrxLogPrintUntaggedA(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    jvBrxLogInstance()->logV(level, nullptr, format, args);
    va_end(args);
}

// Runs the same test as a log call, so it may refresh the configuration and, after a deferred
// start, set the file up.
int jvBrxLogIsEnabled(int32_t level) { return jvBrxLogInstance()->isEnabled(level) ? 1 : 0; }

void jvBrxLogClose() { jvBrxLogInstance()->close(); }

void jvBrxLogFlush() { jvBrxLogInstance()->flush(); }

// ---- separate loggers

namespace {

// The character type picks the matching `open` overload. The result is null when there is no
// memory for the object.
template <typename C>
JvBrxLogging::Logger* createLogger(const C* namespaceName, const C* product, const C* name, int32_t level,
                                   uint32_t flags) {
    auto* logger = new (std::nothrow) JvBrxLogging::LoggerWin();
    if (logger) logger->open(namespaceName, product, name, level, flags);
    return logger;
}

}  // namespace

JvBrxLogging::Logger* jvBrxLogCreate(const char16_t* namespaceName, const char16_t* product, const char16_t* name,
                                     int32_t level, uint32_t flags) {
    return createLogger(namespaceName, product, name, level, flags);
}

JvBrxLogging::Logger* jvBrxLogCreateA(const char* namespaceName, const char* product, const char* name,
                                      int32_t level, uint32_t flags) {
    return createLogger(namespaceName, product, name, level, flags);
}

JvBrxLogging::Logger* jvBrxLogCreateDefaultNs(const char16_t* product, const char16_t* name, int32_t level,
                                              uint32_t flags) {
    // The cast is required: `C` cannot be deduced from a bare nullptr.
    return createLogger(static_cast<const char16_t*>(nullptr), product, name, level, flags);
}

JvBrxLogging::Logger* jvBrxLogCreateDefaultNsA(const char* product, const char* name, int32_t level,
                                               uint32_t flags) {
    return createLogger(static_cast<const char*>(nullptr), product, name, level, flags);
}

// Null is tested before `va_start`, so the early return leaves no list to end.
void jvBrxLogPrintToW(JvBrxLogging::Logger* logger, int32_t level, const char16_t* format, ...) {
    if (!logger) return;
    va_list args;
    va_start(args, format);
    logger->logV(level, nullptr, format, args);
    va_end(args);
}

void jvBrxLogPrintToA(JvBrxLogging::Logger* logger, int32_t level, const char* format, ...) {
    if (!logger) return;
    va_list args;
    va_start(args, format);
    logger->logV(level, nullptr, format, args);
    va_end(args);
}

void jvBrxLogPrintTaggedToW(JvBrxLogging::Logger* logger, int32_t level, const char* tag, const char16_t* format,
                            ...) {
    if (!logger) return;
    va_list args;
    va_start(args, format);
    logger->logV(level, tag, format, args);
    va_end(args);
}

void jvBrxLogPrintTaggedToA(JvBrxLogging::Logger* logger, int32_t level, const char* tag, const char* format, ...) {
    if (!logger) return;
    va_list args;
    va_start(args, format);
    logger->logV(level, tag, format, args);
    va_end(args);
}

bool jvBrxLogIsEnabledOn(JvBrxLogging::Logger* logger, int32_t level) { return logger && logger->isEnabled(level); }

void jvBrxLogFlushOn(JvBrxLogging::Logger* logger) {
    if (logger) logger->flush();
}

// `close` writes the ending line and drops the file, so the destructor's own closing line cannot
// reach it. No other thread may still be using the logger.
void jvBrxLogRelease(JvBrxLogging::Logger* logger) {
    if (!logger) return;
    logger->close();
    delete logger;
}
