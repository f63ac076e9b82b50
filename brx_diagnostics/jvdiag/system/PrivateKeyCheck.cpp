#include "brx_diagnostics/jvdiag/system/PrivateKeyCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace jvdiag {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// "-----BEGIN RSA PRIVATE KEY-----", "... ENCRYPTED PRIVATE KEY-----", "PGP PRIVATE KEY BLOCK".
constexpr std::string_view kPemMarks[] = {"PRIVATE KEY-----", "PRIVATE KEY BLOCK-----"};
constexpr std::size_t kOverlap = 32;

// DER header length at `at`; 0 when malformed.
std::size_t derHeader(const unsigned char* bytes, std::size_t size, std::size_t at) {
    if (at + 2 > size) return 0;
    const unsigned char first = bytes[at + 1];
    if (first < 0x80) return 2;
    const std::size_t count = first & 0x7F;
    return count >= 1 && count <= 4 && at + 2 + count <= size ? 2 + count : 0;
}

// PFX: SEQUENCE { INTEGER 3, SEQUENCE { OID 1.2.840.113549.1.7.x, ... } ... }.
bool isPkcs12(const unsigned char* bytes, std::size_t size) {
    static const unsigned char kVersion[] = {0x02, 0x01, 0x03};
    static const unsigned char kPkcs7[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
    if (size < 4 || bytes[0] != 0x30) return false;
    std::size_t at = derHeader(bytes, size, 0);
    if (at == 0 || at + sizeof kVersion > size || std::memcmp(bytes + at, kVersion, sizeof kVersion) != 0) return false;
    at += sizeof kVersion;
    if (at >= size || bytes[at] != 0x30) return false;
    const std::size_t header = derHeader(bytes, size, at);
    if (header == 0) return false;
    at += header;
    return at + sizeof kPkcs7 <= size && std::memcmp(bytes + at, kPkcs7, sizeof kPkcs7) == 0;
}

}  // namespace

bool holdsPrivateKey(const std::u16string& path) {
    const int fd = ::open(plat::toUtf8(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    std::vector<char> buffer(kOverlap + kChunk);
    std::size_t kept = 0;
    bool first = true;
    bool found = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + kept, kChunk);
        if (got <= 0) break;
        const std::size_t filled = kept + static_cast<std::size_t>(got);
        if (first && isPkcs12(reinterpret_cast<const unsigned char*>(buffer.data()), filled)) found = true;
        first = false;
        const std::string_view text(buffer.data(), filled);
        for (const auto mark : kPemMarks) {
            if (text.find(mark) != std::string_view::npos) found = true;
        }
        if (found) break;
        kept = filled < kOverlap ? filled : kOverlap;
        std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
    }
    ::close(fd);
    return found;
}

}  // namespace jvdiag
