#pragma once
// The telemetry library's own log: DataPipeline.log in the folder BRX, written through the
// logging back end (common/logging) with this library's file options: UTF-16LE lines, no
// namespace folder, LogMaxSizeKB 100 (at least 3), LogRotateCount 2 (at most 99), the
// configuration read once per open, deferred opening, numbered delete names.
// Any thread.
#include <cstdint>

namespace Datapipeline {

// Open flags the library passes: 4, the file is created by the first line written.
inline constexpr uint32_t kLibraryLogFlags = 4;
inline constexpr int32_t kLibraryLogLevel = 4;

void openLibraryLog(uint32_t flags = kLibraryLogFlags, int32_t level = kLibraryLogLevel);
void closeLibraryLog();

// One line "<tag>: <message>"; the format is printf-style UTF-8 (%s UTF-8, %ls UTF-16).
void log(int32_t level, const char* tag, const char* format, ...);

}  // namespace Datapipeline
