// The JSON parser and renderer: the grammar's acceptances and refusals with their messages,
// the nesting limit, the one-line rendering, and the mended faults (doubles that read back
// equal, \u0000 refused, integers beyond 64 bits refused, numbers independent of the
// process locale), the order of a member index the parser left for later, and numbers read
// as strtod and jv_strtoi64 read them. Python's json module checks renderings of a corpus.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "jvlib/jvjson.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/tests/jvlog_capture.h"
#include "platform/testsupport/FileText.h"

namespace {

namespace fs = std::filesystem;
using Doc = std::unique_ptr<jvjson, decltype(&jv_json_destroy)>;
// Closes the variable-length paths of the fetch calls; the pointer type makes sure that it is
// passed at a pointer's full width.
const char *const kEnd = nullptr;

// Makes an empty document. Parsing is left to the caller because many tests here expect it to fail
// or call the parser more than once.
Doc newDoc()
{
    return Doc(jv_json_create(), jv_json_destroy);
}

// Turns the library's text into a std::string and frees the original. The marker for a null result
// is relied on below to recognise both an emptied document and a refused rendering.
std::string render(jvjson *json)
{
    char *text = jv_json_output(json);
    std::string out = text ? text : "<null>";
    jv_free(text);
    return out;
}

// Parses and renders; "<fail>" when the parse fails.
std::string roundTrip(const std::string &text)
{
    Doc doc = newDoc();
    if (jv_json_parse(doc.get(), text.c_str()) != 0) {
        // Checked on every refusal that passes through this helper, so the refusal tests that use
        // it also cover the cleanup after a failed parse.
        EXPECT_EQ(render(doc.get()), "<null>") << "a failed parse leaves the document empty";
        return "<fail>";
    }
    return render(doc.get());
}

// Wraps inner in the given number of array brackets: nested(2, "1") gives [[1]], and nested(2)
// gives [[]]. The depth therefore equals the number of containers open at the innermost point.
std::string nested(int depth, const std::string &inner = "")
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The path comes from a macro defined when the test is built, not from the environment.
std::string dataDir()
{
    return JV_JSON_TEST_DATA_DIR;
}

// The directory for files that the tests create. Without the variable the tests fall back to the
// shared /tmp, so the callers add a subdirectory name of their own.
std::string stateRoot()
{
    const char *root = std::getenv("JV_STATE_ROOT");
    return root ? root : "/tmp";
}

using jvtest::readFile;

}  // namespace

TEST(JvJsonParse, AcceptedTextsAndTheirRendering)
{
    // The rows show what the rendering normalises: a trailing comma disappears, the last duplicate
    // key wins, 01 becomes 1, and the integer -0 loses its sign. An escaped slash comes back
    // plain, control characters are escaped with lowercase hex digits, and bytes that are not
    // valid UTF-8 pass through unchanged.
    struct Case {
        const char *text;
        const char *rendered;
    } cases[] = {
        {"[1,2,]", "[ 1, 2 ]"},
        {"{\"a\":1,}", "{ \"a\": 1 }"},
        {"{\"a\":1,\"a\":2}", "{ \"a\": 2 }"},
        {"{}", "{ }"},
        {"[]", "[ ]"},
        {" \t\r\n[ \n1 ,\t2 ]\r\n ", "[ 1, 2 ]"},
        {"[01]", "[ 1 ]"},
        {"[0, -0, 100, 0.5]", "[ 0, 0, 100, 0.5 ]"},
        {"[-.5]", "[ -0.5 ]"},
        {"[0.1]", "[ 0.1 ]"},
        {"[true,false,null]", "[ true, false, null ]"},
        {"[9223372036854775807,-9223372036854775808]", "[ 9223372036854775807, -9223372036854775808 ]"},
        {"[\"a\tb\nc\"]", "[ \"a\\tb\\nc\" ]"},
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[ \"\\\"\\\\/\\b\\f\\n\\r\\t\" ]"},
        {"[\"\\u0001\\u001F\\u007f\\u00e9\"]", "[ \"\\u0001\\u001f\x7f\xc3\xa9\" ]"},
        {"[\"\\ud83d\\ude00\"]", "[ \"\xf0\x9f\x98\x80\" ]"},
        {"[\"\xff\xfe raw bytes\"]", "[ \"\xff\xfe raw bytes\" ]"},
        {"[[],{},[[]]]", "[ [ ], { }, [ [ ] ] ]"},
        {"{\"k\":{\"n\":[1,{\"m\":\"v\"}]}}", "{ \"k\": { \"n\": [ 1, { \"m\": \"v\" } ] } }"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(roundTrip(c.text), c.rendered) << c.text;
    }
}

TEST(JvJsonParse, LargeStringsRenderAndReadBack)
{
    // Strings far larger than the output's first chunk, with escapes that grow them.
    for (size_t size : {4000u, 70000u, 1000000u}) {
        std::string value;
        for (size_t i = 0; value.size() < size; i++) {
            // A quote and a tab each take two characters once escaped, so the text outgrows the
            // value: the piece with two quotes grows from three characters to five. The multiple
            // of 7 is tested first, so i = 35 adds quotes and not a tab.
            value += (i % 7 == 0) ? "\"q\"" : (i % 5 == 0) ? "\t" : "abc\xc3\xa9";
        }
        Doc doc = newDoc();
        ASSERT_EQ(jv_json_node_set_array(doc.get(), nullptr), 0);
        jvjsonnode *array = nullptr;
        ASSERT_EQ(jv_json_fetch_node(doc.get(), &array, kEnd), 0);
        ASSERT_EQ(jv_json_node_set_string(doc.get(), jv_json_node_array_add(doc.get(), array), value.c_str()), 0);
        // A short element behind the long string shows that rendering continues at the right place
        // once the output has grown.
        ASSERT_EQ(jv_json_node_set_integer(doc.get(), jv_json_node_array_add(doc.get(), array), 7), 0);
        const std::string text = render(doc.get());
        Doc back = newDoc();
        ASSERT_EQ(jv_json_parse(back.get(), text.c_str()), 0);
        const char *got = nullptr;
        ASSERT_EQ(jv_json_fetch_string(back.get(), &got, "#", 0UL, kEnd), 0);
        EXPECT_EQ(got, value);
        // The last five characters are the comma, a space, the 7, a space and the closing bracket.
        EXPECT_EQ(text.substr(text.size() - 5), ", 7 ]");
    }
}

TEST(JvJsonParse, RefusedTextsAndTheirMessages)
{
    // A row lists the messages that matter, not necessarily the whole log. An inner failure is
    // often followed by one from the enclosing container: "[1" ends inside a number, and that also
    // ends it inside the array.
    struct Case {
        std::string text;
        std::vector<std::string> messages;  // in logging order, among the lines logged
    } cases[] = {
        {"[,1]", {"unimplemented ','", "unable to parse an array element"}},
        {"[:]", {"unimplemented ':'", "unable to parse an array element"}},
        {"{\"a\":1", {"got end-of-data in the middle of an object"}},
        {"{\"a\":1,", {"got end-of-data in the middle of an object"}},
        {"[1,", {"got end-of-data in the middle of an array"}},
        {"[1", {"got end-of-data in the middle of a number", "got end-of-data in the middle of an array"}},
        {"[1e5]", {"unimplemented 'e'"}},
        {"[1E5]", {"unimplemented 'E'"}},
        {"[1.5e+3]", {"unimplemented 'e'"}},
        {"[+1]", {"unimplemented '+'"}},
        {"[.5]", {"unimplemented '.'"}},
        {"[1.]", {"the next character after a dot must be a digit but was ']'"}},
        {"[1.", {"expected a digit after a dot in a number", "got end-of-data in the middle of a number"}},
        {"[1.2.3]", {"a number containing two dots not allowed"}},
        {"[00]", {"a number cannot start with two consecutive zeros"}},
        {"[-007]", {"a number cannot start with two consecutive zeros"}},
        {"[-]", {"invalid syntax while parsing a number"}},
        {"1", {"expecting '{' or '[' but got '1'"}},
        {"\"s\"", {"expecting '{' or '[' but got '\"'"}},
        {"true", {"expecting '{' or '[' but got 't'"}},
        {"\xef\xbb\xbf{}", {"expecting '{' or '[' but got '\xef'"}},
        {"", {"expecting JSON but got an empty string"}},
        {" \t\r\n", {"expecting JSON but got an empty string"}},
        {"[1] x", {"expected end-of-data but got 'x'"}},
        {"[truex]", {"expecting ',' or ']' but got 'x'"}},
        {"[tru]", {"unable to parse an array element"}},
        {"[1 2]", {"expecting ',' or ']' but got '2'"}},
        {"{1:2}", {"unexpected character '1', expecting a string or '}'"}},
        {"{\"a\" 1}", {"expecting a colon, got '1'"}},
        {"{\"a\"", {"got end-of-data in an object when expecting a colon"}},
        {"{\"a\":", {"got end-of-data in an object when expecting a value for a key"}},
        {"{\"a\":1 x}", {"expecting ',' or '}' but got 'x'"}},
        {"{\"a\":}", {"unimplemented '}'", "unable to parse a value for a key"}},
        {"[\"abc", {"got end-of-data in the middle of a string", "got end-of-data in the middle of an array"}},
        {"[\"abc\\", {"got end-of-data after an escaping backslash", "got end-of-data in the middle of a string"}},
        {"[\"\\x\"]", {"unexpected escape sequence '\\x'"}},
        {"[\"\\u12", {"got end-of-data in a unicode character escape sequence"}},
        {"[\"\\u12G4\"]", {"unexpected character 'G' in the middle of a unicode character escape sequence"}},
        {"[\"\\ude00\"]",
         {"unexpected occurrence of a second part of the surrogate 0xde00 without a preceeding first part",
          "unable to decode the string"}},
        {"[\"\\ud83d\"]", {"got end-of-data after a first part of a surrogate pair"}},
        {"[\"\\ud83dx\"]", {"expected the second part of a surrogate pair but got no escape character"}},
        {"[\"\\ud83d\\n\"]", {"expected the escaped second part of a surrogate pair but got '\\n'"}},
        {"[\"\\ud83d\\u0041\"]", {"expected a second part of the surrogate pair but got 0x0041"}},
        {"{\"\\ude00\":1}", {"expecting a string for a key"}},
    };
    for (const auto &c : cases) {
        JvLogCapture log;
        Doc doc = newDoc();
        EXPECT_EQ(jv_json_parse(doc.get(), c.text.c_str()), -1) << c.text;
        // This position is shared by all messages of a row and only moves forward. That is what
        // enforces the order while still allowing unrelated lines in between.
        size_t at = 0;
        for (const auto &message : c.messages) {
            bool found = false;
            // The increment also runs after a match, so the next message is searched for from the
            // following line and one logged line cannot satisfy two messages. A message that is
            // not found leaves the position at the end, and later ones are then reported as well.
            for (; at < log.lines().size() && !found; at++) {
                found = log.lines()[at].second == message;
            }
            EXPECT_TRUE(found) << c.text << ": missing or out of order: " << message << "\n" << log.all();
        }
        EXPECT_EQ(render(doc.get()), "<null>");
    }
}

TEST(JvJsonParse, FailedParseEmptiesAPreviouslyFilledDocument)
{
    Doc doc = newDoc();
    ASSERT_EQ(jv_json_parse(doc.get(), "{\"a\":[1,2,3]}"), 0);
    // The text breaks off inside the array, after two elements were read. Neither the old tree nor
    // the part already parsed may survive.
    EXPECT_EQ(jv_json_parse(doc.get(), "{\"a\":[1,2,"), -1);
    const jvjsonnode *root = nullptr;
    EXPECT_EQ(jv_json_fetch_node_const(doc.get(), &root, kEnd), -1);
    // Calls the library directly, without the helper, to pin the null pointer itself as the answer
    // for an empty document.
    EXPECT_EQ(jv_json_output(doc.get()), nullptr);
}

TEST(JvJsonParse, NestingStopsAtOneHundredOpenContainers)
{
    std::string expected = "[ ]";
    // Starts from one empty array and wraps it 98 times, which gives the rendering of 99 levels.
    for (int i = 1; i < 99; i++) expected = "[ " + expected + " ]";
    EXPECT_EQ(roundTrip(nested(99)), expected);
    JvLogCapture log;
    // One bracket more than the accepted 99: the container that would be the hundredth open one is
    // refused.
    EXPECT_EQ(roundTrip(nested(100)), "<fail>");
    EXPECT_TRUE(log.contains(6, "maximum parsing depth 100 reached")) << log.all();

    // Objects count the same; siblings do not add up.
    std::string objects;
    // The 98 objects and the array inside them make 99 open containers, which is still accepted.
    for (int i = 0; i < 98; i++) objects += "{\"k\":";
    objects += "[1]";
    for (int i = 0; i < 98; i++) objects += "}";
    EXPECT_NE(roundTrip(objects), "<fail>");
    // The text opens 197 arrays in total, but at most 99 at once: the outer one and the 98 of one
    // sibling. Counting without decreasing at each closing bracket would refuse it.
    EXPECT_NE(roundTrip("[" + nested(98) + "," + nested(98) + "]"), "<fail>");
    // The object around 99 arrays brings the depth to 100, so objects and arrays draw on the same
    // limit.
    EXPECT_EQ(roundTrip("{\"k\":" + nested(99) + "}"), "<fail>");
}

namespace {

// Renders a root array of the doubles; "<null>" when the rendering is refused.
std::string renderDoubles(const std::vector<double> &values)
{
    // The values enter through the setter and not the parser, so what is tested is the renderer's
    // choice of digits. The checks are EXPECT because the function returns a string.
    Doc doc = newDoc();
    EXPECT_EQ(jv_json_node_set_array(doc.get(), nullptr), 0);
    jvjsonnode *array = nullptr;
    EXPECT_EQ(jv_json_fetch_node(doc.get(), &array, kEnd), 0);
    for (double v : values) {
        EXPECT_EQ(jv_json_node_set_double(doc.get(), jv_json_node_array_add(doc.get(), array), v), 0);
    }
    return render(doc.get());
}

// Parses the text and checks that its root array holds double nodes equal bit for bit.
void expectDoublesBack(const std::string &text, const std::vector<double> &values)
{
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << "no exponents";
    Doc back = newDoc();
    ASSERT_EQ(jv_json_parse(back.get(), text.c_str()), 0);
    const jvjsonnode *node = nullptr;
    // A failing ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(jv_json_fetch_node_const(back.get(), &node, "#", 0UL, kEnd), 0);
    // Elements and expected values advance together, so an array that is too short meets the null
    // check below.
    for (size_t i = 0; i < values.size(); i++, node = jv_json_node_fetch_next_const(back.get(), node)) {
        ASSERT_NE(node, nullptr);
        // A whole value such as 1000000.0 must keep its dot in the text, or it would be read back
        // as an integer node.
        EXPECT_TRUE(jv_json_is_double(back.get(), node)) << i;
        double d = 0;
        ASSERT_EQ(jv_json_node_fetch_double(back.get(), node, &d, kEnd), 0);
        // Comparing the bytes tells -0.0 from 0.0, which the == operator treats as equal.
        ASSERT_EQ(std::memcmp(&d, &values[i], sizeof d), 0) << i << ": " << d << " vs " << values[i];
    }
    // The walk must be finished after the last expected value, so surplus elements fail as well.
    EXPECT_EQ(node, nullptr);
}

}  // namespace

TEST(JvJsonParse, DoublesReadBackEqual)
{
    // The rendering carries enough digits for every double to come back bit for bit, with a
    // '.' so it comes back as a double, and without an exponent, which the grammar refuses.
    const std::vector<double> values = {0.1,
                                        1.0 / 3.0,
                                        2.0 / 3.0,
                                        3.141592653589793,
                                        -2.5,
                                        1e20,
                                        1e-7,
                                        123456.789,
                                        1000000.0,
                                        9007199254740993.0,
                                        0.30000000000000004,
                                        DBL_MAX,
                                        -DBL_MAX,
                                        DBL_MIN,
                                        std::numeric_limits<double>::denorm_min(),
                                        -0.0,
                                        0.0};
    // The literal 9007199254740993.0 is one above 2^53 and has no exact double, so the list
    // already holds 9007199254740992. The comparison is with the stored double, not with the
    // digits in the source.
    const std::string text = renderDoubles(values);
    // The prefix of 30 characters covers two full values and the start of the third. It shows 0.1
    // written short and one third with the 16 digits it needs.
    EXPECT_EQ(text.substr(0, 30), "[ 0.1, 0.3333333333333333, 0.6");
    expectDoublesBack(text, values);

    // Some renderings, short where the value allows it.
    struct Case {
        double value;
        const char *text;
    } forms[] = {{0.1, "0.1"}, {-0.0, "-0.0"}, {1000000.0, "1000000.0"}, {1e-7, "0.0000001"},
                 {3.14159265, "3.14159265"}, {1e20, "100000000000000000000.0"}, {-2.5, "-2.5"}};
    for (const auto &f : forms) {
        EXPECT_EQ(renderDoubles({f.value}), std::string("[ ") + f.text + " ]");
    }
}

TEST(JvJsonParse, RandomDoublesReadBackBitForBit)
{
    // Random bit patterns cover every exponent; short decimals take the renderer's fast path.
    std::mt19937_64 rng(2024);
    std::vector<double> values;
    // A round adds one value or two, so the list ends with 20000 or 20001 entries, about half of
    // them from random bits.
    while (values.size() < 20000) {
        uint64_t bits = rng();
        double d;
        // Copying the bytes is the defined way to view an integer's bits as a double.
        std::memcpy(&d, &bits, sizeof d);
        // Bit patterns for infinities and NaN are dropped, because a single one would make the
        // renderer refuse the whole array.
        if (std::isfinite(d)) values.push_back(d);
        // The draw is made signed before the subtraction, so the numerator runs from -1000000000
        // to 999999999, and it is divided by a power of ten from 0 to 11. A draw of 1234567890
        // with the power 4 gives 234567890 / 10000 = 23456.789.
        const double decimal = static_cast<double>(static_cast<int64_t>(rng() % 2000000000) - 1000000000) /
                               std::pow(10.0, static_cast<double>(rng() % 12));
        values.push_back(decimal);
    }
    expectDoublesBack(renderDoubles(values), values);
}

TEST(JvJsonParse, NonFiniteDoublesAreNotWritten)
{
    for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        JvLogCapture log;
        // JSON has no notation for these values, so the whole rendering is refused and no
        // substitute is written.
        EXPECT_EQ(renderDoubles({v}), "<null>");
        // Setting the value logs nothing; the one line comes with the refused rendering.
        EXPECT_EQ(log.lines().size(), 1u) << log.all();
    }
}

TEST(JvJsonParse, EscapedNulIsRefusedInsteadOfCuttingTheString)
{
    // Strings are handed out as C strings, where a zero byte marks the end: the first text would
    // read back as just "a". The rows place the escape inside a value, inside a key and alone in a
    // string.
    for (const char *text : {"[\"a\\u0000b\"]", "{\"k\\u0000ey\":1}", "[\"\\u0000\"]"}) {
        JvLogCapture log;
        EXPECT_EQ(roundTrip(text), "<fail>") << text;
        EXPECT_TRUE(log.contains(6, "the escape \\u0000 cannot be held in a string")) << log.all();
    }
    // Other control escapes still decode.
    EXPECT_EQ(roundTrip("[\"a\\u0001b\"]"), "[ \"a\\u0001b\" ]");
}

TEST(JvJsonParse, IntegersBeyondSixtyFourBitsAreRefused)
{
    // The first two rows lie exactly one step outside the range; their neighbours
    // 9223372036854775807 and -9223372036854775808 are accepted in the rendering test above. The
    // message must repeat the number as written, even when no 64-bit variable could hold it.
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"[9223372036854775808]", "the integer 9223372036854775808 does not fit in 64 bits"},
        {"[-9223372036854775809]", "the integer -9223372036854775809 does not fit in 64 bits"},
        {"[12345678901234567890]", "the integer 12345678901234567890 does not fit in 64 bits"},
        {"{\"n\":100000000000000000000000000000}",
         "the integer 100000000000000000000000000000 does not fit in 64 bits"},
    };
    for (const auto &c : cases) {
        JvLogCapture log;
        EXPECT_EQ(roundTrip(c.text), "<fail>") << c.text;
        EXPECT_TRUE(log.contains(6, c.message)) << log.all();
    }
    // The same magnitudes written as decimals are doubles and read fine.
    EXPECT_EQ(roundTrip("[12345678901234567890.0]"), "[ 12345678901234567000.0 ]");
}

TEST(JvJsonParse, NumbersDoNotDependOnTheProcessLocale)
{
    // A locale with a decimal comma, compiled into the test's own state root.
    const std::string locales = stateRoot() + "/locales";
    fs::create_directories(locales);
    // A target with a slash makes localedef write the compiled locale to that path and not to the
    // system's archive, so no special rights are needed.
    const std::string build = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) {
        // A machine without the tool or the locale sources skips the test, because nothing about a
        // decimal comma could be shown there.
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    }
    // The C library searches LOCPATH when setlocale runs, so the variable has to be set first.
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Proves that printf now writes a comma. Without this check the test could pass under a locale
    // that uses a dot and show nothing.
    EXPECT_STREQ(probe, "1,5") << "the locale is not in effect";

    Doc doc = newDoc();
    EXPECT_EQ(jv_json_parse(doc.get(), "{\"d\": 1.25, \"s\": \"2.5\", \"list\": [0.5, -3.75]}"), 0);
    double d = 0;
    EXPECT_EQ(jv_json_fetch_double(doc.get(), &d, "d", kEnd), 0);
    EXPECT_EQ(d, 1.25);
    // The member is a string, so its conversion happens in this fetch and not in the parse. A
    // conversion that followed the locale would stop at the dot and give 2.
    EXPECT_EQ(jv_json_fetch_double(doc.get(), &d, "s", kEnd), 0);
    EXPECT_EQ(d, 2.5);
    int rounded = 0;
    // Rounding the text "2.5" gives 3; had the fraction been lost at the dot, the result would be
    // 2.
    EXPECT_EQ(jv_json_fetch_int(doc.get(), &rounded, "s", kEnd), 0);
    EXPECT_EQ(rounded, 3);
    const std::string text = render(doc.get());
    EXPECT_NE(text.find("\"list\": [ 0.5, -3.75 ]"), std::string::npos) << text;
    EXPECT_EQ(text.find(','), text.find(", "));  // commas only as separators

    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

TEST(JvJsonParse, CorpusRendersToTextPythonReadsAsEqual)
{
    const std::string work = stateRoot() + "/json-corpus";
    fs::create_directories(work + "/generated");
    // The same script serves twice: it first writes random documents and later compares each input
    // with its rendering, so the judgement does not rest on this library's own parser.
    const std::string oracle = "python3 " + dataDir() + "/json_oracle.py";
    ASSERT_EQ(std::system((oracle + " generate " + work + "/generated 150 4242").c_str()), 0);

    std::vector<fs::path> inputs;
    // Both the stored samples and the freshly generated documents go through the same loop.
    for (const auto &dir : {fs::path(dataDir()) / "json", fs::path(work) / "generated"}) {
        for (const auto &entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() == ".json") inputs.push_back(entry.path());
        }
    }
    // Guards against a missing or nearly empty directory, with which the loop would find little to
    // compare and still pass.
    ASSERT_GE(inputs.size(), 155u);
    std::string pairs;
    int n = 0;
    for (const auto &input : inputs) {
        const std::string text = readFile(input);
        Doc doc = newDoc();
        ASSERT_EQ(jv_json_parse(doc.get(), text.c_str()), 0) << input;
        const std::string rendered = render(doc.get());
        ASSERT_NE(rendered, "<null>") << input;
        const std::string out = work + "/rendered-" + std::to_string(n++) + ".json";
        std::ofstream(out, std::ios::binary) << rendered;
        // The paths are collected as input followed by rendering, in quotes because they pass
        // through a shell, and are compared by one run of the script.
        pairs += " '" + input.string() + "' '" + out + "'";
    }
    EXPECT_EQ(std::system((oracle + " compare" + pairs).c_str()), 0);
}

TEST(JvJsonParse, ParsedObjectsKeepTheOrderOfMembersAddedOneByOne)
{
    // The parser leaves an object's member index for later; made then, it must be the index
    // that adding the members one by one gives: the same rendering order, before and after a
    // lookup (which moves a member while the index grows), duplicates keeping the last.
    std::mt19937 rng(132);
    // The sizes run from a single member to 400, with close neighbours such as 4, 5, 6 and 20, 21,
    // 22, so that an index is compared at several stages of its growth.
    for (int count : {1, 4, 5, 6, 20, 21, 22, 90, 400}) {
        std::vector<std::string> keys;
        // Names come from a pool slightly larger than the count, so repeats are likely but not the
        // rule: 20 members draw from 26 names, k0 to k25.
        for (int i = 0; i < count; i++) keys.push_back("k" + std::to_string(rng() % (count + count / 4 + 1)));
        std::string text = "{";
        // A member's value is its position in the text, so the number that survives shows which of
        // several duplicates was kept.
        for (int i = 0; i < count; i++) text += (i ? ", \"" : "\"") + keys[i] + "\": " + std::to_string(i);
        text += "}";

        Doc parsed = newDoc();
        ASSERT_EQ(jv_json_parse(parsed.get(), text.c_str()), 0);
        Doc built = newDoc();
        ASSERT_EQ(jv_json_node_set_object(built.get(), nullptr), 0);
        jvjsonnode *root = nullptr;
        ASSERT_EQ(jv_json_fetch_node(built.get(), &root, kEnd), 0);
        for (int i = 0; i < count; i++) {
            // Adding follows the order of the text, duplicates included, and a repeated key
            // replaces the earlier member just as the parser has to do it.
            jvjsonnode *value = jv_json_node_object_add(built.get(), root, keys[i].c_str());
            ASSERT_NE(value, nullptr);
            ASSERT_EQ(jv_json_node_set_integer(built.get(), value, i), 0);
        }
        EXPECT_EQ(render(parsed.get()), render(built.get())) << count << " members";

        // A second parse gives a document that has not been rendered yet, so the lookup below is
        // the first use of its index.
        Doc looked = newDoc();
        ASSERT_EQ(jv_json_parse(looked.get(), text.c_str()), 0);
        int fromParsed = -1;
        int fromBuilt = -1;
        EXPECT_EQ(jv_json_fetch_int(looked.get(), &fromParsed, keys[0].c_str(), kEnd), 0);
        // The built document gets the same lookup, because a lookup may move a member; the two
        // renderings are only comparable after the same steps.
        EXPECT_EQ(jv_json_fetch_int(built.get(), &fromBuilt, keys[0].c_str(), kEnd), 0);
        EXPECT_EQ(fromParsed, fromBuilt);
        EXPECT_EQ(render(looked.get()), render(built.get())) << count << " members, after a lookup";
    }
}

TEST(JvJsonParse, DecimalsReadAsStrtodReadsThem)
{
    // Short decimals take the parser's exact fast path, long ones strtod: both must give
    // strtod's double, and integers jv_strtoi64's value, up to the 64-bit limits.
    std::mt19937_64 rng(1320);
    // The fixed texts sit around lengths where the way of reading may change, such as 15 to 17
    // digits, and at both ends of the 64-bit range.
    std::vector<std::string> texts = {"0.0", "-0.0", "0.1", "-.5", "999999999999999.9", "0.000000000000001",
                                      "1234567890123456.7", "9007199254740993.0", "999999999999999999",
                                      "-999999999999999999", "1000000000000000000", "9223372036854775807",
                                      "-9223372036854775808"};
    char buffer[64];
    for (int i = 0; i < 5000; i++) {
        // The draw gives 0 to 17 digits after the dot; 0 is raised to 1 below, because the grammar
        // refuses a number that ends in a dot.
        const int fraction = static_cast<int>(rng() % 18);
        // The remainder keeps the fraction within its width and the format pads it with zeros:
        // three digits and a draw of 1000045 give 45, written as .045. The longest result has 28
        // characters, well within the buffer.
        std::snprintf(buffer, sizeof buffer, "%s%llu.%0*llu", rng() % 2 ? "-" : "",
                      static_cast<unsigned long long>(rng() % 1000000000ULL), fraction > 0 ? fraction : 1,
                      static_cast<unsigned long long>(rng() % 1000000000000000000ULL) %
                          static_cast<unsigned long long>(std::pow(10.0, fraction > 0 ? fraction : 1)));
        texts.push_back(buffer);
        // Shifting by 0 to 62 bits spreads the integers over all magnitudes; a shift of 62 leaves
        // just -2 to 1.
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(rng()) >> (rng() % 63));
        texts.push_back(buffer);
    }
    std::string text = "[";
    for (size_t i = 0; i < texts.size(); i++) text += (i ? "," : "") + texts[i];
    text += "]";
    Doc doc = newDoc();
    ASSERT_EQ(jv_json_parse(doc.get(), text.c_str()), 0);
    const jvjsonnode *element = nullptr;
    ASSERT_EQ(jv_json_fetch_node_const(doc.get(), &element, "#", 0UL, kEnd), 0);
    for (const std::string &number : texts) {
        ASSERT_NE(element, nullptr);
        double value = 0;
        // Integer nodes are read as doubles too, and the converted value must equal what strtod
        // makes of the same digits.
        EXPECT_EQ(jv_json_node_fetch_double(doc.get(), element, &value, kEnd), 0);
        const double expected = std::strtod(number.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << number;
        // Texts without a dot became integer nodes. They are compared once more as integers, since
        // a double cannot tell large neighbouring values apart.
        if (number.find('.') == std::string::npos) {
            int64_t integer = 0;
            EXPECT_EQ(jv_json_node_fetch_int64(doc.get(), element, &integer, kEnd), 0);
            EXPECT_EQ(integer, std::strtoll(number.c_str(), nullptr, 10)) << number;
        }
        // Steps to the next element in time with the list of texts, so every number is compared
        // with its own source.
        element = jv_json_node_fetch_next_const(doc.get(), element);
    }
    EXPECT_EQ(element, nullptr);
}
