// The library's JSON against nlohmann-json and RapidJSON on generated documents of 1 KB,
// 100 KB, 10 MB and 100 MB (records of strings with escapes, integers, decimals, booleans,
// nulls, nested objects and arrays; no exponents, which the library's grammar lacks): parse
// (the tree built and released), and at 10 MB render and the two together. The speed
// ratios against both peers (CPU time: the machine these run on is shared) are printed
// after the table.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/jvlib-json/JsonDocument.h"
#include "bench/support/RatioReporter.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvmalloc.h"

namespace {

const int64_t kSizes[] = {1000, 100 * 1000, 10 * 1000 * 1000, 100 * 1000 * 1000};
const int64_t kRenderSize = 10 * 1000 * 1000;

// One document per size, made on first use.
const std::string &document(int64_t size)
{
    static std::map<int64_t, std::string> documents;
    auto it = documents.find(size);
    if (it == documents.end()) it = documents.emplace(size, generate_json_document(static_cast<size_t>(size))).first;
    return it->second;
}

// Every parse benchmark builds the tree and releases it in every iteration.
void BM_JvJsonParse(benchmark::State &state)
{
    const std::string &text = document(state.range(0));
    for (auto _ : state) {
        jvjson *json = jv_json_create();
        if (jv_json_parse(json, text.c_str()) != 0) state.SkipWithError("parse failed");
        jv_json_destroy(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State &state)
{
    const std::string &text = document(state.range(0));
    for (auto _ : state) {
        nlohmann::json json = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RapidJsonParse(benchmark::State &state)
{
    const std::string &text = document(state.range(0));
    for (auto _ : state) {
        rapidjson::Document json;
        json.Parse(text.c_str());
        if (json.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A second of warm-up first: the first parse of a big document pays for fresh pages from
// the kernel, which later ones take from the heap again. The library skips a benchmark's
// own warm-up unless its minimum time is set too, so both are.
void register_parse(void (*fn)(benchmark::State &), const char *name)
{
    for (int64_t size : kSizes)
        benchmark::RegisterBenchmark(name, fn)->Arg(size)->MinTime(0.5)->MinWarmUpTime(1.0)->Unit(benchmark::kMillisecond);
}

void BM_JvJsonRender(benchmark::State &state)
{
    jvjson *json = jv_json_create();
    jv_json_parse(json, document(kRenderSize).c_str());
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
    const nlohmann::json json = nlohmann::json::parse(document(kRenderSize));
    size_t size = 0;
    for (auto _ : state) {
        std::string text = json.dump();
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_NlohmannRender)->Unit(benchmark::kMillisecond);

void BM_RapidJsonRender(benchmark::State &state)
{
    rapidjson::Document json;
    json.Parse(document(kRenderSize).c_str());
    size_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        json.Accept(writer);
        size = text.GetSize();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RapidJsonRender)->Unit(benchmark::kMillisecond);

void BM_JvJsonParseRenderDestroy(benchmark::State &state)
{
    const std::string &text = document(kRenderSize);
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
    const std::string &text = document(kRenderSize);
    for (auto _ : state) {
        nlohmann::json json = nlohmann::json::parse(text);
        std::string out = json.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseRenderDestroy)->Unit(benchmark::kMillisecond);

std::string size_name(int64_t size)
{
    if (size >= 1000 * 1000) return std::to_string(size / (1000 * 1000)) + " MB";
    return std::to_string(size / 1000) + " KB";
}

}  // namespace

int main(int argc, char **argv)
{
    register_parse(BM_JvJsonParse, "BM_JvJsonParse");
    register_parse(BM_NlohmannParse, "BM_NlohmannParse");
    register_parse(BM_RapidJsonParse, "BM_RapidJsonParse");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<RatioReporter::Pair> pairs;
    for (int64_t size : kSizes) {
        const std::string arg = "/" + std::to_string(size) + "/min_time:0.500/min_warmup_time:1.000";
        std::printf("document %s: %zu bytes\n", size_name(size).c_str(), document(size).size());
        pairs.push_back({"BM_JvJsonParse" + arg, "BM_NlohmannParse" + arg, "parse " + size_name(size) + " vs nlohmann"});
        pairs.push_back(
            {"BM_JvJsonParse" + arg, "BM_RapidJsonParse" + arg, "parse " + size_name(size) + " vs RapidJSON"});
    }
    pairs.push_back({"BM_JvJsonRender", "BM_NlohmannRender", "render 10 MB vs nlohmann"});
    pairs.push_back({"BM_JvJsonRender", "BM_RapidJsonRender", "render 10 MB vs RapidJSON"});
    pairs.push_back({"BM_JvJsonParseRenderDestroy", "BM_NlohmannParseRenderDestroy", "parse + render + release 10 MB"});
    RatioReporter reporter(pairs, RatioReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
