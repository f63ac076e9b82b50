// The signer check fed an arbitrary "<file>.p7s": never crashes, never reports a missing
// signature for one that is there, and never passes without a trusted root.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/winutil/WinSignature.h"
#include "common/winutil/WinStrings.h"

namespace {

char g_root[] = "/tmp/jvsigfuzz.XXXXXX";

void removeRoot() {
    const std::string root = g_root;
    std::remove((root + "/signed.exe.p7s").c_str());
    std::remove((root + "/signed.exe").c_str());
    ::rmdir(root.c_str());
}

// A state root of its own (no certificate stores) and the signed file.
const std::string& signedFile() {
    static const std::string path = [] {
        if (!::mkdtemp(g_root)) std::abort();
        std::atexit(removeRoot);
        ::setenv("JV_STATE_ROOT", g_root, 1);
        const std::string file = std::string(g_root) + "/signed.exe";
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) std::abort();
        std::fputs("payload", out);
        std::fclose(out);
        return file;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& file = signedFile();
    FILE* out = std::fopen((file + ".p7s").c_str(), "wb");
    if (!out) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
    const std::u16string path = winutil::utf8ToWideString(file);
    for (const char16_t* signer : {winutil::kMakerSignerName, static_cast<const char16_t*>(nullptr)}) {
        if (winutil::checkFileSignature(path, signer) != winutil::SignatureCheckResult::InvalidSignature) std::abort();
    }
    return 0;
}
