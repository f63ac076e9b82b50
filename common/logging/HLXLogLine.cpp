#include "common/logging/HLXLogLine.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "common/text/HLXStringUtils.h"

namespace {

// Process-wide sink registry. Built on first use, so lines written by static initialisers
// of other files already find the console sink in place.
struct SinkRegistry {
    jv::logging::WideTaggedLogCallback wideTagged;
    jv::logging::TaggedLogCallback tagged;
    jv::logging::WideLogCallback wide;
    jv::logging::LogCallback narrow = &jv::logging::writeToConsole;
    jv::logging::LogFilter filter;
    std::atomic<int32_t> maxLevel{5};
    // Lines are delivered under a shared lock and sinks are replaced under the exclusive one:
    // once a setter returns, no thread is still inside the sink it replaced (a test's capture
    // can go away while timer and worker threads keep logging).
    mutable std::shared_mutex lock;

    bool anySink() const { return wideTagged || tagged || wide || narrow; }
};

SinkRegistry& sinkRegistry() {
    static SinkRegistry instance;
    return instance;
}

std::mutex& consoleMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

namespace jv {
namespace logging {

void setLogCallback(LogCallback callback) {
    std::unique_lock<std::shared_mutex> guard(sinkRegistry().lock);
    sinkRegistry().narrow = std::move(callback);
}
void setWideLogCallback(WideLogCallback callback) {
    std::unique_lock<std::shared_mutex> guard(sinkRegistry().lock);
    sinkRegistry().wide = std::move(callback);
}
void setTaggedLogCallback(TaggedLogCallback callback) {
    std::unique_lock<std::shared_mutex> guard(sinkRegistry().lock);
    sinkRegistry().tagged = std::move(callback);
}
void setWideTaggedLogCallback(WideTaggedLogCallback callback) {
    std::unique_lock<std::shared_mutex> guard(sinkRegistry().lock);
    sinkRegistry().wideTagged = std::move(callback);
}
void setLogFilter(LogFilter filter) {
    std::unique_lock<std::shared_mutex> guard(sinkRegistry().lock);
    sinkRegistry().filter = std::move(filter);
}
void setLogLevel(int32_t level) { sinkRegistry().maxLevel.store(level, std::memory_order_relaxed); }
int32_t logLevel() { return sinkRegistry().maxLevel.load(std::memory_order_relaxed); }

void writeToConsole(JV::LogLevel level, const std::string& message) {
    std::lock_guard<std::mutex> lock(consoleMutex());
    // Held across the whole line so a program's own output to stdout cannot land inside it.
    flockfile(stdout);
    std::fprintf(stdout, "%d: ", static_cast<int>(level));
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

}  // namespace logging
}  // namespace jv

HLXLogLine::HLXLogLine(int32_t level, const char* tag) : level_(level) {
    start(tag ? std::string_view(tag) : std::string_view());
}

HLXLogLine::HLXLogLine(int32_t level, const char* category, const char* tag)
    : level_(level), category_(category ? category : "") {
    start(tag ? tag : "");
}

HLXLogLine::HLXLogLine(int32_t level, const char16_t* tag) : level_(level) {
    start(tag ? HLXStringUtils::wideToUtf8(tag) : std::string());
}

HLXLogLine::HLXLogLine(int32_t level, const char16_t* category, const char16_t* tag)
    : level_(level), category_(category ? HLXStringUtils::wideToUtf8(category) : std::string()) {
    start(tag ? HLXStringUtils::wideToUtf8(tag) : std::string());
}

HLXLogLine::HLXLogLine(HLXLogLine&& other)
    : level_(other.level_),
      joinSeparator_(std::move(other.joinSeparator_)),
      itemSeparator_(std::move(other.itemSeparator_)),
      first_(other.first_),
      category_(std::move(other.category_)),
      enabled_(other.enabled_) {
    if (other.stream_) {
        stream_.emplace();
        *stream_ << other.stream_->str();
        stream_->copyfmt(*other.stream_);  // a base switched by a manipulator stays switched
    }
    other.level_ = 0;
    other.enabled_ = false;
}

void HLXLogLine::start(std::string_view tag) {
    const SinkRegistry& sinks = sinkRegistry();
    std::shared_lock<std::shared_mutex> guard(sinks.lock);
    if (sinks.filter) enabled_ = sinks.filter(static_cast<JV::LogLevel>(level_));
    const bool passes = sinks.filter ? enabled_ : level_ <= sinks.maxLevel.load(std::memory_order_relaxed);
    // Most lines are below the level: building a stream for them would cost more than the
    // work they describe (the request channel writes several per request).
    if (level_ <= 0 || !passes || !sinks.anySink()) return;
    stream_.emplace();
    *stream_ << tag << ": ";
}

bool HLXLogLine::isEnabled() const {
    if (level_ <= 0 || !stream_) return false;
    const SinkRegistry& sinks = sinkRegistry();
    std::shared_lock<std::shared_mutex> guard(sinks.lock);
    const bool passes = sinks.filter ? enabled_ : level_ <= sinks.maxLevel.load(std::memory_order_relaxed);
    return passes && sinks.anySink();
}

HLXLogLine::~HLXLogLine() {
    if (level_ <= 0 || !stream_) return;
    const SinkRegistry& sinks = sinkRegistry();
    std::shared_lock<std::shared_mutex> guard(sinks.lock);
    if (sinks.filter ? !enabled_ : level_ > sinks.maxLevel.load(std::memory_order_relaxed)) return;
    const auto level = static_cast<JV::LogLevel>(level_);
    const std::string message = stream_->str();
    if (sinks.wideTagged) {
        sinks.wideTagged(level, HLXStringUtils::utf8ToWide(category_), HLXStringUtils::utf8ToWide(message));
    } else if (sinks.tagged) {
        sinks.tagged(level, category_, message);
    } else if (sinks.wide) {
        sinks.wide(level, HLXStringUtils::utf8ToWide(message));
    } else if (sinks.narrow) {
        sinks.narrow(level, message);
    }
}

void HLXLogLine::writeValue(const char* value) {
    if (value) *stream_ << value;
}

void HLXLogLine::writeValue(const char16_t* value) {
    if (value) writeWideCStrToStream(*stream_, value);
}

void HLXLogLine::writeValue(const std::u16string& value) { writeWideStringToStream(*stream_, value); }

void HLXLogLine::writeValue(const std::vector<unsigned char>& bytes) {
    stream_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
