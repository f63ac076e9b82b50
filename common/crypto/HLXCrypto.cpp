/*
 * Encrypts and decrypts with AES-128 in CBC mode, decodes Base64 and computes MD5 and SHA-256
 * digests through OpenSSL. Calls without an explicit key load key and IV anew from a key file, or
 * take the defaults when that file does not exist; calls with and without a key both end in
 * doCryptoOperation. Failures are logged and come back as an empty result, which empty input to
 * the cipher gives as well. The error helpers read the calling thread's OpenSSL queue, so they
 * belong directly after the call that failed.
 */
#include "common/crypto/HLXCrypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "common/crypto/HLXDefaultKeys.h"
#include "common/logging/HLXLogLine.h"
#include "jvlib/jvhex.h"
#include "jvlib/jvmalloc.h"
#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"

namespace {

constexpr const char* kSettingsKeyRelativePath = "crypto/settings.key";
// Limits what is allocated for the file's content; a file of exactly this size is still accepted.
constexpr off_t kKeyFileMaxSize = 4096;

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const {
        // A shared_ptr runs its deleter even when it was given a null pointer, so a failed
        // allocation arrives here too.
        if (!ctx) return;
        EVP_CIPHER_CTX_reset(ctx);
        EVP_CIPHER_CTX_free(ctx);
    }
};

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

struct BioChainDeleter {
    // Frees the filter and the source behind it; BIO_free would release the first link alone.
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};

// Exactly 32 hex digits, either case.
bool parseHex16(const std::string& text, std::vector<uint8_t>& out) {
    if (text.size() != 32) return false;
    unsigned char* raw = nullptr;
    std::size_t length = 0;
    // The decoder allocates the bytes, so they go back through jv_free on each path below. out is
    // written only once the length has proved right: 32 digits make the 16 bytes of an AES-128 key
    // or IV.
    if (jv_hex2bin(text.c_str(), &raw, &length) != 0) return false;
    const std::unique_ptr<unsigned char, void (*)(void*)> bytes(raw, jv_free);
    // An embedded NUL shortens what the decoder sees.
    if (length != 16) return false;
    out.assign(bytes.get(), bytes.get() + length);
    return true;
}

std::string trimBlanks(const std::string& text) {
    // Counting the carriage return as a blank lets a key file with CRLF line ends parse like one
    // with plain line feeds.
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return std::string();
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Parses the key file's text; false with `problem` set when a line is not understood.
bool parseKeyFile(const std::string& content, HLXCrypto::AesKeyMaterial& material,
                  std::string& problem) {
    bool haveKey = false;
    bool haveIv = false;
    std::size_t pos = 0;
    int lineNumber = 0;
    // The comparison includes the end, so the empty piece after a final newline is visited once as
    // a blank line. pos then moves to size + 1 and the loop ends.
    while (pos <= content.size()) {
        auto end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        const std::string line = trimBlanks(content.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        // A line without "=" is taken whole as the name, so that a bare "key" is still refused by
        // the check below.
        const std::string name = eq == std::string::npos ? line : trimBlanks(line.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : trimBlanks(line.substr(eq + 1));
        std::vector<uint8_t>* target = nullptr;
        bool* seen = nullptr;
        if (name == "key") {
            target = &material.key;
            seen = &haveKey;
        } else if (name == "iv") {
            target = &material.iv;
            seen = &haveIv;
        }
        // Unknown names, repeated names and bad hex all refuse the file. The problem text gives
        // the line number alone, so no key text reaches the log.
        if (!target || eq == std::string::npos || *seen || !parseHex16(value, *target)) {
            problem = "bad line " + std::to_string(lineNumber);
            return false;
        }
        *seen = true;
    }
    // Both values must come from the file; a single one is never completed from the defaults.
    if (!haveKey || !haveIv) {
        problem = haveKey ? "no iv line" : "no key line";
        return false;
    }
    return true;
}

std::vector<uint8_t> cryptWithKeyFile(const std::vector<uint8_t>& data, bool encrypt) {
    // Empty data returns before the key file is touched. Otherwise the file is read on each call,
    // so a changed key applies from the next call on.
    if (data.empty()) return {};
    HLXCrypto::AesKeyMaterial material;
    if (!HLXCrypto::loadKeyMaterial(material)) return {};
    return doCryptoOperation(data, material.key, material.iv, encrypt);
}

std::string toHex(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // The high half comes first: 0xA5 gives digits 10 and 5, "a5".
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

}  // namespace

namespace HLXCrypto {

std::string keyFilePath() { return plat::statePath(kSettingsKeyRelativePath); }

AesKeyMaterial defaultKeyMaterial() { return HLXDefaultKeys::material(HLXDefaultKeys::Purpose::Settings); }

bool loadKeyMaterial(AesKeyMaterial& material) {
    return loadKeyMaterialFile(keyFilePath(), defaultKeyMaterial(), material);
}

bool loadKeyMaterialFile(const std::string& path, const AesKeyMaterial& defaults, AesKeyMaterial& material) {
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK keeps the open
    // from hanging on a FIFO, which the file type check further down then turns away.
    const plat::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file) {
        // Only a file that does not exist selects the defaults. Doing so for other errors would
        // quietly use a different key from the one the file holds, and data stored under one could
        // not be read with the other.
        if (errno == ENOENT) {
            material = defaults;
            return true;
        }
        HLXLogLine(JV::LogLevel::Error, "HLXCrypto::loadKeyMaterial")
            << "Cannot open key file " << path << ": " << std::strerror(errno);
        return false;
    }
    struct stat info {};
    // The open descriptor is examined, not the path, so the checks apply to the very file that is
    // read below.
    if (::fstat(file.get(), &info) != 0) {
        HLXLogLine(JV::LogLevel::Error, "HLXCrypto::loadKeyMaterial")
            << "Cannot examine key file " << path << ": " << std::strerror(errno);
        return false;
    }
    // The key protects stored secrets: only root may read or change it.
    if (!S_ISREG(info.st_mode) || info.st_uid != 0 || (info.st_mode & 077) != 0) {
        HLXLogLine(JV::LogLevel::Error, "HLXCrypto::loadKeyMaterial")
            << "Key file " << path
            << " refused: it must be a regular file owned by root without group or other access";
        return false;
    }
    if (info.st_size > kKeyFileMaxSize) {
        HLXLogLine(JV::LogLevel::Error, "HLXCrypto::loadKeyMaterial") << "Key file " << path << " is too large";
        return false;
    }
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        // read may deliver less than asked for, so it continues after what has arrived; an
        // interrupted call is repeated.
        const ssize_t n = ::read(file.get(), &content[got], content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes of the unfilled rest, which trimBlanks would not remove and the
    // parser would take as text.
    content.resize(got);
    // The parser may have filled one value before it fails, so it works on a local object and the
    // caller's material changes on success alone.
    AesKeyMaterial parsed;
    std::string problem;
    if (!parseKeyFile(content, parsed, problem)) {
        HLXLogLine(JV::LogLevel::Error, "HLXCrypto::loadKeyMaterial")
            << "Key file " << path << " is malformed: " << problem;
        return false;
    }
    material = std::move(parsed);
    return true;
}

std::vector<uint8_t> decodeBase64Encoded(const std::string& text) {
    // The filter is set below to take its input as one unbroken line, so text with line feeds is
    // turned away here.
    if (text.find('\n') != std::string::npos) {
        HLXLogLine(JV::LogLevel::Warning, "HLXCrypto::decodeBase64Encoded")
            << "Decoding base64 encoded data which has newlines not supported";
        return {};
    }
    // Counts up to the first NUL, so anything after it is not decoded. The BIO calls take an int,
    // hence the limit that follows.
    const std::size_t length = std::strlen(text.c_str());
    if (length > static_cast<std::size_t>(INT_MAX)) {
        HLXLogLine(JV::LogLevel::Warning, "HLXCrypto::decodeBase64Encoded") << "Failed to do base64 decode";
        return {};
    }
    std::unique_ptr<BIO, BioChainDeleter> chain;
    BIO* filter = BIO_new(BIO_f_base64());
    BIO* source = BIO_new_mem_buf(text.data(), static_cast<int>(length));
    if (!filter || !source) {
        // Neither BIO belongs to the chain yet, so both are released by hand; BIO_free accepts the
        // null one.
        BIO_free(filter);
        BIO_free(source);
        HLXLogLine(JV::LogLevel::Warning, "HLXCrypto::decodeBase64Encoded") << "Failed to do base64 decode";
        return {};
    }
    BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    // Reading from the filter pulls from the source behind it. From here on the chain owns both.
    chain.reset(BIO_push(filter, source));

    // Four characters decode to at most three bytes: "Zm9v" gets a buffer of 4 for its 3 bytes.
    // The extra byte also keeps the buffer from being empty for a very short text.
    std::vector<uint8_t> out(length / 4 * 3 + 1, 0);
    const int read = BIO_read(chain.get(), out.data(), static_cast<int>(out.size()));
    // Zero bytes count as a failure too, so an empty text logs the warning and gives an empty
    // result.
    if (read <= 0) {
        HLXLogLine(JV::LogLevel::Warning, "HLXCrypto::decodeBase64Encoded") << "Failed to do base64 decode";
        return {};
    }
    out.resize(static_cast<std::size_t>(read));
    return out;
}

std::vector<uint8_t> encrypt(const std::vector<uint8_t>& data) { return cryptWithKeyFile(data, true); }

std::vector<uint8_t> decrypt(const std::vector<uint8_t>& data) { return cryptWithKeyFile(data, false); }

std::vector<uint8_t> encrypt(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key,
                             const std::vector<uint8_t>& iv) {
    return doCryptoOperation(data, key, iv, true);
}

std::vector<uint8_t> decrypt(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key,
                             const std::vector<uint8_t>& iv) {
    return doCryptoOperation(data, key, iv, false);
}

std::string makeMd5HashStr(const void* data, std::size_t length) {
    // The buffer has room for the longest digest OpenSSL offers; the check on 16 then makes sure
    // that the hex text has 32 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!EVP_Digest(data, length, digest, &digestLength, EVP_md5(), nullptr) || digestLength != 16) {
        HLXLogLine(JV::LogLevel::Warning, "HLXCrypto::makeMd5HashStr")
            << "MD5 failed: " << HLXCrypto::lastOpenSslErrorText();
        return std::string();
    }
    return toHex(digest, digestLength);
}

std::string makeMd5HashStr(const std::string& data) { return makeMd5HashStr(data.data(), data.size()); }

bool initOpenSsl() {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    return true;
}

// Takes the oldest error off the queue, so a second call describes the next one.
std::string lastOpenSslErrorText() { return openSslErrorText(takeOpenSslError()); }

std::string openSslErrorText(uint32_t code) {
    char buffer[256] = {};
    ERR_error_string_n(code, buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
}

uint32_t takeOpenSslError() { return static_cast<uint32_t>(ERR_get_error()); }

// Leaves the entry in the queue, unlike takeOpenSslError. Both give 0 when the queue is empty.
uint32_t peekOpenSslError() { return static_cast<uint32_t>(ERR_peek_error()); }

}  // namespace HLXCrypto

// Serves both directions with OpenSSL's default padding, which adds 1 to 16 bytes when encrypting
// and is checked and removed when decrypting.
std::vector<uint8_t> doCryptoOperation(const std::vector<uint8_t>& data,
                                       const std::vector<uint8_t>& key,
                                       const std::vector<uint8_t>& iv, bool encrypt) {
    if (data.empty()) return {};
    // OpenSSL gets bare pointers and reads 16 bytes from each, so a shorter vector would be read
    // beyond its end.
    if (key.size() != HLXCrypto::kAesKeySize || iv.size() != HLXCrypto::kAesIvSize) {
        HLXLogLine(JV::LogLevel::Error, "doCryptoOperation")
            << "key and iv must be 16 bytes each, got " << key.size() << " and " << iv.size();
        return {};
    }
    // EVP_CipherUpdate takes its length as an int. The two blocks of headroom keep the sum of both
    // output lengths within an int as well.
    if (data.size() > static_cast<std::size_t>(INT_MAX) - 2 * EVP_MAX_BLOCK_LENGTH) {
        HLXLogLine(JV::LogLevel::Error, "doCryptoOperation") << "input too large: " << data.size();
        return {};
    }
    // One block more than the input holds the largest padding: 20 bytes become 32, while 32 bytes
    // become 48.
    std::vector<uint8_t> out(data.size() + 16);
    // The queue may still hold an earlier failure of this thread: the cause logged below must be this one's.
    ERR_clear_error();
    std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), CipherCtxDeleter());
    const int direction = encrypt ? 1 : 0;
    // The first init chooses cipher and direction, the second supplies key and IV.
    if (!ctx || !EVP_CIPHER_CTX_reset(ctx.get()) ||
        !EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, nullptr, nullptr, direction) ||
        !EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data(), direction)) {
        HLXLogLine(JV::LogLevel::Error, "doCryptoOperation")
            << "init failed, enc:" << encrypt << " " << HLXCrypto::lastOpenSslErrorText();
        return {};
    }
    int updateLength = 0;
    // Encrypting 20 bytes writes one whole block of 16 here and leaves the other 4 for the final
    // call. When decrypting, the last block is held back until its padding can be checked.
    if (!EVP_CipherUpdate(ctx.get(), out.data(), &updateLength, data.data(),
                          static_cast<int>(data.size()))) {
        HLXLogLine(JV::LogLevel::Error, "doCryptoOperation")
            << "update failed, enc:" << encrypt << " " << HLXCrypto::lastOpenSslErrorText();
        return {};
    }
    int finalLength = 0;
    // Writes directly behind the first part, and the two lengths together give the result's true
    // size: 16 + 16 = 32 in the example of 20 bytes.
    if (!EVP_CipherFinal_ex(ctx.get(), out.data() + updateLength, &finalLength)) {
        // A bad last block means a wrong key or damaged data: none of it is trustworthy.
        HLXLogLine(JV::LogLevel::Error, "doCryptoOperation")
            << "final failed, enc:" << encrypt << " " << HLXCrypto::lastOpenSslErrorText();
        return {};
    }
    out.resize(static_cast<std::size_t>(updateLength + finalLength));
    return out;
}

std::vector<uint8_t> makeSha256HashBytes(const void* data, std::size_t length) {
    std::vector<uint8_t> out;
    out.reserve(32);
    // The digest is written straight into the vector, so it needs its full size beforehand.
    out.resize(32);
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr)) {
        HLXLogLine(JV::LogLevel::Warning, "makeSha256HashBytes") << "SHA256_Init failed";
        return {};
    }
    if (!EVP_DigestUpdate(ctx.get(), data, length)) {
        // Finishing anyway would give the digest of nothing, reported as the data's.
        HLXLogLine(JV::LogLevel::Warning, "makeSha256HashBytes") << "SHA256_Update failed";
        return {};
    }
    unsigned int digestLength = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), out.data(), &digestLength) || digestLength != 32) {
        HLXLogLine(JV::LogLevel::Warning, "makeSha256HashBytes") << "SHA256_Final failed";
        return {};
    }
    return out;
}

std::vector<uint8_t> makeSha256HashBytes(const std::string& data) {
    // Passes the size along, so NULs inside the string are hashed too.
    return makeSha256HashBytes(data.data(), data.size());
}

std::string makeSha256HashStr(const void* data, std::size_t length) {
    const std::vector<uint8_t> bytes = makeSha256HashBytes(data, length);
    // A failed hash arrives here as an empty vector. Hashing empty data is no failure and gives 64
    // digits, so an empty string marks an error alone.
    if (bytes.size() != 32) {
        HLXLogLine(JV::LogLevel::Warning, "makeSha256HashStr") << "Invalid sha256 result bytes size";
        return std::string();
    }
    return toHex(bytes.data(), bytes.size());
}

std::string makeSha256HashStr(const std::string& data) { return makeSha256HashStr(data.data(), data.size()); }

std::string makeSha256HashStr(const std::vector<uint8_t>& data) {
    return makeSha256HashStr(data.data(), data.size());
}
