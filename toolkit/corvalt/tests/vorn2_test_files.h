// Small file helpers shared by the update-channel client's tests.
#ifndef JV_VORN2_TEST_FILES_H
#define JV_VORN2_TEST_FILES_H

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace vorn2test {

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Deterministic bytes that compress but are not trivial.
inline std::string random_bytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char &c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x % 7 == 0 ? x >> 8 : 'a' + x % 3);
    }
    return s;
}

} // namespace vorn2test

#endif
