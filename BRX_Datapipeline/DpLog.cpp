/*
 * Sends the library's log lines to a single logger that is created on first use and shared by the
 * whole process. The options are fixed at that moment; opening and closing act on the same logger
 * afterwards.
 */
#include "BRX_Datapipeline/DpLog.h"

#include <cstdarg>

#include "common/logging/JvBrxLogger.h"

namespace Datapipeline {
namespace {

JvBrxLogging::FileOptions libraryFileOptions() {
    JvBrxLogging::FileOptions options;
    options.utf16Lines = true;
    options.namespaceFolder = false;
    options.defaultMaxSizeKB = 100;
    options.minimumMaxSizeKB = 3;
    options.rotateCountValue = u"LogRotateCount";
    options.defaultRotateCount = 2;
    options.maximumRotateCount = 99;
    options.readConfigurationOnce = true;
    options.flag8MeansUserLog = true;
    options.numberedDeleteNames = true;
    return options;
}

// Never destroyed: lines logged from static destructors still find it.
JvBrxLogging::LoggerWin& libraryLogger() {
    // The language runs this initialisation once even when several threads log first at the same
    // time.
    static JvBrxLogging::LoggerWin* const logger = new JvBrxLogging::LoggerWin(libraryFileOptions());
    return *logger;
}

}  // namespace

void openLibraryLog(uint32_t flags, int32_t level) {
    libraryLogger().open(static_cast<const char16_t*>(nullptr), u"BRX", u"DataPipeline", level, flags);
}

void closeLibraryLog() { libraryLogger().close(); }

// Nothing here checks the arguments against the format, so callers cast numbers to the exact type
// that the conversion expects.
void log(int32_t level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    libraryLogger().logV(level, tag, format, args);
    va_end(args);
}

}  // namespace Datapipeline
