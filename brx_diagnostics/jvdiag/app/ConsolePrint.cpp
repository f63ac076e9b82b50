/*
 * Formats a message into a fixed buffer and writes it as one line to standard output, giving up
 * silently when nobody is reading or the text is too long.
 */
#include "brx_diagnostics/jvdiag/app/ConsolePrint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Text.h"

namespace jvdiag {

namespace {
// 4096 UTF-16 units; a text that does not fit is not printed at all.
constexpr int kMaxText = 4096;
}  // namespace

void ConsolePrint(const char* format, ...) {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) return;
    if (!::isatty(STDOUT_FILENO) && !S_ISFIFO(info.st_mode)) return;
    // One UTF-16 unit takes at most three bytes in UTF-8, so a text within the limit fits here.
    char buffer[kMaxText * 3];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0 || length >= static_cast<int>(sizeof buffer)) return;
    std::string line(buffer, static_cast<std::size_t>(length));
    if (plat::toUtf16(line).size() >= static_cast<std::size_t>(kMaxText)) return;
    // Added after the length check, so the newline does not count towards the limit.
    line += '\n';
    const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
    (void)written;
}

}  // namespace jvdiag
