// The string hash function and the text-keyed map on the incremental table.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jvlib/jvstringhash.h"

namespace {

struct Freed {
    std::vector<std::pair<void *, void *>> calls;  // (value, user data)
    static void callback(void *value, void *user)
    {
        static_cast<Freed *>(user)->calls.emplace_back(value, user);
    }
};

}  // namespace

TEST(JvStringHash, HashFunctionTakesFourBytesARoundWithAnExtraRotation)
{
    struct Case {
        const char *text;
        uint32_t hash;
    } cases[] = {
        {"", 0x0},
        {"a", 0x61},
        {"abc", 0x616263},
        {"abcd", 0x2C4C6C8C},   // one more round for the terminator: rotl(0x61626364, 5)
        {"abcde", 0x2C4C6CE9},  // rotl(0x61626364, 5) ^ 0x65
        {"\xff", 0xFF},         // bytes are unsigned
        {"\xff\xff\xff\xff", 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(jv_hashfunc_string(c.text), c.hash) << c.text;
    }
    // Eight bytes: two full rounds and the empty one.
    const uint32_t r1 = 0x61626364;
    const uint32_t r2 = ((r1 << 5) | (r1 >> 27)) ^ 0x65666768;
    EXPECT_EQ(jv_hashfunc_string("abcdefgh"), (r2 << 5) | (r2 >> 27));
}

TEST(JvStringHash, AddLookupReplaceAndRemove)
{
    Freed freed;
    jvstringhash *map = jv_stringhash_create(&Freed::callback, &freed);
    ASSERT_NE(map, nullptr);
    int one = 1, two = 2, other = 3;

    EXPECT_EQ(jv_stringhash_add(map, "key", &one), 0);
    EXPECT_EQ(jv_stringhash_add(map, "Key", &other), 0);
    EXPECT_EQ(jv_stringhash_lookup(map, "key"), &one);
    EXPECT_EQ(jv_stringhash_lookup(map, "Key"), &other);
    EXPECT_EQ(jv_stringhash_lookup(map, "KEY"), nullptr);

    // The same key again keeps one entry with the second value; the first goes to the callback.
    EXPECT_EQ(jv_stringhash_add(map, "key", &two), 0);
    EXPECT_EQ(jv_stringhash_lookup(map, "key"), &two);
    ASSERT_EQ(freed.calls.size(), 1u);
    EXPECT_EQ(freed.calls[0].first, &one);
    EXPECT_EQ(freed.calls[0].second, &freed);

    // Removing an absent key calls nothing.
    EXPECT_EQ(jv_stringhash_remove(map, "absent"), -1);
    EXPECT_EQ(freed.calls.size(), 1u);
    EXPECT_EQ(jv_stringhash_remove(map, "Key"), 0);
    EXPECT_EQ(freed.calls.back().first, &other);
    EXPECT_EQ(jv_stringhash_lookup(map, "Key"), nullptr);

    // NULL values are stored as given; the caller's key buffer is copied.
    char buffer[] = "temp";
    EXPECT_EQ(jv_stringhash_add(map, buffer, nullptr), 0);
    buffer[0] = 'x';
    const char *key = nullptr;
    void *value = &one;
    std::set<std::string> keys;
    for (jvstringhashitem *c = jv_stringhash_enumerate_start(map, &key, &value); c;
         c = jv_stringhash_enumerate_next(map, c, &key, &value)) {
        keys.insert(key);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"key", "temp"}));

    jv_stringhash_destroy(map);
    EXPECT_EQ(freed.calls.size(), 4u);  // one, other, then two and nullptr at destroy
}

TEST(JvStringHash, EnumerationYieldsEveryEntryThenNulls)
{
    jvstringhash *map = jv_stringhash_create(nullptr, nullptr);
    int a = 1, b = 2, c = 3;
    jv_stringhash_add(map, "alpha", &a);
    jv_stringhash_add(map, "beta", &b);
    jv_stringhash_add(map, "gamma", &c);
    std::map<std::string, void *> seen;
    const char *key = nullptr;
    void *value = nullptr;
    jvstringhashitem *cursor = jv_stringhash_enumerate_start(map, &key, &value);
    int cursors = 0;
    while (cursor != nullptr) {
        cursors++;
        seen[key] = value;
        cursor = jv_stringhash_enumerate_next(map, cursor, &key, &value);
    }
    EXPECT_EQ(cursors, 3);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(seen, (std::map<std::string, void *>{{"alpha", &a}, {"beta", &b}, {"gamma", &c}}));
    // The outs are optional.
    EXPECT_NE(jv_stringhash_enumerate_start(map, nullptr, nullptr), nullptr);
    jv_stringhash_destroy(map);
}

TEST(JvStringHash, ClearAndCreateFromKeepTheCallback)
{
    Freed freed;
    jvstringhash *map = jv_stringhash_create(&Freed::callback, &freed);
    std::vector<int> values(100);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(jv_stringhash_add(map, ("k" + std::to_string(i)).c_str(), &values[i]), 0);
    }
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(jv_stringhash_lookup(map, ("k" + std::to_string(i)).c_str()), &values[i]);
    }
    jv_stringhash_clear(map);
    EXPECT_EQ(freed.calls.size(), 100u);
    EXPECT_EQ(jv_stringhash_lookup(map, "k1"), nullptr);
    EXPECT_EQ(jv_stringhash_enumerate_start(map, nullptr, nullptr), nullptr);

    jvstringhash *sibling = jv_stringhash_create_from(map);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(jv_stringhash_enumerate_start(sibling, nullptr, nullptr), nullptr);
    jv_stringhash_add(sibling, "x", &values[0]);
    jv_stringhash_destroy(sibling);
    ASSERT_EQ(freed.calls.size(), 101u);
    EXPECT_EQ(freed.calls.back(), std::make_pair(static_cast<void *>(&values[0]), static_cast<void *>(&freed)));
    jv_stringhash_destroy(map);
    EXPECT_EQ(freed.calls.size(), 101u);
}
