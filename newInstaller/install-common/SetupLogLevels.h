#pragma once
// The levels the setup programs log their lines at (common/logging/JvBrxLogger.h).
#include <cstdint>

inline constexpr int32_t kFatal = 1;
inline constexpr int32_t kError = 2;
inline constexpr int32_t kWarning = 3;
inline constexpr int32_t kInfo = 4;
inline constexpr int32_t kDebug = 5;
