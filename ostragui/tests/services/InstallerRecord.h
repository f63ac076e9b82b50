#pragma once
// What a stand-in installer records about how it ran, into the folder named by
// $JV_STUB_RECORD: "args" (one line, words joined by blanks) and "bytes" (the file it was
// started from: /proc/self/exe, the very inode executed), each written to a temporary name and
// renamed, so a reader sees whole files only. "args" comes last. False when a file could not be
// put in place; true without $JV_STUB_RECORD (nothing asked).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace installerrecord {

inline bool recordHowItRan(int argc, char** argv) {
    const char* folder = std::getenv("JV_STUB_RECORD");
    if (!folder) return true;
    const std::string base = folder;
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    std::ofstream(base + "/bytes.tmp", std::ios::binary) << bytes;
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    std::ofstream(base + "/args.tmp") << line << "\n";
    if (std::rename((base + "/bytes.tmp").c_str(), (base + "/bytes").c_str()) != 0) return false;
    return std::rename((base + "/args.tmp").c_str(), (base + "/args").c_str()) == 0;
}

}  // namespace installerrecord
