// The JSON document model: path walks, typed conversions, setters, adders, enumeration and
// deep copy, with the library's own log lines where a walk or conversion fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jvlib/jvjson.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/tests/jvlog_capture.h"

namespace {

using Doc = std::unique_ptr<jvjson, decltype(&jv_json_destroy)>;

// Parses the text into a new document that destroys itself at the end of its scope. A failure is
// recorded with EXPECT because gtest's ASSERT macros return without a value and cannot be used in
// a function that has a result. The caller therefore goes on with whatever document the parse
// left.
Doc parsed(const char *text)
{
    // The deleter's type is a plain function pointer, so the construction has to name
    // jv_json_destroy; the type alone does not say which function to call.
    Doc doc(jv_json_create(), jv_json_destroy);
    EXPECT_EQ(jv_json_parse(doc.get(), text), 0) << text;
    return doc;
}

// Copies the library's text into a std::string and releases the library's buffer with jv_free. A
// null result becomes a marker that is not valid JSON, because a std::string must not be built
// from a null pointer and the marker cannot be mistaken for a rendering.
std::string render(jvjson *json)
{
    char *text = jv_json_output(json);
    std::string out = text ? text : "<null>";
    jv_free(text);
    return out;
}

// Ends the variable argument list of a path. It is a typed pointer because a bare 0, and on some
// platforms NULL, would travel through the variable arguments as an int, which need not have a
// pointer's width.
const char *const kEnd = nullptr;

}  // namespace

// In a path a plain string names an object member, while "#" announces that the next argument is
// an array index. The indexes carry the UL suffix because a variable argument list does not
// convert an int to the unsigned long that is read.
TEST(JvJsonModel, PathWalksKeysAndIndexes)
{
    Doc doc = parsed(R"({ "servers": [ { "host": "a", "port": 443 }, { "host": "b", "port": 8443 } ],
                          "#": "hidden", "name": "x" })");
    const char *host = nullptr;
    // The walk goes from the root to "servers", then to index 1, counted from zero, then to
    // "host". It therefore ends at "b" and not at "a".
    EXPECT_EQ(jv_json_fetch_string(doc.get(), &host, "servers", "#", 1UL, "host", kEnd), 0);
    EXPECT_STREQ(host, "b");
    int port = 0;
    EXPECT_EQ(jv_json_fetch_int(doc.get(), &port, "servers", "#", 0UL, "port", kEnd), 0);
    EXPECT_EQ(port, 443);

    // Node forms start below the root; next walks the array.
    const jvjsonnode *first = nullptr;
    ASSERT_EQ(jv_json_fetch_node_const(doc.get(), &first, "servers", "#", 0UL, kEnd), 0);
    // The next call steps from one element to its neighbour and returns null after the last, so a
    // loop over an array can use null as its end.
    const jvjsonnode *second = jv_json_node_fetch_next_const(doc.get(), first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(jv_json_node_fetch_next_const(doc.get(), second), nullptr);
    // The path is relative to the node passed in, so "port" alone is enough here; from the root it
    // would take "servers", "#", 1UL and "port".
    EXPECT_EQ(jv_json_node_fetch_int(doc.get(), second, &port, "port", kEnd), 0);
    EXPECT_EQ(port, 8443);
    int64_t port64 = 0;
    EXPECT_EQ(jv_json_node_fetch_int64(doc.get(), second, &port64, "port", kEnd), 0);
    EXPECT_EQ(port64, 8443);

    // An empty path gives the start node itself; a key "#" is out of reach of paths.
    const jvjsonnode *root = nullptr;
    EXPECT_EQ(jv_json_fetch_node_const(doc.get(), &root, kEnd), 0);
    EXPECT_TRUE(jv_json_is_object(doc.get(), root));
    JvLogCapture log;
    // The root has a member called "#", yet the path reads "#" as an index marker and then finds
    // an object where it wants an array. The failure also resets host, which still held "b" from
    // the first fetch.
    EXPECT_EQ(jv_json_fetch_string(doc.get(), &host, "#", 0UL, kEnd), -1);
    EXPECT_EQ(host, nullptr);
    EXPECT_TRUE(log.contains(6, "trying to access array but the node type is object"));
}

// Next walks array elements only: a member's value is never followed by its neighbours,
// whether its object is as the parser left it, indexed by a lookup, or built by hand, and
// an element of an array held as a member still walks its array.
TEST(JvJsonModel, NextNeverLeavesAnArrayForAnotherMember)
{
    Doc doc = parsed(R"({ "a": 1, "b": [ "x", "y" ], "c": { "d": true, "e": null }, "a": 2 })");
    jvjsonnode *root = nullptr;
    ASSERT_EQ(jv_json_fetch_node(doc.get(), &root, kEnd), 0);
    // Adding returns the node of the new member's value, which the caller then fills through a
    // setter. This puts a member built by hand beside those that came from the parser.
    jvjsonnode *added = jv_json_node_object_add(doc.get(), root, "f");
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(jv_json_node_set_string(doc.get(), added, "g"), 0);

    // Every value the enumeration hands out, then again after lookups reordered the index.
    for (int round = 0; round < 2; round++) {
        std::vector<std::string> keys;
        const char *key = nullptr;
        jvjsonnode *value = nullptr;
        // The cursor returned by one step must be handed to the next, together with the same
        // object. Each step refills key and value, and a null cursor ends the walk.
        for (jvjsonenum *c = jv_json_enumerate_start(doc.get(), root, &key, &value); c != nullptr;
             c = jv_json_enumerate_next(doc.get(), root, c, &key, &value)) {
            keys.push_back(key);
            EXPECT_EQ(jv_json_node_fetch_next_const(doc.get(), value), nullptr) << key;
        }
        EXPECT_EQ(keys.size(), 4u);  // the later "a" replaced the first
        // The same values are now reached by name instead of by enumeration. These lookups are
        // what may rearrange the index before the second round repeats the checks.
        for (const char *k : {"a", "b", "c", "f"}) {
            const jvjsonnode *node = nullptr;
            ASSERT_EQ(jv_json_fetch_node_const(doc.get(), &node, k, kEnd), 0) << k;
            EXPECT_EQ(jv_json_node_fetch_next_const(doc.get(), node), nullptr) << k;
        }
    }
    int a = 0;
    EXPECT_EQ(jv_json_fetch_int(doc.get(), &a, "a", kEnd), 0);
    EXPECT_EQ(a, 2);
    const jvjsonnode *x = nullptr;
    // The value of "b" has no next node, being a member, but its elements do: from "x" the walk
    // reaches "y" and then stops, without running on into "c".
    ASSERT_EQ(jv_json_fetch_node_const(doc.get(), &x, "b", "#", 0UL, kEnd), 0);
    const jvjsonnode *y = jv_json_node_fetch_next_const(doc.get(), x);
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(jv_json_is_string(doc.get(), y));
    EXPECT_EQ(jv_json_node_fetch_next_const(doc.get(), y), nullptr);

    // A member of an object the parser left unindexed, reached by the render first.
    Doc fresh = parsed(R"({ "k": { "m": 1, "n": 2 } })");
    // The exact text matters here: "n" comes out before "m" although the source has them the other
    // way round. A change in how the index orders its members would show up in this line.
    EXPECT_EQ(render(fresh.get()), "{ \"k\": { \"n\": 2, \"m\": 1 } }");  // index order
    const jvjsonnode *m = nullptr;
    ASSERT_EQ(jv_json_fetch_node_const(fresh.get(), &m, "k", "m", kEnd), 0);
    EXPECT_EQ(jv_json_node_fetch_next_const(fresh.get(), m), nullptr);
}

// Each path breaks at a different step, and the log line must name that step. A missing element or
// member is expected at level 13, a node of the wrong type at level 6.
TEST(JvJsonModel, PathFailuresLogWhatWasMissing)
{
    Doc doc = parsed(R"({ "empty": [], "two": [ 1, 2 ], "text": "t" })");
    JvLogCapture log;
    // A non-null value that is never dereferenced. The null check after the first failing fetch
    // then proves that the call wrote the output itself and did not leave the old pointer in
    // place.
    const jvjsonnode *node = reinterpret_cast<const jvjsonnode *>(1);

    EXPECT_EQ(jv_json_fetch_node_const(doc.get(), &node, "empty", "#", 0UL, kEnd), -1);
    EXPECT_EQ(node, nullptr);
    EXPECT_TRUE(log.contains(13, "trying to access an empty array, looking for index 0")) << log.all();

    // The message gives both the last index that exists and the one wanted: the array holds two
    // elements, so the walk ends at index 1 while looking for 5.
    EXPECT_EQ(jv_json_fetch_node_const(doc.get(), &node, "two", "#", 5UL, kEnd), -1);
    EXPECT_TRUE(log.contains(13, "trying to access array beyond the end at index 1, looking for index 5"));

    EXPECT_EQ(jv_json_fetch_node_const(doc.get(), &node, "absent", kEnd), -1);
    EXPECT_TRUE(log.contains(13, "did not find node named 'absent' under an object"));

    EXPECT_EQ(jv_json_fetch_node_const(doc.get(), &node, "text", "deeper", kEnd), -1);
    EXPECT_TRUE(log.contains(6, "trying to access object but the node type is string"));

    // Any fetch on an empty document, also with an empty path.
    Doc empty(jv_json_create(), jv_json_destroy);
    // Starting from an empty log makes the count of two below belong to the two fetches on the
    // empty document, one with an empty path and one with a key.
    log.clear();
    EXPECT_EQ(jv_json_fetch_node_const(empty.get(), &node, kEnd), -1);
    // Starts at 7 so that the zero expected afterwards can only have been written by the failing
    // fetch.
    int value = 7;
    EXPECT_EQ(jv_json_fetch_int(empty.get(), &value, "a", kEnd), -1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(log.count("no JSON parsed"), 2u);
}

// The same members are read through several typed fetches, which differ in strictness: the int and
// double forms convert strings and booleans, while the boolean and string forms accept only their
// own node type.
TEST(JvJsonModel, NumericConversions)
{
    Doc doc = parsed(R"({ "big": 3000000000, "half": "12.5", "minushalf": "-12.5", "dwarfs": "7 dwarfs",
                          "abc": "abc", "t": true, "f": false, "n": null, "o": {}, "a": [],
                          "parsed": -2.7, "twohalf": 2.5, "one": 1, "neg": -3000000000 })");
    JvLogCapture log;
    // The value column holds what the output must contain after the call, also when the call
    // fails: the failing rows all expect 0. Halves round away from zero, so "12.5" gives 13 and
    // "-12.5" gives -13, and "7 dwarfs" yields its leading number 7.
    struct IntCase {
        const char *key;
        int rc;
        int value;
    } ints[] = {
        {"half", 0, 13},  {"minushalf", 0, -13}, {"dwarfs", 0, 7}, {"abc", -1, 0}, {"t", 0, 1},
        {"f", 0, 0},      {"n", -1, 0},          {"o", -1, 0},     {"a", -1, 0},  {"parsed", 0, -3},
        {"twohalf", 0, 3}, {"big", -1, 0},        {"neg", -1, 0},
    };
    for (const auto &c : ints) {
        // No row expects 99, so a fetch that leaves its output untouched fails the comparison.
        int v = 99;
        EXPECT_EQ(jv_json_fetch_int(doc.get(), &v, c.key, kEnd), c.rc) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    // The two lines come from 3000000000 and -3000000000, which lie outside the 32-bit range of
    // -2147483648 to 2147483647. The other failing rows must not log this message.
    EXPECT_EQ(log.count("value too long to fit in an int variable"), 2u);

    int64_t big = 0;
    EXPECT_EQ(jv_json_fetch_int64(doc.get(), &big, "big", kEnd), 0);
    EXPECT_EQ(big, 3000000000LL);

    double d = 5;
    EXPECT_EQ(jv_json_fetch_double(doc.get(), &d, "t", kEnd), 0);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(jv_json_fetch_double(doc.get(), &d, "half", kEnd), 0);
    EXPECT_EQ(d, 12.5);
    // Text without a leading number fails and resets the output, which held 12.5 from the fetch
    // before.
    EXPECT_EQ(jv_json_fetch_double(doc.get(), &d, "abc", kEnd), -1);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(jv_json_fetch_double(doc.get(), &d, "big", kEnd), 0);
    EXPECT_EQ(d, 3e9);

    int flag = 5;
    // The integer 1 does not pass as true, although true converts to the integer 1 in the table
    // above. The refusal also clears the flag from 5 to 0.
    EXPECT_EQ(jv_json_fetch_boolean(doc.get(), &flag, "one", kEnd), -1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(jv_json_fetch_boolean(doc.get(), &flag, "t", kEnd), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(jv_json_fetch_boolean(doc.get(), &flag, "f", kEnd), 0);
    EXPECT_EQ(flag, 0);

    // The return code says whether the path led to a node, the flag whether that node is null. A
    // present string gives 0 and 0, a missing key -1 and 0, and a real null 0 and 1, so a flag of
    // 0 is ambiguous without the code.
    EXPECT_EQ(jv_json_fetch_null(doc.get(), &flag, "half", kEnd), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(jv_json_fetch_null(doc.get(), &flag, "missing", kEnd), -1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(jv_json_fetch_null(doc.get(), &flag, "n", kEnd), 0);
    EXPECT_EQ(flag, 1);

    const char *s = "x";
    // Numbers are not turned into text: the string fetch refuses the integer node and replaces the
    // old pointer with null.
    EXPECT_EQ(jv_json_fetch_string(doc.get(), &s, "one", kEnd), -1);
    EXPECT_EQ(s, nullptr);
}

TEST(JvJsonModel, SettersAndParserRoundIntegerViewsDifferently)
{
    // A double set through the model keeps x + 0.5 truncated; the parser rounds half away
    // from zero.
    Doc doc(jv_json_create(), jv_json_destroy);
    // A null node stands for the document's root, so this makes the root an object before there is
    // any node to point to.
    ASSERT_EQ(jv_json_node_set_object(doc.get(), nullptr), 0);
    jvjsonnode *root = nullptr;
    ASSERT_EQ(jv_json_fetch_node(doc.get(), &root, kEnd), 0);
    const std::pair<const char *, double> values[] = {{"m27", -2.7}, {"p25", 2.5}, {"m25", -2.5}, {"p27", 2.7}};
    for (const auto &v : values) {
        // The inner call creates the member and returns its value node, and the setter fills it at
        // once.
        ASSERT_EQ(jv_json_node_set_double(doc.get(), jv_json_node_object_add(doc.get(), root, v.first), v.second), 0);
    }
    Doc text = parsed(R"({ "m27": -2.7, "p25": 2.5, "m25": -2.5, "p27": 2.7 })");
    // Each pair holds the setter's view, then the parser's. For -2.7 the setter computes -2.7 +
    // 0.5 = -2.2 and truncates to -2, while the parser rounds to -3. For -2.5 the sum is -2.0,
    // again -2 against -3. Positive values agree: 2.5 and 2.7 both give 3.
    const std::map<std::string, std::pair<int64_t, int64_t>> expected = {
        {"m27", {-2, -3}}, {"p25", {3, 3}}, {"m25", {-2, -3}}, {"p27", {3, 3}}};
    for (const auto &e : expected) {
        int64_t set = 0, parsedView = 0;
        EXPECT_EQ(jv_json_fetch_int64(doc.get(), &set, e.first.c_str(), kEnd), 0);
        EXPECT_EQ(jv_json_fetch_int64(text.get(), &parsedView, e.first.c_str(), kEnd), 0);
        EXPECT_EQ(set, e.second.first) << e.first;
        EXPECT_EQ(parsedView, e.second.second) << e.first;
    }
    // Integer views of doubles beyond 64 bits saturate instead of overflowing.
    Doc huge = parsed("[ 1000000000000000000000000000000.5, -1000000000000000000000000000000.5 ]");
    // The fraction in both numbers makes the parser store doubles. Their magnitude of 1e30 is far
    // beyond the 64-bit limit of about 9.2e18, so the fetch yields the nearest limit and still
    // reports success.
    int64_t v = 0;
    EXPECT_EQ(jv_json_fetch_int64(huge.get(), &v, "#", 0UL, kEnd), 0);
    EXPECT_EQ(v, INT64_MAX);
    EXPECT_EQ(jv_json_fetch_int64(huge.get(), &v, "#", 1UL, kEnd), 0);
    EXPECT_EQ(v, INT64_MIN);
}

TEST(JvJsonModel, BuildsAndChangesTrees)
{
    Doc doc(jv_json_create(), jv_json_destroy);
    // A setter on an empty document creates the root.
    ASSERT_EQ(jv_json_node_set_string(doc.get(), nullptr, "only"), 0);
    // A lone string can be built and rendered through the model, although the parser accepts
    // nothing but an object or an array at the top of a text.
    EXPECT_EQ(render(doc.get()), "\"only\"");

    // Passing null addresses the root also when one exists, so the string set above gives way to
    // an empty object.
    ASSERT_EQ(jv_json_node_set_object(doc.get(), nullptr), 0);
    jvjsonnode *root = nullptr;
    ASSERT_EQ(jv_json_fetch_node(doc.get(), &root, kEnd), 0);
    jvjsonnode *list = jv_json_node_object_add(doc.get(), root, "list");
    ASSERT_EQ(jv_json_node_set_array(doc.get(), list), 0);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(jv_json_node_set_integer(doc.get(), jv_json_node_array_add(doc.get(), list), i), 0);
    }
    jvjsonnode *second = nullptr;
    ASSERT_EQ(jv_json_fetch_node(doc.get(), &second, "list", "#", 1UL, kEnd), 0);
    // The setter changes the node in place: element 1 becomes true while its neighbours 0 and 2
    // keep their values and positions. The same pointer is used again below to turn the element
    // into an object.
    ASSERT_EQ(jv_json_node_set_true(doc.get(), second), 0);
    EXPECT_EQ(render(doc.get()), "{ \"list\": [ 0, true, 2 ] }");
    ASSERT_EQ(jv_json_node_set_object(doc.get(), second), 0);
    ASSERT_EQ(jv_json_node_set_false(doc.get(), jv_json_node_object_add(doc.get(), second, "k")), 0);
    ASSERT_EQ(jv_json_node_set_null(doc.get(), jv_json_node_array_add(doc.get(), list)), 0);
    EXPECT_EQ(render(doc.get()), "{ \"list\": [ 0, { \"k\": false }, 2, null ] }");

    // Adding an existing key replaces the member: it enumerates once, with a null value.
    jvjsonnode *again = jv_json_node_object_add(doc.get(), root, "list");
    ASSERT_NE(again, nullptr);
    // A member just added holds null until a setter gives it a value. The earlier pointers list
    // and second belonged to the replaced array and are not used from here on.
    EXPECT_TRUE(jv_json_is_null(doc.get(), again));
    int members = 0;
    const char *key = nullptr;
    jvjsonnode *value = nullptr;
    for (jvjsonenum *c = jv_json_enumerate_start(doc.get(), root, &key, &value); c;
         c = jv_json_enumerate_next(doc.get(), root, c, &key, &value)) {
        members++;
        EXPECT_STREQ(key, "list");
        EXPECT_EQ(value, again);
    }
    EXPECT_EQ(members, 1);
    // The step that ends the enumeration also clears key and value, so neither still refers to the
    // last member.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(value, nullptr);

    // Wrong node types are refused and change nothing.
    JvLogCapture log;
    // The root is an object, so it takes no array element, and the value of "list" is null, so it
    // can neither gain a member nor be enumerated. The last two refusals account for the count of
    // two.
    EXPECT_EQ(jv_json_node_array_add(doc.get(), root), nullptr);
    EXPECT_EQ(jv_json_node_object_add(doc.get(), again, "x"), nullptr);
    EXPECT_EQ(jv_json_enumerate_start(doc.get(), again, &key, &value), nullptr);
    EXPECT_TRUE(log.contains(6, "node is not an array"));
    EXPECT_EQ(log.count("node is not an object"), 2u);
    EXPECT_EQ(render(doc.get()), "{ \"list\": null }");

    // A setter may take its text from the node it replaces.
    ASSERT_EQ(jv_json_node_set_string(doc.get(), again, "self"), 0);
    const char *self = nullptr;
    ASSERT_EQ(jv_json_fetch_string(doc.get(), &self, "list", kEnd), 0);
    // Here self is the string just fetched from this very node. A setter that released the old
    // value before copying the new text would read memory already freed.
    ASSERT_EQ(jv_json_node_set_string(doc.get(), again, self), 0);
    EXPECT_EQ(render(doc.get()), "{ \"list\": \"self\" }");
}

// No particular order is asserted. The test rebuilds the expected text from the enumeration and
// requires the renderer to visit the members in that same sequence.
TEST(JvJsonModel, RenderingFollowsTheEnumerationOrder)
{
    // Member counts that leave the index stable, in the middle of a growth, and grown twice.
    for (int members : {3, 5, 7, 12, 19, 30, 100}) {
        Doc doc(jv_json_create(), jv_json_destroy);
        ASSERT_EQ(jv_json_node_set_object(doc.get(), nullptr), 0);
        jvjsonnode *root = nullptr;
        ASSERT_EQ(jv_json_fetch_node(doc.get(), &root, kEnd), 0);
        for (int i = 0; i < members; i++) {
            // The factor 37 keeps the names distinct, as in member0, member37 and member74, so no
            // add replaces an earlier member.
            const std::string key = "member" + std::to_string(i * 37);
            ASSERT_EQ(jv_json_node_set_integer(doc.get(), jv_json_node_object_add(doc.get(), root, key.c_str()), i), 0);
        }
        std::string expected = "{ ";
        const char *key = nullptr;
        jvjsonnode *value = nullptr;
        for (jvjsonenum *c = jv_json_enumerate_start(doc.get(), root, &key, &value); c;
             c = jv_json_enumerate_next(doc.get(), root, c, &key, &value)) {
            int64_t v = 0;
            ASSERT_EQ(jv_json_node_fetch_int64(doc.get(), value, &v, kEnd), 0);
            // The opening brace and its space make two characters, so a longer string means that a
            // member has been written and a comma is due.
            expected += (expected.size() > 2 ? ", \"" : "\"") + std::string(key) + "\": " + std::to_string(v);
        }
        expected += " }";
        EXPECT_EQ(render(doc.get()), expected) << members;
    }
}

TEST(JvJsonModel, TypeTests)
{
    Doc doc = parsed(R"([ {}, [], "s", 1, 1.5, true, false, null ])");
    using Test = int (*)(jvjson *, const jvjsonnode *);
    // The order of the predicates mirrors the elements parsed above, so predicate t must return
    // exactly 1 for element t and exactly 0 for the other seven.
    const Test tests[] = {jv_json_is_object, jv_json_is_array, jv_json_is_string, jv_json_is_integer,
                          jv_json_is_double, jv_json_is_true,  jv_json_is_false,  jv_json_is_null};
    const jvjsonnode *node = nullptr;
    ASSERT_EQ(jv_json_fetch_node_const(doc.get(), &node, "#", 0UL, kEnd), 0);
    for (int i = 0; node != nullptr; i++, node = jv_json_node_fetch_next_const(doc.get(), node)) {
        for (int t = 0; t < 8; t++) {
            EXPECT_EQ(tests[t](doc.get(), node), t == i ? 1 : 0) << i << " " << t;
        }
        // The two wider predicates cover neighbouring elements: 1 and 1.5 at indexes 3 and 4 are
        // numbers, true and false at 5 and 6 are booleans.
        EXPECT_EQ(jv_json_is_number(doc.get(), node), i == 3 || i == 4);
        EXPECT_EQ(jv_json_is_boolean(doc.get(), node), i == 5 || i == 6);
    }
}

TEST(JvJsonModel, DeepCopy)
{
    Doc source = parsed(R"({ "a": [ 1, 2.5, "x", { "b": null } ], "c": true })");
    Doc target = parsed(R"({ "old": 1 })");
    jvjsonnode *root = nullptr;
    ASSERT_EQ(jv_json_fetch_node(target.get(), &root, kEnd), 0);
    ASSERT_EQ(jv_json_node_copy(target.get(), root, source.get()), 0);
    // Replaced, not merged; independent of the source afterwards.
    source.reset();
    const char *x = nullptr;
    // The source is already destroyed here, so reading "x" shows that the copy owns its text and
    // its nodes.
    EXPECT_EQ(jv_json_fetch_string(target.get(), &x, "a", "#", 2UL, kEnd), 0);
    EXPECT_STREQ(x, "x");
    int missing = 0;
    EXPECT_EQ(jv_json_fetch_int(target.get(), &missing, "old", kEnd), -1);
    double d = 0;
    EXPECT_EQ(jv_json_fetch_double(target.get(), &d, "a", "#", 1UL, kEnd), 0);
    EXPECT_EQ(d, 2.5);

    // Types must match; an empty source changes nothing.
    JvLogCapture log;
    Doc arraySource = parsed("[ 1 ]");
    // The target's root is an object and the source's an array. The refusal is reported as 22,
    // unlike the -1 that the fetches return.
    EXPECT_EQ(jv_json_node_copy(target.get(), root, arraySource.get()), 22);
    EXPECT_TRUE(log.contains(6, "the node types do not match"));
    Doc emptySource(jv_json_create(), jv_json_destroy);
    const std::string before = render(target.get());
    // Copying from a document without a root counts as success, which is why the rendering is
    // compared with the one taken just before.
    EXPECT_EQ(jv_json_node_copy(target.get(), root, emptySource.get()), 0);
    EXPECT_EQ(render(target.get()), before);

    // A copy into an empty document makes its root.
    Doc fresh(jv_json_create(), jv_json_destroy);
    EXPECT_EQ(jv_json_node_copy(fresh.get(), nullptr, target.get()), 0);
    EXPECT_EQ(render(fresh.get()), before);

    // copy_node takes any node, whatever the types; a source inside the destination's own
    // tree is copied before the destination is cleared.
    jvjsonnode *inner = nullptr;
    ASSERT_EQ(jv_json_fetch_node(fresh.get(), &inner, "a", "#", 3UL, kEnd), 0);
    jvjsonnode *freshRoot = nullptr;
    ASSERT_EQ(jv_json_fetch_node(fresh.get(), &freshRoot, kEnd), 0);
    // The node inner is element 3 of "a" and lies below the root that is being overwritten.
    // Clearing the root first would destroy the source, so the result must be exactly the inner
    // object.
    EXPECT_EQ(jv_json_node_copy_node(fresh.get(), freshRoot, fresh.get(), inner), 0);
    EXPECT_EQ(render(fresh.get()), "{ \"b\": null }");
    const jvjsonnode *number = nullptr;
    ASSERT_EQ(jv_json_fetch_node_const(target.get(), &number, "a", "#", 0UL, kEnd), 0);
    jvjsonnode *b = nullptr;
    // The tree was rebuilt by the copy, so "b" is fetched anew and not reached through the old
    // pointer inner.
    ASSERT_EQ(jv_json_fetch_node(fresh.get(), &b, "b", kEnd), 0);
    // An integer replaces a null, a mix of types that jv_json_node_copy would have refused.
    EXPECT_EQ(jv_json_node_copy_node(fresh.get(), b, target.get(), number), 0);
    EXPECT_EQ(render(fresh.get()), "{ \"b\": 1 }");
}
