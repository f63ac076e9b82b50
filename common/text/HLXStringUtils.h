#pragma once
// Free text functions shared by every program: UTF-8 <-> UTF-16 conversion, printf-style
// formatting, join/split/replace/trim and stream insertions between narrow and wide text.
// Stateless: any thread may call them.
#include <cstdarg>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace HLXStringUtils {

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD (EF BF BD); never throws.
std::string wideToUtf8(const std::u16string& wide);

// UTF-8 to UTF-16. Each maximal ill-formed subsequence becomes one U+FFFD.
std::u16string utf8ToWide(const std::string& utf8);

// printf-style formatting. Results under 128 bytes need a single stack buffer; a formatted
// NUL character ends the text; an encoding error gives empty text.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatV(const std::string& format, va_list args);

// The first element, then separator + element for every further one; empty list -> "".
std::string join(const std::string& separator, const std::vector<std::string>& parts);

// Splits at every occurrence of `separator` (at most `maxSplits` when not 0); empty parts are
// kept and the remainder is always the last part. An empty separator gives the text whole.
std::vector<std::string> split(const std::string& text, const std::string& separator,
                               std::size_t maxSplits = 0);

// Replaces every non-overlapping occurrence from the left; inserted text is not searched again.
std::string replaceAll(const std::string& text, const std::string& what, const std::string& with);

// Removes whole repetitions of `token` from the start, then from the end.
std::string trim(const std::string& text, const std::string& token);

// Whether `text` begins, or ends, with `part` (an empty part always matches).
bool startsWith(const std::string& text, const std::string& part);
bool endsWith(const std::string& text, const std::string& part);

}  // namespace HLXStringUtils

// Wide text written to a narrow stream as UTF-8; a null pointer writes nothing.
void writeWideCStrToStream(std::ostream& stream, const char16_t* text);
void writeWideStringToStream(std::ostream& stream, const std::u16string& text);

// UTF-8 text written to a wide stream as UTF-16; a null pointer writes nothing.
void writeCStrToWideStream(std::basic_ostream<char16_t>& stream, const char* text);
void writeStringToWideStream(std::basic_ostream<char16_t>& stream, const std::string& text);
