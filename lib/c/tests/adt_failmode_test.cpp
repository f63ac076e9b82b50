// With JVMALLOC_FAILMODE set every allocation of the library fails (the logger's too, so
// nothing is logged): the containers, the digests, the conversions and the JSON document
// report it with NULL instead of crashing. The test runs itself again in a child process
// with the variable set, since the mode is decided at the first allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "jvlib/jvcache.h"
#include "jvlib/jvhash.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvsha1.h"
#include "jvlib/jvsha256.h"
#include "jvlib/jvstringhash.h"
#include "jvlib/jvwchar.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

uint32_t hashOf(const void *, void *) { return 0; }
int compare(const void *, const void *, void *) { return 0; }
void destroy(void *, void *) {}

}  // namespace

TEST(JvAdtFailMode, EveryConstructorReportsMemoryShortage)
{
    if (std::getenv("JVMALLOC_FAILMODE") == nullptr) {
        EXPECT_TRUE(jvtest::childTestPasses("JvAdtFailMode.EveryConstructorReportsMemoryShortage", "JVMALLOC_FAILMODE=1"));
        return;
    }
    EXPECT_EQ(jv_list_create(), nullptr);
    EXPECT_EQ(jv_hash_create(0, hashOf, compare, destroy, nullptr), nullptr);
    EXPECT_EQ(jv_stringhash_create(nullptr, nullptr), nullptr);
    EXPECT_EQ(jv_cache_create(100), nullptr);
    EXPECT_EQ(jv_sha1_create(), nullptr);
    EXPECT_EQ(jv_sha256_create(), nullptr);
    EXPECT_EQ(jv_json_create(), nullptr);
    EXPECT_EQ(jv_wchar_from_utf8("abc"), nullptr);
    EXPECT_EQ(jv_wchar_to_utf8(u"abc"), nullptr);
}
