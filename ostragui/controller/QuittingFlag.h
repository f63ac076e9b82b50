#pragma once
// Set once the program has started to quit; it stays set for the rest of the process.
// Any thread.
#include <atomic>

std::atomic<bool>& applicationQuitting();
