#pragma once
// Small static helpers used throughout the service: the Windows version, tolerant
// text-to-number conversion, string helpers, hexadecimal and UTC time texts.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Stateless: any thread may call every operation.
class HLXUtils {
public:
    // The running Windows version; false (all three 0, logged) when it cannot be read.
    static bool currentOSVersion(int& major, int& minor, int& build);

    // Decimal conversion as the standard sto* functions do it (leading blanks, optional
    // sign, trailing rest ignored); no digit or a value outside the type's range logs and
    // gives 0. stringToUint takes a minus sign as negation in unsigned arithmetic.
    static int stringToInt(const std::string& text);
    static long long stringToLongLong(const std::string& text);
    static unsigned int stringToUint(const std::string& text);

    // Two lower-case hex digits per byte, no separators.
    static std::string toHexString(const std::vector<uint8_t>& bytes);

    // Appends the parts of `text` split at `separator` (at most `maxSplits` splits when not
    // 0; the last part keeps any further separators) to `parts`.
    static void tokenize(std::vector<std::string>& parts, const std::string& text, const std::string& separator,
                         size_t maxSplits);

    static bool containsString(const std::vector<std::string>& list, const std::string& text);
    // Only A-Z change; every other byte is kept.
    static std::string toLower(const std::string& text);
    // The part before the first `separator`; the whole text when there is none.
    static std::string substringBefore(const std::string& text, const std::string& separator);
    static std::string replaceAll(const std::string& text, const std::string& what, const std::string& with);

    // `timePoint` in 100-ns ticks since 1970 UTC, as "%m/%d/%y %H:%M:%S" (withDate) or
    // "%H:%M:%S"; empty when it has no UTC calendar form.
    static std::string formatTime(int64_t timePoint, bool withDate);

    // Lines of key=value into `values` (a later line wins). CR is dropped anywhere; the first
    // '=' splits; nothing is trimmed; a line with an empty key gives nothing; the last line
    // needs no line end; a NUL after a key ends the text, elsewhere it is skipped. Always true.
    // (Implemented beside its user, common/customization/HLXKeyValueText.cpp.)
    static bool parseKeyValueText(const std::string& text, std::map<std::string, std::string>& values);
};

// Fills numbered placeholders: each arg replaces every "%<n>" for the next n, counting from 1.
// Plain text replacement: with "%1" and "%10" in one pattern, the first arg also hits the
// "%1" inside "%10" (which becomes the value followed by "0"). One thread per object.
class HLXFormatString {
public:
    HLXFormatString() = default;
    explicit HLXFormatString(const std::string& pattern) : m_text(pattern) {}
    HLXFormatString(const HLXFormatString&) = default;
    HLXFormatString& operator=(const HLXFormatString&) = default;

    HLXFormatString& arg(const std::string& value);
    const std::string& text() const { return m_text; }

private:
    int32_t argIndex = 0;
    std::string m_text;
};
