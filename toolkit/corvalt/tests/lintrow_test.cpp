// The token service client against the test backend over TLS: the Authorization header and
// body that arrive (python3 compares the JSON), reply statuses, and the service look-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "jvlib/jvlintrow.h"
#include "toolkit/corvalt/tests/service_backend.h"

namespace {

using namespace servicetest;

// Each test gets its own client handle, already pointed at the backend's TLS address and CA file,
// so a test body starts with a client that can send requests at once.
class Lintrow : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the set-up would go on and use a backend that did not come up.
        if (HasFatalFailure())
            return;
        lintrow_ = jv_lintrow_create();
        ASSERT_NE(lintrow_, nullptr);
        ASSERT_EQ(jv_lintrow_set_ca_filename(lintrow_, backend_->ca().c_str()), 0);
        EXPECT_EQ(jv_lintrow_authenticate_simple(lintrow_, "u", "p"), 22);  // no URL yet
        ASSERT_EQ(jv_lintrow_set_url(lintrow_, backend_->url().c_str()), 0);
        // A plain http address is refused with 22 and must leave the accepted URL in place,
        // because the tests send their requests through it afterwards.
        EXPECT_EQ(jv_lintrow_set_url(lintrow_, "http://127.0.0.1/"), 22);
    }
    void TearDown() override
    {
        jv_lintrow_destroy(lintrow_);
        BackendTest::TearDown();
    }
    // Per request: "path|authorization|content-type|<body, keys sorted>".
    std::vector<std::string> requests() const
    {
        // The string is a Python expression run per logged request, with e as the entry and h as
        // its headers. Sorting the keys and dropping blanks makes the comparison independent of
        // how the client lays out its JSON, and a header that was not sent shows up as the text
        // None.
        return BackendTest::requests(
            "\"|\".join([e[\"path\"], str(h.get(\"authorization\")), str(h.get(\"content-type\")), "
            "json.dumps(json.loads(e[\"body\"]), sort_keys=True, separators=(\",\", \":\"))])");
    }
    jvlintrow *lintrow_ = nullptr;
};

TEST_F(Lintrow, AuthenticationRequests)
{
    // Adding the same name again replaces the earlier entry: vpn goes in as 1 and then 3, and the
    // first request carries only version 3.
    ASSERT_EQ(jv_lintrow_add_request_api(lintrow_, "vpn", 1), 0);
    ASSERT_EQ(jv_lintrow_add_request_api(lintrow_, "stats", 2), 0);
    ASSERT_EQ(jv_lintrow_add_request_api(lintrow_, "vpn", 3), 0);
    EXPECT_EQ(jv_lintrow_authenticate_simple(lintrow_, "user@example", "5baa61e4"), 0);
    // The same call again sends an empty request_apis, which shows that the first request used up
    // the list. That is why vpn has to be added once more for the basic request below.
    EXPECT_EQ(jv_lintrow_authenticate_simple(lintrow_, "user@example", "5baa61e4"), 0);
    ASSERT_EQ(jv_lintrow_add_request_api(lintrow_, "vpn", 1), 0);
    EXPECT_EQ(jv_lintrow_authenticate_basic(lintrow_, "eu", "u", "p"), 0);
    EXPECT_EQ(jv_lintrow_authenticate_access_token(lintrow_, "a b/c"), 0);
    // The expected credentials come from the base64 tool and not from the client's own encoder, so
    // an encoding mistake there cannot cancel itself out.
    const std::string basic = trimmed(jvtest::runCommand("printf 'u:p' | base64").output);
    const std::string path = "/lintrow/v1/tokens|";
    EXPECT_EQ(requests(),
              (std::vector<std::string>{
                  path + "None|application/json|{\"auth_type\":\"simple\",\"credentials\":{\"password_sha1\":\"5baa61e4\","
                         "\"username\":\"user@example\"},\"request_apis\":{\"stats\":{\"version\":2},\"vpn\":{\"version\":3}}}",
                  path + "None|application/json|{\"auth_type\":\"simple\",\"credentials\":{\"password_sha1\":\"5baa61e4\","
                         "\"username\":\"user@example\"},\"request_apis\":{}}",
                  path + "Basic " + basic + "|application/json|{\"region\":\"eu\",\"request_apis\":{\"vpn\":{\"version\":1}}}",
                  path + "Bearer a%20b%2Fc|application/json|{\"request_apis\":{}}"}));
}

TEST_F(Lintrow, ReplyStatuses)
{
    // The two replies are used in order, one per request. The first pairs a refusal with a
    // well-formed body, the second a success status with a body that does not parse, so each call
    // below meets exactly one kind of trouble.
    backend_->script({"\"status\": 403, \"body\": {\"allowed_apis\": {\"x\": {\"y\": {\"ttl\": 1, \"service_url\": "
                      "\"u\", \"headers\": {}, \"params\": {}}}}}",
                      "\"status\": 200, \"body\": \"not json\""},
                     "/lintrow/v1/tokens");
    EXPECT_EQ(jv_lintrow_authenticate_simple(lintrow_, "u", "p"), 211);
    const char *url = nullptr;
    int32_t ttl = 0;
    const char **headers = nullptr, **params = nullptr;
    EXPECT_EQ(jv_lintrow_fetch_service(lintrow_, "x", "y", &url, &ttl, &headers, &params), 0);  // the reply is kept
    EXPECT_EQ(jv_lintrow_authenticate_simple(lintrow_, "u", "p"), 209);
}

TEST_F(Lintrow, FetchService)
{
    // The look-ups below send no credentials of their own; they search the reply that this call
    // brought in.
    ASSERT_EQ(jv_lintrow_authenticate_access_token(lintrow_, "t"), 0);
    struct Case {
        const char *service;
        jv_error result;
    } cases[] = {{"gateway", 0}, {"absent", 207}, {"no-headers", 211}, {"numeric-header", 12}};
    for (const Case &c : cases) {
        const char *url = nullptr;
        int32_t ttl = 0;
        const char **headers = nullptr, **params = nullptr;
        EXPECT_EQ(jv_lintrow_fetch_service(lintrow_, "vpn", c.service, &url, &ttl, &headers, &params), c.result)
            << c.service;
        // A failed look-up must hand out no arrays, so a caller has nothing to read or free after
        // an error.
        if (c.result != 0) {
            EXPECT_EQ(headers, nullptr);
            EXPECT_EQ(params, nullptr);
            continue;
        }
        EXPECT_STREQ(url, "https://gw.example/");
        EXPECT_EQ(ttl, 300);
        ASSERT_NE(headers, nullptr);
        // Names and values alternate in one flat array that a null pointer ends, so a single
        // header takes three slots: X-Auth, abc, null.
        EXPECT_STREQ(headers[0], "X-Auth");
        EXPECT_STREQ(headers[1], "abc");
        EXPECT_EQ(headers[2], nullptr);
        ASSERT_NE(params, nullptr);
        std::vector<std::string> pairs;
        // Stepping by two keeps i on a name, with its value at i + 1. The pairs are sorted before
        // comparing so that the test does not depend on the order in which the client lists them.
        for (size_t i = 0; params[i] != nullptr; i += 2)
            pairs.push_back(std::string(params[i]) + "=" + params[i + 1]);
        std::sort(pairs.begin(), pairs.end());
        EXPECT_EQ(pairs, (std::vector<std::string>{"region=eu", "tier=1"}));
    }
}

}  // namespace
