/*
 * Formats printf-style log messages and puts complete log lines together. A narrow format that the
 * C library understands goes to vsnprintf; a UTF-16 format, or one with UTF-16 arguments or
 * Windows length prefixes, is parsed here one conversion at a time and collected as UTF-8 in an
 * Output. A formatted message stays in the formatter's own buffers, so it has to be used before
 * the same formatter formats again. The line builder then joins a LogTime, the process and thread
 * ids, a level mark, a tag that already ends in its separator, and the message.
 */
#include "common/logging/JvBrxLogFormat.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "common/text/HLXStringUtils.h"

namespace JvBrxLogging {
namespace {

enum class Length { None, HH, H, L, LL, BigL, J, Z, T, I64, I32, I, W };

// One conversion of a format: %[flags][width][.precision][length]conversion.
struct Spec {
    // In the order written; a negative '*' width adds a '-' later.
    std::string flags;
    bool widthStar = false;
    // -1 means no width was given.
    int width = -1;
    bool precisionStar = false;
    // -1 means none was given, which differs from 0: "%.s" prints no text, "%s" prints all of it.
    int precision = -1;
    Length length = Length::None;
    char conversion = 0;
};

// The test for 0 is needed because strchr also finds the terminator of its own list.
bool isConversion(char c) { return c != 0 && std::strchr("diouxXeEfFgGaAcCsSpn%", c) != nullptr; }

// Parses the conversion that begins after a '%'. On success `p` is moved past it; an
// incomplete or unknown one leaves `p` alone and answers false.
template <typename C>
bool parseSpec(const C*& p, Spec& spec) {
    // All reading is done through this copy, so a failed parse leaves the caller's pointer where
    // it was. The Spec may be half filled by then and must not be used.
    const C* q = p;
    // The terminator and every non-ASCII unit become \x01, which is neither a flag nor a
    // conversion, so parsing stops there instead of running past the end.
    auto ascii = [](C c) -> char { return (c > 0 && c < 0x80) ? static_cast<char>(c) : '\x01'; };
    while (std::strchr("-+ #0'", ascii(*q)) && *q) spec.flags += ascii(*q++);
    if (*q == '*') {
        spec.widthStar = true;
        ++q;
    } else {
        for (; *q >= '0' && *q <= '9'; ++q) {
            if (spec.width < 0) spec.width = 0;
            // Further digits are skipped once the value reaches a million, which keeps it below
            // 10000000 and clear of int overflow. A leading zero never gets here: in "%05d" the 0
            // was taken as a flag and the width is 5.
            if (spec.width < 1000000) spec.width = spec.width * 10 + (*q - '0');
        }
    }
    if (*q == '.') {
        ++q;
        // A dot without digits means precision 0, as in C.
        spec.precision = 0;
        if (*q == '*') {
            spec.precisionStar = true;
            ++q;
        } else {
            for (; *q >= '0' && *q <= '9'; ++q)
                if (spec.precision < 1000000) spec.precision = spec.precision * 10 + (*q - '0');
        }
    }
    switch (ascii(*q)) {
        case 'h':
            ++q;
            if (*q == 'h') {
                ++q;
                spec.length = Length::HH;
            } else {
                spec.length = Length::H;
            }
            break;
        case 'l':
            ++q;
            if (*q == 'l') {
                ++q;
                spec.length = Length::LL;
            } else {
                spec.length = Length::L;
            }
            break;
        case 'L': ++q; spec.length = Length::BigL; break;
        case 'j': ++q; spec.length = Length::J; break;
        case 'z': ++q; spec.length = Length::Z; break;
        case 't': ++q; spec.length = Length::T; break;
        case 'w': ++q; spec.length = Length::W; break;
        case 'I':
            ++q;
            // The second character is looked at only when the first one matched, so a format
            // ending in "%I" is not read beyond its terminator.
            if (q[0] == '6' && q[1] == '4') {
                q += 2;
                spec.length = Length::I64;
            } else if (q[0] == '3' && q[1] == '2') {
                q += 2;
                spec.length = Length::I32;
            } else {
                spec.length = Length::I;
            }
            break;
        default: break;
    }
    const char c = ascii(*q);
    // Also refuses a format that ends inside a conversion, such as a lone '%' at the end.
    if (!isConversion(c)) return false;
    spec.conversion = c;
    p = q + 1;
    return true;
}

// The format as the C library should see it: null when some conversion needs our own
// formatting (UTF-16 text, Windows length prefixes, %n); else the format itself, or a copy
// in `copy` without the 'h' of %hs and %hc, which mean plain narrow text here.
const char* formatForCLibrary(const char* format, std::string& copy) {
    // The first pass only looks: it sends the format to our own formatter or finds out whether a
    // copy is needed. The usual format is thus passed on without copying.
    bool shortText = false;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        Spec spec;
        if (!parseSpec(p, spec)) return nullptr;
        // parseSpec stopped behind the conversion and the loop adds one more, so step back or the
        // next character would be missed.
        --p;
        const char c = spec.conversion;
        if (c == 'S' || c == 'C' || c == 'n') return nullptr;
        if (spec.length == Length::W || spec.length == Length::I64 || spec.length == Length::I32 ||
            spec.length == Length::I)
            return nullptr;
        // With an 'l' the text is UTF-16 here, whereas the C library would read it as wchar_t,
        // which is four bytes wide on Linux.
        if ((c == 's' || c == 'c') && spec.length == Length::L) return nullptr;
        if ((c == 's' || c == 'c') && spec.length == Length::H) shortText = true;
    }
    if (!shortText) return format;
    copy.clear();
    for (const char* p = format; *p; ++p) {
        copy += *p;
        if (*p != '%') continue;
        const char* end = p + 1;
        Spec spec;
        // Cannot fail: the first pass has parsed every conversion of this format.
        parseSpec(end, spec);
        const bool strip = (spec.conversion == 's' || spec.conversion == 'c') && spec.length == Length::H;
        // The '%' is copied already. For "%-5hs" the four characters "-5hs" follow; without the
        // last two "-5" is copied, and the 's' added below gives "%-5s".
        copy.append(p + 1, static_cast<std::size_t>(end - p - 1 - (strip ? 2 : 0)));
        if (strip) copy += spec.conversion;
        p = end - 1;
    }
    return copy.c_str();
}

// UTF-16 units of a piece of UTF-8 text.
std::size_t utf16Units(const char* text, std::size_t size) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Counts every byte that is not a continuation byte, that is, one for each character: the
        // three bytes E2 82 AC are one unit, the four bytes F0 9F 98 80 two.
        if ((b & 0xC0) != 0x80) ++units;
        if (b >= 0xF0) ++units;  // a four-byte sequence is a surrogate pair
    }
    return units;
}

// Collects the formatted text and counts it in the format's units; stops collecting once
// the message cannot fit the large buffer.
struct Output {
    std::string& text;
    // True for a UTF-16 format: widths and the size limit then count UTF-16 units, although the
    // text is kept as UTF-8.
    bool wide;
    std::size_t units = 0;
    bool tooLarge = false;

    void append(const char* data, std::size_t size) {
        if (tooLarge) return;
        units += wide ? utf16Units(data, size) : size;
        // Reaching the limit is already too much, so at most kLargeMessageUnits - 1 units are
        // kept. The piece that crosses it is left out whole, and tooLarge stays set so that later,
        // shorter pieces are not added after the gap.
        if (units >= kLargeMessageUnits) {
            tooLarge = true;
            return;
        }
        text.append(data, size);
    }
    void append(const std::string& s) { append(s.data(), s.size()); }
    void pad(int count) {
        static const char blanks[] = "                                ";
        // Also ends when the message becomes too large; otherwise a '*' width near the int maximum
        // would keep the loop busy with blanks nobody keeps.
        while (count > 0 && !tooLarge) {
            const int n = count < 32 ? count : 32;
            append(blanks, static_cast<std::size_t>(n));
            count -= n;
        }
    }
};

// A va_list is an array on some platforms and a plain value on others. Inside a struct passed by
// reference, what one function takes from it is taken for its caller everywhere.
struct Args {
    va_list list;
};

const char* lengthText(Length length) {
    switch (length) {
        case Length::HH: return "hh";
        case Length::H: return "h";
        case Length::L: return "l";
        case Length::LL: case Length::I64: return "ll";
        case Length::BigL: return "L";
        case Length::J: return "j";
        case Length::Z: case Length::I: return "z";
        case Length::T: return "t";
        default: return "";
    }
}

// A numeric conversion through the C library with the width and precision already known.
template <typename T>
bool appendNumber(Output& out, const Spec& spec, int width, int precision, T value) {
    // The conversion is rebuilt with '*' already replaced and Windows prefixes translated:
    // "%-*I64d" with a width of 12 becomes "%-12lld".
    std::string f = "%" + spec.flags;
    if (width >= 0) f += std::to_string(width);
    if (precision >= 0) f += "." + std::to_string(precision);
    f += lengthText(spec.length);
    f += spec.conversion;
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, f.c_str(), value);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // Checked before the larger buffer is made, so that a huge width is reported as too large
    // instead of being allocated and filled.
    if (out.units + static_cast<std::size_t>(n) >= kLargeMessageUnits) {
        out.tooLarge = true;
        return true;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(&big[0], big.size(), f.c_str(), value);
    out.append(big.data(), static_cast<std::size_t>(n));
    return true;
}

// Pads text to the width, on the right with the '-' flag. The width counts units of the format: a
// two-byte UTF-8 letter under "%5s" gets four blanks in a UTF-16 format and three in a narrow one.
// A width of -1 adds none.
void appendPadded(Output& out, const Spec& spec, int width, const std::string& piece) {
    const bool left = spec.flags.find('-') != std::string::npos;
    const std::size_t units = out.wide ? utf16Units(piece.data(), piece.size()) : piece.size();
    const int padding = width > static_cast<int>(units) ? width - static_cast<int>(units) : 0;
    if (!left) out.pad(padding);
    out.append(piece);
    if (left) out.pad(padding);
}

std::string narrowText(const char* text, int precision) {
    if (!text) return "(null)";
    // With a precision the text need not be terminated: strnlen looks at no more than that many
    // bytes.
    return precision >= 0 ? std::string(text, ::strnlen(text, static_cast<std::size_t>(precision)))
                          : std::string(text);
}

// Precision counts UTF-16 units before the conversion to UTF-8. It is tested before text[n] is
// read, so an unterminated array of exactly that length is fine.
std::string wideText(const char16_t* text, int precision) {
    if (!text) return "(null)";
    std::size_t n = 0;
    while ((precision < 0 || n < static_cast<std::size_t>(precision)) && text[n]) ++n;
    return HLXStringUtils::wideToUtf8(std::u16string(text, n));
}

// One conversion; `wideFormat` selects which string and character width a plain
// conversion means.
bool appendConversion(Output& out, Spec spec, Args& args, bool wideFormat) {
    int width = spec.width;
    int precision = spec.precision;
    // Arguments are taken in C's order: width, precision, then the value. Taking them in another
    // order would shift every argument after them.
    if (spec.widthStar) {
        width = va_arg(args.list, int);
        if (width < 0) {
            spec.flags += '-';
            // A negative width means left alignment: -8 becomes '-' and 8. The smallest int has no
            // positive counterpart, so it becomes the largest int.
            width = width == -2147483647 - 1 ? 2147483647 : -width;
        }
    }
    if (spec.precisionStar) {
        precision = va_arg(args.list, int);
        // A negative precision argument counts as none given.
        if (precision < 0) precision = -1;
    }
    const Length len = spec.length;
    switch (spec.conversion) {
        case '%': out.append("%", 1); return true;
        case 'd': case 'i':
            // The type given to va_arg must match what the caller passed, or this argument and
            // those after it are misread. Values for "hh" and "h" arrive promoted to int.
            switch (len) {
                case Length::L: return appendNumber(out, spec, width, precision, va_arg(args.list, long));
                case Length::LL: case Length::I64:
                    return appendNumber(out, spec, width, precision, va_arg(args.list, long long));
                case Length::J: return appendNumber(out, spec, width, precision, va_arg(args.list, intmax_t));
                case Length::Z: case Length::I:
                    return appendNumber(out, spec, width, precision, va_arg(args.list, ssize_t));
                case Length::T: return appendNumber(out, spec, width, precision, va_arg(args.list, ptrdiff_t));
                default: return appendNumber(out, spec, width, precision, va_arg(args.list, int));
            }
        case 'o': case 'u': case 'x': case 'X':
            switch (len) {
                case Length::L: return appendNumber(out, spec, width, precision, va_arg(args.list, unsigned long));
                case Length::LL: case Length::I64:
                    return appendNumber(out, spec, width, precision, va_arg(args.list, unsigned long long));
                case Length::J: return appendNumber(out, spec, width, precision, va_arg(args.list, uintmax_t));
                case Length::Z: case Length::I:
                    return appendNumber(out, spec, width, precision, va_arg(args.list, size_t));
                case Length::T: return appendNumber(out, spec, width, precision, va_arg(args.list, ptrdiff_t));
                default: return appendNumber(out, spec, width, precision, va_arg(args.list, unsigned));
            }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            if (len == Length::BigL) return appendNumber(out, spec, width, precision, va_arg(args.list, long double));
            // float arrives as double, so any prefix but L changes nothing and is dropped before
            // the format is rebuilt.
            spec.length = Length::None;
            return appendNumber(out, spec, width, precision, va_arg(args.list, double));
        case 'p':
            spec.length = Length::None;
            return appendNumber(out, spec, width, precision, va_arg(args.list, void*));
        // The pointer is still taken from the list, so that the following conversions get their
        // own arguments. Nothing is printed for it.
        case 'n':
            (void)va_arg(args.list, void*);  // never written through
            return true;
        case 'c': case 'C': {
            // Capital C means the other width than the format's own, whatever the prefix. A plain
            // c has the format's width, unless 'h' makes it narrow in a UTF-16 format, or 'l' or
            // 'w' makes it UTF-16 in a narrow one.
            const bool wideChar = spec.conversion == 'C' ? !wideFormat
                                  : wideFormat       ? len != Length::H
                                                     : (len == Length::L || len == Length::W);
            const int value = va_arg(args.list, int);
            const std::string piece = wideChar
                                          ? HLXStringUtils::wideToUtf8(std::u16string(1, static_cast<char16_t>(value)))
                                          : std::string(1, static_cast<char>(value));
            appendPadded(out, spec, width, piece);
            return true;
        }
        case 's': case 'S': {
            // The same choice as for characters: "%s" in a UTF-16 format reads UTF-16 text, "%hs"
            // and "%S" narrow text; in a narrow format "%ls", "%ws" and "%S" read UTF-16.
            const bool wideString = spec.conversion == 'S' ? !wideFormat
                                    : wideFormat         ? len != Length::H
                                                         : (len == Length::L || len == Length::W);
            const std::string piece = wideString ? wideText(va_arg(args.list, const char16_t*), precision)
                                                 : narrowText(va_arg(args.list, const char*), precision);
            appendPadded(out, spec, width, piece);
            return true;
        }
        default: return false;
    }
}

template <typename C>
void appendLiteral(Output& out, const C* begin, const C* end);

template <>
void appendLiteral<char>(Output& out, const char* begin, const char* end) {
    out.append(begin, static_cast<std::size_t>(end - begin));
}

template <>
void appendLiteral<char16_t>(Output& out, const char16_t* begin, const char16_t* end) {
    // A whole run between conversions is converted at once, which keeps the two halves of a
    // surrogate pair together.
    out.append(HLXStringUtils::wideToUtf8(std::u16string(begin, end)));
}

// Walks the format with `literal` at the start of the text not yet written. That text goes out
// when a '%' is met and once more at the end. Works on a copy of the argument list and returns
// false when a conversion fails.
template <typename C>
bool formatOwn(Output& out, const C* format, va_list list) {
    Args args;
    va_copy(args.list, list);
    bool ok = true;
    const C* p = format;
    const C* literal = p;
    while (*p && ok && !out.tooLarge) {
        if (*p != '%') {
            ++p;
            continue;
        }
        appendLiteral(out, literal, p);
        const C* q = p + 1;
        Spec spec;
        if (parseSpec(q, spec)) {
            ok = appendConversion(out, spec, args, sizeof(C) == 2);
            p = literal = q;
        } else {
            // Not a conversion: the text stays as written.
            literal = p;
            // Only `p` moves past the '%', while `literal` stays on it, so the sign goes out with
            // the text behind it: "50% yes" is printed unchanged.
            ++p;
        }
    }
    if (ok && !out.tooLarge) appendLiteral(out, literal, p);
    va_end(args.list);
    return ok;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long days, int& year, int& month, int& day) {
    // Counts from 0000-03-01 instead. With years starting in March the leap day comes last and
    // does not disturb the month arithmetic. Day 0 becomes 719468.
    days += 719468;
    // An era is 400 years or 146097 days. The adjustment rounds negative values down, so day -1
    // belongs to era -1 and the day within the era is never negative. For 719468 the era is 4 and
    // the remainder 135080.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing: 135080 - 92 + 3 - 0 = 134991, and / 365 gives year
    // 369 of the era, so y is 1969.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and any five of them from March or August on have 153 days.
    // Day 306 of the year gives mp 10, hence day 1 of January.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February still belong to the March-based year before, so 1969 becomes 1970.
    year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

}  // namespace

MessageFormatter::Result MessageFormatter::formatNarrow(const char* format, va_list args) {
    if (!format) return Result::Failed;
    std::string rewritten;
    // May point into `rewritten`, which therefore has to live until the last vsnprintf.
    const char* plain = formatForCLibrary(format, rewritten);
    if (!plain) {
        large_.clear();
        Output out{large_, false};
        if (!formatOwn(out, format, args)) return Result::Failed;
        if (out.tooLarge) return Result::TooLarge;
        return finish(large_);
    }
    va_list again;
    // The first vsnprintf uses up `args`; the second pass into the larger buffer needs a list of
    // its own.
    va_copy(again, args);
    Result result = Result::Ok;
    const int n = std::vsnprintf(small_, sizeof small_, plain, args);
    if (n < 0) {
        result = Result::Failed;
    } else if (static_cast<std::size_t>(n) < kSmallMessageUnits) {
        text_ = small_;
        size_ = std::strlen(small_);
    } else if (static_cast<std::size_t>(n) < kLargeMessageUnits) {
        // One more for the terminator vsnprintf writes; the resize below drops it again.
        large_.assign(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(&large_[0], large_.size(), plain, again);
        large_.resize(static_cast<std::size_t>(n));
        result = finish(large_);
    } else {
        result = Result::TooLarge;
    }
    va_end(again);
    return result;
}

// Always takes our own formatter, since the C library cannot read a char16_t format.
MessageFormatter::Result MessageFormatter::formatWide(const char16_t* format, va_list args) {
    if (!format) return Result::Failed;
    large_.clear();
    Output out{large_, true};
    if (!formatOwn(out, format, args)) return Result::Failed;
    if (out.tooLarge) return Result::TooLarge;
    return finish(large_);
}

MessageFormatter::Result MessageFormatter::finish(std::string& out) {
    text_ = out.c_str();
    // Measured to the first NUL rather than taken from the string: "%c" with 0 can put one in the
    // middle, and the message ends there.
    size_ = std::strlen(text_);
    return Result::Ok;
}

// Makes the tag part of a line, or nothing at all, not even the colon, for a null or empty tag.
// Only the quoted prefix is removed: "`anonymous-namespace'::run" becomes "::run: ".
std::string formatTag(const char* tag) {
    if (!tag || !*tag) return std::string();
    static constexpr std::string_view kAnonymous = "`anonymous-namespace'";
    std::string text(tag);
    if (text.compare(0, kAnonymous.size(), kAnonymous) == 0) text.erase(0, kAnonymous.size());
    // Shortens the generated name of a lambda: "run::<lambda_1a2b>::operator()" becomes
    // "run::<lambda>". The size test also keeps size() - 2 from wrapping around.
    if (text.size() >= 8 && text.compare(text.size() - 2, 2, "()") == 0) {
        const std::size_t lambda = text.find("<lambda_");
        if (lambda != std::string::npos) {
            text.resize(lambda + 7);  // keep "<lambda"
            text += '>';
        }
    }
    text += ": ";
    return text;
}

// Every mark is two characters wide, blanks for an unknown level, so the text after it lines up.
const char* levelMark(int32_t level) {
    switch (level) {
        case 1: return "*F";
        case 2: return "*E";
        case 3: return ".W";
        case 4: return " I";
        case 5: return " D";
        case 6: return " V";
        default: return "  ";
    }
}

LogTime currentTime(bool utc) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    LogTime t{};
    t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    // UTC is computed here rather than by gmtime_r, which takes the C library's time-zone lock.
    if (utc) return utcTime(static_cast<int64_t>(now.tv_sec), t.millisecond);
    struct tm local {};
    ::localtime_r(&now.tv_sec, &local);
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    return t;
}

LogTime utcTime(int64_t seconds, int millisecond) {
    LogTime t{};
    t.millisecond = millisecond;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 need a correction: -1 gives day 0 and
    // rest -1, which becomes day -1 and 86399, that is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

int utcOffsetMinutes() {
    ::tzset();
    const time_t now = ::time(nullptr);
    struct tm local {};
    // On failure the answer is 3599, which no real offset in minutes reaches.
    if (!::localtime_r(&now, &local)) return 3599;
    // Seconds east of UTC to minutes: 19800 gives 330, and places west of it get a negative
    // number.
    return static_cast<int>(local.tm_gmtoff / 60);
}

namespace {

// "%0<width>d" for 0 <= value < 10^width.
void appendDecimal(std::string& out, int value, int width) {
    // Room for widths up to 4. Digits are filled in from the right, 7 with width 3 giving "007"; a
    // larger value would silently lose its leading digits, which is why formatLine checks the
    // ranges first.
    char digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

// "%04x".
void appendHex(std::string& out, uint32_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    char digits[8];
    int n = 0;
    // Digits come out lowest first and are written backwards below: 0x1a2 becomes "01a2". The body
    // runs at least once, so 0 gives "0000"; ids above 0xffff simply take more digits.
    do {
        digits[n++] = kHex[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int pad = n; pad < 4; ++pad) out.push_back('0');
    while (n > 0) out.push_back(digits[--n]);
}

bool within(int value, int limit) { return value >= 0 && value < limit; }

}  // namespace

// Gives, for example, "2024-03-05 07:08:09.045 [04d2.0010] *E: run: text" and CR LF for process
// 1234 and thread 16. Both ways of building it must be changed together, or the layout would
// depend on the values. `message` must not be null.
bool formatLine(std::string& line, const LogTime& time, uint32_t processId, uint32_t threadId, const char* mark,
                const std::string& tag, const char* message) {
    // Every line is written through here: the usual fields are put together by hand, which
    // costs a fraction of snprintf's parsing; anything unusual takes snprintf itself.
    if (mark && std::strlen(mark) <= 2 && within(time.year, 10000) && within(time.month, 100) && within(time.day, 100) &&
        within(time.hour, 100) && within(time.minute, 100) && within(time.second, 100) &&
        within(time.millisecond, 1000)) {
        const std::size_t messageSize = std::strlen(message);
        line.clear();
        // The fixed part takes at most 50 characters here, with ids of eight digits, so the line
        // is built with a single allocation at most.
        line.reserve(tag.size() + messageSize + 64);
        const struct {
            int value;
            int width;
            char after;
        } fields[] = {{time.year, 4, '-'},  {time.month, 2, '-'},  {time.day, 2, ' '},
                      {time.hour, 2, ':'},  {time.minute, 2, ':'}, {time.second, 2, '.'}};
        for (const auto& field : fields) {
            appendDecimal(line, field.value, field.width);
            line.push_back(field.after);
        }
        appendDecimal(line, time.millisecond, 3);
        line.append(" [");
        appendHex(line, processId);
        line.push_back('.');
        appendHex(line, threadId);
        line.append("] ");
        line.append(mark);
        line.append(": ");
        // snprintf's %s ends at the first NUL.
        line.append(tag.c_str());
        line.append(message, messageSize);
        line.append("\r\n");
        return true;
    }
    // Room for the fixed part with ids of up to eight digits each.
    line.resize(tag.size() + std::strlen(message) + 64);
    const int n = std::snprintf(&line[0], line.size(), "%04d-%02d-%02d %02d:%02d:%02d.%03d [%04x.%04x] %s: %s%s\r\n",
                                time.year, time.month, time.day, time.hour, time.minute, time.second,
                                time.millisecond, processId, threadId, mark, tag.c_str(), message);
    // A result that did not fit, for instance because of a long mark, is dropped rather than
    // returned cut short without its line end.
    if (n <= 0 || static_cast<std::size_t>(n) >= line.size()) {
        line.clear();
        return false;
    }
    line.resize(static_cast<std::size_t>(n));
    return true;
}

}  // namespace JvBrxLogging
