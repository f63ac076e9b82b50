// A stand-in installer for the updater tests: records its arguments and the bytes of the
// file it was started from (/proc/self/exe, the very inode executed) into the folder named by
// $JV_STUB_RECORD: "args" (one line, words joined by blanks) and "bytes", each written to a
// temporary name and renamed, so a reader sees whole files only. "args" comes last.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    const char* folder = std::getenv("JV_STUB_RECORD");
    if (!folder) return 2;
    const std::string base = folder;
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    std::ofstream(base + "/bytes.tmp", std::ios::binary) << bytes;
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    std::ofstream(base + "/args.tmp") << line << "\n";
    if (std::rename((base + "/bytes.tmp").c_str(), (base + "/bytes").c_str()) != 0) return 1;
    return std::rename((base + "/args.tmp").c_str(), (base + "/args").c_str()) == 0 ? 0 : 1;
}
