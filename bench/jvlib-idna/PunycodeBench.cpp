// Punycode decoding of a table of labels (Latin with accents, Greek, Cyrillic, Arabic, CJK,
// Korean, Thai) beside GNU libidn2 in the same run: its IDNA call on the "xn--" label (UTF-8 in
// and out, a new string, as ours) and its bare punycode decoder (code points into the
// caller's array, no UTF-8, no allocation). Ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <idn2.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvpunycode.h"


namespace {

// Labels as a user's host names carry them, without "xn--" (encoded once at start).
const std::vector<std::string> &labels()
{
    static const std::vector<std::string> all = [] {
        const char *texts[] = {"bücher", "münchen", "zürich", "café-crème", "ελληνικά", "δοκιμή",
                               "правительство", "россия", "العربية", "中文网站", "日本語ドメイン",
                               "한국어", "straße-und-gäßchen", "tiếngviệtcódấu", "ไทยภาษา"};
        std::vector<std::string> out;
        for (const char *t : texts) {
            char *encoded = nullptr;
            if (jv_punycode_encode(t, &encoded) != 0) std::abort();
            out.emplace_back(encoded);
            jv_free(encoded);
        }
        return out;
    }();
    return all;
}

void BM_JvPunycodeDecode(benchmark::State &state)
{
    for (auto _ : state) {
        for (const std::string &label : labels()) {
            char *out = nullptr;
            if (jv_punycode_decode(label.c_str(), &out) != 0) state.SkipWithError(label.c_str());
            benchmark::DoNotOptimize(out);
            jv_free(out);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * labels().size()));
}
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

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter({{"BM_JvPunycodeDecode", "BM_Idn2ToUnicode", "punycode decode (libidn2 IDNA call)"},
                            {"BM_JvPunycodeDecode", "BM_Idn2PunycodeDecode", "punycode decode (libidn2 bare decoder)"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
