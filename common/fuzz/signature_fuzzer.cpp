// The signer check fed an arbitrary "<file>.p7s", and the same bytes as a signature appended
// inside a program: never crashes, never reports a missing signature for one that is there,
// and never passes without a trusted root.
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
    std::remove((root + "/inside.exe").c_str());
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

    // The program "payload", the bytes as its appended signature, their length and the marker.
    const std::string inside = file.substr(0, file.rfind('/')) + "/inside.exe";
    out = std::fopen(inside.c_str(), "wb");
    if (!out) std::abort();
    const unsigned char length[4] = {static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
                                     static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
    std::fputs("payload", out);
    if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fwrite(length, 1, sizeof length, out);
    std::fputs(winutil::kEmbeddedSignatureMagic, out);
    std::fclose(out);
    const auto expected = size > 0 && size < (std::size_t(1) << 32) ? winutil::SignatureCheckResult::InvalidSignature
                                                                   : winutil::SignatureCheckResult::NotSigned;
    for (const char16_t* signer : {winutil::kMakerSignerName, static_cast<const char16_t*>(nullptr)}) {
        if (winutil::checkFileSignature(winutil::utf8ToWideString(inside), signer) != expected) std::abort();
    }
    return 0;
}
