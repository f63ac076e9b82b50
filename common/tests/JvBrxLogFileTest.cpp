// Log files: where they lie for each kind of process and namespace, the protection of the
// folders and the lock, the registry values, and rotation by size.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/logging/JvBrxLogFile.h"
#include "common/tests/LogTestSupport.h"
#include "platform/KnownFolders.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"

using JvBrxLogging::FileContext;
using namespace logtest;

namespace {

// Leaves init to the caller, because tests check its result, and one puts an obstacle in place
// between construction and init. The product name is fixed, so paths differ by namespace and name
// only.
std::unique_ptr<FileContext> makeContext(const std::u16string& ns, const std::u16string& name, uint32_t flags = 0) {
    auto context = std::make_unique<FileContext>(std::make_unique<JvBrxLogging::FileSystem::Path>(), ns, u"Velmora",
                                                 name, 4, flags);
    return context;
}

// Adds the line end itself, since the context writes the bytes it is given; expected file contents
// therefore end in \r\n.
void write(FileContext& context, const std::string& line) {
    const std::string text = line + "\r\n";
    context.write(text.data(), text.size());
}

// Uses lstat, so a link reports itself and not its target. A failed call gives 0xFFFF, which the
// mask 07777 can't produce, so a missing file can't pass for one with the expected mode.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// Sorted because readdir promises no order. A folder that cannot be opened gives an empty list,
// the same as an empty folder.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Lets the process act as a non-elevated one (or a low-integrity one) for one test.
class ProcessKind {
public:
    ProcessKind(bool elevated, std::optional<plat::DWORD> integrity = std::nullopt) {
        plat::testhooks::setElevated(elevated);
        plat::testhooks::setIntegrityRid(integrity);
    }
    // Clears both overrides even when a failed ASSERT leaves the test early. Objects of this class
    // must not overlap, since the first one destroyed also ends the effect of the other.
    ~ProcessKind() {
        plat::testhooks::setElevated(std::nullopt);
        plat::testhooks::setIntegrityRid(std::nullopt);
    }
};

std::string freshFolder(const std::string& name) {
    const std::string folder = plat::statePath(name);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns a string.
    EXPECT_TRUE(plat::makeDirectories(folder));
    return folder;
}

// A disk that fills in the middle of a line: the file keeps whole lines only, and takes the
// next ones once there is space again. In a child with its own mount namespace and a 64 KiB tmpfs.
TEST(JvBrxLogFile, AFullDiskLeavesNoHalfLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    // A writable array, since mkdtemp replaces the X characters in place.
    char folderTemplate[] = "/tmp/jv-full-log-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string line(100, 'x');
    const std::string text = line + "\r\n";  // 102 bytes: a page boundary falls inside a line
    const pid_t child = ::fork();
    // The child reports through _exit codes, because gtest failures recorded here would not reach
    // the parent. _exit also skips the exit handlers and buffered output copied from the parent.
    // The tmpfs goes away with the child's mount namespace, so the parent can remove the bare
    // folder.
    if (child == 0) {
        // Exit codes: 10 + the step that failed, 0 when every check held.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(11);
        JvBrxLogging::FileSystem::File file;
        const std::string log = folder + "/log";
        // One line first: the file's last page, part full, is what the disk has left for it.
        if (!file.open(log, nullptr) || !file.write(text.data(), text.size())) ::_exit(12);
        const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, '\0');
        // Takes the remaining pages until a write fails. After that the log can grow only inside
        // the page it already has.
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        // Starts at 1 for the line written before the filler. With 4096-byte pages 40 lines fit,
        // 4080 bytes; the next has room for 16 of its 102 bytes, fails, and must leave none of
        // them behind.
        int whole = 1;
        while (file.write(text.data(), text.size())) ++whole;
        struct stat info {};
        if (::stat(log.c_str(), &info) != 0) ::_exit(13);
        // Space for a line or two once the filler has some room again.
        if (whole < 2 || info.st_size != static_cast<off_t>(whole) * static_cast<off_t>(text.size())) ::_exit(14);
        // Emptying the filler frees its pages. The next line must then start right behind the last
        // whole one, so the size grows by exactly one line.
        if (::ftruncate(filler, 0) != 0 || !file.write(text.data(), text.size())) ::_exit(15);
        if (::stat(log.c_str(), &info) != 0 || info.st_size != static_cast<off_t>(whole + 1) * static_cast<off_t>(text.size()))
            ::_exit(16);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    // A value other than 0 names the step that failed in the child.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::rmdir(folder.c_str());
}

}  // namespace

TEST(JvBrxLogFile, FolderFollowsTheNamespace) {
    struct Case {
        std::u16string ns;
        std::string folderNs;  // empty: no NS level
    };
    // The three names ending in default add no folder level. The comparison minds case, so
    // "Default" gets a folder of its own.
    const Case cases[] = {{u"", ""},          {u"default", ""},     {u"yp_default", ""}, {u"mwq_default", ""},
                          {u"hlx", "hlx"},    {u"test", "test"},    {u"Default", "Default"}};
    for (const Case& c : cases) {
        const std::u16string name = u"svc_" + c.ns;
        auto context = makeContext(c.ns, name);
        ASSERT_TRUE(context->init());
        EXPECT_FALSE(context->init()) << "set up once";
        const std::string folder = machineLogFolder("Velmora", c.folderNs);
        const std::string file = folder + "/svc_" + std::string(c.ns.begin(), c.ns.end());
        // The base path has no extension; .log, .1.log and .2.log are added to it.
        EXPECT_EQ(context->basePath(), file);
        write(*context, "line");
        EXPECT_EQ(readFile(file + ".log"), "line\r\n");
    }
}

TEST(JvBrxLogFile, RootPathIsUsedAsStored) {
    // Not expanded: a folder whose name really holds "%ProgramData%".
    const std::string root = freshFolder("custom/100%ProgramData%");
    // The slash at the end of the stored root must not show up doubled in the base path.
    ASSERT_TRUE(setLoggingText(u"", u"RootPath", root + "/", plat::REG_EXPAND_SZ));
    auto context = makeContext(u"", u"svc");
    ASSERT_TRUE(context->init());
    EXPECT_EQ(context->basePath(), root + "/Corvalt/Log/Velmora/svc");

    ASSERT_TRUE(setLoggingText(u"", u"RootPath", "relative/folder"));
    auto relative = makeContext(u"", u"svc");
    EXPECT_FALSE(relative->init()) << "a root that is not an absolute path sets nothing up";
    EXPECT_EQ(relative->basePath(), "");
    // Writing to a context whose init failed must simply return; the line goes nowhere.
    write(*relative, "lost");

    ASSERT_TRUE(setLoggingText(u"", u"RootPath", freshFolder("not-a-text"), plat::REG_MULTI_SZ));
    auto wrongType = makeContext(u"", u"svc");
    ASSERT_TRUE(wrongType->init());
    EXPECT_EQ(wrongType->basePath(), machineLogFolder("Velmora") + "/svc") << "other types count as missing";
}

TEST(JvBrxLogFile, ProcessRightsPickTheRoot) {
    using plat::KnownFolder;
    struct Case {
        bool elevated;
        std::optional<plat::DWORD> integrity;
        KnownFolder folder;
    };
    // Integrity counts only for a process that is not elevated: the second row is low and elevated
    // and still gets the machine-wide folder. Without a low level the choice is the user's local
    // folder.
    const Case cases[] = {
        {true, std::nullopt, KnownFolder::CommonAppData},
        {true, plat::SECURITY_MANDATORY_LOW_RID, KnownFolder::CommonAppData},
        {false, std::nullopt, KnownFolder::LocalAppData},
        {false, plat::SECURITY_MANDATORY_MEDIUM_RID, KnownFolder::LocalAppData},
        {false, plat::SECURITY_MANDATORY_LOW_RID, KnownFolder::LocalLow},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so that the overrides of one row are gone before the next row
        // sets its own.
        ProcessKind kind(c.elevated, c.integrity);
        auto context = makeContext(u"default", u"gui", JvBrxLogging::kFlagSidSuffix);
        ASSERT_TRUE(context->init());
        // The flag adds the account's SID for the elevated rows only, giving gui.S-1-5-18; the
        // others keep plain gui.
        const std::string sid = c.elevated ? "." + std::string("S-1-5-18") : "";
        EXPECT_EQ(context->basePath(), plat::knownFolderPath(c.folder) + "/Corvalt/Log/Velmora/gui" + sid)
            << "elevated " << c.elevated;
    }
    // A non-elevated process takes RootPath from its own hive.
    ASSERT_TRUE(setLoggingText(u"", u"RootPath", freshFolder("machine-root")));
    ProcessKind kind(false);
    const std::string root = freshFolder("user-root");
    // Both hives now hold a root, each with a different folder, so the resulting path shows which
    // one was read.
    ASSERT_TRUE(setLoggingText(u"", u"RootPath", root, plat::REG_SZ, plat::HKEY_CURRENT_USER));
    auto context = makeContext(u"", u"gui");
    ASSERT_TRUE(context->init());
    EXPECT_EQ(context->basePath(), root + "/Corvalt/Log/Velmora/gui");
}

TEST(JvBrxLogFile, FoldersFilesAndLockAreProtected) {
    // A folder that exists already keeps its own protection.
    const std::string corvalt = plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt";
    ASSERT_EQ(::mkdir(corvalt.c_str(), 0700), 0);
    // Set by chmod because the umask can cut bits from the mkdir mode. 0711 is neither of the
    // modes expected for new folders, so a change would show.
    ASSERT_EQ(::chmod(corvalt.c_str(), 0711), 0);

    struct Case {
        uint32_t flags;
        std::u16string ns;
        unsigned folderMode;
        unsigned fileMode;
    };
    for (const Case& c :
         {Case{0, u"", 0755, 0644}, Case{JvBrxLogging::kFlagAdminOnlyFolders, u"admins", 0700, 0600}}) {
        auto context = makeContext(c.ns, u"svc", c.flags);
        ASSERT_TRUE(context->init());
        write(*context, "x");
        // Cutting the path twice gives the product folder and the one above it. The lock lies in
        // the upper one, so the product folder lists nothing but the log.
        const std::string product = context->basePath().substr(0, context->basePath().rfind('/'));
        const std::string logFolder = product.substr(0, product.rfind('/'));
        for (const std::string& folder : {product, logFolder}) EXPECT_EQ(modeOf(folder), c.folderMode) << folder;
        EXPECT_EQ(modeOf(context->basePath() + ".log"), c.fileMode);
        EXPECT_EQ(modeOf(logFolder + "/Velmora.svc.lock"), 0600u) << "nobody else may open the lock";
        EXPECT_EQ(folderEntries(product), std::vector<std::string>{"svc.log"});
    }
    EXPECT_EQ(modeOf(corvalt), 0711u);

    // A process that is not elevated creates with its defaults; its lock is its own.
    ProcessKind kind(false);
    // Fixes the umask, so that the expected 0644 does not depend on the shell that started the
    // tests. The lock must be 0600 regardless.
    const mode_t mask = ::umask(022);
    auto context = makeContext(u"", u"user");
    ASSERT_TRUE(context->init());
    write(*context, "x");
    ::umask(mask);
    EXPECT_EQ(modeOf(context->basePath() + ".log"), 0644u);
    EXPECT_EQ(modeOf(plat::knownFolderPath(plat::KnownFolder::LocalAppData) + "/Corvalt/Log/Velmora.user.lock"),
              0600u);
}

TEST(JvBrxLogFile, LinkedFoldersAreReplacedByRealOnes) {
    const std::string elsewhere = freshFolder("elsewhere");
    const std::string logFolder = machineLogFolder("Velmora");
    // Creates just the parents, which leaves the place of the product folder free for the link.
    ASSERT_TRUE(plat::makeDirectories(logFolder.substr(0, logFolder.rfind('/'))));
    ASSERT_EQ(::symlink(elsewhere.c_str(), logFolder.c_str()), 0);

    auto context = makeContext(u"", u"svc");
    ASSERT_TRUE(context->init());
    write(*context, "stays here");
    struct stat st {};
    // lstat does not follow links, so S_ISDIR holds only if a real folder has taken the link's
    // place.
    ASSERT_EQ(::lstat(logFolder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(readFile(logFolder + "/svc.log"), "stays here\r\n");
    EXPECT_TRUE(folderEntries(elsewhere).empty());
}

TEST(JvBrxLogFile, RegistryValuesByProgramThenProductThenGlobal) {
    struct Case {
        std::optional<uint32_t> program, product, global;
        uint32_t expected;
    };
    // The first level that has a value wins, and 0 is a value like others. 0xFFFFFFFF passes the
    // question on from program and product, but at the global level it is returned as it is, and
    // the default of 50 is not used.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 50},
        {std::nullopt, std::nullopt, 7, 7},
        {std::nullopt, 9, 7, 9},
        {3, 9, 7, 3},
        {0, 9, 7, 0},
        {0xFFFFFFFFu, 9, 7, 9},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 7, 7},
        {std::nullopt, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Fresh names per case, so earlier values do not linger.
        const std::u16string product = u"P" + std::u16string(1, static_cast<char16_t>(u'a' + round));
        const std::u16string program = u"app";
        // Alternates between two value names, so the order of lookup is shown for more than one
        // setting.
        const char16_t* value = round % 2 ? u"LogMaxSizeKB" : u"LogLevel";
        if (c.program) {
            ASSERT_TRUE(setLoggingDword(product + u"\\" + program, value, *c.program));
        }
        if (c.product) {
            ASSERT_TRUE(setLoggingDword(product, value, *c.product));
        }
        // The global key is shared by the rounds, unlike the product keys, so each round writes it
        // again, as a number or as a text that does not count.
        if (c.global) {
            ASSERT_TRUE(setLoggingDword(u"", value, *c.global));
        } else {
            ASSERT_TRUE(setLoggingText(u"", value, "not a number"));  // wrong type: missing
        }
        EXPECT_EQ(JvBrxLogging::readLoggingDword(value, product, program, 50), c.expected) << "case " << round;
        ++round;
    }
}

TEST(JvBrxLogFile, RotationKeepsTheFileAndTwoOlderOnes) {
    ASSERT_TRUE(setLoggingDword(u"Velmora\\svc", u"LogMaxSizeKB", 1));
    auto context = makeContext(u"", u"svc");
    ASSERT_TRUE(context->init());
    EXPECT_EQ(context->maxSize(), 1024u);
    // Lines are 48 to 56 bytes long, about 15 KB in all. With a limit of 1024 bytes that fills far
    // more than three files, so the oldest ones must have been dropped.
    for (int i = 0; i < 300; ++i) write(*context, "line " + std::to_string(i) + std::string(40 + i % 7, '.'));

    const std::string base = context->basePath();
    EXPECT_EQ(folderEntries(base.substr(0, base.rfind('/'))),
              (std::vector<std::string>{"svc.1.log", "svc.2.log", "svc.log"}));
    int last = -1;
    // Read from oldest to newest, so that the line numbers must rise by one across the file
    // borders too.
    for (const std::string& file : {base + ".2.log", base + ".1.log", base + ".log"}) {
        const std::string text = readFile(file);
        const std::vector<std::string> lines = readLines(file);
        ASSERT_FALSE(lines.empty()) << file;
        if (file != base + ".log") {
            // Each older file ends with the line that took it to the limit.
            EXPECT_GE(text.size(), 1024u) << file;
            // Without its last line and that line's \r\n the file was still below the limit. A
            // line is thus written whole, and the file is rotated before the next one.
            EXPECT_LT(text.size() - lines.back().size() - 2, 1024u) << file;
        }
        for (const std::string& line : lines) {
            // Skips "line "; stoi then stops at the first dot.
            const int n = std::stoi(line.substr(5));
            // The first line read only sets the starting number, since the lines before it went
            // with the dropped files.
            if (last >= 0) {
                EXPECT_EQ(n, last + 1) << "no line lost between the kept files";
            }
            last = n;
        }
    }
    EXPECT_EQ(last, 299);
}

TEST(JvBrxLogFile, LimitZeroPutsEveryLineIntoAFreshFile) {
    // Zero does not mean unlimited. Even an empty file has reached a limit of 0, so each write
    // rotates first; after four lines the three newest are left and "one" has dropped off the end.
    ASSERT_TRUE(setLoggingDword(u"Velmora", u"LogMaxSizeKB", 0));
    auto context = makeContext(u"", u"svc");
    ASSERT_TRUE(context->init());
    for (const char* line : {"one", "two", "three", "four"}) write(*context, line);
    const std::string base = context->basePath();
    EXPECT_EQ(readFile(base + ".log"), "four\r\n");
    EXPECT_EQ(readFile(base + ".1.log"), "three\r\n");
    EXPECT_EQ(readFile(base + ".2.log"), "two\r\n");
}

TEST(JvBrxLogFile, FilesThatMustNotBeAppendedToAreRotatedAway) {
    const std::string outside = freshFolder("outside") + "/target";
    struct Case {
        const char* what;
        // Returns void, so that the lambdas may use ASSERT, and takes no captures, so that they
        // convert to plain function pointers.
        void (*prepare)(const std::string& current, const std::string& outside);
    };
    const Case cases[] = {
        {"UTF-16 byte-order mark",
         [](const std::string& current, const std::string&) {
             FILE* f = std::fopen(current.c_str(), "wb");
             // The length is given as 4 because the text holds a zero byte: the mark FF FE, then
             // an x in two bytes.
             std::fwrite("\xff\xfex\0", 1, 4, f);
             std::fclose(f);
         }},
        {"second hard link",
         [](const std::string& current, const std::string& outside) {
             FILE* f = std::fopen(outside.c_str(), "wb");
             std::fclose(f);
             ASSERT_EQ(::link(outside.c_str(), current.c_str()), 0);
         }},
        {"symbolic link",
         [](const std::string& current, const std::string& outside) {
             FILE* f = std::fopen(outside.c_str(), "wb");
             std::fclose(f);
             ASSERT_EQ(::symlink(outside.c_str(), current.c_str()), 0);
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        // A new name per case (f0, f1, f2) keeps the rotated file of one case out of the next.
        auto context = makeContext(u"", u"f" + std::u16string(1, static_cast<char16_t>(u'0' + round++)));
        ASSERT_TRUE(context->init());
        const std::string current = context->basePath() + ".log";
        // Runs after init and before the first write, so it is the write that has to notice the
        // unsuitable file.
        c.prepare(current, outside);
        const std::string before = readFile(current);
        write(*context, "fresh");
        EXPECT_EQ(readFile(current), "fresh\r\n") << c.what;
        struct stat st {};
        ASSERT_EQ(::lstat(current.c_str(), &st), 0);
        // The new file must be a regular one with a single name; one that is still linked
        // elsewhere would have a link count of 2.
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << c.what;
        EXPECT_EQ(readFile(context->basePath() + ".1.log"), before) << c.what << ": moved aside";
        EXPECT_EQ(readFile(outside), "") << c.what << ": never written through";
        ::unlink(outside.c_str());
    }
}

TEST(JvBrxLogFile, AFileDeletedOrMovedByOthersIsReopenedWithinASecond) {
    ASSERT_TRUE(setLoggingDword(u"Velmora", u"LogMaxSizeKB", 1024));
    auto clock = std::make_shared<ManualClock>();
    // Built directly and not by makeContext, which has no place for the manual clock.
    FileContext context(std::make_unique<JvBrxLogging::FileSystem::Path>(), u"", u"Velmora", u"svc", 4, 0, clock);
    ASSERT_TRUE(context.init());
    const std::string current = context.basePath() + ".log";
    const std::string older = context.basePath() + ".1.log";
    write(context, "first");
    ASSERT_EQ(::unlink(current.c_str()), 0);
    // One millisecond short of the interval: the context still writes to the open file, which no
    // longer has a name, and that line is lost.
    clock->advance(999);
    write(context, "into the deleted file");
    EXPECT_FALSE(exists(current));
    // Now a full second has passed, so the context looks at the path again, finds no file and
    // creates one.
    clock->advance(1);
    write(context, "after deletion");
    EXPECT_EQ(readFile(current), "after deletion\r\n");

    // Another writer with a smaller limit rotated the file this one holds.
    ASSERT_EQ(::rename(current.c_str(), older.c_str()), 0);
    // A rename does not affect the open file, so this line follows "after deletion" in what is now
    // .1.log and is not lost.
    write(context, "still in the moved file");
    clock->advance(1000);
    write(context, "after rotation");
    EXPECT_EQ(readFile(current), "after rotation\r\n");
    EXPECT_EQ(readFile(older), "after deletion\r\nstill in the moved file\r\n");
}

TEST(JvBrxLogFile, LimitsOfFourGibibytesAndMoreDoNotWrap) {
    ASSERT_TRUE(setLoggingDword(u"", u"LogMaxSizeKB", 4194304));
    auto context = makeContext(u"", u"big");
    ASSERT_TRUE(context->init());
    // 4194304 * 1024 is 2^32, which in 32 bits would wrap to 0. A limit of 0 rotates before each
    // line, so the log would hold just "c" and a .1.log would exist.
    EXPECT_EQ(context->maxSize(), 4294967296ull);
    for (const char* line : {"a", "b", "c"}) write(*context, line);
    EXPECT_EQ(readFile(context->basePath() + ".log"), "a\r\nb\r\nc\r\n");
    EXPECT_FALSE(exists(context->basePath() + ".1.log"));

    ASSERT_TRUE(setLoggingDword(u"", u"LogMaxSizeKB", 0xFFFFFFFFu));
    auto largest = makeContext(u"", u"big2");
    ASSERT_TRUE(largest->init());
    // The largest stored number is taken as a real size here, and its product needs 42 bits.
    EXPECT_EQ(largest->maxSize(), 0xFFFFFFFFull * 1024);
}

TEST(JvBrxLogFile, WithoutTheCrossProcessFlagThereIsNoLockFile) {
    // This flag keeps the lock inside the process, so writing must work without a lock file being
    // created.
    auto context = makeContext(u"", u"private", JvBrxLogging::kFlagUnnamedMutex);
    ASSERT_TRUE(context->init());
    write(*context, "mine");
    EXPECT_EQ(readFile(context->basePath() + ".log"), "mine\r\n");
    EXPECT_FALSE(exists(plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/Log/Velmora.private.lock"));
}

// A lock file that cannot be opened (here a folder stands at its path) is reported once,
// and the lines still reach the file instead of being dropped one by one.
TEST(JvBrxLogFile, ALockFileThatCannotBeOpenedIsReportedOnceAndLinesStillGetWritten) {
    auto context = makeContext(u"", u"nolock");
    const std::string lockFile = plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/Log/Velmora.nolock.lock";
    // Opening a folder for writing fails even for root, whom permission bits would not stop.
    ASSERT_TRUE(plat::makeDirectories(lockFile));
    ::testing::internal::CaptureStderr();
    const bool initialised = context->init();
    write(*context, "first");
    write(*context, "second");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // Asserted only after the capture has ended; returning earlier would leave stderr redirected
    // for the tests that follow.
    ASSERT_TRUE(initialised);
    EXPECT_EQ(context->lockPath(), lockFile);
    const std::string report = "JV_BRX_LOG failure: cannot open the lock file " + lockFile +
                               "; lines are written without the cross-process lock\r\n";
    EXPECT_EQ(errors, report);
    // The report also goes into the log itself, ahead of the first line. Two writes with one
    // report show that the failure is remembered and not announced again.
    EXPECT_EQ(readFile(context->basePath() + ".log"), report + "first\r\nsecond\r\n");
}

TEST(JvBrxLogFile, RemoveFileLeavesNothingBehind) {
    auto context = makeContext(u"", u"svc");
    ASSERT_TRUE(context->init());
    write(*context, "x");
    const std::string folder = machineLogFolder("Velmora");
    context->removeFile(context->basePath() + ".log");
    // The folder must be empty, so the file may not linger under a temporary or rotated name
    // either. The lock lies one level up and does not count here.
    EXPECT_TRUE(folderEntries(folder).empty());
}
