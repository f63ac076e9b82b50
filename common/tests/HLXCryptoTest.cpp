#include "common/crypto/HLXCrypto.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "common/crypto/HLXDefaultKeys.h"
#include "common/customization/HLXCustomizationConfig.h"
#include "common/device/HLXClientDataKey.h"
#include "common/tests/CryptoTestSupport.h"

using namespace cryptotest;

namespace {

const std::vector<uint8_t> kKey = bytesOf("0123456789abcdef");
const std::vector<uint8_t> kIv = bytesOf("fedcba9876543210");

// openssl enc over a file, as hex key and IV.
std::string opensslEnc(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key,
                       const std::vector<uint8_t>& iv, bool encrypt, int* exitCode = nullptr) {
    const std::string in = testPath("enc.in");
    writeFile(in, data);
    const CommandResult r = run(std::string("openssl enc -aes-128-cbc ") + (encrypt ? "" : "-d ") +
                                "-K " + hexOf(key) + " -iv " + hexOf(iv) + " -in '" + in + "' 2>/dev/null");
    if (exitCode) *exitCode = r.exitCode;
    return r.output;
}

// Writes the key file with the given text and mode, owned by root.
void writeKeyFile(const std::string& text, mode_t mode = 0600) {
    const std::string path = HLXCrypto::keyFilePath();
    plat::makeDirectories(path.substr(0, path.rfind('/')), 0700);
    ::unlink(path.c_str());
    writeFile(path, text);
    ::chmod(path.c_str(), mode);
}

}  // namespace

TEST(HLXCryptoAes, HelloMatchesOpensslCommandLine) {
    const CommandResult oracle = run("printf hello | openssl enc -aes-128-cbc -K " + hexOf(kKey) +
                                     " -iv " + hexOf(kIv));
    ASSERT_EQ(0, oracle.exitCode);
    const std::vector<uint8_t> mine = HLXCrypto::encrypt(bytesOf("hello"), kKey, kIv);
    EXPECT_EQ(bytesOf(oracle.output), mine);
    EXPECT_EQ(bytesOf("hello"), HLXCrypto::decrypt(bytesOf(oracle.output), kKey, kIv));
}

TEST(HLXCryptoAes, RoundTripsAgainstOpensslForManyLengths) {
    for (std::size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 1000u, 65536u}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> plain = patternBytes(length, static_cast<uint32_t>(length));
        const std::vector<uint8_t> cipher = HLXCrypto::encrypt(plain, kKey, kIv);
        EXPECT_EQ((length / 16 + 1) * 16, cipher.size());  // always one padding block more
        EXPECT_EQ(bytesOf(opensslEnc(plain, kKey, kIv, true)), cipher);
        EXPECT_EQ(plain, bytesOf(opensslEnc(cipher, kKey, kIv, false)));
        EXPECT_EQ(plain, HLXCrypto::decrypt(bytesOf(opensslEnc(plain, kKey, kIv, true)), kKey, kIv));
    }
}

TEST(HLXCryptoAes, EmptyInputGivesEmptyOutputBothWays) {
    LogCapture log;
    EXPECT_TRUE(HLXCrypto::encrypt({}, kKey, kIv).empty());
    EXPECT_TRUE(HLXCrypto::decrypt({}, kKey, kIv).empty());
    EXPECT_TRUE(HLXCrypto::encrypt(std::vector<uint8_t>{}).empty());
    EXPECT_FALSE(log.has("failed"));
}

// A wrong key or damaged data must not hand back the blocks before the bad last one.
TEST(HLXCryptoAes, FailedFinalStepGivesNothingNotPartialPlaintext) {
    const std::vector<uint8_t> plain = patternBytes(100, 7);
    const std::vector<uint8_t> cipher = HLXCrypto::encrypt(plain, kKey, kIv);
    std::vector<uint8_t> damaged = cipher;
    damaged[damaged.size() - 20] ^= 0x5a;  // garbles the last block's plaintext
    const std::vector<uint8_t> wrongKey = bytesOf("0123456789abcdeX");
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        std::vector<uint8_t> key;
    } cases[] = {{"wrong key", cipher, wrongKey}, {"damaged last block", damaged, kKey}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int exitCode = 0;
        const std::string partial = opensslEnc(c.data, c.key, kIv, false, &exitCode);
        ASSERT_NE(0, exitCode) << "openssl accepted the padding; pick other test data";
        ASSERT_FALSE(partial.empty());  // openssl itself writes out the blocks it had
        leaveStaleOpenSslError();
        LogCapture log;
        EXPECT_TRUE(HLXCrypto::decrypt(c.data, c.key, kIv).empty());
        EXPECT_TRUE(log.has("doCryptoOperation: final failed, enc:no")) << log.all();
        EXPECT_TRUE(log.has("bad decrypt")) << log.all();
        EXPECT_FALSE(log.has("no start line")) << log.all();
    }
}

TEST(HLXCryptoAes, CiphertextNotWholeBlocksFails) {
    LogCapture log;
    const std::vector<uint8_t> cipher = HLXCrypto::encrypt(patternBytes(40, 3), kKey, kIv);
    EXPECT_TRUE(HLXCrypto::decrypt(std::vector<uint8_t>(cipher.begin(), cipher.end() - 1), kKey, kIv).empty());
    EXPECT_TRUE(log.has("final failed, enc:no"));
}

TEST(HLXCryptoAes, KeyOrIvOfWrongSizeIsRefused) {
    LogCapture log;
    const std::vector<uint8_t> data = bytesOf("hello");
    EXPECT_TRUE(HLXCrypto::encrypt(data, bytesOf("short"), kIv).empty());
    EXPECT_TRUE(HLXCrypto::encrypt(data, kKey, bytesOf("0123456789abcdef0")).empty());
    EXPECT_TRUE(log.has("key and iv must be 16 bytes each"));
}

TEST(HLXCryptoKeyFile, WithoutKeyFileTheDefaultsApply) {
    ASSERT_NE(0, ::access(HLXCrypto::keyFilePath().c_str(), F_OK));
    const HLXCrypto::AesKeyMaterial defaults = HLXCrypto::defaultKeyMaterial();
    ASSERT_EQ(16u, defaults.key.size());
    ASSERT_EQ(16u, defaults.iv.size());
    const std::vector<uint8_t> plain = bytesOf("client private key");
    const std::vector<uint8_t> cipher = HLXCrypto::encrypt(plain);
    EXPECT_EQ(plain, bytesOf(opensslEnc(cipher, defaults.key, defaults.iv, false)));
    EXPECT_EQ(plain, HLXCrypto::decrypt(bytesOf(opensslEnc(plain, defaults.key, defaults.iv, true))));
}

TEST(HLXCryptoKeyFile, KeyFileReplacesTheDefaults) {
    const std::vector<uint8_t> key = patternBytes(16, 11);
    const std::vector<uint8_t> iv = patternBytes(16, 12);
    writeKeyFile("# settings protection\nkey=" + hexOf(key) + "\n\n  iv = " + hexOf(iv) + "  \n");
    const std::vector<uint8_t> plain = bytesOf("backend address");
    const std::vector<uint8_t> cipher = HLXCrypto::encrypt(plain);
    EXPECT_EQ(plain, bytesOf(opensslEnc(cipher, key, iv, false)));
    EXPECT_EQ(plain, HLXCrypto::decrypt(bytesOf(opensslEnc(plain, key, iv, true))));

    // Upper-case hex and no trailing line end read the same.
    std::string upper = hexOf(key);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    writeKeyFile("iv=" + hexOf(iv) + "\nkey=" + upper);
    EXPECT_EQ(plain, HLXCrypto::decrypt(cipher));
}

TEST(HLXCryptoKeyFile, UnsafeOrMalformedKeyFileIsRefusedWithoutFallback) {
    const std::string good = "key=" + hexOf(patternBytes(16, 1)) + "\niv=" + hexOf(patternBytes(16, 2)) + "\n";
    const std::string path = HLXCrypto::keyFilePath();
    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
        uid_t owner;
        const char* logged;
    } cases[] = {
        {"readable by others", good, 0644, 0, "refused"},
        {"group writable", good, 0620, 0, "refused"},
        {"not owned by root", good, 0600, 65534, "refused"},
        {"no iv line", "key=" + hexOf(patternBytes(16, 1)) + "\n", 0600, 0, "no iv line"},
        {"no key line", "iv=" + hexOf(patternBytes(16, 1)) + "\n", 0600, 0, "no key line"},
        {"short key", "key=00112233\niv=" + hexOf(patternBytes(16, 2)), 0600, 0, "bad line 1"},
        {"not hex", "key=" + std::string(32, 'g') + "\niv=" + hexOf(patternBytes(16, 2)), 0600, 0, "bad line 1"},
        {"key twice", good + "key=" + hexOf(patternBytes(16, 3)) + "\n", 0600, 0, "bad line 3"},
        {"unknown line", good + "mode=cbc\n", 0600, 0, "bad line 3"},
        {"empty file", "", 0600, 0, "no key line"},
    };
    const std::vector<uint8_t> sample = HLXCrypto::encrypt(bytesOf("x"), kKey, kIv);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeKeyFile(c.text, c.mode);
        ASSERT_EQ(0, ::chown(path.c_str(), c.owner, 0));
        ASSERT_EQ(0, ::chmod(path.c_str(), c.mode));  // chown may clear bits
        LogCapture log;
        HLXCrypto::AesKeyMaterial material;
        EXPECT_FALSE(HLXCrypto::loadKeyMaterial(material));
        EXPECT_TRUE(HLXCrypto::encrypt(bytesOf("secret")).empty());
        EXPECT_TRUE(HLXCrypto::decrypt(sample).empty());
        EXPECT_TRUE(log.has(c.logged)) << log.all();
    }
}

TEST(HLXCryptoKeyFile, SymlinkOrDirectoryIsRefused) {
    const std::string path = HLXCrypto::keyFilePath();
    const std::string target = testPath("elsewhere.key");
    writeFile(target, "key=" + hexOf(patternBytes(16, 1)) + "\niv=" + hexOf(patternBytes(16, 2)) + "\n");
    ::chmod(target.c_str(), 0600);
    plat::makeDirectories(path.substr(0, path.rfind('/')), 0700);
    ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str()));
    {
        LogCapture log;
        EXPECT_TRUE(HLXCrypto::encrypt(bytesOf("secret")).empty());
        EXPECT_TRUE(log.has("Cannot open key file")) << log.all();
    }
    ::unlink(path.c_str());
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
    LogCapture log;
    EXPECT_TRUE(HLXCrypto::encrypt(bytesOf("secret")).empty());
    EXPECT_TRUE(log.has("refused")) << log.all();
}

TEST(HLXCryptoBase64, DecodesLikeTheBase64Tool) {
    for (std::size_t length : {1u, 2u, 3u, 4u, 5u, 57u, 1000u, 300000u}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> data = patternBytes(length, static_cast<uint32_t>(length) + 5);
        const std::string in = testPath("b64.in");
        writeFile(in, data);
        const CommandResult encoded = run("base64 -w0 '" + in + "'");
        ASSERT_EQ(0, encoded.exitCode);
        EXPECT_EQ(data, HLXCrypto::decodeBase64Encoded(encoded.output));
    }
}

TEST(HLXCryptoBase64, RefusesLineFeedsAndEmptyText) {
    for (const char* text : {"aGVsbG8=\n", "aGVs\nbG8=", "\n"}) {
        SCOPED_TRACE(text);
        LogCapture log;
        EXPECT_TRUE(HLXCrypto::decodeBase64Encoded(text).empty());
        EXPECT_TRUE(log.has("Decoding base64 encoded data which has newlines not supported"));
    }
    LogCapture log;
    EXPECT_TRUE(HLXCrypto::decodeBase64Encoded("").empty());
    EXPECT_TRUE(log.has("Failed to do base64 decode"));
}

TEST(HLXCryptoBase64, StopsAtTheFirstNul) {
    const std::string text = std::string("aGVsbG8=") + '\0' + "d29ybGQ=";
    EXPECT_EQ(bytesOf("hello"), HLXCrypto::decodeBase64Encoded(text));
}

TEST(HLXCryptoDigest, MatchSha256sumAndMd5sum) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"abc", bytesOf("abc")},
        {"with NUL bytes", bytesOf(std::string("a\0b\0", 4))},
        {"one megabyte", patternBytes(1 << 20, 99)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = testPath("digest.in");
        writeFile(in, c.data);
        const std::string sha = run("sha256sum '" + in + "'").output.substr(0, 64);
        const std::string md5 = run("md5sum '" + in + "'").output.substr(0, 32);
        const std::string text(c.data.begin(), c.data.end());
        EXPECT_EQ(sha, makeSha256HashStr(c.data.data(), c.data.size()));
        EXPECT_EQ(sha, makeSha256HashStr(text));
        EXPECT_EQ(sha, makeSha256HashStr(c.data));
        EXPECT_EQ(sha, hexOf(makeSha256HashBytes(text)));
        EXPECT_EQ(md5, HLXCrypto::makeMd5HashStr(text));
        EXPECT_EQ(md5, HLXCrypto::makeMd5HashStr(c.data.data(), c.data.size()));
    }
}

TEST(HLXCryptoErrors, TakeAndPeekWorkOnTheOldestError) {
    ERR_clear_error();
    EXPECT_EQ(0u, HLXCrypto::peekOpenSslError());
    BIO* junk = BIO_new_mem_buf("not a certificate", -1);
    EXPECT_EQ(nullptr, PEM_read_bio_X509(junk, nullptr, nullptr, nullptr));
    BIO_free(junk);
    const uint32_t code = HLXCrypto::peekOpenSslError();
    ASSERT_NE(0u, code);
    EXPECT_EQ(code, HLXCrypto::peekOpenSslError());  // peeking leaves it
    EXPECT_NE(std::string::npos, HLXCrypto::openSslErrorText(code).find("no start line"));
    EXPECT_EQ(HLXCrypto::openSslErrorText(code), HLXCrypto::lastOpenSslErrorText());
    EXPECT_NE(code, HLXCrypto::peekOpenSslError());  // taken off the queue
    ERR_clear_error();
    EXPECT_EQ(0u, HLXCrypto::takeOpenSslError());
    EXPECT_TRUE(HLXCrypto::initOpenSsl());
}

// Every built-in default key lives in the one table of HLXDefaultKeys: each purpose has a
// pair of its own, each module hands out its table entry, and no other source file of the
// service foundation carries key bytes.
TEST(HLXDefaultKeys, EveryBuiltInKeyComesFromTheOneTable) {
    using HLXDefaultKeys::Purpose;
    std::set<std::vector<uint8_t>> keys, ivs;
    for (const auto& entry : HLXDefaultKeys::all()) {
        keys.insert(std::vector<uint8_t>(entry.key.begin(), entry.key.end()));
        ivs.insert(std::vector<uint8_t>(entry.iv.begin(), entry.iv.end()));
    }
    EXPECT_EQ(keys.size(), HLXDefaultKeys::all().size());
    EXPECT_EQ(ivs.size(), HLXDefaultKeys::all().size());
    const auto same = [](const HLXCrypto::AesKeyMaterial& a, const HLXCrypto::AesKeyMaterial& b) {
        return a.key == b.key && a.iv == b.iv && a.key.size() == HLXCrypto::kAesKeySize;
    };
    EXPECT_TRUE(same(HLXCrypto::defaultKeyMaterial(), HLXDefaultKeys::material(Purpose::Settings)));
    EXPECT_TRUE(same(HLXCustomizationConfig::defaultCustomizationKeyMaterial(),
                     HLXDefaultKeys::material(Purpose::Customization)));
    EXPECT_TRUE(same(HLXCustomizationConfig::defaultCaKeyMaterial(), HLXDefaultKeys::material(Purpose::CustomizationCa)));
    EXPECT_TRUE(same(HLXClientDataKey::defaultKeyMaterial(), HLXDefaultKeys::material(Purpose::ClientData)));

    // The first bytes of each key and IV as source text, the way a table writes them.
    std::vector<std::string> patterns;
    for (const auto& entry : HLXDefaultKeys::all()) {
        for (const uint8_t* bytes : {entry.key.data(), entry.iv.data()}) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%02x, 0x%02x, 0x%02x, 0x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
            patterns.push_back(text);
        }
    }
    const std::filesystem::path common = std::filesystem::path(JV_SOURCE_DIR) / "common";
    ASSERT_TRUE(std::filesystem::exists(common / "crypto" / "HLXDefaultKeys.cpp")) << common;
    for (const auto& file : std::filesystem::recursive_directory_iterator(common)) {
        const std::string ext = file.path().extension().string();
        if (!file.is_regular_file() || (ext != ".cpp" && ext != ".h") || file.path().filename() == "HLXDefaultKeys.cpp")
            continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        for (const std::string& pattern : patterns)
            EXPECT_EQ(text.str().find(pattern), std::string::npos) << file.path() << " carries key bytes " << pattern;
    }
}
