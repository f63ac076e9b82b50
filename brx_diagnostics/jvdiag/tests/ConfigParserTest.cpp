// The task-list language against a manager that records what is queued, and the log's error
// lines with their LF-counted numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "brx_diagnostics/jvdiag/parser/ArgumentSplitter.h"
#include "brx_diagnostics/jvdiag/parser/ConfigParser.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/tests/TaskFixture.h"
#include "platform/testsupport/SelfProgram.h"

namespace jvdiag {
namespace {

// Keeps a queued task as its kind and namespace, such as 4@alpha, or 4@ without a namespace, and
// does not pass it on to TaskManager, so nothing runs.
class RecordingManager : public TaskManager {
public:
    using TaskManager::TaskManager;
    void AddTask(std::shared_ptr<Task> task) override {
        queued.push_back(std::to_string(task->Kind()) + "@" + plat::toUtf8(task->taskNamespace()));
    }
    std::vector<std::string> queued;
};

// Returns the words even when the splitter reports failure, so a test can check both; ok receives
// the splitter's verdict when given.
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
    // A tab is no separator: it stays within the word.
    EXPECT_EQ(split(u"a\tb c"), (Words{"a\tb", "c"}));
    EXPECT_EQ(split(u"\"a b\" c"), (Words{"a b", "c"}));
    EXPECT_EQ(split(u"\"\" x"), (Words{"", "x"}));
    // A closing quote does not end the word; what touches it is joined on, up to the next space.
    EXPECT_EQ(split(u"\"C:\\Program Files\"\\x.log"), (Words{"C:\\Program Files\\x.log"}));
    EXPECT_EQ(split(u"\"say \"\"hi\"\"\""), (Words{"say \"hi\""}));
    // The first quote opens, the doubled pair inside stands for one literal quote and the fourth
    // closes.
    EXPECT_EQ(split(u"\"\"\"\""), (Words{"\""}));
    bool ok = true;
    // An unclosed quote runs to the end of the text: the words are still handed out, but the call
    // returns false.
    EXPECT_EQ(split(u"a \"b c", &ok), (Words{"a", "b c"}));
    EXPECT_FALSE(ok);
}

// Parses task-list text with three fixed variables, one of them empty, and gathers the queue, the
// verdict and the logged error lines.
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
        // Each logged line with a position mark is cut out whole. On the first line of the log
        // rfind gives npos, and npos + 1 wraps to 0, which is the right start.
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
        // A line starting with + joins the chain of the task before it and is not queued itself,
        // so a chain of three and one more line give two entries. A semicolon opens a comment as
        // the first character of a line; after a space it is part of a word.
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
        // ParseText returns false when a line had an error, although the good lines before and
        // after it are queued.
        EXPECT_EQ(result.ok, c.errors.empty());
    }
}

TEST_F(ConfigParserTest, NamespacedLinesRunOncePerNamespaceAndChainWithinIt) {
    // The maps are given with beta first, and the results below come out with alpha first.
    // NS_USER_APPDATA_LOCAL is empty in alpha and absent in beta.
    const NamespaceMaps namespaces{
        {u"beta", {{u"NS", u"beta"}, {u"NS_COMMON_APPDATA", u"/pd/beta"}, {u"ONLY_BETA", u"b"}}},
        {u"alpha", {{u"NS", u"alpha"}, {u"NS_COMMON_APPDATA", u"/pd/alpha"}, {u"NS_USER_APPDATA_LOCAL", u""}}},
    };
    using Q = std::vector<std::string>;
    // One task per namespace, in sorted order; the "+" line joins each one's chain.
    Result r = parse(u"%NS_COMMON_APPDATA%\\Log\\ logs\\ recursive\n+list %ns_common_appdata% l.txt\n%A% plain", namespaces);
    // The list tasks hang on each namespace's extract task, so no 4 shows up; the last line names
    // no namespaced variable and gives one task without a namespace.
    EXPECT_EQ(r.queued, (Q{"6@alpha", "6@beta", "6@"}));
    EXPECT_EQ(r.errors, "");
    // Known only in one namespace: the other skips the line.
    r = parse(u"%NS%\\%ONLY_BETA% out", namespaces);
    EXPECT_EQ(r.queued, (Q{"6@beta"}));
    // An empty namespaced value skips that namespace alone.
    r = parse(u"%NS_USER_APPDATA_LOCAL%\\x out\n%NS_USER_APPDATA_LOCAL%", namespaces);
    EXPECT_EQ(r.queued, (Q{}));
    // The second line has too few words for a task, yet no error is logged: a line skipped in both
    // namespaces does not get as far as the check of its words.
    EXPECT_EQ(r.errors, "");
    // A name no map holds fails the whole line.
    r = parse(u"%ONLY_BETA%\\%NS% out", namespaces);
    // The names are the two from the ONLY_BETA case above in the other order. With %NS% first the
    // line still ran for beta; with %ONLY_BETA% first it fails as a whole, although beta's map
    // holds that name.
    EXPECT_EQ(r.queued, (Q{}));
    EXPECT_EQ(r.errors, "Unknown variable %ONLY_BETA% (line 1: '%ONLY_BETA%\\%NS% out')\n");
    // set within a namespaced line stores per namespace.
    r = parse(u"set LOGS literal %NS_COMMON_APPDATA%\\Log\nlist %LOGS% l.txt", namespaces);
    // The second line names LOGS alone, yet it runs once for each namespace, because LOGS was
    // stored with a value in each.
    EXPECT_EQ(r.queued, (Q{"4@alpha", "4@beta"}));
}

TEST_F(ConfigParserTest, TasksOfAChainRunInOrderIntoTheArchive) {
    // Through the real manager: a chained run sees what the line before it wrote.
    sh("echo first > '" + src() + "/a.txt'");
    // Two rounds of unquoting happen here. The task list turns the doubled quotes into single
    // ones, giving -c "echo second >> path", and the argument text is then split into -c and one
    // command for the shell.
    const std::u16string text = u"run /bin/sh \"-c \"\"echo second >> " + src16("/a.txt") + u"\"\"\" r.log\n+" + src16("/a.txt") +
                                u" got\\a.txt\n";
    ConfigParser parser(*manager_, {}, {});
    EXPECT_TRUE(parser.ParseText(text.data(), text.size()));
    ASSERT_TRUE(manager_->ProcessAll({}));
    EXPECT_EQ(entry("got/a.txt"), "first\nsecond\n");
}

}  // namespace
}  // namespace jvdiag

namespace jvdiag {
namespace {

// The generic and VPN sections as written for Windows, plus two lines per namespace, on a
// machine whose registry holds the two values the sections read.
class WindowsSectionsTest : public ConfigParserTest {
protected:
    // stoi stops at the @, so 4@hlx and 4@ both count as kind 4.
    std::map<int, int> kinds(const std::vector<std::string>& queued) {
        std::map<int, int> counts;
        for (const auto& task : queued) ++counts[std::stoi(task)];
        return counts;
    }
    std::u16string fixture() {
        std::ifstream in(JVDIAG_TEST_FIXTURES "/windows_sections.diag", std::ios::binary);
        return plat::toUtf16(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    // Gives the machine variables made-up folders, SYSTEM32 for example becoming
    // /machine/system32. Unlike parse, it puts the whole log into errors, so the test searches it
    // instead of comparing it.
    Result parseWithVariables(const NamespaceMaps& namespaces) {
        restart();
        RecordingManager manager(stop_);
        VariableMap variables;
        for (const char16_t* name : {u"SYSTEM32", u"WINDOWS", u"COMMON_APPDATA", u"USER_APPDATA_LOCAL",
                                     u"USER_APPDATA_LOCALLOW", u"NETWORKSERVICE_APPDATA_LOCAL",
                                     u"LOCALSERVICE_APPDATA_LOCAL"})
            variables[name] = u"/machine/" + toLower(name);
        ConfigParser parser(manager, variables, namespaces);
        const std::u16string text = fixture();
        Result result;
        result.ok = parser.ParseText(text.data(), text.size());
        result.queued = manager.queued;
        result.errors = runLog();
        return result;
    }
    // Standard error is merged in, so an empty result means jvreg had nothing to report.
    std::string jvreg(const std::string& arguments) {
        return sh("'" + jvtest::programFolder() + "/../../platform/jvreg' " + arguments + " 2>&1");
    }
};

TEST_F(WindowsSectionsTest, TasksPerKindOnAFixtureMachine) {
    // A fixture file that cannot be opened reads as empty text; this stops the test before its
    // counts mislead.
    ASSERT_EQ(fixture().size() > 1000, true);
    // Without the registry values, their lines are skipped; without namespaces, the two
    // namespaced lines fail with their LF-counted numbers and the rest still runs.
    Result bare = parseWithVariables({});
    EXPECT_FALSE(bare.ok);
    EXPECT_EQ(kinds(bare.queued), (std::map<int, int>{{1, 22}, {2, 10}, {4, 4}, {5, 39}, {6, 13}}));
    EXPECT_NE(bare.errors.find("Unknown variable %NS_COMMON_APPDATA% (line 127: 'list \"%NS_COMMON_APPDATA%\\Log\""),
              std::string::npos)
        << bare.errors;
    EXPECT_NE(bare.errors.find("Unknown variable %NS_REG_ROOT% (line 128: '+registry"), std::string::npos);
    // Counts the position marks, which shows that the two errors found above are the only ones.
    std::size_t failed = 0;
    for (std::size_t at = bare.errors.find("(line "); at != std::string::npos; at = bare.errors.find("(line ", at + 1))
        ++failed;
    EXPECT_EQ(failed, 2u);

    EXPECT_EQ(jvreg("set 'HKLM\\SYSTEM\\CurrentControlSet\\Control\\CrashControl' MinidumpDir sz /machine/minidump"), "");
    // The default view of this 32-bit tool is the 32-bit one.
    EXPECT_EQ(jvreg("--view 32 set 'HKLM\\SOFTWARE\\Corvalt\\Velmora' InstallationRootDirectory sz /opt/velmora"), "");
    const NamespaceMaps one{{u"hlx", {{u"NS", u"hlx"}, {u"NS_COMMON_APPDATA", u"/pd/NS/hlx"}, {u"NS_REG_ROOT",
                                                                                              u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvalt\\NS\\hlx"}}}};
    Result fixtureMachine = parseWithVariables(one);
    EXPECT_TRUE(fixtureMachine.ok) << fixtureMachine.errors;
    // The chained registry line rides on the namespace's list task.
    EXPECT_EQ(kinds(fixtureMachine.queued), (std::map<int, int>{{1, 22}, {2, 10}, {4, 6}, {5, 39}, {6, 14}}));
    // Against the bare run two list tasks and one extract task are new. One of the lists belongs
    // to the namespace; the other two tasks come from the registry values set above.
    EXPECT_EQ(std::count(fixtureMachine.queued.begin(), fixtureMachine.queued.end(), "4@hlx"), 1);
    // A task without a namespace ends in @, so all but one of them must.
    EXPECT_EQ(fixtureMachine.queued.size() - 1,
              static_cast<std::size_t>(std::count_if(fixtureMachine.queued.begin(), fixtureMachine.queued.end(),
                                                     [](const std::string& t) { return t.back() == '@'; })));
}

}  // namespace
}  // namespace jvdiag
