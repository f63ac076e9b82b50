// The local store: verify and repair against the test update server (one request per
// broken file), check content, clean-ups, deletion, the queries and the update list's
// lines, and the import from a folder compared with `cmp` against the source files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "jvlib/jvvorn2.h"
#include "platform/testsupport/RunCommand.h"
#include "toolkit/corvalt/tests/vorn2_server_fixture.h"
#include "toolkit/corvalt/tests/vorn2_test_files.h"

extern "C" {
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"
}

namespace {

using vorn2test::put;
using vorn2test::random_bytes;
using vorn2test::slurp;

// These tests exercise the client's on-disk store and judge it with outside tools such as cmp,
// sha256sum and ls as well as by its result codes. SetUp builds two versions of one channel, packs
// each into an archive, and leaves version 2 as the held one, with its files also on the test
// server under their digests. A test then damages, deletes or replaces part of that state, calls
// the store through the command line or the handle v_, and compares results and folder contents.
// The import tests reuse this set-up but may first swap what the store holds.
const char *const kFiles[] = {"a.bin", "k.txt", "n.txt"};

class Vorn2Store : public vorn2test::ServerTest {
protected:
    void SetUp() override
    {
        StartServer();
        src_ = dir_ + "/src";
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + src_ + "/1 " + src_ + "/2 " + data_ + "/chanA/2").exitCode, 0);
        put(src_ + "/1/a.bin", random_bytes(150000, 11));
        put(src_ + "/1/k.txt", random_bytes(30000, 12));
        put(src_ + "/1/n.txt", random_bytes(20000, 13));
        put(src_ + "/2/a.bin", random_bytes(160000, 14));
        // Size and seed equal those of version 1, so k.txt is identical in both versions. The
        // difference import relies on this when it leaves the file out of the archive.
        put(src_ + "/2/k.txt", random_bytes(30000, 12));
        put(src_ + "/2/n.txt", random_bytes(70000, 15));
        ASSERT_EQ(make_archive("chanA", 1, dir_ + "/h1.json", dir_ + "/ar1",
                               "plain:" + src_ + "/1/a.bin plain:" + src_ + "/1/k.txt plain:" + src_ + "/1/n.txt"),
                  0);
        ASSERT_EQ(make_archive("chanA", 2, dir_ + "/h2.json", dir_ + "/ar2",
                               "bzip2:" + src_ + "/2/a.bin plain:" + src_ + "/2/k.txt plain:" + src_ + "/2/n.txt"),
                  0);
        // version 2 held; the server has its files by digest for repairs
        ASSERT_EQ(jvtest::runCommand("cp " + src_ + "/2/* " + data_ + "/chanA/2/ && cd " + src_ +
                                     "/2 && for f in *; do cp $f " + srv_ + "/files/$(sha256sum $f | cut -c1-64); done")
                      .exitCode,
                  0);
        // The stored header is what makes version 2 the held version. It has to be in place before
        // the data folder is set below, because that call reads the headers found there into the
        // handle's list of local versions.
        put(data_ + "/chanA/header.json", slurp(dir_ + "/h2.json"));
        v_ = jv_vorn2_create();
        ASSERT_NE(v_, nullptr);
        ASSERT_EQ(jv_vorn2_set_datadir_utf8(v_, data_.c_str()), 0);
        ASSERT_EQ(jv_vorn2_set_url_utf8(v_, base_.c_str()), 0);
    }
    void TearDown() override
    {
        jv_vorn2_destroy(v_);
        StopServer();
    }
    // cmp exits with 0 only for identical files; a missing file gives another code, so it counts
    // as different here.
    bool same(const std::string &a, const std::string &b) { return jvtest::runCommand("cmp " + a + " " + b).exitCode == 0; }
    bool held_intact()
    {
        bool all = true;
        for (const char *f : kFiles)
            all = all && same(src_ + "/2/" + f, data_ + "/chanA/2/" + f);
        return all;
    }
    // Each name is followed by one space, so expected strings end in a space and an empty folder
    // gives an empty string.
    std::string listing(const std::string &folder)
    {
        return jvtest::runCommand("ls -A " + folder + " | tr '\\n' ' '").output;
    }
    // sha256sum prints the digest first, as 64 hex digits, and the file name after it.
    std::string sha(const std::string &path) { return jvtest::runCommand("sha256sum " + path).output.substr(0, 64); }
    std::string src_;
    jvvorn2 *v_ = nullptr;
};

TEST_F(Vorn2Store, VerifyAndRepairFetchesOnlyBrokenFiles)
{
    // With nothing broken the answer is 17, not 0, and the server is not contacted; 0 is the
    // answer after a successful repair.
    EXPECT_EQ(cli("verify-and-repair chanA"), "17\n");
    EXPECT_TRUE(requests().empty());
    struct Case {
        const char *what, *damage;
    };
    // Each damage string is a printf format with one %s for the target path. In the first case
    // conv=notrunc keeps the file's length, so the size alone cannot reveal the change.
    const std::vector<Case> cases = {
        {"one byte changed", "printf X | dd of=%s bs=1 seek=1000 conv=notrunc 2>/dev/null"},
        {"cut short", "truncate -s 100 %s"},
        {"deleted", "rm %s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The request log is emptied for each round, so the count of one below belongs to this
        // damage alone.
        clear_requests();
        const std::string target = data_ + "/chanA/2/n.txt";
        char command[512];
        snprintf(command, sizeof command, c.damage, target.c_str());
        ASSERT_EQ(jvtest::runCommand(command).exitCode, 0);
        EXPECT_EQ(jv_vorn2_verify_and_repair_utf8(v_, "chanA"), 0);
        // This has to be a fatal check, because the next line indexes the first request.
        ASSERT_EQ(requests().size(), 1u);
        EXPECT_EQ(requests()[0]["path"], "f/" + sha(src_ + "/2/n.txt"));
        EXPECT_TRUE(held_intact());
    }
    // the server lacks the file: the repair fails and says so
    jvtest::runCommand("rm " + srv_ + "/files/* && truncate -s 10 " + data_ + "/chanA/2/a.bin");
    // The same 207 answers two situations: a repair whose file cannot be fetched, and a channel
    // with no stored header.
    EXPECT_EQ(jv_vorn2_verify_and_repair_utf8(v_, "chanA"), 207);
    EXPECT_EQ(jv_vorn2_verify_and_repair_utf8(v_, "nochannel"), 207);
}

TEST_F(Vorn2Store, CheckContentStopsAtTheFirstMismatchAndTouchesNothing)
{
    EXPECT_EQ(cli("check-content chanA"), "0\n");
    // Bytes 7 and 8 of k.txt are overwritten and n.txt is removed, so two files are wrong in
    // different ways. The copy k.damaged later shows that the check did not repair what it found.
    ASSERT_EQ(jvtest::runCommand("printf XY | dd of=" + data_ + "/chanA/2/k.txt bs=1 seek=7 conv=notrunc 2>/dev/null && "
                                 "cp " + data_ + "/chanA/2/k.txt " + dir_ + "/k.damaged && rm " + data_ + "/chanA/2/n.txt")
                  .exitCode,
              0);
    EXPECT_EQ(cli("check-content chanA"), "214\n"); // k.txt comes before the missing n.txt
    EXPECT_TRUE(same(dir_ + "/k.damaged", data_ + "/chanA/2/k.txt"));
    EXPECT_TRUE(requests().empty());
    // With k.txt restored by hand, the check gets as far as the missing n.txt, and the code
    // changes from 214 for wrong content to 207 for an absent file.
    ASSERT_EQ(jvtest::runCommand("cp " + src_ + "/2/k.txt " + data_ + "/chanA/2/").exitCode, 0);
    EXPECT_EQ(cli("check-content chanA"), "207\n");
    EXPECT_EQ(cli("check-content other"), "207\n");
}

TEST_F(Vorn2Store, CleanUpChannelKeepsTheHeldVersionAndHeaders)
{
    // The leftovers cover different kinds of entry: a version folder with a subfolder, which needs
    // recursive removal, loose files, and a symbolic link. The backup header is the one addition
    // that must survive.
    ASSERT_EQ(jvtest::runCommand("cd " + data_ + "/chanA && mkdir -p 1/sub && touch 1/sub/x dnld_state.json "
                                 "patch.bsdiff header.json.bak && ln -s /tmp old-link")
                  .exitCode,
              0);
    EXPECT_EQ(cli("clean-up-channel chanA"), "0\n");
    EXPECT_EQ(listing(data_ + "/chanA"), "2 header.json header.json.bak ");
    EXPECT_TRUE(held_intact());
    EXPECT_EQ(cli("clean-up-channel other"), "207\n");
}

TEST_F(Vorn2Store, CleanUpVersion)
{
    ASSERT_EQ(jvtest::runCommand("mkdir -p " + data_ + "/chanA/1/d && touch " + data_ + "/chanA/1/d/f").exitCode, 0);
    struct Case {
        const char *version, *result, *left;
    };
    // The order matters: the first three requests are refused and must leave both folders, and the
    // last one removes folder 1. Held version 2 gives 206, the invalid number 0 gives 22, and
    // version 5, which has no folder, gives 207.
    const std::vector<Case> cases = {
        {"2", "206\n", "1 2 header.json "},
        {"0", "22\n", "1 2 header.json "},
        {"5", "207\n", "1 2 header.json "},
        {"1", "0\n", "2 header.json "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cli(std::string("clean-up-version chanA ") + c.version), c.result) << c.version;
        EXPECT_EQ(listing(data_ + "/chanA"), c.left) << c.version;
    }
    EXPECT_TRUE(held_intact());
}

TEST_F(Vorn2Store, DeleteChannelKeepsTheRegistration)
{
    ASSERT_EQ(jv_vorn2_channel_register_utf8(v_, "chanA"), 0);
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "chanA"), 2);
    EXPECT_EQ(jv_vorn2_delete_channel_utf8(v_, "chanA"), 0);
    EXPECT_FALSE(std::ifstream(data_ + "/chanA/header.json").good());
    EXPECT_EQ(listing(data_), "");
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "chanA"), 0);
    // Answer 17 means the name is already registered, which shows that deleting the channel's data
    // left the registration alone.
    EXPECT_EQ(jv_vorn2_channel_register_utf8(v_, "chanA"), 17);
    EXPECT_EQ(jv_vorn2_delete_channel_utf8(v_, "chanA"), 207);
    EXPECT_EQ(jv_vorn2_get_version_utf8(v_, "chanA"), -1);
}

TEST_F(Vorn2Store, Queries)
{
    EXPECT_EQ(cli("fetch-path chanA"), data_ + "/chanA/2\n");
    EXPECT_EQ(cli("get-version chanA"), "2\n");
    EXPECT_EQ(cli("get-cookie chanA"), "c1\n");
    EXPECT_EQ(cli("fetch-title chanA"), "fixture\n");
    for (const char *command : {"fetch-path", "get-cookie", "fetch-title"})
        EXPECT_EQ(cli(std::string(command) + " other"), "(null)\n") << command;
    EXPECT_EQ(cli("get-version other"), "-1\n");
    // Names that would step out of the data folder or contain a slash are answered like unknown
    // channels. The expected text is picked by letters: only get-version has 'v' at index 4, so it
    // expects -1, while get-cookie has 'c' there and the fetch commands start with 'f'.
    for (const char *refused : {"fetch-path ../chanA", "get-cookie chanA/", "fetch-title ..", "get-version ../chanA"})
        EXPECT_EQ(cli(refused), refused[0] == 'g' && refused[4] == 'v' ? "-1\n" : "(null)\n") << refused;
    // versions that do not fit the answer
    std::string header = slurp(dir_ + "/h2.json");
    // The searched text is 12 characters long, which is the length replaced below. Each round
    // edits a fresh copy of the header, so this offset stays valid.
    const size_t at = header.find("\"version\": 2");
    // 2147483648 is one more than a signed 32-bit int can hold. These stored but unusable versions
    // give -2, which keeps them apart from the -1 of an unknown channel.
    for (const char *version : {"2147483648", "0", "-4"}) {
        std::string text = header;
        text.replace(at, 12, std::string("\"version\": ") + version);
        put(data_ + "/chanA/header.json", text);
        EXPECT_EQ(cli("get-version chanA"), "-2\n") << version;
    }
    // This header has no title, so it does not parse, and no backup header exists here to fall
    // back on.
    put(data_ + "/chanA/header.json", "{\"type\":\"chanA\",\"version\":2,\"files\":[]}");
    EXPECT_EQ(cli("fetch-title chanA"), "(null)\n");
}

TEST_F(Vorn2Store, UpdatesListLines)
{
    // The second update carries nothing but its type, to show the fill-ins: -1 for the version and
    // N/A for the texts. The final 0 in the output is the command's result, not a list line.
    put(srv_ + "/list.json", "{\"updates\":[{\"type\":\"chanA\",\"version\":2,\"cookie\":\"c1\",\"segmentation_rules\":"
                             "\"r1\"},{\"type\":\"chanB\"}]}");
    EXPECT_EQ(cli("list"), "updates #0: type chanA version 2 cookie c1 segmentation r1\n"
                           "updates #1: type chanB version -1 cookie N/A segmentation N/A\n"
                           "0\n");
    put(srv_ + "/list.json", "{\"updates\":[]}");
    EXPECT_EQ(cli("list"), "0\n");
    EXPECT_EQ(jv_vorn2_updates_list(v_), -1); // nothing refreshed yet
}

// SetUp is inherited, so an import test starts with version 2 held and has to empty or replace the
// store before an import can prove anything.
class Vorn2Import : public Vorn2Store {
protected:
    // A folder with a header and archives, named as the import expects.
    std::string folder(const std::string &name, const std::string &header,
                       const std::vector<std::pair<std::string, std::string>> &archives)
    {
        const std::string path = dir_ + "/" + name;
        // Failures are recorded with EXPECT because the fatal ASSERT forms cannot be used in a
        // function that returns a value.
        EXPECT_EQ(jvtest::runCommand("mkdir -p " + path).exitCode, 0);
        put(path + "/header.json", header);
        for (const auto &[file, from] : archives)
            EXPECT_EQ(jvtest::runCommand("cp " + from + " " + path + "/" + file).exitCode, 0);
        return path;
    }
    // The folder is removed directly on disk, without any call to the handle v_.
    void empty_store() { jvtest::runCommand("rm -rf " + data_ + "/chanA"); }
    void hold_version1()
    {
        empty_store();
        jvtest::runCommand("mkdir -p " + data_ + "/chanA/1 && cp " + src_ + "/1/* " + data_ + "/chanA/1/");
        put(data_ + "/chanA/header.json", slurp(dir_ + "/h1.json"));
    }
};

TEST_F(Vorn2Import, FullAndDifferenceArchivesGiveTheSameFiles)
{
    empty_store();
    const std::string full = folder("full", slurp(dir_ + "/h2.json"), {{"2_archive", dir_ + "/ar2"}});
    EXPECT_EQ(cli("import " + full), "0\n");
    EXPECT_TRUE(held_intact());
    EXPECT_EQ(slurp(data_ + "/chanA/header.json"), slurp(dir_ + "/h2.json"));
    // the difference from version 1: a patch, an unchanged file left out, a new file
    ASSERT_EQ(make_archive("chanA", 2, dir_ + "/h2d.json", dir_ + "/ar2from1",
                           "bsdiff:" + src_ + "/1/a.bin:" + src_ + "/2/a.bin absent:" + src_ + "/2/k.txt bzip2:" +
                               src_ + "/1/n.txt:" + src_ + "/2/n.txt"),
              0);
    // Version 1 must be held for this import: the patch for a.bin needs the old file as its base,
    // and k.txt is not in the archive, so its content can come only from the held version.
    hold_version1();
    const std::string diff = folder("diff", slurp(dir_ + "/h2d.json"), {{"2_from_1_archive", dir_ + "/ar2from1"}});
    EXPECT_EQ(cli("import " + diff), "0\n");
    EXPECT_TRUE(held_intact());
    EXPECT_FALSE(std::ifstream(data_ + "/chanA/dnld_state.json").good());
    // a difference from a version not held
    hold_version1();
    // The archive bytes are the same as before; the base version 5 in the file name is what
    // differs. The result is 202, and the stored header stays that of version 1.
    const std::string other = folder("other", slurp(dir_ + "/h2d.json"), {{"2_from_5_archive", dir_ + "/ar2from1"}});
    EXPECT_EQ(cli("import " + other), "202\n");
    EXPECT_EQ(slurp(data_ + "/chanA/header.json"), slurp(dir_ + "/h1.json"));
}

TEST_F(Vorn2Import, RefusedFolders)
{
    std::string escaping = slurp(dir_ + "/h2.json");
    escaping.replace(escaping.find("\"chanA\""), 7, "\"../x\"");
    std::string unversioned = slurp(dir_ + "/h2.json");
    unversioned.replace(unversioned.find("\"version\": 2"), 12, "\"version\": 0");
    struct Case {
        const char *what;
        std::string header;
    };
    const std::vector<Case> cases = {
        {"a type that leaves the data folder", escaping},
        {"version 0", unversioned},
        {"not a header", "[]"},
    };
    // The listing is taken before the bad folders are made, and the later one filters them out, so
    // the two should match. It holds names only; held_intact covers the contents of version 2.
    const std::string before = jvtest::runCommand("find " + dir_ + " | sort").output;
    int k = 0;
    for (const Case &c : cases) {
        const std::string path = folder("bad" + std::to_string(k++), c.header, {{"2_archive", dir_ + "/ar2"}});
        EXPECT_EQ(jv_vorn2_get_update_from_directory_utf8(v_, path.c_str()), 22) << c.what;
    }
    EXPECT_EQ(jv_vorn2_get_update_from_directory_utf8(v_, (dir_ + "/missing").c_str()), 22);
    // nothing made outside the data folder, nothing changed in it
    const std::string after = jvtest::runCommand("find " + dir_ + " -not -path '" + dir_ + "/bad*' | sort").output;
    EXPECT_EQ(after, before);
    EXPECT_FALSE(std::ifstream(dir_ + "/x").good());
    EXPECT_TRUE(held_intact());
}

// A cut archive leaves its whole entries and a state; the full file then resumes there.
TEST_F(Vorn2Import, CutArchiveResumes)
{
    empty_store();
    const std::string archive = slurp(dir_ + "/ar2");
    const std::string path = folder("cut", slurp(dir_ + "/h2.json"), {});
    // The archive keeps its first four fifths, so its end is missing while at least one whole
    // entry should remain before the cut.
    put(path + "/2_archive", archive.substr(0, archive.size() * 8 / 10));
    EXPECT_EQ(jv_vorn2_get_update_from_directory_utf8(v_, path.c_str()), 214);
    const auto state = nlohmann::json::parse(slurp(data_ + "/chanA/dnld_state.json"));
    const uint64_t handled = state["handled"];
    EXPECT_GT(handled, 0u);
    // The handled count stops at the end of the last complete entry, so it must lie below the cut,
    // not at it.
    EXPECT_LT(handled, archive.size() * 8 / 10);
    // The header is not stored for an unfinished import, so the partial version does not pass for
    // a held one.
    EXPECT_FALSE(std::ifstream(data_ + "/chanA/header.json").good());
    // the rest: bytes before the state's offset are never read again, so spoil them
    std::string rest = archive;
    // If the second import read from the beginning, it would meet zeros where the first entry's
    // magic belongs and be refused.
    std::fill(rest.begin(), rest.begin() + static_cast<long>(handled), '\0');
    put(path + "/2_archive", rest);
    EXPECT_EQ(jv_vorn2_get_update_from_directory_utf8(v_, path.c_str()), 0);
    EXPECT_TRUE(held_intact());
    EXPECT_FALSE(std::ifstream(data_ + "/chanA/dnld_state.json").good());
}

} // namespace
