#pragma once
// The service's small set of cryptographic helpers on OpenSSL's libcrypto: base64 decoding,
// AES-128-CBC, SHA-256 and MD5 digests as lower-case hex, and the error-queue texts.
// Stateless free functions: any thread, once initOpenSsl has run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HLXCrypto {

inline constexpr std::size_t kAesKeySize = 16;
inline constexpr std::size_t kAesIvSize = 16;

// Key and IV of the settings manager's protected values (the "key-file key material").
struct AesKeyMaterial {
    std::vector<uint8_t> key;  // 16 bytes
    std::vector<uint8_t> iv;   // 16 bytes
};

// Where the key material lives: <state root>/crypto/settings.key. Text, one "key=" and one
// "iv=" line of 32 hex digits each; '#' lines and blank lines are skipped. The file must be
// a regular file owned by root with no group or other permissions.
std::string keyFilePath();

// The configured defaults, used while no key file exists.
AesKeyMaterial defaultKeyMaterial();

// The key file's material, or the defaults when there is no key file. False, with an error
// line, when the file is there but unsafe or malformed: never falls back to the defaults then.
bool loadKeyMaterial(AesKeyMaterial& material);

// The same rules for another key file of this form (other secrets keep their key apart):
// the file's material, or `defaults` when there is no file at `path`.
bool loadKeyMaterialFile(const std::string& path, const AesKeyMaterial& defaults, AesKeyMaterial& material);

// One line of standard base64 (no line feeds anywhere), read up to its first NUL.
// Empty bytes on failure.
std::vector<uint8_t> decodeBase64Encoded(const std::string& text);

// AES-128-CBC with PKCS#7 padding under the key-file key material. Empty on failure.
std::vector<uint8_t> encrypt(const std::vector<uint8_t>& data);
std::vector<uint8_t> decrypt(const std::vector<uint8_t>& data);

// The same under a caller's 16-byte key and 16-byte IV.
std::vector<uint8_t> encrypt(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key,
                             const std::vector<uint8_t>& iv);
std::vector<uint8_t> decrypt(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key,
                             const std::vector<uint8_t>& iv);

// 32 lower-case hex digits of the MD5 digest; empty when the digest fails.
std::string makeMd5HashStr(const void* data, std::size_t length);
std::string makeMd5HashStr(const std::string& data);

// Loads all ciphers and digests; the process calls it once before other threads start.
bool initOpenSsl();

// The oldest error on this thread's OpenSSL error queue as text (taken off the queue);
// at most 255 characters.
std::string lastOpenSslErrorText();
std::string openSslErrorText(uint32_t code);
// The oldest error code, taken off the queue or left on it; 0 when there is none.
uint32_t takeOpenSslError();
uint32_t peekOpenSslError();

}  // namespace HLXCrypto

// The worker behind the four AES operations. Empty input gives empty output. Any failure,
// also of the final (padding) step, gives empty output: never part of a plaintext.
std::vector<uint8_t> doCryptoOperation(const std::vector<uint8_t>& data,
                                       const std::vector<uint8_t>& key,
                                       const std::vector<uint8_t>& iv, bool encrypt);

// 32 bytes of SHA-256; empty on failure.
std::vector<uint8_t> makeSha256HashBytes(const void* data, std::size_t length);
std::vector<uint8_t> makeSha256HashBytes(const std::string& data);

// 64 lower-case hex digits of SHA-256; empty on failure.
std::string makeSha256HashStr(const void* data, std::size_t length);
std::string makeSha256HashStr(const std::string& data);
std::string makeSha256HashStr(const std::vector<uint8_t>& data);
