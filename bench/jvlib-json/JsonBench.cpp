// The library's JSON against nlohmann-json on one ~10 MB document (records of strings,
// integers, decimals, booleans, nulls, nested objects and arrays; no exponents): parse,
// render, and the two together. The speed ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "bench/support/RatioReporter.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvmalloc.h"

namespace {

const std::string &document()
{
    static const std::string text = [] {
        std::mt19937_64 rng(99);
        auto word = [&](int len) {
            std::string w;
            for (int i = 0; i < len; i++) w.push_back(static_cast<char>('a' + rng() % 26));
            return w;
        };
        std::string out = "{\"generated\": \"bench\", \"records\": [\n";
        char number[64];
        for (int i = 0; out.size() < 10 * 1000 * 1000; i++) {
            if (i) out += ",\n";
            std::snprintf(number, sizeof number, "%.4f", static_cast<double>(rng() % 10000000) / 1000.0);
            out += "{\"id\": " + std::to_string(i) + ", \"name\": \"" + word(12) + " " + word(8) +
                   "\", \"country\": \"" + word(2) + "\", \"load\": " + number +
                   ", \"port\": " + std::to_string(rng() % 65536) + ", \"online\": " +
                   (rng() % 2 ? "true" : "false") + ", \"note\": null, \"tags\": [\"" + word(5) + "\", \"" +
                   word(7) + "\", \"tab\\there\"], \"geo\": {\"lat\": " + std::to_string(rng() % 180) + "." +
                   std::to_string(rng() % 100000) + ", \"lon\": -" + std::to_string(rng() % 180) + "." +
                   std::to_string(rng() % 100000) + ", \"city\": \"" + word(9) + "\"}}";
        }
        out += "\n]}";
        return out;
    }();
    return text;
}

// Both parse benchmarks build the tree and release it in every iteration.
void BM_JvJsonParse(benchmark::State &state)
{
    const std::string &text = document();
    for (auto _ : state) {
        jvjson *json = jv_json_create();
        if (jv_json_parse(json, text.c_str()) != 0) state.SkipWithError("parse failed");
        jv_json_destroy(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JvJsonParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State &state)
{
    const std::string &text = document();
    for (auto _ : state) {
        nlohmann::json json = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_JvJsonRender(benchmark::State &state)
{
    jvjson *json = jv_json_create();
    jv_json_parse(json, document().c_str());
    size_t size = 0;
    for (auto _ : state) {
        char *text = jv_json_output(json);
        if (text == nullptr) state.SkipWithError("render failed");
        size = std::char_traits<char>::length(text);
        jv_free(text);
    }
    jv_json_destroy(json);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_JvJsonRender)->Unit(benchmark::kMillisecond);

void BM_NlohmannRender(benchmark::State &state)
{
    const nlohmann::json json = nlohmann::json::parse(document());
    size_t size = 0;
    for (auto _ : state) {
        std::string text = json.dump();
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_NlohmannRender)->Unit(benchmark::kMillisecond);

void BM_JvJsonParseRenderDestroy(benchmark::State &state)
{
    const std::string &text = document();
    for (auto _ : state) {
        jvjson *json = jv_json_create();
        jv_json_parse(json, text.c_str());
        char *out = jv_json_output(json);
        jv_free(out);
        jv_json_destroy(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JvJsonParseRenderDestroy)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseRenderDestroy(benchmark::State &state)
{
    const std::string &text = document();
    for (auto _ : state) {
        nlohmann::json json = nlohmann::json::parse(text);
        std::string out = json.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseRenderDestroy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("document: %zu bytes\n", document().size());
    RatioReporter reporter({{"BM_JvJsonParse", "BM_NlohmannParse", "parse 10 MB"},
                            {"BM_JvJsonRender", "BM_NlohmannRender", "render"},
                            {"BM_JvJsonParseRenderDestroy", "BM_NlohmannParseRenderDestroy",
                             "parse + render + release"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
