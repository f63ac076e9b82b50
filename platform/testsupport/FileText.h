#pragma once
// Test helper shared by every test folder: a whole file as the test expects to compare it.
// Any thread.
#include <fstream>
#include <iterator>
#include <string>

namespace jvtest {

// The file's bytes; empty when it is missing or cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace jvtest
