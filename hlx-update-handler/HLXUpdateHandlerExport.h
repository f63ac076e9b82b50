#pragma once
// The update handler library's exported classes (ELF default visibility; the library's
// version script keeps every other name inside).
#define HLXUPDATEHANDLER_EXPORT __attribute__((visibility("default")))
