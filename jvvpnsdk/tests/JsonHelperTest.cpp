// The member readers: one table of (input x reader), and the exception texts.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/messages/HLXJsonHelper.h"

namespace {

using nlohmann::json;

constexpr const char* kMissing = "missing";
constexpr const char* kTypeError = "type error";

using Reader = std::function<std::string(const json&, bool)>;

// Each reader's result as text; HLXJsonException becomes kMissing or kTypeError, and any other
// exception fails the test, since nothing else may leave a reader.
std::string outcome(const Reader& reader, const json& value, bool required) {
    try {
        return reader(value, required);
    } catch (const HLXJsonException& e) {
        // The text is matched exactly for the key "k", which all readers here use. Any other
        // HLXJsonException counts as a type error.
        return std::string(e.what()) == "Missing value name:k" ? kMissing : kTypeError;
    } catch (const std::exception& e) {
        // Fails the test but still returns a value, so the rest of the table runs.
        ADD_FAILURE() << "foreign exception: " << e.what();
        return "foreign";
    }
}

// The order must match ReaderRow::expected and kReaderNames, which are indexed together with it.
// getDouble goes through dump() to get the shortest form, "7.0", where std::to_string would give
// "7.000000". The last reader takes a fallback instead of the required flag, so it gives "fb"
// wherever the member is not a string.
const std::array<Reader, 7> kReaders = {
    [](const json& v, bool r) { return HLXJsonHelper::getString(v, "k", r); },
    [](const json& v, bool r) { return std::to_string(HLXJsonHelper::getInt(v, "k", r)); },
    [](const json& v, bool r) { return std::to_string(HLXJsonHelper::getNumber(v, "k", r)); },
    [](const json& v, bool r) { return std::to_string(HLXJsonHelper::getInt64(v, "k", r)); },
    [](const json& v, bool r) { return json(HLXJsonHelper::getDouble(v, "k", r)).dump(); },
    [](const json& v, bool r) { return std::string(HLXJsonHelper::getBool(v, "k", r) ? "true" : "false"); },
    [](const json& v, bool) { return HLXJsonHelper::getStringIfString(v, "k", "fb"); },
};

// One input with the text expected from each reader, in the order of kReaders; "required" is
// passed to those readers that take it.
struct ReaderRow {
    const char* name;
    const char* input;
    bool required;
    // string, int, number, int64, double, bool, stringIfString
    std::array<const char*, 7> expected;
};

// Short names keep the table rows readable.
const char* const E = kTypeError;
const char* const M = kMissing;

// Integers wrap to 32 bits while fractions out of range are refused: 4294967297 is 2^32 + 1 and
// gives 1, -5000000000 + 2^32 gives -705032704, but 3000000000.5 is a type error for getInt and
// getNumber. Only getInt takes a boolean as a number. A null member counts as present with the
// wrong type, even when optional. If the value is not an object, a required member is missing and
// an optional one is a type error.
const ReaderRow kRows[] = {
    {"absent", R"({"other":1})", false, {"", "0", "0", "0", "0.0", "false", "fb"}},
    {"absent required", R"({"other":1})", true, {M, M, M, M, M, M, "fb"}},
    {"string", R"({"k":"x"})", true, {"x", E, E, E, E, E, "x"}},
    {"string of digits", R"({"k":"1194"})", false, {"1194", E, E, E, E, E, "1194"}},
    {"integer", R"({"k":7})", true, {E, "7", "7", "7", "7.0", E, "fb"}},
    {"unsigned beyond 32 bits", R"({"k":4294967297})", true,
     {E, "1", "1", "4294967297", "4294967297.0", E, "fb"}},
    {"negative beyond 32 bits", R"({"k":-5000000000})", true,
     {E, "-705032704", "-705032704", "-5000000000", "-5000000000.0", E, "fb"}},
    {"true", R"({"k":true})", true, {E, "1", E, E, E, "true", "fb"}},
    {"false", R"({"k":false})", false, {E, "0", E, E, E, "false", "fb"}},
    {"fraction", R"({"k":1194.9})", true, {E, "1194", "1194", "1194", "1194.9", E, "fb"}},
    {"negative fraction", R"({"k":-12.9})", true, {E, "-12", "-12", "-12", "-12.9", E, "fb"}},
    {"fraction beyond every integer", R"({"k":1e300})", true,
     {E, E, E, E, "1e+300", E, "fb"}},
    {"fraction beyond 32 bits", R"({"k":3000000000.5})", true,
     {E, E, E, "3000000000", "3000000000.5", E, "fb"}},
    {"null member", R"({"k":null})", false, {E, E, E, E, E, E, "fb"}},
    {"object member", R"({"k":{}})", true, {E, E, E, E, E, E, "fb"}},
    {"array member", R"({"k":[1]})", false, {E, E, E, E, E, E, "fb"}},
    {"not an object", "5", false, {E, E, E, E, E, E, "fb"}},
    {"array, not an object", R"(["k"])", false, {E, E, E, E, E, E, "fb"}},
    {"not an object, required", "[1]", true, {M, M, M, M, M, M, "fb"}},
    {"null, required", "null", true, {M, M, M, M, M, M, "fb"}},
};

// Used only in failure messages; keep it in step with kReaders.
const char* const kReaderNames[] = {"getString", "getInt", "getNumber", "getInt64",
                                    "getDouble", "getBool", "getStringIfString"};

TEST(MsgJsonHelper, ReaderKindTable) {
    for (const ReaderRow& row : kRows) {
        const json value = json::parse(row.input);
        for (size_t r = 0; r < kReaders.size(); ++r) {
            // The row and reader names in the message identify the failing cell of the table.
            EXPECT_EQ(outcome(kReaders[r], value, row.required), row.expected[r])
                << row.name << " / " << kReaderNames[r];
        }
    }
}

TEST(MsgJsonHelper, ExceptionTexts) {
    const json value = json::parse(R"({"port":"1194","flag":true})");
    try {
        HLXJsonHelper::getInt(value, "proto", true);
        // Reached only if nothing was thrown; without it a reader that accepted the input would
        // pass the test unnoticed.
        FAIL();
    } catch (const HLXJsonException& e) {
        EXPECT_STREQ(e.what(), "Missing value name:proto");
    }
    try {
        // The member is optional but present, so its wrong type is still an error: "1194" is not
        // converted to a number. The library's own text is passed on unchanged.
        HLXJsonHelper::getInt(value, "port", false);
        FAIL();
    } catch (const HLXJsonException& e) {
        EXPECT_STREQ(e.what(), "[json.exception.type_error.302] type must be number, but is string");
    }
    try {
        // getDouble refuses a boolean, which getInt would read as 1.
        HLXJsonHelper::getDouble(value, "flag", false);
        FAIL();
    } catch (const HLXJsonException& e) {
        EXPECT_STREQ(e.what(), "[json.exception.type_error.302] type must be number, but is boolean");
    }
}

TEST(MsgJsonHelper, ExceptionKeepsParserText) {
    try {
        // The trailing comma is not valid JSON, so parse throws the library's own exception.
        const json parsed = json::parse("{\"a\":1,}");
        FAIL() << parsed.dump();
    } catch (const json::parse_error& e) {
        // The converted exception and its copy must each carry the parser's text, since that is
        // what a caller gets to see.
        const HLXJsonException converted(e);
        EXPECT_STREQ(converted.what(), e.what());
        const HLXJsonException copy(converted);
        EXPECT_STREQ(copy.what(), e.what());
    }
}

TEST(MsgJsonHelper, ElementConversions) {
    // toInt and toNumber differ only here in this test: a boolean is 1 for the first and an error
    // for the second.
    EXPECT_EQ(HLXJsonHelper::toInt(json(true)), 1);
    EXPECT_THROW(HLXJsonHelper::toNumber(json(true)), HLXJsonException);
    // Cut toward zero, so -3.7 gives -3 and not -4.
    EXPECT_EQ(HLXJsonHelper::toNumber(json(-3.7)), -3);
    // The smallest 64-bit value is written as a subtraction because 9223372036854775808 does not
    // fit a signed literal.
    EXPECT_EQ(HLXJsonHelper::toInt64(json(-9223372036854775807LL - 1)),
              -9223372036854775807LL - 1);
    // 9.3e18 lies above the largest 64-bit integer, about 9.22e18, so it is refused instead of
    // converted.
    EXPECT_THROW(HLXJsonHelper::toInt64(json(9.3e18)), HLXJsonException);
    EXPECT_EQ(HLXJsonHelper::toString(json("t1_x")), "t1_x");
    EXPECT_THROW(HLXJsonHelper::toString(json(1)), HLXJsonException);
}

}  // namespace
