// The byte-limited first-in first-out cache.
#include <gtest/gtest.h>

#include <string>

#include "jvlib/jvcache.h"
#include "lib/c/tests/jvlog_capture.h"

namespace {

std::string get(jvcache *cache, const char *key, int *result)
{
    const void *data = reinterpret_cast<const void *>(1);
    size_t length = 99;
    *result = jv_cache_get(cache, key, &data, &length);
    if (*result != 0) {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0u);
        return std::string();
    }
    return std::string(static_cast<const char *>(data), length);
}

bool has(jvcache *cache, const char *key)
{
    int result;
    get(cache, key, &result);
    return result == 0;
}

}  // namespace

TEST(JvCache, ItemSizeIsKeyPlusDataPlus24AndMayFillTheLimit)
{
    JvLogCapture log;
    jvcache *cache = jv_cache_create(100);
    ASSERT_NE(cache, nullptr);
    const std::string fits(72, 'x'), tooBig(73, 'y');
    EXPECT_EQ(jv_cache_set(cache, "abcd", tooBig.data(), tooBig.size()), 34);
    EXPECT_TRUE(log.contains(6, "cache item size exceeds the maximum cache size limit (101 > 100 bytes)"));
    EXPECT_FALSE(has(cache, "abcd"));
    EXPECT_EQ(jv_cache_set(cache, "abcd", fits.data(), fits.size()), 0);
    int result;
    EXPECT_EQ(get(cache, "abcd", &result), fits);
    EXPECT_EQ(result, 0);

    // Zero-length data is allowed; it evicts the full item.
    EXPECT_EQ(jv_cache_set(cache, "e", "", 0), 0);
    EXPECT_EQ(get(cache, "e", &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(has(cache, "abcd"));
    EXPECT_EQ(get(cache, "missing", &result), "");
    EXPECT_EQ(result, 207);
    jv_cache_destroy(cache);
    EXPECT_FALSE(log.contains("jvcache usesize 25 should be zero")) << log.all();
}

TEST(JvCache, EvictsInStoringOrderRegardlessOfReads)
{
    jvcache *cache = jv_cache_create(100);
    // One-letter keys and 15 bytes: 1 + 15 + 24 = 40 bytes each, so two fit in 100.
    const std::string d15(15, 'd');
    ASSERT_EQ(jv_cache_set(cache, "a", d15.data(), d15.size()), 0);
    ASSERT_EQ(jv_cache_set(cache, "b", d15.data(), d15.size()), 0);
    EXPECT_TRUE(has(cache, "a"));  // reading does not protect it
    ASSERT_EQ(jv_cache_set(cache, "c", d15.data(), d15.size()), 0);
    EXPECT_FALSE(has(cache, "a"));
    EXPECT_TRUE(has(cache, "b"));
    EXPECT_TRUE(has(cache, "c"));

    // Storing an existing key replaces it and makes it the newest: b then outlives c.
    ASSERT_EQ(jv_cache_set(cache, "b", "new-data-15byte", 15), 0);
    ASSERT_EQ(jv_cache_set(cache, "d", d15.data(), d15.size()), 0);
    EXPECT_FALSE(has(cache, "c"));
    int result;
    EXPECT_EQ(get(cache, "b", &result), "new-data-15byte");
    EXPECT_TRUE(has(cache, "d"));
    jv_cache_destroy(cache);
}

TEST(JvCache, LoweringTheLimitEvictsOldestFirst)
{
    JvLogCapture log;
    jvcache *cache = jv_cache_create(1000);
    const std::string d15(15, 'd');
    for (const char *key : {"a", "b", "c", "d"}) {
        ASSERT_EQ(jv_cache_set(cache, key, d15.data(), d15.size()), 0);
    }
    jv_cache_set_memory_limit(cache, 80);  // room for two of 40 bytes
    EXPECT_FALSE(has(cache, "a"));
    EXPECT_FALSE(has(cache, "b"));
    EXPECT_TRUE(has(cache, "c"));
    EXPECT_TRUE(has(cache, "d"));
    jv_cache_set_memory_limit(cache, 0);
    EXPECT_FALSE(has(cache, "c"));
    EXPECT_FALSE(has(cache, "d"));
    EXPECT_EQ(jv_cache_set(cache, "e", "", 0), 34);
    jv_cache_set_memory_limit(cache, 1000);
    EXPECT_EQ(jv_cache_set(cache, "e", "", 0), 0);
    jv_cache_destroy(cache);
    // No inconsistency was ever repaired.
    for (const auto &line : log.lines()) {
        EXPECT_EQ(line.second.find("nconsistency"), std::string::npos) << line.second;
        EXPECT_EQ(line.second.find("INTERNAL ERROR"), std::string::npos) << line.second;
    }
}

TEST(JvCache, ManyKeysStayWithinTheLimitAndKeepTheNewest)
{
    const uint32_t limit = 64 * 1024;
    jvcache *cache = jv_cache_create(limit);
    const std::string payload(100, 'p');
    for (int i = 0; i < 5000; i++) {
        const std::string key = "key-" + std::to_string(i);
        ASSERT_EQ(jv_cache_set(cache, key.c_str(), payload.data(), payload.size()), 0);
    }
    // Each item costs len("key-NNNN") + 100 + 24 = 132 bytes: 496 fit in 64 KiB.
    int kept = 0;
    for (int i = 0; i < 5000; i++) {
        const std::string key = "key-" + std::to_string(i);
        if (has(cache, key.c_str())) {
            kept++;
            EXPECT_GE(i, 5000 - 496) << key;
        }
    }
    EXPECT_EQ(kept, 496);
    jv_cache_destroy(cache);
}
