// URLs, IDNA and punycode: the URL grammar table, the RFC 3492 samples decoded and encoded
// with Python's punycode codec as the oracle, IDNA hosts against Python's idna codec, and
// the URL conversion that replaces the host where it was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jvlib/jvmalloc.h"
#include "jvlib/jvpunycode.h"
#include "jvlib/jvurl.h"
#include "lib/c/tests/jvlog_capture.h"
#include "lib/c/tests/net_peer.h"
#include "platform/testsupport/RunCommand.h"

namespace {

std::string str(const char *s) { return s ? s : "<NULL>"; }

struct UrlCase {
    const char *text;
    const char *scheme, *netloc, *username, *password, *host;
    int port;
    const char *localpart, *path, *params, *query;
};

TEST(JvUrl, GrammarTable)
{
    const UrlCase cases[] = {
        {"http://h", "http", "h", nullptr, nullptr, "h", 80, "/", "/", nullptr, nullptr},
        {"http://u:p@h:8080/a;b?c#d", "http", "u:p@h:8080", "u", "p", "h", 8080, "/a;b?c#d", "/a", "b", "c#d"},
        {"https://[::1]/x", "https", "[::1]", nullptr, nullptr, "::1", 443, "/x", "/x", nullptr, nullptr},
        {"http://[::1]:81/", "http", "[::1]:81", nullptr, nullptr, "::1", 81, "/", "/", nullptr, nullptr},
        {"http://h?x=1", "http", "h?x=1", nullptr, nullptr, "h?x=1", 80, "/", "/", nullptr, nullptr},
        {"gopher://h/", "gopher", "h", nullptr, nullptr, "h", 0, "/", "/", nullptr, nullptr},
        {"http:///p", "http", "", nullptr, nullptr, "", 80, "/p", "/p", nullptr, nullptr},
        {"http://@h", "http", "@h", "", nullptr, "h", 80, "/", "/", nullptr, nullptr},
        {"HTTP://h/", "HTTP", "h", nullptr, nullptr, "h", 0, "/", "/", nullptr, nullptr},
        {"icap://h:/x?", "icap", "h:", nullptr, nullptr, "h", 1344, "/x?", "/x", nullptr, ""},
        {"ftp://u@h:2121/a?b;c", "ftp", "u@h:2121", "u", nullptr, "h", 2121, "/a?b;c", "/a", nullptr, "b;c"},
        {"https://u:@h/#f", "https", "u:@h", "u", "", "h", 443, "/#f", "/#f", nullptr, nullptr},
        {"://h/", "", "h", nullptr, nullptr, "h", 0, "/", "/", nullptr, nullptr},
    };
    jvurl *url = jv_url_create();
    for (const auto &c : cases) {
        ASSERT_EQ(jv_url_set_url(url, c.text), 0) << c.text;
        EXPECT_EQ(str(jv_url_get_scheme(url)), str(c.scheme)) << c.text;
        EXPECT_EQ(str(jv_url_get_netloc(url)), str(c.netloc)) << c.text;
        EXPECT_EQ(str(jv_url_get_username(url)), str(c.username)) << c.text;
        EXPECT_EQ(str(jv_url_get_password(url)), str(c.password)) << c.text;
        EXPECT_EQ(str(jv_url_get_host(url)), str(c.host)) << c.text;
        EXPECT_EQ(jv_url_get_port(url), c.port) << c.text;
        EXPECT_EQ(str(jv_url_get_localpart(url)), str(c.localpart)) << c.text;
        EXPECT_EQ(str(jv_url_get_path(url)), str(c.path)) << c.text;
        EXPECT_EQ(str(jv_url_get_params(url)), str(c.params)) << c.text;
        EXPECT_EQ(str(jv_url_get_query(url)), str(c.query)) << c.text;
    }
    jv_url_destroy(url);
}

TEST(JvUrl, SyntaxErrorsKeepThePreviousParts)
{
    struct Case {
        const char *text;
        const char *message; // without the URL
    } cases[] = {
        {"http://h:0/", "the port number must be between 1-65535"},
        {"http://h:65536/", "the port number must be between 1-65535"},
        {"http://h:8o/", "invalid character 'o' in port number"},
        {"http://a:b:c@h/", "URL 'http://a:b:c@h/' has two colons in hostname or username"},
        {"http://a@b@h/", "URL 'http://a@b@h/' has multiple user names ('@') in network locality"},
        {"mailto:x", "URL 'mailto:x' has no :// after scheme"},
        {"no colon", "URL 'no colon' has no colon after scheme"},
        {"http://a[::1]/", "URL 'http://a[::1]/' has '[' in hostname or username that does not start an IPv6 address"},
        {"http://h]/", "URL 'http://h]/' has ']' in hostname or username that does not end an IPv6 address"},
        {"http://[::1]@h/", "URL 'http://[::1]@h/' has '@' in network locality after an IPv6 address"},
    };
    jvurl *url = jv_url_create();
    ASSERT_EQ(jv_url_set_url(url, "http://keep:me@example.org:81/p;q?r"), 0);
    for (const auto &c : cases) {
        JvLogCapture log;
        EXPECT_EQ(jv_url_set_url(url, c.text), 22) << c.text;
        EXPECT_TRUE(log.contains(6, c.message)) << c.text;
        EXPECT_EQ(str(jv_url_get_host(url)), "example.org");
        EXPECT_EQ(str(jv_url_get_username(url)), "keep");
        EXPECT_EQ(jv_url_get_port(url), 81);
        EXPECT_EQ(str(jv_url_get_query(url)), "r");
    }
    JvLogCapture log;
    ASSERT_EQ(jv_url_set_url(url, "gopher://h/"), 0);
    EXPECT_TRUE(log.contains(13, "unrecognized scheme 'gopher' in URL 'gopher://h/'"));
    jv_url_destroy(url);
}

// RFC 3492 section 7.1, as printed there (mixed-case annotations included).
const char *const kRfcSamples[] = {
    "egbpdaj6bu4bxfgehfvwxn",
    "ihqwcrb4cv8a8dqg056pqjye",
    "ihqwctvzc91f659drss3x8bo0yb",
    "Proprostnemluvesky-uyb24dma41a",
    "4dbcagdahymbxekheh6e0a7fei0b",
    "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd",
    "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa",
    "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c",
    "b1abfaaepdrnnbgefbaDotcwatmq2g4l",
    "PorqunopuedensimplementehablarenEspaol-fmd56a",
    "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g",
    "3B-ww4c5e180e575a65lsy2b",
    "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n",
    "Hello-Another-Way--fc4qua05auwb3674vfr0b",
    "2-u9tlzr9756bt3uc0v",
    "MajiKoi5-783gue6qz075azm5e",
    "de-jg4avhby1noc0d",
    "d9juau41awczczp",
    "-> $1.00 <--",
};

// The sample with the part after the last "-" in lower case: what the encoder writes.
std::string lower_digits(const std::string &s)
{
    size_t dash = s.rfind('-');
    size_t from = dash == std::string::npos ? 0 : dash + 1;
    std::string out = s;
    for (size_t k = from; k < out.size(); k++)
        out[k] = char(std::tolower(static_cast<unsigned char>(out[k])));
    return out;
}

TEST(JvPunycode, RfcSamplesAgreeWithPython)
{
    // Python decodes every sample and encodes the result again; one line per sample:
    // hex(UTF-8 of the decoding) space encoding.
    std::string list;
    for (const char *s : kRfcSamples)
        list += std::string("\"") + s + "\",";
    auto python = jvtest::runCommand(
        "python3 -c 'import codecs\nfor s in [" + list + "]:\n"
        "    d = codecs.decode(s.encode(), \"punycode\")\n"
        "    print(d.encode(\"utf-8\").hex(), d.encode(\"punycode\").decode())'");
    ASSERT_EQ(python.exitCode, 0);
    std::vector<std::string> lines;
    for (size_t start = 0, nl; (nl = python.output.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(python.output.substr(start, nl - start));
    ASSERT_EQ(lines.size(), sizeof kRfcSamples / sizeof kRfcSamples[0]);
    for (size_t k = 0; k < lines.size(); k++) {
        const std::string sample = kRfcSamples[k];
        char *decoded = nullptr;
        ASSERT_EQ(jv_punycode_decode(sample.c_str(), &decoded), 0) << sample;
        char *encoded = nullptr;
        ASSERT_EQ(jv_punycode_encode(decoded, &encoded), 0) << sample;
        EXPECT_EQ(to_hex(decoded) + " " + encoded, lines[k]) << sample;
        EXPECT_EQ(std::string(encoded), lower_digits(sample));
        jv_free(decoded);
        jv_free(encoded);
    }
}

// Encoding against Python's punycode codec on labels from one code point to one whose
// encoding is longer than the encoder's stack room: scripts mixed with ASCII, repeats, and
// code points beyond the BMP.
TEST(JvPunycode, EncodingAgreesWithPythonAtEveryLength)
{
    auto utf8 = [](uint32_t cp) {
        std::string out;
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
        return out;
    };
    std::vector<std::string> labels;
    for (size_t length : {1, 2, 4, 7, 63, 64, 65, 255, 256, 257, 700}) {
        std::string label;
        for (size_t k = 0; k < length; k++) {
            const uint32_t pick = uint32_t((k * 7919u + length) % 11);
            const uint32_t cp = pick < 3 ? uint32_t('a' + k % 26)
                              : pick < 6 ? 0xE0u + uint32_t(k % 200)
                              : pick < 9 ? 0x4E00u + uint32_t((k * 31) % 5000)
                                         : 0x1F600u + uint32_t(k % 64);
            label += utf8(cp);
        }
        labels.push_back(label);
    }
    // Few distinct points, each many times over (as in words of one script), at the lengths
    // around 64 and at the last positions of a label.
    for (size_t length : {3, 8, 31, 63, 64, 65, 130}) {
        std::string label;
        for (size_t k = 0; k < length; k++)
            label += utf8(k % 5 == 4 ? uint32_t('a' + k % 3) : 0x3B1u + uint32_t((k * 3) % 7));
        labels.push_back(label);
    }
    std::string list;
    for (const std::string &label : labels) list += "\"" + to_hex(label) + "\",";
    auto python = jvtest::runCommand("python3 -c 'for h in [" + list +
                                     "]:\n    print(bytes.fromhex(h).decode().encode(\"punycode\").decode())'");
    ASSERT_EQ(python.exitCode, 0);
    size_t start = 0, longest = 0;
    for (const std::string &label : labels) {
        const size_t nl = python.output.find('\n', start);
        ASSERT_NE(nl, std::string::npos);
        const std::string expected = python.output.substr(start, nl - start);
        start = nl + 1;
        longest = std::max(longest, expected.size());
        char *encoded = nullptr;
        ASSERT_EQ(jv_punycode_encode(label.c_str(), &encoded), 0) << label.size();
        EXPECT_EQ(std::string(encoded), expected) << label.size();
        char *decoded = nullptr;
        ASSERT_EQ(jv_punycode_decode(encoded, &decoded), 0);
        EXPECT_EQ(std::string(decoded), label);
        jv_free(decoded);
        jv_free(encoded);
    }
    EXPECT_GT(longest, 1024u) << "the longest label's encoding should pass the encoder's stack room";
}

TEST(JvPunycode, EdgesAndErrors)
{
    struct Case {
        const char *input;
        bool encode;
        jv_error expected;
        const char *output;
    } cases[] = {
        {"abc", true, 0, "abc-"},
        {"", true, 0, ""},
        {"", false, 0, ""},
        {"b\xC3\xBC" "cher", true, 0, "bcher-kva"},
        {"bcher-KVA", false, 0, "b\xC3\xBC" "cher"},
        {"-abc", false, 34, nullptr},       // a leading "-" fails as a digit
        {"abc-d!", false, 34, nullptr},     // not a digit
        {"abc-9", false, 34, nullptr},      // ends inside a number
        {"\xC3\xBC-a", false, 34, nullptr}, // basic part must be below 128
        {"99999999999a", false, 34, nullptr},
        {"\xC0\x80", true, 202, nullptr},   // overlong
        {"\xED\xA0\x80", true, 202, nullptr}, // surrogate
        {"\xF4\x90\x80\x80", true, 202, nullptr}, // above U+10FFFF
        {"a\xE2\x82", true, 202, nullptr},  // cut sequence
        {"\xF0\x9F\x98\x80", true, 0, "e28h"}, // U+1F600 beyond the BMP
        {"e28h", false, 0, "\xF0\x9F\x98\x80"},
        {"abc-\xC3\xBC", false, 34, nullptr}, // a non-basic code point is no digit
        {"a\xC0\x80-a", false, 202, nullptr}, // malformed UTF-8 is reported as such first
        // The bounds of each UTF-8 form: the common ones are decoded on a shorter road.
        {"\xC2\xA0\xDF\xBF", true, 0, "6a888a"},  // U+00A0 and U+07FF
        {"\xE0\xA0\x80z", true, 0, "z-zed"},     // U+0800
        {"\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", true, 0, "o3cw4h"}, // Thai, led by 0xe0
        {"\xE0\x9F\xBF", true, 202, nullptr},    // U+07FF in three bytes: overlong
        {"\xE1\x80\x80", true, 0, "nid"},        // U+1000
        {"a\xED\x9F\xBF", true, 0, "a-pc4g"},     // U+D7FF, below the surrogates
        {"\xEF\xBF\xBD", true, 0, "zn7c"},        // U+FFFD
        {"\xC3" "A", true, 202, nullptr},             // a 2-byte lead before ASCII
        {"\xC3", true, 202, nullptr},              // a 2-byte lead before the end
        {"\xE1\x80", true, 202, nullptr},          // a 3-byte sequence cut short
        {"\xE1\x80" "A", true, 202, nullptr},         // a 3-byte lead's third byte no continuation
        {"\xEE\xC3\xBC", true, 202, nullptr},      // a lead followed by a lead
    };
    for (const auto &c : cases) {
        char *out = nullptr;
        jv_error result = c.encode ? jv_punycode_encode(c.input, &out) : jv_punycode_decode(c.input, &out);
        EXPECT_EQ(result, c.expected) << c.input;
        if (c.output != nullptr && result == 0) {
            EXPECT_EQ(std::string(out), c.output) << c.input;
        }
        if (result == 0)
            jv_free(out);
    }
    // A label longer than the decoder's stack room.
    const std::string longBasic(300, 'x');
    char *decoded = nullptr;
    ASSERT_EQ(jv_punycode_decode((longBasic + "-9ja").c_str(), &decoded), 0);
    char *encoded = nullptr;
    ASSERT_EQ(jv_punycode_encode(decoded, &encoded), 0);
    EXPECT_EQ(std::string(encoded), longBasic + "-9ja");
    EXPECT_EQ(std::string(decoded), std::string(49, 'x') + "\xC2\x81" + std::string(251, 'x'));
    jv_free(encoded);
    jv_free(decoded);
    char *out = nullptr;
    EXPECT_EQ(jv_punycode_encode(nullptr, &out), 22);
    EXPECT_EQ(jv_punycode_decode("abc", nullptr), 22);
}

TEST(JvPunycode, AboveUnicodeRangeIsRefusedWhenBackToUtf8)
{
    // Digits that decode within 32 bits to a value above U+10FFFF: the decoder accepts it
    // and the conversion to UTF-8 refuses it.
    std::string big;
    for (const char *candidate : {"zzzzzz", "999999a", "99999a"}) {
        char *out = nullptr;
        jv_error result = jv_punycode_decode(candidate, &out);
        if (result == 202) {
            big = candidate;
            break;
        }
        if (result == 0)
            jv_free(out);
    }
    EXPECT_FALSE(big.empty()) << "no candidate decoded above U+10FFFF";
    auto python = jvtest::runCommand("python3 -c 'import codecs\ntry:\n    codecs.decode(b\"" + big +
                                     "\", \"punycode\")\nexcept UnicodeError: print(\"refused\")'");
    EXPECT_EQ(python.output, "refused\n");
}

TEST(JvUrlIdna, HostsAgreeWithPythonIdna)
{
    const char *hosts[] = {"b\xC3\xBC" "cher", "www.b\xC3\xBC" "cher.de", "m\xC3\xBCnchen.example",
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.jp", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.test",
                           "plain.example.com"};
    for (const char *host : hosts) {
        auto python = jvtest::runCommand("python3 -c 'import sys\nprint(bytes.fromhex(\"" + to_hex(host) +
                                         "\").decode().encode(\"idna\").decode())'");
        ASSERT_EQ(python.exitCode, 0) << host;
        char *ascii = nullptr;
        ASSERT_EQ(jv_url_idna_host_to_ascii(host, &ascii), 0);
        EXPECT_EQ(std::string(ascii) + "\n", python.output) << host;
        char *back = nullptr;
        ASSERT_EQ(jv_url_idna_host_to_unicode(ascii, &back), 0);
        EXPECT_EQ(std::string(back), host);
        jv_free(ascii);
        jv_free(back);
    }
}

TEST(JvUrlIdna, LabelRules)
{
    struct Case {
        const char *host;
        bool to_ascii;
        const char *expected;
    } cases[] = {
        {"a..b\xC3\xBC.", true, "a..xn--b-eha."},   // empty labels stay
        {"XN--bcher-kva.xn--bcher-kva", false, "XN--bcher-kva.b\xC3\xBC" "cher"}, // only lower-case prefix
        {"xn--.x", false, ".x"},                  // "xn--" alone decodes to an empty label
        {"B\xC3\xBC" "cher", true, "xn--Bcher-kva"}, // no case folding
        {"", true, ""},
    };
    for (const auto &c : cases) {
        char *out = nullptr;
        jv_error result = c.to_ascii ? jv_url_idna_host_to_ascii(c.host, &out) : jv_url_idna_host_to_unicode(c.host, &out);
        ASSERT_EQ(result, 0) << c.host;
        EXPECT_EQ(std::string(out), c.expected);
        jv_free(out);
    }
    char *out = reinterpret_cast<char *>(1);
    EXPECT_EQ(jv_url_idna_host_to_unicode("xn--a-9.com", &out), 34);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(jv_url_idna_host_to_ascii(nullptr, &out), 22);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(jv_url_idna_host_to_ascii("x", nullptr), 22);
}

TEST(JvUrlIdna, UrlConversionReplacesTheHostWhereItWasFound)
{
    struct Case {
        const char *url;
        bool to_ascii;
        jv_error expected;
        const char *output;
    } cases[] = {
        {"http://b\xC3\xBC" "cher.de/b\xC3\xBC" "cher.de?q", true, 0, "http://xn--bcher-kva.de/b\xC3\xBC" "cher.de?q"},
        {"http://xn--bcher-kva.de:8080", false, 0, "http://b\xC3\xBC" "cher.de:8080"},
        // A user name spelled like the host stays; only the host after "@" changes.
        {"http://b\xC3\xBC" "cher@b\xC3\xBC" "cher/", true, 0, "http://b\xC3\xBC" "cher@xn--bcher-kva/"},
        {"ftp://h?x#y", true, 0, "ftp://h?x#y"},
        {"mailto:b\xC3\xBC" "cher", true, 222, nullptr},
        {"http://", true, 222, nullptr},
        {"http://  ", true, 222, nullptr},
        {"http:///path", true, 222, nullptr},
        {"http://user@/x", true, 222, nullptr},
    };
    for (const auto &c : cases) {
        char *out = reinterpret_cast<char *>(1);
        jv_error result = c.to_ascii ? jv_url_idna_url_to_ascii(c.url, &out) : jv_url_idna_url_to_unicode(c.url, &out);
        EXPECT_EQ(result, c.expected) << c.url;
        if (result == 0) {
            EXPECT_EQ(std::string(out), c.output);
            jv_free(out);
        } else {
            EXPECT_EQ(out, reinterpret_cast<char *>(1)); // untouched on failure
        }
    }
    char *out = reinterpret_cast<char *>(1);
    EXPECT_EQ(jv_url_idna_url_to_ascii(nullptr, &out), 22);
    EXPECT_EQ(out, nullptr);
}

} // namespace
