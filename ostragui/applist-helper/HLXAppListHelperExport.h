#pragma once
// The store-app list library's exported classes (ELF default visibility; the library's
// version script keeps every other name inside).
#define HLXAPPLISTHELPER_EXPORT __attribute__((visibility("default")))
