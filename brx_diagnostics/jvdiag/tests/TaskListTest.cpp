// The file listing on a real tree, read back from the archive with python3 csv and checked
// against stat, date, readelf and the platform's SID for the owner.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "brx_diagnostics/jvdiag/tasks/TaskList.h"
#include "brx_diagnostics/jvdiag/tests/TaskFixture.h"
#include "platform/Security.h"

namespace jvdiag {
namespace {

// Rows of the listing as "path\tattributes\tsize\ttime\tversion\tsecurity", header first.
const char* const kRowsScript =
    "import csv,sys\n"
    "for row in csv.reader(sys.stdin): print('\\t'.join(row))\n";

// Lists a prepared tree with the list task and checks the CSV rows against what stat, date and
// readelf say about the same files. SetUp builds the tree under src()/base; list() runs one task
// through the manager, takes listing.csv out of the archive, lets python3 parse it and returns the
// rows keyed by path. Each fixture serves one listing, so the test with several patterns tears it
// down and sets it up again between them.
class TaskListTest : public TaskFixture {
protected:
    void SetUp() override {
        // The base SetUp has to come first, since src() is built from the folder it creates.
        TaskFixture::SetUp();
        const std::string b = src() + "/base";
        // Each entry has a purpose: mode 444 should give the R attribute and the leading dot H,
        // while plain.exe is text under a program's name. The copies of /bin/true are real ELF
        // files, to which objcopy can add a section.
        sh("mkdir -p " + b + "/sub/inner " + b + "/other/inner && echo note > " + b + "/notes.txt && chmod 444 " + b +
           "/notes.txt && echo h > " + b + "/.hidden && echo d > " + b + "/sub/inner/deep.log && echo o > " + b +
           "/other/inner/o.log && echo txt > " + b + "/plain.exe && ln -s /etc " + b + "/link && cp /bin/true " + b +
           "/app.EXE && cp /bin/true " + b + "/zero.dll");
        // The version block: signature, structure version, file version 1.2.3.4 (or 0.0.0.0).
        sh("cd " + b + " && python3 -c \"import struct,sys; "
           "open('v','wb').write(struct.pack('<13I',0xFEEF04BD,0x10000,0x10002,0x30004,*([0]*9))); "
           "open('z','wb').write(struct.pack('<13I',0xFEEF04BD,0x10000,0,0,*([0]*9)))\" && "
           "objcopy --add-section .jv_version=v app.EXE && objcopy --add-section .jv_version=z zero.dll && rm v z");
    }
    // The listing's rows by path (the header under "Path").
    std::map<std::string, std::vector<std::string>> list(const std::vector<std::u16string>& words) {
        auto task = std::make_shared<TaskList>();
        EXPECT_TRUE(task->Configure(words));
        manager_->AddTask(task);
        EXPECT_TRUE(manager_->ProcessAll(nullptr));
        // The entry name is fixed, so the second word given to list() must be listing.csv.
        const std::string text = entry("listing.csv");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before python3 reads it.
        std::ofstream(root_ + "/listing.csv", std::ios::binary) << text;
        std::map<std::string, std::vector<std::string>> rows;
        std::istringstream lines(sh("python3 -c \"" + std::string(kRowsScript) + "\" < " + root_ + "/listing.csv"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            // getline yields no cell after a final tab, so a row with an empty last column comes
            // out short; the padding below keeps indexes up to 5 valid.
            for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
            while (fields.size() < 6) fields.emplace_back();
            // A repeated path would replace the earlier row, so the size of the map counts
            // distinct paths.
            rows[fields[0]] = fields;
        }
        return rows;
    }
    std::string trimmed(std::string text) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
};

TEST_F(TaskListTest, RecursiveListingMatchesStatAndReadelf) {
    const std::string b = src() + "/base";
    auto rows = list({src16("/base/"), u"listing.csv", u"recursive"});
    ASSERT_EQ(rows.count("Path"), 1u);
    EXPECT_EQ(rows["Path"][5], "Security Attributes");
    // Every parent component has its line; the linked folder is listed, not entered.
    for (const std::string& path : {root_, src(), b, b + "/sub/inner/deep.log", b + "/link", b + "/other/inner"})
        EXPECT_EQ(rows.count(path), 1u) << path;
    // The slash after link lets the link's own row pass and catches anything listed from inside
    // /etc.
    for (const auto& [path, row] : rows) EXPECT_EQ(path.find(b + "/link/"), std::string::npos) << path;
    // The four are /tmp, the test's folder, src and base. The twelve are sub, other, their two
    // inner folders with one log each, and six entries directly in base.
    EXPECT_EQ(rows.size(), 1 + 4 + 12u);  // header, /tmp to base, below base

    for (const std::string name : {"notes.txt", "sub", "app.EXE", "link"}) {
        const std::string path = b + "/" + name;
        const auto& row = rows[path];
        // stat without -L describes the link itself, so the row for link must show the link's own
        // size and time, not those of /etc.
        EXPECT_EQ(row[2], trimmed(sh("stat -c %s " + path))) << path;
        EXPECT_EQ(row[3], trimmed(sh("date -u -d @$(stat -c %Y " + path + ") +%FT%TZ"))) << path;
        const uid_t uid = static_cast<uid_t>(std::stoul(sh("stat -c %u " + path)));
        // rfind with position 0 tests for a prefix: the owner's SID, followed by a first entry
        // that allows reading.
        EXPECT_EQ(row[5].rfind("O:" + plat::toUtf8(plat::sidForUid(uid)) + "D:(A;;FR", 0), 0u) << row[5];
    }
    EXPECT_EQ(rows[b + "/notes.txt"][1], "F:R");
    // Mode 444 leaves read access alone, so the owner, BU and WD each get one FR entry. The fixed
    // owner SID requires the files to belong to the account that maps to S-1-5-18.
    EXPECT_EQ(rows[b + "/notes.txt"][5], "O:S-1-5-18D:(A;;FR;;;S-1-5-18)(A;;FR;;;BU)(A;;FR;;;WD)");
    EXPECT_EQ(rows[b + "/.hidden"][1], "F:H");
    EXPECT_EQ(rows[b + "/sub"][1], "D:");
    // A link to a folder counts as a folder, although it is not entered.
    EXPECT_EQ(rows[b + "/link"][1], "D:");

    // The version as readelf reads the block (little-endian words 2 and 3).
    const std::string fromReadelf = trimmed(sh(
        "readelf -x .jv_version " + b + "/app.EXE | python3 -c \"import sys,struct; "
        "h=''.join(l[13:48].replace(' ','') for l in sys.stdin if l.strip().startswith('0x')); "
        "f=struct.unpack('<13I',bytes.fromhex(h)[:52]); "
        "print('%d.%d.%d.%d'%(f[2]>>16,f[2]&0xffff,f[3]>>16,f[3]&0xffff))\""));
    // Words 2 and 3 are 0x10002 and 0x30004, whose high and low halves give 1.2 and 3.4. Checking
    // the literal first keeps two empty strings from passing as equal.
    EXPECT_EQ(fromReadelf, "1.2.3.4");
    EXPECT_EQ(rows[b + "/app.EXE"][4], fromReadelf);
    // A version of all zeros is listed as empty, just like a file without a version block or a
    // folder.
    for (const std::string name : {"zero.dll", "plain.exe", "notes.txt", "sub"}) EXPECT_EQ(rows[b + "/" + name][4], "") << name;
}

TEST_F(TaskListTest, PatternsReachOnlyWhatTheyName) {
    struct Case {
        // A pattern lists what each of its components matches on the way down. The star therefore
        // brings in every entry of base, files included, while INNER, which ignores case, narrows
        // the next level. Without recursion /base/sub gives no line for sub/inner.
        std::string pattern;          // below src
        std::set<std::string> below;  // lines below base, relative to it
    } cases[] = {
        {"/base/sub", {"sub"}},
        {"/base/*/INNER/*.log",
         {"sub", "other", "link", ".hidden", "notes.txt", "plain.exe", "app.EXE", "zero.dll", "sub/inner",
          "other/inner", "sub/inner/deep.log", "other/inner/o.log"}},
        {"/base/none*", {}},
    };
    bool first = true;
    for (const Case& c : cases) {
        // gtest has already called SetUp for the first case and calls TearDown after the last, so
        // only the changes in between are done by hand.
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        // Taken anew for each case, as SetUp creates a different temporary folder.
        const std::string b = src() + "/base";
        auto rows = list({src16(c.pattern), u"listing.csv"});
        std::set<std::string> below;
        for (const auto& [path, row] : rows)
            if (path.rfind(b + "/", 0) == 0) below.insert(path.substr(b.size() + 1));
        EXPECT_EQ(below, c.below) << c.pattern;
        EXPECT_EQ(rows.count("Path"), 1u);
        // The fixed part of a pattern is listed even when the wildcard after it matches nothing.
        EXPECT_EQ(rows.count(b), 1u);
    }
}

TEST_F(TaskListTest, OptionsOtherThanRecursiveAreRefused) {
    TaskList task;
    EXPECT_FALSE(task.Configure({u"/tmp"}));
    // MAXAGE is an option of the collect task and is refused here.
    EXPECT_FALSE(task.Configure({u"/tmp", u"a.csv", u"MAXAGE=3"}));
    // The option is recognized in any case, and a value after its name does not make Configure
    // refuse it.
    EXPECT_TRUE(task.Configure({u"/tmp", u"a.csv", u"Recursive=no"}));
}

}  // namespace
}  // namespace jvdiag
