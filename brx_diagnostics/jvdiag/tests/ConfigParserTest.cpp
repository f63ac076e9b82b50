// The task-list language against a manager that records what is queued, and the log's error
// lines with their LF-counted numbers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "brx_diagnostics/jvdiag/parser/ArgumentSplitter.h"
#include "brx_diagnostics/jvdiag/parser/ConfigParser.h"
#include "brx_diagnostics/jvdiag/tests/TaskFixture.h"

namespace jvdiag {
namespace {

class RecordingManager : public TaskManager {
public:
    using TaskManager::TaskManager;
    void AddTask(std::shared_ptr<Task> task) override {
        queued.push_back(std::to_string(task->Kind()) + "@" + plat::toUtf8(task->taskNamespace()));
    }
    std::vector<std::string> queued;
};

std::vector<std::string> split(const std::u16string& text, bool* ok = nullptr) {
    std::vector<std::u16string> words;
    const bool split = splitArguments(text, words);
    if (ok) *ok = split;
    std::vector<std::string> out;
    for (const auto& word : words) out.push_back(plat::toUtf8(word));
    return out;
}

TEST(ArgumentSplitterTest, SpacesQuotesAndLiteralQuotes) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(split(u"a  b"), (Words{"a", "b"}));
    EXPECT_EQ(split(u"a\tb c"), (Words{"a\tb", "c"}));
    EXPECT_EQ(split(u"\"a b\" c"), (Words{"a b", "c"}));
    EXPECT_EQ(split(u"\"\" x"), (Words{"", "x"}));
    EXPECT_EQ(split(u"\"C:\\Program Files\"\\x.log"), (Words{"C:\\Program Files\\x.log"}));
    EXPECT_EQ(split(u"\"say \"\"hi\"\"\""), (Words{"say \"hi\""}));
    EXPECT_EQ(split(u"\"\"\"\""), (Words{"\""}));
    bool ok = true;
    EXPECT_EQ(split(u"a \"b c", &ok), (Words{"a", "b c"}));
    EXPECT_FALSE(ok);
}

class ConfigParserTest : public TaskFixture {
protected:
    struct Result {
        std::vector<std::string> queued;
        bool ok = false;
        std::string errors;  // the logged error lines, one a line
    };
    Result parse(const std::u16string& text, const NamespaceMaps& namespaces = {}) {
        restart();
        RecordingManager manager(stop_);
        VariableMap variables{{u"A", u"/a"}, {u"EMPTY", u""}, {u"SYSTEM32", u"/sys"}};
        ConfigParser parser(manager, variables, namespaces);
        Result result;
        result.ok = parser.ParseText(text.data(), text.size());
        result.queued = manager.queued;
        const std::string logged = runLog();
        for (std::size_t at = logged.find("(line "); at != std::string::npos; at = logged.find("(line ", at + 1)) {
            const std::size_t lineStart = logged.rfind('\n', at);
            const std::size_t lineEnd = logged.find_first_of("\r\n", at);
            std::string line = logged.substr(lineStart + 1, lineEnd - lineStart - 1);
            // The message follows the logger's prefix, which ends with the level mark.
            const std::size_t message = line.find("*E: ");
            if (message != std::string::npos) line = line.substr(message + 4);
            result.errors += line + "\n";
        }
        return result;
    }
};

TEST_F(ConfigParserTest, LinesKeywordsAndErrorsAsWritten) {
    using Q = std::vector<std::string>;
    const struct {
        std::u16string text;
        Q queued;
        std::string errors;
    } cases[] = {
        {u"SET V literal /v\r\nlist %v%\\x out.txt", {"4@"}, ""},
        {u"Reset  \r\nbuiltin SystemInfo basic\\s.log\r\n", {"2@"}, ""},
        {u"; comment\n[Section]\n\n \n", {}, ""},
        {u" ;x", {}, "EXTRACT: Invalid parameters (line 1: ' ;x')\n"},
        {u" ;x y", {"6@"}, ""},
        {u"include \"x.diag\"", {"6@"}, ""},
        {u"run \"%SYSTEM32%\\ping\" \"-c 4 host\" network\\ping.log TIMEOUT=900", {"1@"}, ""},
        {u"run p - out BOGUS=1", {}, "RUN: Invalid parameters (line 1: 'run p - out BOGUS=1')\n"},
        {u"a b MAXAGE=0\na b MAXSIZE=10001\na b MAXAGE=1000 MAXSIZE=10000 recursive", {"6@"},
         "EXTRACT: Invalid parameters (line 1: 'a b MAXAGE=0')\n"
         "EXTRACT: Invalid parameters (line 2: 'a b MAXSIZE=10001')\n"},
        {u"x%%y out", {"6@"}, ""},
        {u"a %A out", {}, "Mismatched %'s (line 1: 'a %A out')\n"},
        {u"\"%A% b out", {}, "Parse error (mismatched quotes?) (line 1: '\"%A% b out')\n"},
        {u"%Nope%\\x out", {}, "Unknown variable %NOPE% (line 1: '%Nope%\\x out')\n"},
        {u"%EMPTY%\\x out", {}, ""},
        {u"set P path /no/such/file\r\n%P% out", {}, ""},
        {u"set X registry HKEY_LOCAL_MACHINE\\SOFTWARE\\NoSuchKey\\Value\n%X% out", {}, ""},
        {u"set X registry NOHIVE\\Key\\Value", {},
         "SET: Unable to read registry 'NOHIVE\\Key\\Value' (line 1: 'set X registry NOHIVE\\Key\\Value')\n"},
        {u"set X y", {}, "SET: Invalid parameters (line 1: 'set X y')\n"},
        {u"set v literal 1\nreset\n%V% out", {}, "Unknown variable %V% (line 3: '%V% out')\n"},
        {u"builtin bogus x\nbuiltin eventlog system e.evt\njarextract a b", {"2@"},
         "BUILTIN: Invalid parameters (line 1: 'builtin bogus x')\n"
         "JAREXTRACT: Invalid parameters (line 3: 'jarextract a b')\n"},
        {u"registry32 \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvalt\" r.log\nregistry64 k r2.log norecurse\n"
         u"collect_by_text p text d\\\nlist p", {"5@", "5@", "7@"}, "LIST: Invalid parameters (line 4: 'list p')\n"},
        {u"a\n\nb\r\n%Q%", {}, "EXTRACT: Invalid parameters (line 1: 'a')\nEXTRACT: Invalid parameters (line 3: 'b')\n"
                            "Unknown variable %Q% (line 4: '%Q%')\n"},
        {u"x\rbogus\r%Q%", {}, "EXTRACT: Invalid parameters (line 1: 'x')\nEXTRACT: Invalid parameters (line 1: 'bogus')\n"
                           "Unknown variable %Q% (line 1: '%Q%')\n"},
        {u"a out\n+b out2\n; a comment keeps the chain\n+run p - o\nc out3", {"6@", "6@"}, ""},
        {u"%NS_COMMON_APPDATA%\\x out", {}, "Unknown variable %NS_COMMON_APPDATA% (line 1: '%NS_COMMON_APPDATA%\\x out')\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.text));
        const Result result = parse(c.text);
        EXPECT_EQ(result.queued, c.queued);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(result.ok, c.errors.empty());
    }
}

TEST_F(ConfigParserTest, NamespacedLinesRunOncePerNamespaceAndChainWithinIt) {
    const NamespaceMaps namespaces{
        {u"beta", {{u"NS", u"beta"}, {u"NS_COMMON_APPDATA", u"/pd/beta"}, {u"ONLY_BETA", u"b"}}},
        {u"alpha", {{u"NS", u"alpha"}, {u"NS_COMMON_APPDATA", u"/pd/alpha"}, {u"NS_USER_APPDATA_LOCAL", u""}}},
    };
    using Q = std::vector<std::string>;
    // One task per namespace, in sorted order; the "+" line joins each one's chain.
    Result r = parse(u"%NS_COMMON_APPDATA%\\Log\\ logs\\ recursive\n+list %ns_common_appdata% l.txt\n%A% plain", namespaces);
    EXPECT_EQ(r.queued, (Q{"6@alpha", "6@beta", "6@"}));
    EXPECT_EQ(r.errors, "");
    // Known only in one namespace: the other skips the line.
    r = parse(u"%NS%\\%ONLY_BETA% out", namespaces);
    EXPECT_EQ(r.queued, (Q{"6@beta"}));
    // An empty namespaced value skips that namespace alone.
    r = parse(u"%NS_USER_APPDATA_LOCAL%\\x out\n%NS_USER_APPDATA_LOCAL%", namespaces);
    EXPECT_EQ(r.queued, (Q{}));
    EXPECT_EQ(r.errors, "");
    // A name no map holds fails the whole line.
    r = parse(u"%ONLY_BETA%\\%NS% out", namespaces);
    EXPECT_EQ(r.queued, (Q{}));
    EXPECT_EQ(r.errors, "Unknown variable %ONLY_BETA% (line 1: '%ONLY_BETA%\\%NS% out')\n");
    // set within a namespaced line stores per namespace.
    r = parse(u"set LOGS literal %NS_COMMON_APPDATA%\\Log\nlist %LOGS% l.txt", namespaces);
    EXPECT_EQ(r.queued, (Q{"4@alpha", "4@beta"}));
}

TEST_F(ConfigParserTest, TasksOfAChainRunInOrderIntoTheArchive) {
    // Through the real manager: a chained run sees what the line before it wrote.
    sh("echo first > '" + src() + "/a.txt'");
    const std::u16string text = u"run /bin/sh \"-c \"\"echo second >> " + src16("/a.txt") + u"\"\"\" r.log\n+" + src16("/a.txt") +
                                u" got\\a.txt\n";
    ConfigParser parser(*manager_, {}, {});
    EXPECT_TRUE(parser.ParseText(text.data(), text.size()));
    ASSERT_TRUE(manager_->ProcessAll({}));
    EXPECT_EQ(entry("got/a.txt"), "first\nsecond\n");
}

}  // namespace
}  // namespace jvdiag
