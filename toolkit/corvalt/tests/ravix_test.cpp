// The reputation client against the test backend over TLS: the request path and API key
// header (python3 reads the request log), the answer cache, the cache key against sha256sum,
// and the category rating parser.
#include <gtest/gtest.h>

#include <string>

#include "jvlib/jvmalloc.h"
#include "jvlib/jvravix.h"
#include "toolkit/corvalt/jvravix/jvravix_internal.h"
#include "toolkit/corvalt/tests/service_backend.h"

namespace {

using namespace servicetest;

class Ravix : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (HasFatalFailure())
            return;
        ravix_ = jv_ravix_create();
        ASSERT_NE(ravix_, nullptr);
        ASSERT_EQ(jv_ravix_set_ca_filename(ravix_, backend_->ca().c_str()), 0);
        ASSERT_EQ(jv_ravix_set_url(ravix_, (backend_->url() + "/ravix").c_str()), 0);
        ASSERT_EQ(jv_ravix_set_apikey(ravix_, "key-1"), 0);
    }
    void TearDown() override
    {
        jv_ravix_destroy(ravix_);
        BackendTest::TearDown();
    }
    // Each request as "method path x-apikey".
    std::vector<std::string> requests() const
    {
        return BackendTest::requests("e[\"method\"], e[\"path\"], h.get(\"x-apikey\")");
    }
    jvravix *ravix_ = nullptr;
};

TEST_F(Ravix, AnswersAreCachedAndReputationRead)
{
    int32_t reputation = 0;
    EXPECT_EQ(jv_ravix_get_file_reputation(ravix_, &reputation), 207);
    EXPECT_EQ(reputation, -1);
    EXPECT_EQ(jv_ravix_query(ravix_, "filesha1", "k"), 0);
    EXPECT_EQ(jv_ravix_query(ravix_, "filesha1", "k"), 0);
    EXPECT_EQ(requests(), std::vector<std::string>{"GET /ravix/filesha1/k key-1"});
    EXPECT_EQ(jv_ravix_get_file_reputation(ravix_, &reputation), 0);
    EXPECT_EQ(reputation, 3);

    // Only 200 answers are kept: a 404 asks the server every time.
    EXPECT_EQ(jv_ravix_query(ravix_, "filesha1", "unknown"), 211);
    EXPECT_EQ(jv_ravix_query(ravix_, "filesha1", "unknown"), 211);
    EXPECT_EQ(requests().size(), 3u);

    EXPECT_EQ(jv_ravix_query(ravix_, "filesha1", "no-reputation"), 207);
    EXPECT_EQ(jv_ravix_get_file_reputation(ravix_, &reputation), 207);
    EXPECT_EQ(reputation, -1);

    backend_->script({"\"status\": 200, \"body\": \"not json\""}, "/ravix/filesha1/k2");
    EXPECT_EQ(jv_ravix_query(ravix_, "filesha1", "k2"), 209);
}

TEST_F(Ravix, PathPartsArePercentEncoded)
{
    EXPECT_EQ(jv_ravix_query(ravix_, "filesha1", "a/b c"), 0);
    EXPECT_EQ(requests(), std::vector<std::string>{"GET /ravix/filesha1/a%2Fb%20c key-1"});
}

TEST_F(Ravix, CacheKeyIsTheSha256OfBothTexts)
{
    jvsha256 *sha256 = jv_sha256_create();
    ASSERT_NE(sha256, nullptr);
    char *key = jvravix_cache_key(sha256, "filesha1", "k");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key),
              trimmed(jvtest::runCommand("printf 'filesha1\\0k\\0' | sha256sum | cut -d' ' -f1").output));
    jv_free(key);
    jv_sha256_destroy(sha256);
}

TEST_F(Ravix, CategoryRatings)
{
    ASSERT_EQ(jv_ravix_query(ravix_, "filesha1", "k"), 0);
    struct Case {
        const char *category;
        int32_t value, minimum, maximum;
        jv_error result;
    } cases[] = {{"a", 5, 5, 5, 0},   {"b", 5, 1, 9, 0},   {"c", 5, 5, 5, 207},
                 {"d", 5, 5, 5, 207}, {"n", 0, 0, 0, 207}, {"absent", 0, 0, 0, 207}};
    for (const Case &c : cases) {
        int32_t v = -9, mn = -9, mx = -9;
        EXPECT_EQ(jv_ravix_get_category(ravix_, c.category, &v, &mn, &mx), c.result) << c.category;
        EXPECT_EQ(v, c.value) << c.category;
        EXPECT_EQ(mn, c.minimum) << c.category;
        EXPECT_EQ(mx, c.maximum) << c.category;
    }
    // A domain answer leaves the file reputation alone and its categories readable.
    EXPECT_EQ(jv_ravix_query(ravix_, "domain", "example.com"), 0);
    int32_t v = 0, mn = 0, mx = 0, reputation = 0;
    EXPECT_EQ(jv_ravix_get_category(ravix_, "a", &v, &mn, &mx), 0);
    EXPECT_EQ((std::vector<int32_t>{v, mn, mx}), (std::vector<int32_t>{7, 2, 8}));
    EXPECT_EQ(jv_ravix_get_file_reputation(ravix_, &reputation), 0);
    EXPECT_EQ(reputation, 3);
}

TEST_F(Ravix, MissingUrlOrKeyIsRefused)
{
    jvravix *fresh = jv_ravix_create();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(jv_ravix_query(fresh, "filesha1", "k"), 22);
    EXPECT_EQ(jv_ravix_set_url(fresh, "http://127.0.0.1/"), 22);
    ASSERT_EQ(jv_ravix_set_url(fresh, (backend_->url() + "/ravix").c_str()), 0);
    EXPECT_EQ(jv_ravix_query(fresh, "filesha1", "k"), 22);
    EXPECT_TRUE(requests().empty());
    jv_ravix_destroy(fresh);
}

}  // namespace
