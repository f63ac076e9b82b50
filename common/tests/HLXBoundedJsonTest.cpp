// The bounded JSON reader: what it takes is what Python's json module reads from the same
// text; what nests past the bound, or is no JSON, it refuses, however deep.
#include "common/text/HLXBoundedJson.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Python's compact, key-sorted form of the text, as nlohmann/json dumps an object.
std::string pythonForm(const std::string& text) {
    const std::string path = plat::statePath("bounded-json-input.json");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const jvtest::CommandResult result = jvtest::runCommand(
        "python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin), separators=(\",\",\":\"), "
        "sort_keys=True, ensure_ascii=False), end=\"\")' < '" + path + "'");
    EXPECT_EQ(result.exitCode, 0) << text.substr(0, 200);
    return result.output;
}

std::string arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"k\":";
    text += "1";
    return text + std::string(depth, '}');
}

TEST(HLXBoundedJsonTest, TakesWhatNestsWithinTheBoundAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::string text;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"a reply", R"({"result":"ok","sites":[{"id":"fi","vset":{"v2":[{"proto":"udp","port":1194}]}}],"n":-2.5})",
         true},
        {"innermost value inside 64 containers", objects(64), true},
        {"innermost value inside 65 containers", objects(65), false},
        {"65 arrays, the innermost empty", arrays(65), true},
        {"66 arrays", arrays(66), false},
        {"half a million arrays", arrays(500000), false},
        {"an HTML page", "<html><body>Log in</body></html>", false},
        {"cut short", R"({"result":"ok","sites":[)", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json value = HLXBoundedJson::parse(c.text.begin(), c.text.end());
        EXPECT_EQ(!value.is_discarded(), c.taken);
        if (c.taken) EXPECT_EQ(value.dump(), pythonForm(c.text));
    }
}

}  // namespace
