// jvliball containers and digests: SHA-256 and SHA-1 on 1 MiB buffers beside OpenSSL's in the
// same run (the ratio is printed at the end), and insert/lookup of 1,000,000 keys in the
// string hash and the raw hash table.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "jvlib/jvhash.h"
#include "jvlib/jvsha1.h"
#include "jvlib/jvsha256.h"
#include "jvlib/jvstringhash.h"

namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr int kKeys = 1000000;

const std::vector<unsigned char> &buffer()
{
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(kBufferSize);
        std::mt19937 rng(7);
        for (auto &b : d) b = static_cast<unsigned char>(rng());
        return d;
    }();
    return data;
}

const std::vector<std::string> &keys()
{
    static const std::vector<std::string> k = [] {
        std::vector<std::string> out;
        out.reserve(kKeys);
        for (int i = 0; i < kKeys; i++) out.push_back("key-" + std::to_string(static_cast<uint64_t>(i) * 7919u));
        return out;
    }();
    return k;
}

void BM_JvSha256(benchmark::State &state)
{
    if (state.range(0) == 0) unsetenv("JVLIB_NO_SHA_EXTENSIONS");
    else setenv("JVLIB_NO_SHA_EXTENSIONS", "1", 1);
    const auto &data = buffer();
    jvsha256 *ctx = jv_sha256_create();
    unsigned char digest[32];
    for (auto _ : state) {
        jv_sha256_init(ctx);
        jv_sha256_update(ctx, data.data(), data.size());
        jv_sha256_finalize(ctx);
        jv_sha256_digest(ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    jv_sha256_destroy(ctx);
    unsetenv("JVLIB_NO_SHA_EXTENSIONS");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetLabel(state.range(0) == 0 ? "cpu extensions if present" : "portable");
}
BENCHMARK(BM_JvSha256)->Arg(0)->Arg(1);

void BM_OpenSslSha256(benchmark::State &state)
{
    const auto &data = buffer();
    unsigned char digest[32];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_OpenSslSha256);

void BM_JvSha1(benchmark::State &state)
{
    // 0: the CPU's SHA extensions if present, 1: portable (chosen at create).
    if (state.range(0) == 0) unsetenv("JVLIB_NO_SHA_EXTENSIONS");
    else setenv("JVLIB_NO_SHA_EXTENSIONS", "1", 1);
    const auto &data = buffer();
    jvsha1 *ctx = jv_sha1_create();
    unsigned char digest[20];
    for (auto _ : state) {
        jv_sha1_init(ctx);
        jv_sha1_update(ctx, data.data(), data.size());
        jv_sha1_finalize(ctx);
        jv_sha1_digest(ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    jv_sha1_destroy(ctx);
    unsetenv("JVLIB_NO_SHA_EXTENSIONS");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_JvSha1)->Arg(0)->Arg(1);

void BM_OpenSslSha1(benchmark::State &state)
{
    const auto &data = buffer();
    unsigned char digest[20];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_OpenSslSha1);

// String hash: insert a million keys into a fresh map (growing through every size), then
// look each up.
void BM_StringHashInsert(benchmark::State &state)
{
    const auto &k = keys();
    for (auto _ : state) {
        jvstringhash *map = jv_stringhash_create(nullptr, nullptr);
        for (int i = 0; i < kKeys; i++) jv_stringhash_add(map, k[i].c_str(), nullptr);
        state.PauseTiming();
        jv_stringhash_destroy(map);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StringHashInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StringHashLookup(benchmark::State &state)
{
    const auto &k = keys();
    jvstringhash *map = jv_stringhash_create(nullptr, nullptr);
    for (int i = 0; i < kKeys; i++) jv_stringhash_add(map, k[i].c_str(), reinterpret_cast<void *>(1));
    for (auto _ : state) {
        size_t found = 0;
        for (int i = 0; i < kKeys; i++) found += jv_stringhash_lookup(map, k[i].c_str()) != nullptr;
        if (found != kKeys) state.SkipWithError("a key went missing");
    }
    jv_stringhash_destroy(map);
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StringHashLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

// The raw table with integer items, to separate the table from key copying and hashing.
struct IntItem {
    uint32_t key;
    jvlistlink link;
};
uint32_t intHash(const void *item, void *) { return static_cast<const IntItem *>(item)->key * 2654435761u; }
int intCompare(const void *a, const void *b, void *)
{
    return static_cast<const IntItem *>(a)->key != static_cast<const IntItem *>(b)->key;
}
void intDestroy(void *, void *) {}

void BM_HashTableInsertLookup(benchmark::State &state)
{
    std::vector<IntItem> items(kKeys);
    for (int i = 0; i < kKeys; i++) items[i].key = static_cast<uint32_t>(i) * 7919u;
    for (auto _ : state) {
        jvhash *hash = jv_hash_create(offsetof(IntItem, link), intHash, intCompare, intDestroy, nullptr);
        for (auto &item : items) jv_hash_add(hash, &item);
        size_t found = 0;
        for (auto &item : items) found += jv_hash_lookup(hash, &item) != nullptr;
        if (found != kKeys) state.SkipWithError("an item went missing");
        jv_hash_destroy(hash);
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 2);
}
BENCHMARK(BM_HashTableInsertLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StdUnorderedMapInsertLookup(benchmark::State &state)
{
    const auto &k = keys();
    for (auto _ : state) {
        std::unordered_map<std::string, void *> map;
        for (int i = 0; i < kKeys; i++) map.emplace(k[i], nullptr);
        size_t found = 0;
        for (int i = 0; i < kKeys; i++) found += map.count(k[i]);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 2);
}
BENCHMARK(BM_StdUnorderedMapInsertLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter({{"BM_JvSha256/0", "BM_OpenSslSha256", "SHA-256 (cpu extensions if present)"},
                            {"BM_JvSha256/1", "BM_OpenSslSha256", "SHA-256 (portable)"},
                            {"BM_JvSha1/0", "BM_OpenSslSha1", "SHA-1 (cpu extensions if present)"},
                            {"BM_JvSha1/1", "BM_OpenSslSha1", "SHA-1 (portable)"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
