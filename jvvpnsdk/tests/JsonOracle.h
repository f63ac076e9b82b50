#pragma once
// Python's json module as the reference renderer: each text is parsed strictly and written
// back with sorted keys, compact separators and raw UTF-8.
#include <string>
#include <vector>

namespace jvtest {

// One canonical text per input, in order; an input Python refuses gives "ERROR".
std::vector<std::string> pythonCanonical(const std::vector<std::string>& texts);

}  // namespace jvtest
