#pragma once
// Text helpers of the Windows utility library: path joining and splitting, search and
// replace, upper case, environment expansion and code-page conversion. Wide text is UTF-16.
//
// Paths: the system writes them with '\'; paths that come from the platform layer use '/'.
// The splitting helpers here take either as a separator, and nativePath turns a path into
// the form the file system takes ('/' only, UTF-8).
//
// Stateless: any thread.
#include <string>

namespace winutil {

// Code pages understood by multiByteToWide and wideToMultiByte besides the numbered ones
// that iconv knows as "CP<n>" (1252, 437, 866, ...). The ANSI and OEM code pages of this
// system are UTF-8.
inline constexpr unsigned kCodePageAnsi = 0;  // CP_ACP
inline constexpr unsigned kCodePageOem = 1;   // CP_OEMCP
inline constexpr unsigned kCodePageUtf8 = 65001;

// first + "\" + second (no doubled separator); an empty first gives second, an empty second
// gives first less one trailing separator.
std::u16string joinPath(const std::u16string& first, const std::u16string& second);

// The path less one trailing separator.
std::u16string removeTrailingBackslash(const std::u16string& path);

// Splits at the last separator after dropping one trailing separator. False for an empty
// rest, a separator only at the start, or one at the very end. Without a separator the
// parent is empty and the leaf is the whole path.
bool splitParentPath(const std::u16string& path, std::u16string& parent, std::u16string& leaf);

// Replaces every occurrence from the left; inserted text is not searched again. With
// ignoreCase the search compares upper-cased text (toUpperCase).
std::u16string replaceAllOccurrences(const std::u16string& subject, const std::u16string& search,
                                     const std::u16string& replacement, bool ignoreCase);

// Each UTF-16 unit in upper case, as Windows compares names.
std::u16string toUpperCase(const std::u16string& text);

// %NAME% references expanded from the process's environment (and the known folders); an
// expansion that fails leaves an empty text.
void expandEnvironmentVariables(std::u16string& text);

// Conversions through a code page; an empty input or an unknown code page gives an empty
// text. UTF-8 (and so the ANSI and OEM code pages) turns malformed input into U+FFFD, as
// Windows does; in the other code pages malformed input gives an empty text.
std::u16string multiByteToWide(const std::string& text, unsigned codePage);
std::string wideToMultiByte(const std::u16string& text, unsigned codePage);
std::u16string utf8ToWideString(const std::string& text);
std::string wideToUtf8String(const std::u16string& text);

// The path as the file system takes it: UTF-8 with every '\' turned into '/'.
std::string nativePath(const std::string& utf8Path);
std::string nativePath(const std::u16string& path);

}  // namespace winutil
