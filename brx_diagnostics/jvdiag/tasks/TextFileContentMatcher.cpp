/*
 * Looks for one text in a file line by line and stops at the first line that holds it; a file that
 * cannot be read, or an exception on the way, is logged and counts as no match.
 */
#include "brx_diagnostics/jvdiag/tasks/TextFileContentMatcher.h"

#include <exception>

#include "brx_diagnostics/jvdiag/system/TextFileReader.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Text.h"

namespace jvdiag {

bool TextFileContentMatcher::Match(const std::u16string& path) {
    // find with an empty text succeeds at position 0, so without this check every file with a line
    // would match.
    if (text_.empty()) return false;
    try {
        TextFileReader reader;
        if (!reader.Read(path, kMaxFileBytes)) {
            jvBrxLogPrintA(1, "TextFileContentMatcher::Match", "Reading of text file error: %lu",
                           static_cast<unsigned long>(reader.LastError()));
            return false;
        }
        for (const std::u16string& line : reader.Lines()) {
            if (line.find(text_) == std::u16string::npos) continue;
            jvBrxLogPrintA(5, "TextFileContentMatcher::Match", "String %s was found in file %s",
                           plat::toUtf8(text_).c_str(), plat::toUtf8(path).c_str());
            return true;
        }
    } catch (const std::exception& error) {
        jvBrxLogPrintA(1, "TextFileContentMatcher::Match", "Reading text file expection: %s", error.what());
    }
    return false;
}

}  // namespace jvdiag
