// The data-intake client against the test backend over TLS: what arrives (python3 reads the
// request log, cmp compares the body bytes), the order of the checks and the reply statuses.
#include <gtest/gtest.h>

#include <string>

#include "jvlib/jvdis.h"
#include "toolkit/corvalt/tests/service_backend.h"

namespace {

using namespace servicetest;

class Dis : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (HasFatalFailure())
            return;
        dis_ = jv_dis_create();
        ASSERT_NE(dis_, nullptr);
        ASSERT_EQ(jv_dis_set_ca_filename(dis_, backend_->ca().c_str()), 0);
    }
    void TearDown() override
    {
        jv_dis_destroy(dis_);
        BackendTest::TearDown();
    }
    void setAll(const char *topic = "usage")
    {
        ASSERT_EQ(jv_dis_set_url(dis_, backend_->url().c_str()), 0);
        ASSERT_EQ(jv_dis_set_tenant(dis_, "acme"), 0);
        ASSERT_EQ(jv_dis_set_topic(dis_, topic), 0);
        ASSERT_EQ(jv_dis_set_content_format(dis_, "json"), 0);
        ASSERT_EQ(jv_dis_set_content_data(dis_, "{}", 2), 0);
        ASSERT_EQ(jv_dis_set_apikey(dis_, "key-1"), 0);
    }
    // Each request as "method path apikey content-type".
    std::vector<std::string> requests() const
    {
        return BackendTest::requests("e[\"method\"], e[\"path\"], h.get(\"apikey\"), h.get(\"content-type\")");
    }
    // The last request's body as it arrived, into a file.
    void lastBody(const std::string &file) const
    {
        BackendTest::requests("open(\"" + file + "\", \"wb\").write(e[\"body\"].encode(\"utf-8\"))");
    }
    jvdis *dis_ = nullptr;
};

TEST_F(Dis, SendsTheBodyWholeWithItsHeaders)
{
    setAll();
    const char data[] = "{\"a\":\"x\0y\"}\0tail";
    ASSERT_EQ(jv_dis_set_content_data(dis_, data, sizeof data - 1), 0);
    EXPECT_EQ(jv_dis_send(dis_), 0);
    std::ofstream(dir_ + "/sent", std::ios::binary).write(data, sizeof data - 1);
    lastBody(dir_ + "/arrived");
    EXPECT_EQ(requests(),
              std::vector<std::string>{"POST /dis/v1/tenant/acme/topic/usage/contentformat/json key-1 application/json"});
    EXPECT_EQ(jvtest::runCommand("cmp '" + dir_ + "/sent' '" + dir_ + "/arrived' && echo same").output, "same\n");
}

TEST_F(Dis, PathPartsArePercentEncoded)
{
    // A raw "a/b c" would add a path segment; encoded it stays one part.
    setAll("a/b c");
    EXPECT_EQ(jv_dis_send(dis_), 0);
    EXPECT_EQ(requests(), std::vector<std::string>{
                              "POST /dis/v1/tenant/acme/topic/a%2Fb%20c/contentformat/json key-1 application/json"});
}

TEST_F(Dis, MissingValueSendsNothing)
{
    EXPECT_EQ(jv_dis_set_url(dis_, "http://127.0.0.1/"), 22);
    ASSERT_EQ(jv_dis_set_url(dis_, backend_->url().c_str()), 0);
    EXPECT_EQ(jv_dis_set_url(dis_, "http://127.0.0.1/"), 22);  // the https URL stays
    ASSERT_EQ(jv_dis_set_tenant(dis_, "acme"), 0);
    ASSERT_EQ(jv_dis_set_tenant(dis_, "acme"), 0);
    ASSERT_EQ(jv_dis_set_topic(dis_, "usage"), 0);
    ASSERT_EQ(jv_dis_set_content_format(dis_, "json"), 0);
    ASSERT_EQ(jv_dis_set_content_data(dis_, "{}", 2), 0);
    EXPECT_EQ(jv_dis_send(dis_), 22);
    EXPECT_TRUE(requests().empty());
    ASSERT_EQ(jv_dis_set_apikey(dis_, "key-1"), 0);
    EXPECT_EQ(jv_dis_send(dis_), 0);
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(Dis, ReplyStatusAndForm)
{
    setAll();
    const std::string path = "/dis/v1/tenant/acme/topic/usage/contentformat/json";
    struct Case {
        const char *script;
        jv_error expected;
    } cases[] = {{"\"status\": 500, \"body\": {}", 211},        // a refusal is no success (its body is JSON)
                 {"\"status\": 200, \"body\": {}", 0},
                 {"\"status\": 200, \"body\": \"not json\"", 209}};
    for (const Case &c : cases) {
        backend_->script({c.script}, path);
        EXPECT_EQ(jv_dis_send(dis_), c.expected) << c.script;
    }
    EXPECT_EQ(requests().size(), 3u);
}

}  // namespace
