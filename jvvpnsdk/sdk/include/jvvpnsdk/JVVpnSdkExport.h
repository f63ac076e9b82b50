#pragma once
// Marks the classes and functions the SDK library exports.
#if defined(__GNUC__)
#define JVVPNSDK_EXPORT __attribute__((visibility("default")))
#else
#define JVVPNSDK_EXPORT
#endif
