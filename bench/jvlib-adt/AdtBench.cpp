// jvliball containers and digests: SHA-256 and SHA-1 of 64 B, 1 KiB and 1 MiB and the random
// pool's bytes beside OpenSSL's in the same run (the ratios are printed at the end), and
// insert/lookup of 1,000,000 keys in the string hash and the raw hash table.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "jvlib/jvhash.h"
#include "jvlib/jvrandom.h"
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

// Digests of 64 B, 1 KiB and 1 MiB: the short ones show what each call costs on top of the
// compression (context set-up, the CPU check). Argument 1: 0 the CPU's SHA extensions if
// present, 1 portable (chosen at init).
template <typename Ctx, Ctx *(*Create)(), void (*Init)(Ctx *), void (*Update)(Ctx *, const void *, size_t),
          void (*Final)(Ctx *), void (*Digest)(const Ctx *, unsigned char *), void (*Destroy)(Ctx *)>
void jvDigest(benchmark::State &state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    if (state.range(1) == 0) unsetenv("JVLIB_NO_SHA_EXTENSIONS");
    else setenv("JVLIB_NO_SHA_EXTENSIONS", "1", 1);
    const auto &data = buffer();
    Ctx *ctx = Create();
    unsigned char digest[32];
    for (auto _ : state) {
        Init(ctx);
        Update(ctx, data.data(), size);
        Final(ctx);
        Digest(ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    Destroy(ctx);
    unsetenv("JVLIB_NO_SHA_EXTENSIONS");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.SetLabel(state.range(1) == 0 ? "cpu extensions if present" : "portable");
}

void opensslDigest(benchmark::State &state, const EVP_MD *md)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const auto &data = buffer();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), size, digest, &len, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_JvSha256(benchmark::State &state)
{
    jvDigest<jvsha256, jv_sha256_create, jv_sha256_init, jv_sha256_update, jv_sha256_finalize, jv_sha256_digest,
             jv_sha256_destroy>(state);
}
BENCHMARK(BM_JvSha256)->ArgsProduct({{64, 1024, 1 << 20}, {0, 1}});

void BM_OpenSslSha256(benchmark::State &state) { opensslDigest(state, EVP_sha256()); }
BENCHMARK(BM_OpenSslSha256)->Arg(64)->Arg(1024)->Arg(1 << 20);

void BM_JvSha1(benchmark::State &state)
{
    jvDigest<jvsha1, jv_sha1_create, jv_sha1_init, jv_sha1_update, jv_sha1_finalize, jv_sha1_digest,
             jv_sha1_destroy>(state);
}
BENCHMARK(BM_JvSha1)->ArgsProduct({{64, 1024, 1 << 20}, {0, 1}});

void BM_OpenSslSha1(benchmark::State &state) { opensslDigest(state, EVP_sha1()); }
BENCHMARK(BM_OpenSslSha1)->Arg(64)->Arg(1024)->Arg(1 << 20);

// Random bytes from the global pool (locked, as RAND_bytes's default generator) in requests of
// 32 B and 1 MiB; `fill` returns whether it filled the buffer.
template <typename Fill>
void randomBytes(benchmark::State &state, Fill fill)
{
    std::vector<unsigned char> out(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        if (!fill(out.data(), out.size())) state.SkipWithError("no random bytes");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void BM_JvRandom(benchmark::State &state)
{
    randomBytes(state, [](unsigned char *p, size_t n) { return jv_random_buffer(nullptr, p, n) == 0; });
}
BENCHMARK(BM_JvRandom)->Arg(32)->Arg(1 << 20);

void BM_OpenSslRandBytes(benchmark::State &state)
{
    randomBytes(state, [](unsigned char *p, size_t n) { return RAND_bytes(p, static_cast<int>(n)) == 1; });
}
BENCHMARK(BM_OpenSslRandBytes)->Arg(32)->Arg(1 << 20);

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
    std::vector<RatioReporter::Pair> pairs;
    for (const char *size : {"64", "1024", "1048576"}) {
        const std::string n(size);
        pairs.push_back({"BM_JvSha256/" + n + "/0", "BM_OpenSslSha256/" + n, "SHA-256 " + n + " B (cpu extensions if present)"});
        pairs.push_back({"BM_JvSha256/" + n + "/1", "BM_OpenSslSha256/" + n, "SHA-256 " + n + " B (portable)"});
        pairs.push_back({"BM_JvSha1/" + n + "/0", "BM_OpenSslSha1/" + n, "SHA-1 " + n + " B (cpu extensions if present)"});
        pairs.push_back({"BM_JvSha1/" + n + "/1", "BM_OpenSslSha1/" + n, "SHA-1 " + n + " B (portable)"});
    }
    pairs.push_back({"BM_JvRandom/32", "BM_OpenSslRandBytes/32", "random 32 B"});
    pairs.push_back({"BM_JvRandom/1048576", "BM_OpenSslRandBytes/1048576", "random 1 MiB"});
    RatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
