// Punycode decoding and encoding of a table of labels (Latin with accents, Greek, Cyrillic,
// Arabic, CJK, Korean, Thai) beside GNU libidn2 in the same run: its IDNA calls (UTF-8 in and
// out, a new string, as ours; the IDNA call adds its mapping and checks) and its bare punycode
// coders (code points and characters in the caller's arrays, no UTF-8, no allocation), the
// encoder also with its coded label handed out as a new string, as ours returns it. Ratios are
// printed at the end.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <idn2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/PairedBlocks.h"
#include "bench/support/RatioReporter.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvpunycode.h"


namespace {

// Labels as a user's host names carry them (UTF-8, for encoding).
const std::vector<std::string> &unicode_labels()
{
    static const std::vector<std::string> all = {"bücher", "münchen", "zürich", "café-crème", "ελληνικά",
                                                 "δοκιμή", "правительство", "россия", "العربية", "中文网站",
                                                 "日本語ドメイン", "한국어", "straße-und-gäßchen", "tiếngviệtcódấu",
                                                 "ไทยภาษา"};
    return all;
}

// The same labels encoded, without "xn--" (for decoding; encoded once at start).
const std::vector<std::string> &labels()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (const std::string &t : unicode_labels()) {
            char *encoded = nullptr;
            if (jv_punycode_encode(t.c_str(), &encoded) != 0) std::abort();
            out.emplace_back(encoded);
            jv_free(encoded);
        }
        return out;
    }();
    return all;
}

// Our coder over a table of labels, each result a new string released at once.
using JvCoder = jv_error (*)(const char *, char **);

// The whole table through our coder; the first label that failed, or null.
const char *jvCodeTable(JvCoder coder, const std::vector<std::string> &table)
{
    const char *failed = nullptr;
    for (const std::string &label : table) {
        char *out = nullptr;
        if (coder(label.c_str(), &out) != 0 && failed == nullptr) failed = label.c_str();
        benchmark::DoNotOptimize(out);
        jv_free(out);
    }
    return failed;
}

void jvCode(benchmark::State &state, JvCoder coder, const std::vector<std::string> &table)
{
    for (auto _ : state)
        if (const char *failed = jvCodeTable(coder, table)) state.SkipWithError(failed);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * table.size()));
}

void BM_JvPunycodeDecode(benchmark::State &state) { jvCode(state, jv_punycode_decode, labels()); }
BENCHMARK(BM_JvPunycodeDecode);

void BM_Idn2ToUnicode(benchmark::State &state)
{
    std::vector<std::string> prefixed;
    for (const std::string &label : labels()) prefixed.push_back("xn--" + label);
    for (auto _ : state) {
        for (const std::string &label : prefixed) {
            char *out = nullptr;
            if (idn2_to_unicode_8z8z(label.c_str(), &out, 0) != IDN2_OK) state.SkipWithError(label.c_str());
            benchmark::DoNotOptimize(out);
            idn2_free(out);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * labels().size()));
}
BENCHMARK(BM_Idn2ToUnicode);

// libidn2 exports its bare decoder only under a version node, outside its header.
using Idn2PunycodeDecode = int (*)(size_t input_length, const char input[], size_t *output_length,
                                   uint32_t output[]);

void BM_Idn2PunycodeDecode(benchmark::State &state)
{
    const auto decode =
        reinterpret_cast<Idn2PunycodeDecode>(dlvsym(RTLD_DEFAULT, "_idn2_punycode_decode", "IDN2_0.0.0"));
    if (decode == nullptr) {
        state.SkipWithError("no _idn2_punycode_decode in libidn2");
        return;
    }
    uint32_t points[128];
    for (auto _ : state) {
        for (const std::string &label : labels()) {
            size_t length = sizeof(points) / sizeof(points[0]);
            if (decode(label.size(), label.data(), &length, points) != IDN2_OK)
                state.SkipWithError(label.c_str());
            benchmark::DoNotOptimize(points);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * labels().size()));
}
BENCHMARK(BM_Idn2PunycodeDecode);

// Well-formed UTF-8 (ours decoded it) to code points, outside the timed loop.
std::vector<uint32_t> code_points(const std::string &text)
{
    std::vector<uint32_t> out;
    for (size_t k = 0; k < text.size();) {
        const auto b = static_cast<unsigned char>(text[k]);
        const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t cp = len == 1 ? b : b & (0x7Fu >> len);
        for (size_t i = 1; i < len; i++) cp = (cp << 6) | (static_cast<unsigned char>(text[k + i]) & 0x3Fu);
        out.push_back(cp);
        k += len;
    }
    return out;
}

void BM_JvPunycodeEncode(benchmark::State &state) { jvCode(state, jv_punycode_encode, unicode_labels()); }
BENCHMARK(BM_JvPunycodeEncode);

void BM_Idn2ToAscii(benchmark::State &state)
{
    for (auto _ : state) {
        for (const std::string &label : unicode_labels()) {
            char *out = nullptr;
            if (idn2_to_ascii_8z(label.c_str(), &out, IDN2_NONTRANSITIONAL) != IDN2_OK)
                state.SkipWithError(label.c_str());
            benchmark::DoNotOptimize(out);
            idn2_free(out);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * unicode_labels().size()));
}
BENCHMARK(BM_Idn2ToAscii);

using Idn2PunycodeEncode = int (*)(size_t input_length, const uint32_t input[], size_t *output_length,
                                   char output[]);

// libidn2's bare encoder, or null after telling the benchmark.
Idn2PunycodeEncode bareEncoder(benchmark::State &state)
{
    const auto encode =
        reinterpret_cast<Idn2PunycodeEncode>(dlvsym(RTLD_DEFAULT, "_idn2_punycode_encode", "IDN2_0.0.0"));
    if (encode == nullptr) state.SkipWithError("no _idn2_punycode_encode in libidn2");
    return encode;
}

// The labels' code points, for the bare encoder.
const std::vector<std::vector<uint32_t>> &unicode_points()
{
    static const std::vector<std::vector<uint32_t>> all = [] {
        std::vector<std::vector<uint32_t>> out;
        for (const std::string &label : unicode_labels()) out.push_back(code_points(label));
        return out;
    }();
    return all;
}

// What the bare encoder's caller does with each coded label.
enum class BareResult {
    InBuffer,   // leaves it in its own buffer
    NewString,  // hands it out as ours does: a new string of its length and a terminator,
                // released at once as ours is
};

// A table of labels' code points through the bare encoder; false when a label failed. The
// result's handling is fixed at compile time, so that the bare call alone stays as it was.
template <BareResult result = BareResult::InBuffer>
bool bareEncodeTable(Idn2PunycodeEncode encode, const std::vector<std::vector<uint32_t>> &table = unicode_points())
{
    char out[256];
    bool ok = true;
    for (const auto &label : table) {
        size_t length = sizeof(out);
        ok &= encode(label.size(), label.data(), &length, out) == IDN2_OK;
        if constexpr (result == BareResult::InBuffer) {
            benchmark::DoNotOptimize(out);
        } else {
            char *copy = static_cast<char *>(std::malloc(length + 1));
            if (copy == nullptr) std::abort();
            std::memcpy(copy, out, length);
            copy[length] = '\0';
            benchmark::DoNotOptimize(copy);
            std::free(copy);
        }
    }
    return ok;
}

void BM_Idn2PunycodeEncode(benchmark::State &state)
{
    const Idn2PunycodeEncode encode = bareEncoder(state);
    if (encode == nullptr) return;
    for (auto _ : state)
        if (!bareEncodeTable(encode)) state.SkipWithError("encode");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * unicode_labels().size()));
}
BENCHMARK(BM_Idn2PunycodeEncode);

// Our encoder and the bare one over the whole table, taking turns (PairedBlocks): the ratio
// counter is the median pair's, the bare encoder's time / ours.
template <BareResult result>
void encodeTableAgainstBarePaired(benchmark::State &state)
{
    const Idn2PunycodeEncode encode = bareEncoder(state);
    if (encode == nullptr) return;
    bool ok = true;
    PairedBlocks pairs;
    for (auto _ : state) {
        pairs.measure(
            [&] { ok &= jvCodeTable(jv_punycode_encode, unicode_labels()) == nullptr; },
            [&] { ok &= bareEncodeTable<result>(encode); });
    }
    if (!ok) state.SkipWithError("encode");
    pairs.report(state, unicode_labels().size());
}

// The same, one label of the table at a time (its index the argument, the label the
// benchmark's label): where a kind of label costs ours more than the table's mean shows.
template <BareResult result>
void encodeLabelAgainstBarePaired(benchmark::State &state)
{
    const Idn2PunycodeEncode encode = bareEncoder(state);
    if (encode == nullptr) return;
    // Blocks of one label repeated, long enough for the clock.
    constexpr std::size_t kRepeats = 16;
    const auto index = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> label(kRepeats, unicode_labels().at(index));
    const std::vector<std::vector<uint32_t>> points(kRepeats, unicode_points().at(index));
    bool ok = true;
    PairedBlocks pairs;
    for (auto _ : state) {
        pairs.measure([&] { ok &= jvCodeTable(jv_punycode_encode, label) == nullptr; },
                      [&] { ok &= bareEncodeTable<result>(encode, points); });
    }
    if (!ok) state.SkipWithError("encode");
    state.SetLabel(label.front());
    pairs.report(state, kRepeats);
}

void BM_PunycodeEncodeAgainstBarePaired(benchmark::State &state)
{
    encodeTableAgainstBarePaired<BareResult::InBuffer>(state);
}
BENCHMARK(BM_PunycodeEncodeAgainstBarePaired);

void BM_PunycodeEncodeLabelAgainstBarePaired(benchmark::State &state)
{
    encodeLabelAgainstBarePaired<BareResult::InBuffer>(state);
}
BENCHMARK(BM_PunycodeEncodeLabelAgainstBarePaired)->DenseRange(0, 14);

// Like for like: the bare encoder's coded label handed out as a new string, as ours returns it.
// What ours still does beyond it is taking UTF-8, where the bare encoder is given code points.
void BM_PunycodeEncodeAgainstBareWithResultPaired(benchmark::State &state)
{
    encodeTableAgainstBarePaired<BareResult::NewString>(state);
}
BENCHMARK(BM_PunycodeEncodeAgainstBareWithResultPaired);

void BM_PunycodeEncodeLabelAgainstBareWithResultPaired(benchmark::State &state)
{
    encodeLabelAgainstBarePaired<BareResult::NewString>(state);
}
BENCHMARK(BM_PunycodeEncodeLabelAgainstBareWithResultPaired)->DenseRange(0, 14);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter({{"BM_JvPunycodeDecode", "BM_Idn2ToUnicode", "punycode decode (libidn2 IDNA call)"},
                            {"BM_JvPunycodeDecode", "BM_Idn2PunycodeDecode", "punycode decode (libidn2 bare decoder)"},
                            {"BM_JvPunycodeEncode", "BM_Idn2ToAscii", "punycode encode (libidn2 IDNA call)"},
                            {"BM_JvPunycodeEncode", "BM_Idn2PunycodeEncode", "punycode encode (libidn2 bare encoder)"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
