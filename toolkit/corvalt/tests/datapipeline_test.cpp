// The telemetry client against real peers: the test backend (python3, HTTPS with a PKI made
// by openssl), python3 reading what arrived, sha1sum and iconv for the device id, the
// registry for the machine's device id, real files in a folder of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "jvlib/jvdatapipeline.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvmalloc.h"
#include "platform/Registry.h"
#include "platform/testsupport/RunCommand.h"
#include "toolkit/corvalt/tests/service_backend.h"

namespace {

using namespace servicetest;

// One event line's text member at a path of keys, or "" when absent.
std::string member(const std::string &event, const char *a, const char *b = nullptr)
{
    // Each call parses the line afresh. A line that does not parse, a missing key and a member
    // that is not fetched as text all end as "", so a test comparing with a non-empty text fails
    // on any of them.
    jvjson *json = jv_json_create();
    const char *value = nullptr;
    std::string out;
    // The key list ends at the first nullptr, so a one-key path needs its own call; passing a null
    // b in the middle would rely on the same rule less visibly.
    if (jv_json_parse(json, event.c_str()) == 0 &&
        (b != nullptr ? jv_json_fetch_string(json, &value, a, b, nullptr) : jv_json_fetch_string(json, &value, a, nullptr)) == 0)
        out = value;
    // The text was copied into out beforehand, so the result does not depend on the parsed
    // document still existing.
    jv_json_destroy(json);
    return out;
}

// Tells whether a top-level key is present, whatever the type of its value. An unparsable line
// also gives false, so absence checks are paired with checks that the line is a real event.
bool has(const std::string &event, const char *key)
{
    jvjson *json = jv_json_create();
    jvjsonnode *node = nullptr;
    bool found = jv_json_parse(json, event.c_str()) == 0 && jv_json_fetch_node(json, &node, key, nullptr) == 0;
    jv_json_destroy(json);
    return found;
}

// Gives each test a folder of its own holding the queue, the batch file and the device id file.
// Tests act through dp_ and then read the files from disk, so they check what was stored rather
// than what the handle remembers.
class Datapipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/jvdatapipelineXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The handle is given only the folder, so these two file names must match the ones the
        // library uses inside it.
        queue_ = dir_ + "/jvdatapipeline-queue.json";
        batch_ = dir_ + "/jvdatapipeline-send.json";
        std::ofstream(dir_ + "/device") << "test-device\n";
        dp_ = makeHandle();
        ASSERT_NE(dp_, nullptr);
    }
    void TearDown() override
    {
        // The handle goes first, while its folder still exists.
        jv_datapipeline_destroy(dp_);
        jvtest::runCommand("rm -rf '" + dir_ + "'");
    }
    // The default address is only a valid https URL for queueing; tests on this fixture track
    // events but do not send them. Handles made here share the folder, so two of them work on the
    // same queue file.
    jvdatapipeline *makeHandle(const std::string &url = "https://127.0.0.1:1")
    {
        jvdatapipeline *dp = jv_datapipeline_create();
        if (dp == nullptr)
            return nullptr;
        jv_datapipeline_set_queue_path(dp, dir_.c_str());
        jv_datapipeline_set_deviceid_filename(dp, (dir_ + "/device").c_str());
        jv_datapipeline_set_url(dp, url.c_str());
        // Without this, events that need consent, such as close and metric, would be dropped and
        // not queued.
        jv_datapipeline_set_consent_product_improvement(dp, 1);
        return dp;
    }
    // Reads the file anew on each call; one line is one event, oldest first.
    std::vector<std::string> queued() const { return lines(readFile(queue_)); }
    // The event ids of the batch file's lines.
    std::vector<std::string> batchIds() const
    {
        // Keeps the file's order, which the upload tests compare with the order of the requests.
        std::vector<std::string> ids;
        for (const std::string &line : lines(readFile(batch_)))
            ids.push_back(member(line, "event_id"));
        return ids;
    }
    std::vector<std::string> queuedIds() const
    {
        std::vector<std::string> ids;
        for (const std::string &line : queued())
            ids.push_back(member(line, "event_id"));
        return ids;
    }

    std::string dir_, queue_, batch_;
    jvdatapipeline *dp_ = nullptr;
};

TEST_F(Datapipeline, UrlMustBeHttpsAndEndsWithSlash)
{
    EXPECT_EQ(jv_datapipeline_set_url(dp_, "http://127.0.0.1/"), 22);
    // The handle from SetUp already has a URL, so a fresh one without any is needed for the next
    // checks.
    jv_datapipeline_destroy(dp_);
    dp_ = jv_datapipeline_create();
    ASSERT_NE(dp_, nullptr);
    jv_datapipeline_set_queue_path(dp_, dir_.c_str());
    jv_datapipeline_set_deviceid_filename(dp_, (dir_ + "/device").c_str());
    // No URL: a consent-free event is refused with 22 and its per-event data is gone.
    jv_datapipeline_tag_add_true(dp_, "dropped");
    EXPECT_EQ(jv_datapipeline_track_launch(dp_), 22);
    EXPECT_FALSE(exists(queue_));
    // A refused URL must not count as one: the launch after it still gives 22.
    EXPECT_EQ(jv_datapipeline_set_url(dp_, "http://127.0.0.1/"), 22);
    EXPECT_EQ(jv_datapipeline_track_launch(dp_), 22);
    ASSERT_EQ(jv_datapipeline_set_url(dp_, "https://127.0.0.1"), 0);
    ASSERT_EQ(jv_datapipeline_track_launch(dp_), 0);
    ASSERT_EQ(queued().size(), 1u);
    // The "dropped" tag was added before the first refused launch, so its absence here shows that
    // a refused event clears its tags.
    EXPECT_FALSE(has(queued()[0], "tags"));
}

TEST_F(Datapipeline, ConsentGateAndPerEventReset)
{
    // Launch, rating and uninstall are queued without consent, while close and metric are not.
    // Both 0 and 2 act as no consent; only 1 lets close through. Going down the table the queue
    // holds 0, 1, 1, 2, 3 and finally 4 events.
    struct Case {
        int consent;
        jv_error (*track)(jvdatapipeline *);
        bool queued;
    } cases[] = {{0, jv_datapipeline_track_close, false},   {0, jv_datapipeline_track_launch, true},
                 {2, jv_datapipeline_track_metric, false},  {2, jv_datapipeline_track_rating, true},
                 {0, jv_datapipeline_track_uninstall, true}, {1, jv_datapipeline_track_close, true}};
    size_t expected = 0;
    for (const Case &c : cases) {
        jv_datapipeline_set_consent_product_improvement(dp_, c.consent);
        jv_datapipeline_tag_add_string(dp_, "k", "v");
        jv_datapipeline_set_status(dp_, JV_DATAPIPELINE_STATUS_STARTED, nullptr);
        jv_datapipeline_set_share_medium(dp_, "mail");
        // A dropped event also returns 0, so only the queue length below tells it from a queued
        // one.
        EXPECT_EQ(c.track(dp_), 0) << c.consent;
        expected += c.queued ? 1 : 0;
        ASSERT_EQ(queued().size(), expected) << c.consent;
    }
    // The per-event data set before a dropped event is gone from the next one.
    jv_datapipeline_set_consent_product_improvement(dp_, 0);
    jv_datapipeline_tag_add_string(dp_, "k", "v");
    jv_datapipeline_set_status(dp_, JV_DATAPIPELINE_STATUS_FAILED, nullptr);
    // Returns 0 but queues nothing, since consent is 0; the launch that follows must not inherit
    // its tag or status.
    EXPECT_EQ(jv_datapipeline_track_close(dp_), 0);
    EXPECT_EQ(jv_datapipeline_track_launch(dp_), 0);
    std::string last = queued().back();
    EXPECT_EQ(member(last, "type"), "launch");
    EXPECT_FALSE(has(last, "tags"));
    EXPECT_FALSE(has(last, "status"));
    EXPECT_FALSE(has(last, "share"));
    jvjson *json = jv_json_create();
    // Starts at -1 so that a fetched 0 cannot be confused with a value that was never written.
    int consent = -1;
    ASSERT_EQ(jv_json_parse(json, last.c_str()), 0);
    EXPECT_EQ(jv_json_fetch_boolean(json, &consent, "consent", "product_improvement", nullptr), 0);
    EXPECT_EQ(consent, 0);
    jv_json_destroy(json);
}

TEST_F(Datapipeline, EventForm)
{
    // There is no counter yet to take the pair, and no action yet to take the URI, so both calls
    // give 207.
    EXPECT_EQ(jv_datapipeline_add_counter_pair_uint64(dp_, "x", 1), 207);
    EXPECT_EQ(jv_datapipeline_set_application_action_uri(dp_, "u"), 207);
    jvjson *context = jv_json_create();
    ASSERT_EQ(jv_json_parse(context, "{\"a\":1,\"b\":\"c\"}"), 0);
    ASSERT_EQ(jv_datapipeline_set_source(dp_, "src"), 0);
    // Setting the same source again must succeed as well; the event carries it once.
    ASSERT_EQ(jv_datapipeline_set_source(dp_, "src"), 0);
    ASSERT_EQ(jv_datapipeline_set_tenant(dp_, "ten"), 0);
    ASSERT_EQ(jv_datapipeline_set_user_analytics_id(dp_, "uid"), 0);
    ASSERT_EQ(jv_datapipeline_set_application_data(dp_, "3", context), 0);
    ASSERT_EQ(jv_datapipeline_tag_add_string(dp_, "t", "text"), 0);
    // Same key as the text tag before it: the later value replaces the earlier one, so the check
    // expects "t" to be true.
    ASSERT_EQ(jv_datapipeline_tag_add_true(dp_, "t"), 0);
    ASSERT_EQ(jv_datapipeline_tag_add_int64(dp_, "n", -5), 0);
    ASSERT_EQ(jv_datapipeline_add_counter(dp_, "c1", 1, 2), 0);
    ASSERT_EQ(jv_datapipeline_add_counter(dp_, "c2", 3, 4), 0);
    // Goes to the counter added last, c2. c1 never gets a value and is written as 0.
    ASSERT_EQ(jv_datapipeline_add_counter_pair_uint64(dp_, "p", 7), 0);
    // c2 already has a pair, and the check expects {"p": 7}, so this 99 must not show up in the
    // event.
    jv_datapipeline_set_counter_value_uint64(dp_, 99);
    // A single action on a metric event is written as one object, whereas the application action
    // event below holds an array.
    ASSERT_EQ(jv_datapipeline_add_application_action_id(dp_, "a1"), 0);
    ASSERT_EQ(jv_datapipeline_set_application_action_timestamp(dp_, 42), 0);
    // The two nullptr texts, reason and stack trace, are expected as empty strings and not as
    // missing members.
    ASSERT_EQ(jv_datapipeline_set_error(dp_, "E1", nullptr, JV_DATAPIPELINE_ERROR_DISK, "msg", nullptr, context), 0);
    // Set once, yet expected in the second event too. Geo and the application data outlast a track
    // call, while the error, tags and counters do not.
    jv_datapipeline_set_geo(dp_, 1);
    ASSERT_EQ(jv_datapipeline_track_metric(dp_), 0);
    ASSERT_EQ(jv_datapipeline_add_application_action_id(dp_, "b1"), 0);
    ASSERT_EQ(jv_datapipeline_add_application_action_id(dp_, "b2"), 0);
    // Applies to the latest action only: b2 gets the URI and b1 stays without one.
    ASSERT_EQ(jv_datapipeline_set_application_action_uri(dp_, "uri2"), 0);
    ASSERT_EQ(jv_datapipeline_track_application_action(dp_), 0);
    // No medium was set, so the share is expected with an empty medium and an empty context.
    ASSERT_EQ(jv_datapipeline_track_share(dp_), 0);
    std::vector<std::string> events = queued();
    ASSERT_EQ(events.size(), 3u);
    // python3 checks the members and their values.
    std::ofstream(dir_ + "/check.py") << R"PY(import json, sys, os
e = [json.loads(l) for l in open(sys.argv[1])]
m = e[0]
assert m["format"] == "base-v2-client" and m["source"] == "src" and m["type"] == "metric", m
assert m["tenant_id"] == "ten" and "base_tenant_id" not in m
assert len(m["event_id"]) == 36 and m["time"]["create_timestamp"] % 1000 == 0
assert m["consent"] == {"product_improvement": True, "tips": False, "offers": False, "force_send": False}
assert m["user"] == {"analytics_id": "uid", "domain": "", "language": ""}
assert m["sdk"]["version"] == "1.1.78" and m["sdk"]["date"] == 1661230177000
assert m["application"] == {"name": "(unset)", "version": "(unset)", "package_name": "-unset-", "language": "XXX"}
d = m["device"]
assert len(d["device_id"]) == 40 and d["device_type"] == "other" and d["display_resolution"] == {"width": 0, "height": 0}
assert d["operating_system"] == {"kind": "linux", "version": os.uname().release.split(" ")[0]}, d
assert m["network"] == {} and m["geo"]["type"] == "geoip"
assert m["app_data"] == {"version": "3", "data": {"a": 1, "b": "c"}}
assert m["error"] == {"code": "E1", "reason": "", "category": "disk", "message": "msg", "stack_trace": "", "context": {"a": 1, "b": "c"}}
assert m["tags"] == {"t": True, "n": -5}
assert m["application_action"] == {"action_id": "a1", "timestamp": 42, "context": {}}
assert m["metric"] == {"counter": [{"name": "c1", "period_start": 1, "period_end": 2, "value": 0},
                                   {"name": "c2", "period_start": 3, "period_end": 4, "value": {"p": 7}}]}, m["metric"]
assert "share" not in m and "status" not in m
a = e[1]
assert a["application_action"] == [{"action_id": "b1", "context": {}}, {"action_id": "b2", "action_uri": "uri2", "context": {}}]
assert "error" not in a and "tags" not in a and "metric" not in a and "geo" in a and "app_data" in a
s = e[2]
assert s["share"] == {"medium": "", "context": {}} and "application_action" not in s
print("ok")
)PY";
    // The script prints "ok" only after its last assert. Its error output is merged in, so a
    // failed assert shows its traceback in the comparison.
    EXPECT_EQ(jvtest::runCommand("python3 " + dir_ + "/check.py " + queue_ + " 2>&1").output, "ok\n");
    // The test still owns context after handing it to two setters, and frees it once.
    jv_json_destroy(context);
}

TEST_F(Datapipeline, WideTextTwinsConvertAndForward)
{
    // U+00E9 becomes the two bytes C3 A9 in UTF-8, and the euro sign U+20AC below becomes the
    // three bytes E2 82 AC. The checks at the end look for exactly these.
    ASSERT_EQ(jv_datapipeline_set_source_wchar(dp_, u"qu\u00e9"), 0);
    ASSERT_EQ(jv_datapipeline_tag_add_string_wchar(dp_, u"k", u"\u20ac"), 0);
    // A lone surrogate cannot convert: 12, and the value set before stays.
    const char16_t broken[] = {u'x', 0xD800, 0};
    EXPECT_EQ(jv_datapipeline_set_source_wchar(dp_, broken), 12);
    // This text converts well, so the 22 comes from the UTF-8 form and is passed through. The
    // launch below still succeeds on the URL set before.
    EXPECT_EQ(jv_datapipeline_set_url_wchar(dp_, u"http://127.0.0.1/"), 22);
    ASSERT_EQ(jv_datapipeline_track_launch(dp_), 0);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(member(queued()[0], "source"), "qu\xc3\xa9");
    EXPECT_EQ(member(queued()[0], "tags", "k"), "\xe2\x82\xac");
}

TEST_F(Datapipeline, DeviceIdFromFileAndRegistry)
{
    // Binary mode keeps the carriage return in the file. Only "xyz" may enter the hash, so the
    // line ending and everything after it must be left out.
    std::ofstream(dir_ + "/device", std::ios::binary | std::ios::trunc) << "xyz\r\nmore";
    ASSERT_EQ(jv_datapipeline_track_launch(dp_), 0);
    // The expected id is computed by sha1sum over the text followed by the salt, independently of
    // the library's own hashing.
    std::string expected =
        trimmed(jvtest::runCommand("printf 'xyzMorv_Tavel_Kestin_Wup' | sha1sum | cut -d' ' -f1").output);
    // SHA-1 gives 40 hex digits; a shorter output would mean that the command failed, not the
    // library.
    ASSERT_EQ(expected.size(), 40u);
    EXPECT_EQ(member(queued()[0], "device", "device_id"), expected);

    // The registry's DeviceGuid, hashed as UTF-16LE text with the UTF-16LE salt.
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvalt\\Datapipeline", 0, nullptr, 0,
                                    plat::KEY_READ | plat::KEY_SET_VALUE, nullptr, &key, nullptr),
              0u);
    const char16_t value[] = u"ABC";
    // The size is in bytes and includes the terminator: four UTF-16 units make 8.
    ASSERT_EQ(plat::RegSetValueExW(key, u"DeviceGuid", 0, plat::REG_SZ, reinterpret_cast<const plat::BYTE *>(value),
                                   sizeof value),
              0u);
    plat::RegCloseKey(key);
    // Without a file name the handle takes the id from the registry value just written.
    ASSERT_EQ(jv_datapipeline_set_deviceid_filename(dp_, nullptr), 0);
    ASSERT_EQ(jv_datapipeline_track_launch(dp_), 0);
    expected = trimmed(
        jvtest::runCommand("printf 'ABCMorv_Tavel_Kestin_Wup' | iconv -t UTF-16LE | sha1sum | cut -d' ' -f1").output);
    EXPECT_EQ(member(queued()[1], "device", "device_id"), expected);

    // A device-id file that cannot be read: no device id, 202, nothing queued.
    ASSERT_EQ(jv_datapipeline_set_deviceid_filename(dp_, (dir_ + "/absent").c_str()), 0);
    // The failure is reported to the caller instead of queueing an event without an id, so the
    // count below stays at 2.
    EXPECT_EQ(jv_datapipeline_track_launch(dp_), 202);
    EXPECT_EQ(queued().size(), 2u);
}

// Adds a running HTTPS backend and points dp_ at it. Replies can be scripted per request, and the
// backend's log shows what really arrived.
class DatapipelineUpload : public Datapipeline {
protected:
    void SetUp() override
    {
        // Must come first: it creates the folder the backend lives in and the handle configured
        // below.
        Datapipeline::SetUp();
        backend_.reset(new Backend(dir_ + "/backend"));
        ASSERT_TRUE(backend_->running());
        ASSERT_EQ(jv_datapipeline_set_url(dp_, backend_->url().c_str()), 0);
        ASSERT_EQ(jv_datapipeline_set_ca_filename(dp_, backend_->ca().c_str()), 0);
        // A refused URL keeps the backend's.
        ASSERT_EQ(jv_datapipeline_set_url(dp_, "http://127.0.0.1:1/"), 22);
    }
    void TearDown() override
    {
        // The backend is stopped before the base class removes the folder that holds its files.
        backend_.reset();
        Datapipeline::TearDown();
    }
    void track(int n)
    {
        for (int i = 0; i < n; i++)
            ASSERT_EQ(jv_datapipeline_track_launch(dp_), 0);
    }
    // The event id each request carried, after checking its method, path and type.
    std::vector<std::string> sentIds() const
    {
        std::vector<std::string> ids;
        // python3 reads each body as JSON: one event object in an array.
        const std::vector<std::string> sent = requestLines(
            backend_->logPath(), "e[\"method\"], e[\"path\"], h.get(\"content-type\"), (lambda b: b[0][\"event_id\"] "
                                 "if isinstance(b, list) and len(b) == 1 and isinstance(b[0], dict) else \"bad-body\")"
                                 "(json.loads(e[\"body\"]))");
        // The four fields are split at white space, so an empty or missing one would shift the
        // rest and fail the checks below.
        for (const std::string &line : sent) {
            std::istringstream in(line);
            std::string method, path, type, id;
            in >> method >> path >> type >> id;
            EXPECT_EQ(method, "POST") << line;
            // The fixed part is 28 characters long, so only digits may follow from index 28. A
            // size above 31 means at least four of them, and the last three must be 000:
            // milliseconds of a whole second.
            EXPECT_TRUE(path.rfind("/upstream/v2?send-timestamp=", 0) == 0 && path.size() > 31 &&
                        path.compare(path.size() - 3, 3, "000") == 0 &&
                        path.find_first_not_of("0123456789", 28) == std::string::npos)
                << line;
            EXPECT_EQ(type, "application/json") << line;
            ids.push_back(id);
        }
        return ids;
    }
    std::unique_ptr<Backend> backend_;
};

TEST_F(DatapipelineUpload, SendsOneRequestPerEvent)
{
    EXPECT_EQ(jv_datapipeline_send(dp_), 0);  // nothing queued
    EXPECT_TRUE(sentIds().empty());
    track(3);
    // The ids have to be read before sending, because a successful send removes the queue file.
    std::vector<std::string> ids = queuedIds();
    EXPECT_EQ(jv_datapipeline_send(dp_), 0);
    EXPECT_EQ(sentIds(), ids);
    EXPECT_FALSE(exists(queue_));
    EXPECT_FALSE(exists(batch_));
}

TEST_F(DatapipelineUpload, FailureCarriesTheRestOver)
{
    track(3);
    std::vector<std::string> ids = queuedIds();
    // Replies are used in order: the first event is accepted, the second gets 503.
    backend_->script({"\"status\": 200", "\"status\": 503"});
    EXPECT_EQ(jv_datapipeline_send(dp_), 214);
    // The failed event stays at the head of the batch with the untried one behind it; only the
    // delivered first line is gone.
    EXPECT_EQ(batchIds(), std::vector<std::string>(ids.begin() + 1, ids.end()));
    EXPECT_FALSE(exists(batch_ + ".tmp"));
    EXPECT_EQ(jv_datapipeline_send(dp_), 0);
    // ids[1] appears twice because the request answered with 503 was logged too and is repeated by
    // the second send.
    EXPECT_EQ(sentIds(), (std::vector<std::string>{ids[0], ids[1], ids[1], ids[2]}));
    EXPECT_FALSE(exists(batch_));
}

TEST_F(DatapipelineUpload, FirstLineFailureKeepsTheBatch)
{
    track(2);
    std::vector<std::string> ids = queuedIds();
    // The connection is dropped on the very first event, so nothing has been delivered when the
    // send fails.
    backend_->script({"\"drop\": true"});
    jv_error result = jv_datapipeline_send(dp_);
    EXPECT_NE(result, 0);
    // 214 is what a send gives after some progress with events left over; here the transport's own
    // error must come through.
    EXPECT_NE(result, 214);
    EXPECT_EQ(batchIds(), ids);
    EXPECT_FALSE(exists(batch_ + ".tmp"));
}

TEST_F(DatapipelineUpload, RefusedEventIsDropped)
{
    track(3);
    std::vector<std::string> ids = queuedIds();
    backend_->script({"\"status\": 200", "\"status\": 400"});
    EXPECT_EQ(jv_datapipeline_send(dp_), 0);
    // A 400 is final: the refused event is sent once and not repeated, and the third event still
    // goes out in the same send.
    EXPECT_EQ(sentIds(), ids);
    EXPECT_FALSE(exists(batch_));
}

// Tracks an event through a second handle while the upload holds the queue.
struct DuringSend {
    jvdatapipeline *other;
    // -1 marks that no event has been tracked yet; trackDuringSend replaces it with the real
    // result.
    jv_error result = -1;
};

jv_error trackDuringSend(void *user_data)
{
    auto *during = static_cast<DuringSend *>(user_data);
    // Only the first call tracks an event, so further calls of the callback during the same send
    // do not change the expected count.
    if (during->result == -1)
        during->result = jv_datapipeline_track_launch(during->other);
    return 0;
}

TEST_F(DatapipelineUpload, EventTrackedDuringSendWaits)
{
    track(1);
    // The second handle uses the same folder, so its event lands in the queue file that dp_ is
    // uploading from.
    DuringSend during{makeHandle(backend_->url())};
    ASSERT_NE(during.other, nullptr);
    jv_datapipeline_set_queue_unlock_callback(dp_, trackDuringSend, &during);
    // The one batched event was delivered, but a new one is waiting in the queue, so the result is
    // 214 and not 0.
    EXPECT_EQ(jv_datapipeline_send(dp_), 214);
    EXPECT_EQ(during.result, 0);
    EXPECT_EQ(queued().size(), 1u);
    EXPECT_EQ(sentIds().size(), 1u);
    jv_datapipeline_destroy(during.other);
}

TEST_F(DatapipelineUpload, UnreadableBatchSurvives)
{
    // A batch that cannot be read is kept with its read error (deleting it lost its events).
    ASSERT_EQ(mkdir(batch_.c_str(), 0700), 0);
    track(1);
    // A directory stands at the batch path, so reading it as a file fails before any event is
    // sent.
    jv_error result = jv_datapipeline_send(dp_);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, 214);
    EXPECT_TRUE(exists(batch_));
    // The new event stays in the queue and is not moved over the unreadable batch.
    EXPECT_EQ(queued().size(), 1u);
    EXPECT_TRUE(sentIds().empty());
}

TEST_F(DatapipelineUpload, OverlongLineIsDroppedAndTheNextSent)
{
    // A line longer than the read window can never be sent; it is dropped, not left to stall the queue.
    std::ofstream(batch_, std::ios::binary) << std::string(2 * 1024 * 1024, 'x') << "\n";
    track(1);
    std::vector<std::string> ids = queuedIds();
    // Saved so that the valid event can be placed behind the overlong line in the batch.
    std::string line = readFile(queue_);
    std::ofstream(batch_, std::ios::binary | std::ios::app) << line;
    // With the queue gone the event exists only in the batch, so the later sends can get it from
    // nowhere else.
    ASSERT_EQ(unlink(queue_.c_str()), 0);
    // This send only removes the overlong line: no request is made, and 214 tells that events
    // remain. The second send then delivers the valid one.
    EXPECT_EQ(jv_datapipeline_send(dp_), 214);
    EXPECT_TRUE(sentIds().empty());
    EXPECT_EQ(batchIds(), ids);
    EXPECT_EQ(jv_datapipeline_send(dp_), 0);
    EXPECT_EQ(sentIds(), ids);
}

}  // namespace
