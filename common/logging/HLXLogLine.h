#pragma once
// Log-line front end: a line object collects a tag and streamed values and hands the finished
// text to one process-wide sink when it goes out of scope. Which sink is registered decides
// where lines go; until a program registers one, lines go to standard output.
//
// Lines may be built and emitted on any thread. The sink registry is set during start-up,
// before other threads log, and must not be replaced while other threads emit lines.
#include <cstdint>
#include <functional>
#include <ios>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace JV {

// The level at the sink interfaces; smaller is more important.
enum class LogLevel : int32_t {
    Fatal = 1,
    Error = 2,
    Warning = 3,
    Info = 4,
    Debug = 5,
    Verbose = 6,
};

}  // namespace JV

namespace jv {
namespace logging {

using LogCallback = std::function<void(JV::LogLevel level, const std::string& message)>;
using WideLogCallback = std::function<void(JV::LogLevel level, const std::u16string& message)>;
using TaggedLogCallback =
    std::function<void(JV::LogLevel level, const std::string& category, const std::string& message)>;
using WideTaggedLogCallback = std::function<void(
    JV::LogLevel level, const std::u16string& category, const std::u16string& message)>;
// Decides, instead of the maximum level, whether a line of that level is emitted.
using LogFilter = std::function<bool(JV::LogLevel level)>;

// A line goes to exactly one sink, the first set of: wide tagged, tagged, wide, narrow.
// Each setter replaces its slot; an empty callable empties it.
void setLogCallback(LogCallback callback);
void setWideLogCallback(WideLogCallback callback);
void setTaggedLogCallback(TaggedLogCallback callback);
void setWideTaggedLogCallback(WideTaggedLogCallback callback);
void setLogFilter(LogFilter filter);

// Maximum level emitted when no filter is set; 5 at program start.
void setLogLevel(int32_t level);
int32_t logLevel();

// The console sink that holds the narrow slot at program start: "<level>: <message>\n" on
// standard output, serialised by the console mutex and flushed.
void writeToConsole(JV::LogLevel level, const std::string& message);

}  // namespace logging
}  // namespace jv

// One log line: HLXLogLine(JV::LogLevel::Warning, "HLXFilePath::mkpath") << "Failed:" << path;
// Values are formatted only when the line will be emitted. A line that cannot be emitted when
// it starts (its level above the maximum or refused by the filter, or no sink) stays silent
// and costs no stream. Owned by the thread that builds it.
class HLXLogLine {
public:
    HLXLogLine(int32_t level, const char* tag);
    HLXLogLine(int32_t level, const char* category, const char* tag);
    HLXLogLine(int32_t level, const char16_t* tag);
    HLXLogLine(int32_t level, const char16_t* category, const char16_t* tag);
    HLXLogLine(JV::LogLevel level, const char* tag) : HLXLogLine(static_cast<int32_t>(level), tag) {}
    HLXLogLine(JV::LogLevel level, const char* category, const char* tag)
        : HLXLogLine(static_cast<int32_t>(level), category, tag) {}
    HLXLogLine(JV::LogLevel level, const char16_t* tag) : HLXLogLine(static_cast<int32_t>(level), tag) {}
    HLXLogLine(JV::LogLevel level, const char16_t* category, const char16_t* tag)
        : HLXLogLine(static_cast<int32_t>(level), category, tag) {}

    // Takes the line over: only the new object emits it.
    HLXLogLine(HLXLogLine&& other);
    HLXLogLine(const HLXLogLine&) = delete;
    HLXLogLine& operator=(const HLXLogLine&) = delete;
    HLXLogLine& operator=(HLXLogLine&&) = delete;

    ~HLXLogLine();

    // True when the line passes its level (or the filter) and some sink is set.
    bool isEnabled() const;

    void setItemSeparator(const std::string& separator) { itemSeparator_ = separator; }

    // Each item is preceded by the item separator (empty by default) unless it is the first.
    template <typename T>
    HLXLogLine& operator<<(const T& value) {
        if (beginItem()) writeValue(value);
        return *this;
    }
    HLXLogLine& operator<<(const char* value) {
        if (beginItem()) writeValue(value);
        return *this;
    }
    HLXLogLine& operator<<(const char16_t* value) {
        if (beginItem()) writeValue(value);
        return *this;
    }
    HLXLogLine& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        if (beginItem()) *stream_ << manipulator;
        return *this;
    }
    HLXLogLine& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
        if (beginItem()) *stream_ << manipulator;
        return *this;
    }

    // One to six values joined by the join separator (one blank); no item separator before
    // the first of them.
    template <typename First, typename... Rest>
    HLXLogLine& writeSpaced(const First& first, const Rest&... rest) {
        static_assert(sizeof...(Rest) <= 5, "writeSpaced takes one to six values");
        if (!isEnabled()) return *this;
        writeValue(first);
        (writeJoined(rest), ...);
        first_ = false;
        return *this;
    }

private:
    void start(std::string_view tag);
    bool beginItem() {
        if (!isEnabled()) return false;
        if (!first_) *stream_ << itemSeparator_;
        first_ = false;
        return true;
    }
    template <typename T>
    void writeJoined(const T& value) {
        *stream_ << joinSeparator_;
        writeValue(value);
    }

    template <typename T>
    void writeValue(const T& value) { *stream_ << value; }
    void writeValue(const char* value);
    void writeValue(const std::string& value) { *stream_ << value; }
    void writeValue(const char16_t* value);
    void writeValue(const std::u16string& value);
    void writeValue(bool value) { *stream_ << (value ? "yes" : "no"); }
    void writeValue(const std::vector<unsigned char>& bytes);

    int32_t level_;
    std::string joinSeparator_ = " ";
    std::string itemSeparator_;
    bool first_ = true;
    // Made at the start of a line that may be emitted; empty for one that cannot be.
    std::optional<std::ostringstream> stream_;
    std::string category_;
    bool enabled_ = true;
};
