#pragma once
// Text pieces of a log line: the message from a printf-style format, the tag, the time and
// the finished line. Stateless apart from the caller's buffers; any thread.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace JvBrxLogging {

// A message is formatted into this many characters (units of the format's own width,
// terminator included); an overlong one again into kLargeMessageUnits.
inline constexpr std::size_t kSmallMessageUnits = 2048;
inline constexpr std::size_t kLargeMessageUnits = 65536;

// Formats a request's message. Conversions keep the meaning they have in the programs'
// log calls: in a narrow format %s and %hs take UTF-8 text, %ls, %ws and %S UTF-16 text
// (char16_t); in a wide format %s, %ls and %ws take UTF-16 text, %hs and %S UTF-8 text (and
// the same for %c/%C). I64/I32/I length prefixes are understood; %n writes nothing.
// The result is always UTF-8. Owned by one thread.
class MessageFormatter {
public:
    enum class Result { Ok, TooLarge, Failed };

    Result formatNarrow(const char* format, va_list args);
    Result formatWide(const char16_t* format, va_list args);

    // Valid after Ok, until the next call. Ends at the first NUL the arguments produced.
    const char* text() const { return text_; }
    std::size_t size() const { return size_; }

private:
    Result finish(std::string& out);

    char small_[kSmallMessageUnits];
    std::string large_;
    const char* text_ = small_;
    std::size_t size_ = 0;
};

// The tag as it appears in a line: empty for none; otherwise without the unnamed-namespace
// marker, with a lambda's generated name shortened to "<lambda>", followed by ": ".
std::string formatTag(const char* tag);

// Two-character mark of a level ("*F" ... " V"; two blanks for any other level).
const char* levelMark(int32_t level);

struct LogTime {
    int year, month, day, hour, minute, second, millisecond;
};
// The current wall-clock time, in UTC or local time.
LogTime currentTime(bool utc);
// A moment given in seconds since 1970 as UTC calendar time.
LogTime utcTime(int64_t seconds, int millisecond);
// Offset of local time from UTC in minutes, daylight saving included.
int utcOffsetMinutes();

// Writes "%04d-%02d-%02d %02d:%02d:%02d.%03d [%04x.%04x] %s: %s%s\r\n" into `line`
// (replacing its content). False when nothing could be formatted.
bool formatLine(std::string& line, const LogTime& time, uint32_t processId, uint32_t threadId,
                const char* mark, const std::string& tag, const char* message);

}  // namespace JvBrxLogging
