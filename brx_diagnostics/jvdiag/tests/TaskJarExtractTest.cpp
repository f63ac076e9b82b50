// The jar extract task on archives `zip` made, read back with unzip.
#include <sys/stat.h>

#include "brx_diagnostics/jvdiag/tasks/TaskJarExtract.h"
#include "brx_diagnostics/jvdiag/tests/TaskFixture.h"

namespace jvdiag {
namespace {

class TaskJarExtractTest : public TaskFixture {
protected:
    void SetUp() override {
        TaskFixture::SetUp();
        // A deflated text, a stored one, an empty entry and a folder entry.
        sh("cd " + src() + " && mkdir -p jar/META-INF jar/conf && "
           "printf 'Manifest-Version: 1.0\\n' > jar/META-INF/MANIFEST.MF && "
           "seq 1 3000 | sed 's/^/key.line=/' > jar/conf/App.Properties && "
           "printf 'stored bytes \\001\\377 kept' > jar/conf/raw.bin && : > jar/empty.txt && "
           "cd jar && zip -q -r ../app.jar META-INF conf/App.Properties empty.txt && zip -q -0 ../app.jar conf/raw.bin");
    }
    std::string jar() const { return src() + "/app.jar"; }
    bool extract(const std::string& jarFile, const std::u16string& entry, const std::u16string& dest) {
        auto task = std::make_shared<TaskJarExtract>();
        EXPECT_TRUE(task->Configure({plat::toUtf16(jarFile), entry, dest}));
        return task->ProcessWrap(*manager_, stop_);
    }
    // Writes the archive (once, after the tasks) with a control entry, so that it exists even
    // when every other extraction added nothing.
    void pack() {
        EXPECT_TRUE(extract(jar(), u"meta-inf/manifest.mf", u"control.mf"));
        ASSERT_TRUE(manager_->CompressFiles(nullptr));
    }
    std::string warning(const char* text, const std::string& jarFile, const std::string& entry,
                        const std::string& dest) {
        return std::string(text) + ", jarFile: " + jarFile + ", pathInJar: " + entry + ", dest: " + dest;
    }
};

TEST_F(TaskJarExtractTest, TheEntryIsFoundIgnoringCaseAndCopiedUnchanged) {
    EXPECT_TRUE(extract(jar(), u"CONF/app.PROPERTIES", u"out\\app.properties"));
    EXPECT_TRUE(extract(jar(), u"conf/raw.bin", u"raw.bin"));
    EXPECT_TRUE(extract(jar(), u"empty.txt", u"empty.txt"));  // succeeds, adds nothing
    pack();
    EXPECT_EQ(names(), "control.mf\nout/app.properties\nraw.bin\n");
    EXPECT_EQ(entry("out/app.properties"), sh("unzip -p '" + jar() + "' conf/App.Properties"));
    EXPECT_EQ(entry("out/app.properties").size(), 3000u * 10 + 9 * 1 + 90 * 2 + 900 * 3 + 2001 * 4);  // prefix and newline, digits
    EXPECT_EQ(entry("raw.bin"), sh("unzip -p '" + jar() + "' conf/raw.bin"));
}

TEST_F(TaskJarExtractTest, FailuresNameTheArchiveTheEntryAndTheDestination) {
    sh("echo 'not a zip' > " + src() + "/plain.jar");
    struct Case {
        std::string jarFile;
        const char* entry;
        const char* message;  // null: fails without a word
    };
    const Case cases[] = {
        {src() + "/missing.jar", "a", nullptr},
        {src() + "/jar", "a", nullptr},  // a folder is no archive file
        {src() + "/plain.jar", "a", "Failed to open zip file"},
        {jar(), "conf/none.txt", "Failed to locate file in archive"},
    };
    for (const Case& c : cases) {
        const std::string before = log();
        EXPECT_FALSE(extract(c.jarFile, plat::toUtf16(c.entry), u"dest.txt")) << c.jarFile;
        const std::string added = log().substr(before.size());
        if (c.message) {
            EXPECT_NE(added.find(warning(c.message, c.jarFile, c.entry, "dest.txt")), std::string::npos) << added;
        } else {
            EXPECT_EQ(added.find("TaskJarExtract"), std::string::npos) << added;
        }
    }
    pack();
    EXPECT_EQ(names(), "control.mf\n");
    auto task = std::make_shared<TaskJarExtract>();
    EXPECT_FALSE(task->Configure({u"a.jar", u"entry"}));
    EXPECT_FALSE(task->Configure({u"a.jar", u"entry", u"dest", u"more"}));
}

// Flipped bytes inside an entry's data: the copy fails and nothing reaches the archive,
// whether inflating breaks or only the checksum tells.
TEST_F(TaskJarExtractTest, DamagedEntryDataFailsTheTask) {
    sh("/usr/bin/python3 - '" + jar() + "' <<'EOF'\n"
       "import sys, zipfile\n"
       "path = sys.argv[1]\n"
       "with zipfile.ZipFile(path) as z:\n"
       "    infos = {i.filename: i for i in z.infolist()}\n"
       "data = bytearray(open(path, 'rb').read())\n"
       "for name in ('conf/App.Properties', 'conf/raw.bin'):\n"
       "    i = infos[name]\n"
       "    o = i.header_offset\n"
       "    start = o + 30 + int.from_bytes(data[o+26:o+28], 'little') + int.from_bytes(data[o+28:o+30], 'little')\n"
       "    data[start + i.compress_size // 2] ^= 0x5a\n"
       "open(path, 'wb').write(bytes(data))\n"
       "EOF");
    for (const char* name : {"conf/App.Properties", "conf/raw.bin"}) {
        const std::string before = log();
        EXPECT_FALSE(extract(jar(), plat::toUtf16(name), u"damaged.txt")) << name;
        EXPECT_NE(log().substr(before.size()).find(warning("Failed to read file in archive", jar(), name, "damaged.txt")),
                  std::string::npos)
            << name;
    }
    pack();
    EXPECT_EQ(names(), "control.mf\n");
}

}  // namespace
}  // namespace jvdiag
