#pragma once
// The decimal numbers of the service host's status records and control lines, which the
// host writes and the control manager reads. Any thread.
#include <string>

#include "platform/WinTypes.h"

namespace plat {

// Digits only, at most ten, within a DWORD; false (and `out` unchanged) for anything else.
inline bool parseDecimalDword(const std::string& text, DWORD& out) {
    if (text.empty() || text.size() > 10) return false;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return false;
    out = static_cast<DWORD>(value);
    return true;
}

}  // namespace plat
