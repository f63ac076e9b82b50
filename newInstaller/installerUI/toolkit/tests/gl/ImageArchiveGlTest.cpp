// Image textures from the program's folder and its image archive (made with the real zip
// tool), the per-context cache, bad archives and entries, and the shipped archive.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "newInstaller/installerUI/toolkit/Renderable.h"
#include "newInstaller/installerUI/toolkit/gl/ImageArchive.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLTexture.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLTextureManager.h"
#include "newInstaller/installerUI/toolkit/tests/gl/GlSceneFixture.h"
#include "platform/testsupport/RunCommand.h"

namespace gltest {
namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Archives are made in a scratch folder and laid beside the test program, as the installer
// finds its own; the current directory is the scratch folder, where a planted logo.png lies.
class ImageArchiveTest : public SceneTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        folder = scratch.path().toStdString();
        savedCurrent = QDir::currentPath();
        QDir::setCurrent(scratch.path());
        // The real logo waits in source/; an 8 x 8 one is planted in the current directory.
        ASSERT_EQ(run("mkdir source && convert -size 294x30 xc:'#00ff00' -depth 8 PNG32:source/logo.png"), 0);
        ASSERT_EQ(run("convert -size 8x8 xc:'#ff00ff' -depth 8 PNG32:logo.png"), 0);
    }
    void TearDown() override {
        SceneTest::TearDown();
        QFile::remove(QString::fromStdString(imagearchive::archivePath()));
        QDir::setCurrent(savedCurrent);
    }
    int run(const std::string& command) { return jvtest::runCommand("cd '" + folder + "' && " + command + " >/dev/null 2>&1").exitCode; }
    // `zip` of the named files of the scratch folder, laid beside the program.
    void archive(const std::string& files) {
        ASSERT_EQ(run("rm -f velmora_gui.bin && zip -q velmora_gui.bin " + files), 0);
        ASSERT_EQ(run("cp velmora_gui.bin '" + imagearchive::archivePath() + "'"), 0);
    }
    OpenGLTexture* texture(const std::u16string& name) {
        EXPECT_TRUE(makeCurrent());
        OpenGLTexture* found = OpenGLTextureManager::instance().getTexture(name);
        doneCurrent();
        return found;
    }

    QTemporaryDir scratch;
    std::string folder;
    QString savedCurrent;
};

TEST_F(ImageArchiveTest, EntriesFoundWithoutCaseOnlyBesideTheProgramCachedPerContext) {
    // A logo lies in the current directory, yet the archive's copy is the one used.
    ASSERT_EQ(run("cd source && zip -q ../velmora_gui.bin logo.png && cp ../velmora_gui.bin '" + imagearchive::archivePath() + "'"), 0);
    open();
    LogCapture log;
    OpenGLTexture* logo = texture(u"LOGO.PNG");
    ASSERT_NE(logo, nullptr) << log.all();
    EXPECT_EQ(logo->getWidth(), 294);
    EXPECT_EQ(logo->getHeight(), 30);
    EXPECT_EQ(texture(u"LOGO.PNG"), logo);
    EXPECT_EQ(log.lines.size(), 0u) << log.all();

    // Unloaded, it keeps its name and loads again on use.
    ASSERT_TRUE(makeCurrent());
    OpenGLTextureManager::instance().unloadAll();
    EXPECT_EQ(logo->getFileName(), u"LOGO.PNG");
    EXPECT_NE(logo->getTextureName(), 0u);
    EXPECT_EQ(logo->getWidth(), 294);
    doneCurrent();

    // Drawn as an element's image.
    auto* element = new Renderable;
    element->setPosition({10, 10})->setSize({294, 30})->setTexture(u"logo.png");
    scene->addSubview(element);
    frame();
    const QImage screen = jvguitest::grabScreen();
    jvguitest::keepScreenshot(screen.copy(100, 100, 320, 200), "archive-logo");
    EXPECT_TRUE(jvguitest::near(jvguitest::probe(screen, 100 + 150, 100 + 25), QColor(0, 255, 0), 1));

    // Another window's context has its own copy; releasing that context's textures leaves ours.
    QWindow other;
    other.setGeometry(0, 0, 32, 32);
    TestScene second;
    ASSERT_TRUE(second.initOpenGLRenderForWindow(&other));
    ASSERT_TRUE(second.getContext()->makeCurrent(&other));
    OpenGLTexture* copy = OpenGLTextureManager::instance().getTexture(u"LOGO.PNG");
    second.getContext()->doneCurrent();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, logo);
    second.uninitOpenGLRender();
    EXPECT_EQ(texture(u"LOGO.PNG"), logo);
}

TEST_F(ImageArchiveTest, BadNamesEntriesAndArchivesWarnOnEveryRequestAndCacheNothing) {
    ASSERT_EQ(run("head -c 120 source/logo.png > truncated.png && echo 'not an image' > text.png"), 0);
    struct Case {
        const char* what;
        std::string archived;     // files zipped ("" = no archive)
        std::string corruption;   // "" or "central" (the central directory's signatures broken)
        std::u16string request;
        const char* debugLine;    // expected once per request
    };
    const Case cases[] = {
        {"absent name, logo.png planted in the current directory", "truncated.png", "", u"logo.png", nullptr},
        {"truncated entry", "truncated.png", "", u"truncated.png", nullptr},
        {"not a PNG", "text.png", "", u"TEXT.png", nullptr},
        {"corrupt central directory", "logo.png text.png", "central", u"logo.png", "Texture loading error: can't open file logo.png"},
        {"no archive", "", "", u"logo.png", "Texture loading error: can't open file logo.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(QString::fromStdString(imagearchive::archivePath()));
        if (!c.archived.empty()) archive(c.archived);
        if (c.corruption == "central") {
            std::string bytes = readBytes(imagearchive::archivePath());
            for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at))
                bytes.replace(at, 4, "XXXX");
            std::size_t end = bytes.find("PK\x05\x06");
            ASSERT_NE(end, std::string::npos);
            bytes[end + 16] = '\x7f';  // the directory's offset now points past the file
            writeBytes(imagearchive::archivePath(), bytes);
        }
        open();
        LogCapture log;
        const std::string name = std::string(c.request.begin(), c.request.end());
        for (int request = 0; request < 2; ++request) EXPECT_EQ(texture(c.request), nullptr);
        EXPECT_EQ(log.count(JV::LogLevel::Warning, "OpenGLTextureManager::getTexture: Failed to load texture for file: " + name), 2)
            << log.all();
        if (c.debugLine) EXPECT_EQ(log.count(JV::LogLevel::Debug, std::string("OpenGLTexture::load: ") + c.debugLine), 2) << log.all();
        else EXPECT_EQ(log.countContaining("Texture loading error: '"), 2) << log.all();

        // The element is drawn with its colour instead.
        auto* element = new Renderable;
        element->setPosition({10, 10})->setSize({50, 50})->setColor(Color::red())->setTexture(c.request);
        scene->addSubview(element);
        frame();
        EXPECT_TRUE(jvguitest::near(jvguitest::probe(jvguitest::grabScreen(), 100 + 30, 100 + 30), QColor(255, 0, 0), 0));
        SceneTest::TearDown();
    }
}

TEST_F(ImageArchiveTest, ShippedImagesAndTheBuiltArchiveCheckAndLoad) {
    const std::string images = JV_INSTALLER_IMAGES_DIR;
    const jvtest::CommandResult pngs = jvtest::runCommand("pngcheck -q '" + images + "'/*.png 2>&1");
    EXPECT_EQ(pngs.exitCode, 0) << pngs.output;
    const jvtest::CommandResult tested = jvtest::runCommand("unzip -t '" JV_INSTALLER_IMAGE_ARCHIVE "' 2>&1");
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;

    const jvtest::CommandResult listed = jvtest::runCommand("unzip -Z1 '" JV_INSTALLER_IMAGE_ARCHIVE "' | sort");
    const jvtest::CommandResult files = jvtest::runCommand("cd '" + images + "' && ls *.png | sort");
    EXPECT_EQ(listed.output, files.output);
    ASSERT_EQ(run("cp '" JV_INSTALLER_IMAGE_ARCHIVE "' '" + imagearchive::archivePath() + "'"), 0);
    open();
    std::istringstream names(files.output);
    int loaded = 0;
    for (std::string name; std::getline(names, name);) {
        SCOPED_TRACE(name);
        const QImage image(QString::fromStdString(images + "/" + name));
        OpenGLTexture* found = texture(std::u16string(name.begin(), name.end()));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->getWidth(), image.width());
        EXPECT_EQ(found->getHeight(), image.height());
        ++loaded;
    }
    EXPECT_EQ(loaded, 10);
}

}  // namespace
}  // namespace gltest
