// Bypass-app discovery, the icon table and the bypass-app list model: shortcuts written by a
// python3 generator (read back by lnkinfo), Start-menu and desktop folders of the state
// root, a PE whose icon wrestool and ImageMagick extract, logos for the colour test, and a
// GridView under Xvfb whose screenshot is kept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <algorithm>
#include <fstream>
#include <map>

#include "ApplicationsListModel.h"
#include "DesktopEntries.h"
#include "HLXAppIconProvider.h"
#include "HLXAppIconsCache.h"
#include "HLXAppList.h"
#include "common/winutil/WinFolders.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/IconExtract.h"
#include "platform/PackageCatalog.h"
#include "platform/KnownFolders.h"
#include "platform/OsVersion.h"
#include "platform/Text.h"
#include "platform/ShellLink.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Folder of make_lnk.py and make_pe.sh; the macro has to be defined by the build as a string
// literal.
const std::string kFixtures = JV_MODELS_FIXTURES;

// Gives the shell folder as UTF-8, since toStdString encodes that way. An empty folder stays
// empty, which the tests assert against before they build paths on it.
std::string folderOf(int kind) {
    const std::u16string path = winutil::getShellFolderPath(kind);
    return QString::fromUtf16(path.data(), static_cast<int>(path.size())).toStdString();
}

// Creates a file along with its parent folders. The path needs a slash, because without one the
// whole path would be made a directory. The content is just the two letters a DOS or Windows
// program starts with, so the file exists but holds no icon.
void touch(const std::string& path) {
    plat::makeDirectories(path.substr(0, path.rfind('/')));
    std::ofstream(path) << "MZ";
}

// Output and target are wrapped in single quotes for the shell and so must not contain one
// themselves. The options go in as they are, which is why callers quote the paths inside them. The
// result is true only when the generator exits with 0.
bool makeLnk(const std::string& out, const std::string& target, const std::string& options = "") {
    plat::makeDirectories(out.substr(0, out.rfind('/')));
    return jvtest::runCommand("python3 '" + kFixtures + "/make_lnk.py' '" + out + "' '" + target + "' " + options)
               .exitCode == 0;
}

// lnkinfo's "Name : value" lines.
std::map<std::string, std::string> lnkinfo(const std::string& path) {
    std::map<std::string, std::string> fields;
    const std::string out = jvtest::runCommand("lnkinfo '" + path + "'").output;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        // Splits at the first ": ", so a value may contain further colons. A line such as
        // "<tab>Local path<tab>: /a/b.exe" gives the key "Local path" and the value "/a/b.exe";
        // lines without the separator, headings for example, are skipped.
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        key.erase(0, key.find_first_not_of('\t'));
        key.erase(key.find_last_not_of("\t ") + 1);
        fields[key] = line.substr(colon + 2);
    }
    return fields;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// The desktop's data folders pointed at folders of the test for as long as it lives (the
// machine's own desktop entries stay out of the results).
class ScratchXdgData {
public:
    // Remembers the three variables before changing any of them, then creates the folders the
    // tests fill. An instance has to exist before desktop entries are looked up, as the lookup is
    // steered by the environment alone.
    explicit ScratchXdgData(const std::string& root) : home_(root + "/home"), system_(root + "/system") {
        saved_ = {{"XDG_DATA_HOME", qgetenv("XDG_DATA_HOME")}, {"XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS")},
                  {"PATH", qgetenv("PATH")}};
        plat::makeDirectories(home_ + "/applications");
        plat::makeDirectories(system_ + "/applications");
        plat::makeDirectories(root + "/bin");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home_));
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(system_));
        // The test's own bin folder goes first, so its programs win over the machine's of the same
        // name, while the rest of PATH stays usable for the commands the tests run.
        qputenv("PATH", QByteArray::fromStdString(root + "/bin:") + saved_["PATH"]);
    }
    // A failed ASSERT returns from the test body early; restoring in the destructor covers that
    // way out too.
    ~ScratchXdgData() {
        for (const auto& [name, value] : saved_) qputenv(name.c_str(), value);
    }
    const std::string& home() const { return home_; }
    const std::string& system() const { return system_; }

private:
    std::string home_, system_;
    std::map<std::string, QByteArray> saved_;
};

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the mode is set. The explicit chmod makes the mode exact, whatever the process's umask is.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    plat::makeDirectories(path.substr(0, path.rfind('/')));
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// Checks our shortcut reader against lnkinfo, a separate implementation, for a plain, a Unicode
// and an environment-variable icon location. The same link then goes through getAppItemFromLink to
// see that discovery carries the values on.
TEST(ShellLinkReader, ReadsWhatLnkinfoReadsAndDiscoveryEntersTheIcon) {
    const std::string root = plat::statePath("links");
    const std::string programFiles = plat::toUtf8(plat::expandEnvironmentStrings(u"%ProgramFiles%"));
    ASSERT_FALSE(programFiles.empty());
    // A leading percent sign would mean that the variable came back unexpanded.
    ASSERT_NE(programFiles[0], '%');
    struct Case {
        const char* name;
        std::string target;
        std::string options;
        std::string expectedIcon;  // after expansion
    };
    const Case cases[] = {
        {"ansi", root + "/App/ansi.exe", "--icon '" + root + "/App/ansi.ico' --icon-index 2", root + "/App/ansi.ico"},
        {"unicode", root + "/Äpp/uni.exe", "--unicode --icon '" + root + "/Äpp/uni.ico' --icon-index 0",
         root + "/Äpp/uni.ico"},
        {"env", root + "/App/env.exe", "--env-icon '%ProgramFiles%/Env/env.exe' --icon-index -3",
         programFiles + "/Env/env.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lnk = root + "/" + c.name + ".lnk";
        ASSERT_TRUE(makeLnk(lnk, c.target, c.options));
        touch(c.target);
        const auto peer = lnkinfo(lnk);
        plat::ShellLink link;
        ASSERT_EQ(link.Load(plat::toUtf16(lnk)), plat::S_OK);
        // at() throws when lnkinfo printed no such field, so a missing field fails the test
        // instead of comparing two empty strings.
        EXPECT_EQ(plat::toUtf8(link.path()), peer.at("Local path"));
        EXPECT_EQ(plat::toUtf8(link.iconLocation()), peer.at("Icon location"));
        EXPECT_EQ(std::to_string(link.iconIndex()), peer.at("Icon index"));

        HLXAppList list;
        const auto item = list.getAppItemFromLink(c.name, q(lnk));
        ASSERT_TRUE(item);
        // Type 2 is what an item found through a link or a desktop entry carries; further down,
        // type 1 is a program chosen by its path and type 3 a store app.
        EXPECT_EQ(item->type, 2);
        EXPECT_EQ(item->path.toStdString(), peer.at("Local path"));
        EXPECT_EQ(item->linkPath.toStdString(), lnk);
        // Building the item also enters its icon in the process-wide cache, keyed by the program's
        // path and not by the link's.
        EXPECT_FALSE(HLXAppIconsCache::iconsCache().iconUrl(item->path).isEmpty());
    }
    // Shortcut and icon files are outside input: a FIFO or a device is refused at once.
    const std::string fifo = root + "/fifo.lnk";
    // Nothing ever writes to this FIFO, so opening it for reading in the ordinary way would block
    // for good. /dev/zero is the opposite case: it opens at once but never ends.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    plat::ShellLink link;
    EXPECT_EQ(link.Load(plat::toUtf16(fifo)), plat::HRESULT_FROM_WIN32(plat::ERROR_ACCESS_DENIED));
    EXPECT_EQ(link.Load(u"/dev/zero"), plat::HRESULT_FROM_WIN32(plat::ERROR_ACCESS_DENIED));
    plat::IconBytes icon;
    EXPECT_EQ(plat::ExtractIconExW(plat::toUtf16(fifo).c_str(), 0, &icon, nullptr, 1), 0u);
    EXPECT_EQ(plat::ExtractIconExW(u"/dev/zero", 0, &icon, nullptr, 1), 0u);
    // Belongs to the extraction just above; a call placed in between could overwrite the last
    // error.
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
}

// Keeps order and repeats, so a comparison with an expected list checks the sequence and the
// number of duplicates as well as the paths.
std::vector<std::string> pathsOf(const HLXAppList::AppItems& items) {
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item->path.toStdString());
    return paths;
}

// Sets up shortcuts in three shell folders and compares the whole result, order included. The
// all-users programs folder comes first with both Tool links, then Editor once for its two links.
TEST(Discovery, FoldersDuplicatesDocumentsAndLinkLoops) {
    const std::string common = folderOf(winutil::CommonPrograms);
    const std::string startMenu = folderOf(winutil::StartMenu);
    const std::string desktop = folderOf(winutil::Desktop);
    ASSERT_FALSE(common.empty());
    ASSERT_FALSE(startMenu.empty());
    ASSERT_FALSE(desktop.empty());
    const std::string apps = plat::statePath("apps");
    touch(apps + "/Editor/editor.exe");
    touch(apps + "/Tool/tool.exe");
    touch(apps + "/Docs/readme.txt");
    // Start menu and desktop shortcuts to one target: one item.
    ASSERT_TRUE(makeLnk(startMenu + "/Editor.lnk", apps + "/Editor/editor.exe"));
    // The upper-case suffix differs from the start menu's on purpose; the name of a link file has
    // no part in recognising duplicates, the target has.
    ASSERT_TRUE(makeLnk(desktop + "/Editor.LNK", apps + "/Editor/editor.exe"));
    // Inside the all-users programs folder both are kept.
    ASSERT_TRUE(makeLnk(common + "/Tool.lnk", apps + "/Tool/tool.exe"));
    // Lies in a subfolder, so it turns up only if the walk descends. Its target equals Tool.lnk's,
    // hence the path twice in the expected list.
    ASSERT_TRUE(makeLnk(common + "/Sub/Tool again.lnk", apps + "/Tool/tool.exe"));
    // A document target gives nothing.
    ASSERT_TRUE(makeLnk(desktop + "/Readme.lnk", apps + "/Docs/readme.txt"));
    // A folder linked back to its parent: the walk does not follow it.
    ASSERT_EQ(::symlink(startMenu.c_str(), (startMenu + "/Loop").c_str()), 0);

    // getDesktopApps also lists desktop entries, so the data folders have to be empty ones before
    // it runs, or installed programs of the machine would join the result.
    const ScratchXdgData noEntries(plat::statePath("xdg"));
    HLXAppList list;
    const auto found = list.getDesktopApps();
    const std::vector<std::string> expected = {apps + "/Tool/tool.exe", apps + "/Tool/tool.exe",
                                               apps + "/Editor/editor.exe"};
    auto paths = pathsOf(found);
    EXPECT_EQ(paths, expected);
    for (const auto& item : found) EXPECT_EQ(item->type, 2);
}

// The program an entry starts, as the bypass would name it: past `env` and its assignments,
// links resolved; an entry whose program is a launcher or an interpreter offers no app.
TEST(Discovery, DesktopEntryProgramIsTheOneThatRuns) {
    const std::string root = plat::statePath("xdg-exec");
    const ScratchXdgData xdg(root);
    const std::string bin = root + "/bin";
    // Each program here is /bin/true under another name. The python3 copy is therefore an ordinary
    // executable by its content, and only its name can mark it as an interpreter.
    ASSERT_EQ(jvtest::runCommand("cd '" + bin + "' && cp /bin/true real-app && ln -s real-app app-link && "
                                 "cp /bin/true python3 && ln -s /bin/true nice")
                  .exitCode,
              0);
    // canonicalFilePath resolves links, as the code under test is expected to do, and returns an
    // empty string for a file that does not exist; the assertion below catches a failed setup.
    const QString app = QFileInfo(q(bin + "/real-app")).canonicalFilePath();
    ASSERT_FALSE(app.isEmpty());
    // The env rows cover what may stand before the program: assignments, one of them with a second
    // equals sign in its value, and -u, which takes LANG as its argument so that LANG is not
    // mistaken for the program. With nothing left after env there is no program. The last row
    // combines both rules: past env comes a shell, so the result is empty.
    const struct {
        const char* exec;
        QString program;  // empty: left out
    } rows[] = {
        {"real-app %U", app},
        {"env FOO=1 BAR=x=y real-app --flag", app},
        {"/usr/bin/env -u LANG FOO=1 app-link", app},
        {"app-link", app},
        {"env FOO=1", QString()},
        {"env", QString()},
        {"sh -c real-app", QString()},
        {"/bin/sh -c \"exec real-app\"", QString()},
        {"python3 /opt/app/main.py", QString()},
        {"nice real-app", QString()},
        {"env FOO=1 sh -c real-app", QString()},
    };
    for (const auto& row : rows) EXPECT_EQ(programOfExec(row.exec), row.program) << row.exec;
    // Through a whole entry: the env entry is listed with the program, the shell one not at all.
    const std::string entry = "[Desktop Entry]\nType=Application\n";
    // app-link in this entry is a link to real-app, so the path expected below is the resolved
    // file and not the name written in Exec.
    writeFile(xdg.system() + "/applications/a-env.desktop", entry + "Name=Env\nExec=env GDK_BACKEND=x11 app-link %F\n");
    writeFile(xdg.system() + "/applications/b-shell.desktop", entry + "Name=Shell\nExec=sh -c real-app\n");
    const auto found = HLXAppList().getDesktopEntryApps();
    // Exactly one result shows that the shell entry is dropped altogether, not listed with an
    // empty path.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name, "Env");
    EXPECT_EQ(found[0]->path, app);
}

// Desktop entries of the user and the system: Exec resolved to the program (a quoted path
// with a space, a name found in PATH), Name with its escapes, Icon from a file or the icon
// theme; the user's entry hides the system's of the same id; hidden, NoDisplay, non-application,
// missing-program, TryExec-less and Flatpak entries are left out. An ELF program chosen by
// hand stands for an ".exe"; a script or a program without execute permission does not.
TEST(Discovery, DesktopEntriesOfTheUserAndTheSystem) {
    const std::string root = plat::statePath("xdg");
    const ScratchXdgData xdg(root);
    const std::string bin = root + "/bin";
    // One program has a space in its name and is reachable only through a quoted Exec; the other
    // is found by its bare name through PATH.
    ASSERT_EQ(jvtest::runCommand("cp /bin/true '" + bin + "/my tool' && cp /bin/true " + bin + "/jvtest-prog").exitCode, 0);
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // The copy shares its pixels with red until it is written to; fill detaches it first, so red
    // stays red.
    QImage blue = red;
    blue.fill(Qt::blue);
    ASSERT_TRUE(red.save(q(root + "/red.png")));
    const std::string themeFolder = xdg.system() + "/icons/hicolor";
    // An icon theme is read through its index.theme, so the folder holding the blue icon has to be
    // listed there for the lookup by name to find it.
    writeFile(themeFolder + "/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    plat::makeDirectories(themeFolder + "/48x48/apps");
    ASSERT_TRUE(blue.save(q(themeFolder + "/48x48/apps/jvtest-theme-icon.png")));
    // Theme path and name are global to the process. They are kept here and put back at the end of
    // the test, so that later tests do not look for icons in this test's folder.
    const QStringList themePaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({q(xdg.system() + "/icons")});
    QIcon::setThemeName("hicolor");

    const std::string entry = "[Desktop Entry]\nType=Application\n";
    const std::string userApps = xdg.home() + "/applications", systemApps = xdg.system() + "/applications";
    // The action group at the end has a Name and an Exec of its own. The expected "User Tool" and
    // its path hold only if reading keeps to the main group; the \s in the name has to come out as
    // a space.
    writeFile(userApps + "/user.desktop", "# comment\n[Desktop Entry]\nType=Application\nName=User\\sTool\n"
                                          "Exec=\"" + bin + "/my tool\" --flag %U\nIcon=" + root + "/red.png\n"
                                          "[Desktop Action New]\nName=Other\nExec=/nonexistent\n");
    // The user's entry is itself hidden, yet it still takes the id shadow.desktop, so the system's
    // visible entry of that id must not show through.
    writeFile(userApps + "/shadow.desktop", entry + "Name=Hidden here\nExec=jvtest-prog\nHidden=true\n");
    writeFile(systemApps + "/shadow.desktop", entry + "Name=Shadowed\nExec=jvtest-prog\n");
    // Sits in a subfolder, names its program without a path and its icon without a file, so it
    // covers the descent, the PATH search and the theme lookup in one entry.
    writeFile(systemApps + "/sub/nested.desktop", entry + "Name=Nested\nExec=jvtest-prog %f\nIcon=jvtest-theme-icon\n");
    writeFile(systemApps + "/nodisplay.desktop", entry + "Name=No display\nExec=jvtest-prog\nNoDisplay=true\n");
    writeFile(systemApps + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com/\n");
    writeFile(systemApps + "/missing.desktop", entry + "Name=Missing\nExec=/nonexistent/prog\n");
    // Exec alone would be fine here; it is the absent TryExec program that rules the entry out.
    writeFile(systemApps + "/tryexec.desktop", entry + "Name=Try\nTryExec=jvtest-absent\nExec=jvtest-prog\n");
    writeFile(systemApps + "/flatpak.desktop", entry + "Name=Flat\nExec=jvtest-prog\nX-Flatpak=org.example.Flat\n");
    // The opening quote is never closed, so the command cannot be split and the entry is dropped,
    // although the program itself exists.
    writeFile(systemApps + "/unquoted.desktop", entry + "Name=Unquoted\nExec=\"jvtest-prog\n");
    writeFile(systemApps + "/notes.txt", entry + "Name=Not an entry\nExec=jvtest-prog\n");

    HLXAppList list;
    const auto found = list.getDesktopEntryApps();
    // Of the entries written above just two survive, the user's before the system's.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->type, 2);
    EXPECT_EQ(found[0]->name, "User Tool");
    EXPECT_EQ(found[0]->path, q(bin + "/my tool"));
    EXPECT_EQ(found[0]->linkPath, q(userApps + "/user.desktop"));
    EXPECT_EQ(found[1]->name, "Nested");
    EXPECT_EQ(found[1]->path, q(bin + "/jvtest-prog"));
    EXPECT_EQ(found[1]->linkPath, q(systemApps + "/sub/nested.desktop"));
    // The icons: the file's red and the theme's blue.
    auto& icons = HLXAppIconsCache::iconsCache();
    const std::pair<QString, QRgb> colours[] = {{found[0]->path, qRgb(255, 0, 0)}, {found[1]->path, qRgb(0, 0, 255)}};
    for (const auto& [program, colour] : colours) {
        const QString url = icons.iconUrl(program);
        ASSERT_FALSE(url.isEmpty()) << program.toStdString();
        // The provider's URL ends in the icon id, so the part after the last slash is what
        // iconPixmap takes.
        const QImage image = icons.iconPixmap(url.section('/', -1)).toImage();
        ASSERT_FALSE(image.isNull()) << program.toStdString();
        // The mask removes the alpha byte, leaving red, green and blue of the middle pixel to
        // compare.
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF, colour & 0xFFFFFF) << program.toStdString();
    }
    // getDesktopApps lists them after the shell folders, once.
    const auto all = list.getDesktopApps();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const auto& item) { return item->path == found[1]->path; }), 1);

    // Chosen by hand: an ELF program is taken by its file name; a script or a program that
    // cannot be executed is not.
    writeFile(bin + "/script", "#!/bin/sh\n", 0755);
    // Each rejected file has one thing wrong: the script may be executed but is no ELF program,
    // while noexec is a true ELF program without the permission.
    ASSERT_EQ(jvtest::runCommand("cp /bin/true " + bin + "/noexec && chmod 0644 " + bin + "/noexec").exitCode, 0);
    const auto elf = list.getAppItemFromPath(q(bin + "/jvtest-prog"));
    ASSERT_NE(elf, nullptr);
    // A program chosen by its path has type 1 and, having no .exe suffix to cut off, keeps its
    // whole file name as its name.
    EXPECT_EQ(elf->type, 1);
    EXPECT_EQ(elf->name, "jvtest-prog");
    EXPECT_EQ(elf->path, q(bin + "/jvtest-prog"));
    EXPECT_EQ(list.getAppItemFromPath(q(bin + "/script")), nullptr);
    EXPECT_EQ(list.getAppItemFromPath(q(bin + "/noexec")), nullptr);
    QIcon::setThemeSearchPaths(themePaths);
    QIcon::setThemeName(themeName);
}

// Links to two programs in the 32-bit folder. Both/both.exe also exists under the native folder,
// so its item moves there; Only/only.exe has no twin and keeps the path the link gives.
TEST(Discovery, ThirtyTwoBitProgramFilesMoveOnlyWhenTheNativeTwinExists) {
    const std::string x86 = folderOf(winutil::ProgramFilesX86);
    const std::string native = plat::knownFolderPath(plat::KnownFolder::ProgramFiles);
    ASSERT_FALSE(x86.empty());
    // If the two folders were the same, a moved path would look like an unmoved one and the test
    // would prove nothing.
    ASSERT_NE(x86, native);
    ASSERT_TRUE(plat::isWow64());  // a 32-bit program on the 64-bit system, the default
    touch(x86 + "/Both/both.exe");
    touch(native + "/Both/both.exe");
    touch(x86 + "/Only/only.exe");
    const std::string links = plat::statePath("pf-links");
    ASSERT_TRUE(makeLnk(links + "/both.lnk", x86 + "/Both/both.exe"));
    ASSERT_TRUE(makeLnk(links + "/only.lnk", x86 + "/Only/only.exe"));
    HLXAppList list;
    const auto both = list.getAppItemFromLink("both", q(links + "/both.lnk"));
    const auto only = list.getAppItemFromLink("only", q(links + "/only.lnk"));
    ASSERT_TRUE(both && only);
    EXPECT_EQ(both->path.toStdString(), native + "/Both/both.exe");
    EXPECT_EQ(only->path.toStdString(), x86 + "/Only/only.exe");
}

// Obtains the icon by way of wrestool and ImageMagick, with none of our extraction code involved.
// Resource type 14 is the icon group. Any failing step gives a null image, which the caller
// asserts against. The fixed pixel format matters because QImage treats images of different
// formats as unequal.
QImage peerIcon(const std::string& exe) {
    const std::string ico = plat::statePath("peer.ico");
    const std::string png = plat::statePath("peer.png");
    if (jvtest::runCommand("wrestool -x -t14 '" + exe + "' > '" + ico + "'").exitCode != 0) return QImage();
    if (jvtest::runCommand("convert '" + ico + "' '" + png + "'").exitCode != 0) return QImage();
    return QImage(q(png)).convertToFormat(QImage::Format_ARGB32);
}

// Draws a 32 x 32 icon with a green top right quarter, a blue bottom left one and red elsewhere,
// then has the script build a program around it. With three colours in known places, a flipped
// image or swapped colour channels show up. An empty result means that a step failed.
std::string buildPe() {
    const std::string ico = plat::statePath("app.ico");
    const std::string exe = plat::statePath("pe/app.exe");
    plat::makeDirectories(plat::statePath("pe"));
    if (jvtest::runCommand("convert -size 32x32 xc:'#d02030' -fill '#20a040' -draw 'rectangle 16,0 31,15' -fill "
                           "'#3050e0' -draw 'rectangle 0,16 15,31' '" + ico + "'").exitCode != 0)
        return {};
    if (jvtest::runCommand("sh '" + kFixtures + "/make_pe.sh' '" + exe + "' '" + ico + "' '" + plat::statePath("pe-work") + "'")
            .exitCode != 0)
        return {};
    return exe;
}

TEST(IconTable, PeIconEqualsThePeersAndAFailedLoadIsNotRepeated) {
    const std::string exe = buildPe();
    ASSERT_FALSE(exe.empty());
    const QImage expected = peerIcon(exe);
    ASSERT_FALSE(expected.isNull());
    // Compares our extraction with the peer's pixel by pixel. Size is asserted first, so a wrong
    // icon size is reported as such and not as a plain inequality.
    const QImage ours = HLXAppIconsCache::extractShellIcon(q(exe), 0).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_EQ(ours, expected);
    EXPECT_TRUE(HLXAppIconsCache::extractShellIcon(q(exe), 1).isNull());   // one group only
    EXPECT_FALSE(HLXAppIconsCache::extractShellIcon(q(exe), -1).isNull());  // by resource id

    HLXAppIconsCache& cache = HLXAppIconsCache::iconsCache();
    cache.addIconInfo("/apps/pe.exe", q(exe), 0);
    const QString url = cache.iconUrl("/apps/pe.exe");
    EXPECT_TRUE(QRegExp("image://appicons/[0-9a-f]{32}").exactMatch(url)) << url.toStdString();
    cache.addIconInfo("/apps/pe.exe", "/elsewhere.exe", 3);  // the first entry wins
    EXPECT_EQ(cache.iconUrl("/apps/pe.exe"), url);
    HLXAppIconProvider provider;
    // An invalid size is passed in so that it can be seen afterwards whether the provider wrote to
    // it; the last check here expects that it does not.
    QSize size(-1, -1);
    const QPixmap served = provider.requestPixmap(url.mid(17), &size, QSize(64, 64));
    EXPECT_EQ(served.size(), QSize(32, 32));  // the requested size is ignored
    EXPECT_EQ(size, QSize(-1, -1));

    const std::string later = plat::statePath("later.exe");
    cache.addIconInfo("/apps/later.exe", q(later), 0);
    const QString laterId = cache.iconUrl("/apps/later.exe").mid(17);
    // This first request has to come while the file is still missing: it is the failure that gets
    // remembered. The hard link then puts a good program at that path, and the second request
    // still gives nothing.
    EXPECT_TRUE(cache.iconPixmap(laterId).isNull());
    ASSERT_EQ(::link(exe.c_str(), later.c_str()), 0);  // the file appears: no second attempt
    EXPECT_TRUE(cache.iconPixmap(laterId).isNull());
    EXPECT_TRUE(cache.iconPixmap("").isNull());
    EXPECT_TRUE(cache.iconUrl("/apps/none.exe").isEmpty());
}

// A logo of 30 x 30 pixels (4 bytes: blue, green, red, alpha) where rows 10 (height/3) and 15
// (height/2) are drawn by `row`, everything else by `rest`.
QImage logo(const std::function<QRgb(int x, int y)>& pixel) {
    // A new QImage has undefined pixels, so all 900 are set, and the sampled rows hold exactly
    // what the case describes.
    QImage image(30, 30, QImage::Format_ARGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) image.setPixel(x, y, pixel(x, y));
    return image;
}

TEST(IconTable, TwoRowColourTestOfStoreLogos) {
    // The transparent colour has nonzero red, green and blue, so the cases using it tell whether
    // alpha is looked at and not just the colour.
    const QRgb red = qRgba(200, 0, 0, 255), white = qRgba(255, 255, 255, 255), grey = qRgba(191, 191, 191, 255),
               clear = qRgba(10, 20, 30, 0), blue = qRgba(0, 0, 200, 255);
    struct Case {
        const char* name;
        std::function<QRgb(int, int)> pixel;
        bool shown;
    };
    // The verdict rests on the two sampled rows together. Red alone is refused, and so is a mix of
    // white, grey and transparent; but white and transparent in row 10 followed by red in row 15
    // is accepted. In the last case each row but 10 and 15 is a red and blue pattern, and it is
    // refused because those other rows do not count.
    const Case cases[] = {
        {"one colour in both rows", [&](int, int) { return red; }, false},
        {"white, grey and transparent", [&](int x, int) { return x % 3 == 0 ? white : x % 3 == 1 ? grey : clear; }, false},
        {"first row mixed", [&](int x, int y) { return y == 10 ? (x < 15 ? red : blue) : red; }, true},
        {"first one colour, second mixed", [&](int x, int y) { return y == 15 && x > 20 ? blue : red; }, true},
        {"first white and clear, second one colour", [&](int x, int y) { return y == 10 ? (x % 2 ? white : clear) : red; }, true},
        {"pattern elsewhere only", [&](int x, int y) { return y == 10 || y == 15 ? white : (x + y) % 2 ? red : blue; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HLXAppIconsCache::canShowStoreAppIcon(logo(c.pixel), 30, 30), c.shown);
    }
    // The two flags are passed by reference and need variables to bind to. A missing scan line and
    // an empty image must both give false without any pixel being read.
    bool one = true, white2 = true;
    EXPECT_FALSE(HLXAppIconsCache::checkColorsOfScanLine(nullptr, 30, one, white2));
    EXPECT_FALSE(HLXAppIconsCache::canShowStoreAppIcon(QImage(), 0, 0));
}

// The identity goes into a different constructor argument by type: the package name for type 3,
// the path otherwise. Callers can so pass one id for either kind.
HLXAppList::AppItemPtr app(int type, const QString& name, const QString& id, const QString& publisher = {}) {
    return std::make_shared<HLXAppList::AppItem>(type, name, type == 3 ? id : QString(), type == 3 ? QString() : id,
                                                 publisher, QString());
}

// Reads the rows through get, so the order seen is the one the model gives to QML.
QStringList names(const ApplicationsListModel& model) {
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row) list << model.get(row).value("appName").toString();
    return list;
}

TEST(ApplicationsModel, OrderCountersAndUpdatesUnderTheModelTester) {
    ApplicationsListModel model;
    // The tester listens to the model's signals and ends the program at the first one that does
    // not fit the rows. It has to be attached before the first change, and being declared after
    // the model it is destroyed before it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy counts(&model, &ApplicationsListModel::countChanged);
    QSignalSpy enabled(&model, &ApplicationsListModel::bypassEnabledCountChanged);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // An empty batch must not signal a changed count.
    model.addApps({});
    EXPECT_EQ(counts.count(), 0);
    // Into an empty model: the given order stays.
    model.addApps({app(1, "Gamma", "/g.exe"), app(1, "Alpha", "/a.exe")});
    EXPECT_EQ(names(model), (QStringList{"Gamma", "Alpha"}));
    // Two apps were added but the signal came once: it is sent per batch, not per row.
    EXPECT_EQ(counts.count(), 1);
    model.clear();
    // The model is empty again after clear, so this batch keeps its given order too, which happens
    // to be sorted already. The next batch needs that order to be merged into.
    model.addApps({app(1, "Alpha", "/a.exe"), app(1, "Gamma", "/g.exe")});
    // Into rows: name order by code units, after equal names.
    model.addApps({app(1, "Beta", "/b.exe"), app(1, "alpha", "/lower.exe"), app(1, "Beta", "/b2.exe")});
    // Code units put capitals before small letters, "G" being 0x47 and "a" 0x61, so "alpha" lands
    // behind "Gamma".
    EXPECT_EQ(names(model), (QStringList{"Alpha", "Beta", "Beta", "Gamma", "alpha"}));
    // Row 2 is the second Beta. The one added later in the batch stands after its namesake, so
    // equal names keep their order of arrival.
    EXPECT_EQ(model.get(2).value("uniqueId").toString(), "/b2.exe");
    EXPECT_EQ(model.count(), 5);

    // An unchanged existing app: no dataChanged, yet marked found.
    model.resetFoundMarks();
    changes.clear();
    // False here means that nothing changed, not that the app is missing. The call still marks the
    // row, so four of the five remain unfound.
    EXPECT_FALSE(model.addOrUpdateApp(*app(1, "Beta", "/b.exe")));
    EXPECT_EQ(changes.count(), 0);
    const auto unfound = model.getUnfoundApps();
    EXPECT_EQ(unfound.size(), 4u);
    for (const auto& item : unfound) EXPECT_NE(item.path, "/b.exe");
    EXPECT_TRUE(model.updateApp(*app(1, "Beta renamed", "/b.exe")));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(model.updateApp(*app(1, "Nobody", "/nobody.exe")));

    // A valid index beats the id; counters signal only on change.
    counts.clear();
    // Row 0 is Alpha, whose id is /a.exe; the wrong id does not matter as long as the index is
    // valid.
    EXPECT_TRUE(model.setIsVpnBypassEnabled(0, "/wrong.exe", true));
    EXPECT_TRUE(model.get(0).value("isVpnBypassEnabled").toBool());
    EXPECT_EQ(enabled.count(), 1);
    // The result tells whether the app was found, not whether its flag changed, so it stays true
    // although no signal follows.
    EXPECT_TRUE(model.setIsVpnBypassEnabled(0, "/a.exe", true));  // already set: nothing
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_TRUE(model.setIsVpnBypassEnabled(-1, "/g.exe", true));
    EXPECT_EQ(model.bypassEnabledCount(), 2);
    EXPECT_FALSE(model.setIsVpnBypassEnabled(-1, "/none.exe", true));
    // 99 lies outside the five rows, so the search goes by id and writes the row it found back
    // into the variable.
    int index = 99;
    ASSERT_TRUE(model.findAppByIndexOrId(index, "/lower.exe"));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(counts.count(), 0);

    // Removal goes by identity, so the name "x" plays no part. Gamma had its bypass enabled, so
    // the enabled count falls from 2 to 1 and gives the third signal, after those for Alpha and
    // Gamma being switched on.
    EXPECT_TRUE(model.removeApp(*app(1, "x", "/g.exe")));
    EXPECT_FALSE(model.removeApp(*app(1, "x", "/g.exe")));
    EXPECT_EQ(enabled.count(), 3);
    EXPECT_EQ(counts.count(), 1);
}

TEST(ApplicationsModel, RolesOfDesktopAndStoreApps) {
    ApplicationsListModel model;
    HLXAppIconsCache::iconsCache().addIconInfo("/apps/icon.exe", "/apps/icon.exe", 0);
    model.addApps({app(1, "Desk", "/apps/icon.exe"), app(3, "Store", "Pub.App_1.0.0.0_x64__1abcdefghjkmn", "Pub Inc"),
                   app(3, "Nameless", "Other_1.0.0.0_x64__2bcdefghjkmnp")});
    const QHash<int, QByteArray> roles = model.roleNames();
    const char* expected[] = {"appName", "uniqueId", "isVpnBypassEnabled", "extraAppInfo", "isAppInstalled", "appIcon"};
    // Qt::UserRole is 256, so the model's roles start at 257. This fixes their numbers as well as
    // their names.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(roles.value(257 + i), expected[i]);
    EXPECT_EQ(model.get(0).value("extraAppInfo").toString(), "/apps/icon.exe");
    EXPECT_EQ(model.get(1).value("extraAppInfo").toString(), "Pub Inc");
    // Without a publisher the extra line falls back to the package name, so it is not left blank.
    EXPECT_EQ(model.get(2).value("extraAppInfo").toString(), "Other_1.0.0.0_x64__2bcdefghjkmnp");
    EXPECT_EQ(model.get(1).value("uniqueId").toString(), "Pub.App_1.0.0.0_x64__1abcdefghjkmn");
    EXPECT_TRUE(model.get(0).value("appIcon").toString().startsWith("image://appicons/"));
    EXPECT_EQ(model.get(1).value("appIcon").toString(), "");  // a store app without a logo entry
    // Checks the stored type, since toBool would also accept a number or a string.
    EXPECT_EQ(model.get(0).value("isAppInstalled").userType(), QMetaType::Bool);
    const QVariantMap outside = model.get(3);
    // A row past the end still yields all six keys, each with an invalid value, so a reader finds
    // the key but no data.
    EXPECT_EQ(outside.size(), 6);
    for (const QVariant& value : outside) EXPECT_FALSE(value.isValid());
}

TEST(ApplicationsModel, ItemsCompareAndUpdateByTheirIdentity) {
    HLXAppList::AppItem desktop(1, "App", "", "/opt/App.exe", "", "");
    EXPECT_TRUE(desktop.hasUniqueId("/opt/App.exe"));
    // Paths are compared exactly; a difference in case makes another app.
    EXPECT_FALSE(desktop.hasUniqueId("/opt/app.exe"));
    HLXAppList::AppItem store(3, "Store", "Pkg_1_x64__p", "/ignored", "Pub", "");
    // For a store app the package name is the identity even when a path is given as well.
    EXPECT_EQ(store.getUniqueId(), "Pkg_1_x64__p");
    EXPECT_FALSE(desktop.updateFrom(desktop));
    HLXAppList::AppItem copy = desktop;
    copy.setIsVpnBypassEnabled(true);
    // updateFrom reports whether anything was taken over: true when the copy's flag differs, false
    // on the repeat when both are equal.
    EXPECT_TRUE(desktop.updateFrom(copy));
    EXPECT_TRUE(desktop.isVpnBypassEnabled());
    EXPECT_FALSE(desktop.updateFrom(copy));
    EXPECT_TRUE(desktop.checkIfAppIsInstalled() == QFile::exists("/opt/App.exe"));
    // The .exe suffix is recognised in any case and cut off; a file with another suffix has no app
    // name at all.
    EXPECT_EQ(HLXAppList::appNameOfPath("/x/Tool.EXE"), "Tool");
    EXPECT_EQ(HLXAppList::appNameOfPath("/x/readme.txt"), "");
}

// The logo is the path of an image file, and an empty one describes a package without a logo.
plat::Package storePackage(const std::string& fullName, const std::string& name, const std::string& logo) {
    plat::Package p;
    p.fullName = plat::toUtf16(fullName);
    p.displayName = plat::toUtf16(name);
    p.publisherDisplayName = u"Pub Inc";
    p.logo = logo;
    p.installedLocation = "/opt/" + fullName;
    return p;
}

TEST(StoreApps, DiscoveryListsStoreAppsAndShowsOnlyLogosThatPassTheColourTest) {
    ::setenv("JV_FLATPAK_INSTALLATIONS", "", 1);
    const std::string halves = plat::statePath("halves.png");
    const std::string stripes = plat::statePath("stripes.png");
    // Left red, right blue: mixed rows. A vertical gradient: every row one colour.
    ASSERT_EQ(jvtest::runCommand("convert -size 44x44 xc:red -fill blue -draw 'rectangle 22,0 43,43' 'PNG32:" + halves + "'").exitCode, 0);
    // In 44 rows the colour test samples rows 14 and 22. In this gradient each of them is a single
    // colour, if not the same one, so the logo is refused; the red and blue halves make both rows
    // mixed.
    ASSERT_EQ(jvtest::runCommand("convert -size 44x44 gradient:red-blue 'PNG32:" + stripes + "'").exitCode, 0);
    const std::string shown = "Shown.App_1.0.0.0_x64__1abcdefghjkmn";
    const std::string plain = "Plain.App_1.0.0.0_x64__1abcdefghjkmn";
    const std::string bare = "Bare.App_1.0.0.0_x64__1abcdefghjkmn";
    // The catalogue is what store discovery and the package lookups read, so it has to be written
    // before the list is asked.
    plat::writePackageCatalog(plat::packageCatalogPath(), {storePackage(shown, "Shown", halves),
                                                           storePackage(plain, "Plain", stripes),
                                                           storePackage(bare, "Bare", "")});
    HLXAppList list;
    const auto apps = list.getStoreApps();
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0]->type, 3);
    EXPECT_EQ(apps[0]->getUniqueId().toStdString(), shown);
    EXPECT_EQ(apps[0]->publisher, "Pub Inc");
    HLXAppIconsCache& cache = HLXAppIconsCache::iconsCache();
    // An app without a logo has no URL at all, whereas the refused logo further down gives a null
    // pixmap.
    EXPECT_TRUE(cache.iconUrl(q(bare)).isEmpty());  // no logo, no entry
    const QPixmap logo = cache.iconPixmap(cache.iconUrl(q(shown)).mid(17));
    ASSERT_EQ(logo.size(), QSize(44, 44));
    const QImage image = logo.toImage();
    // One point left and one right of the middle show that the accepted logo arrives with its
    // colours in place.
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(40, 2)), QColor(0, 0, 255));
    EXPECT_TRUE(cache.iconPixmap(cache.iconUrl(q(plain)).mid(17)).isNull());

    // Lookups by package name, and what the store no longer knows.
    ASSERT_TRUE(list.getAppItemWithPackageName(q(shown)));
    HLXAppList::AppItem gone(3, "Gone", "Gone.App_1.0.0.0_x64__1abcdefghjkmn", "", "", "");
    // Order matters: this call looks the package up and settles the flag that the next line reads.
    EXPECT_FALSE(gone.checkIfAppIsInstalled());
    EXPECT_FALSE(gone.isAppInstalled());

    // Before 10.0.19041 store logos are not loaded at all.
    plat::testhooks::setOsVersion(plat::OsVersionInfo{10, 0, 18363});
    // Whether store logos are supported is settled when the cache is built. The override is
    // therefore lifted right after, and the older object still refuses below while later tests see
    // the real system version.
    const HLXAppIconsCache older;
    plat::testhooks::setOsVersion(std::nullopt);
    EXPECT_FALSE(older.storeAppIconsSupported());
    EXPECT_TRUE(older.extractStoreAppIcon(q(shown)).isNull());
}

TEST(StoreApps, NamesLinksAndPublishersPersistInTheUsersSettings) {
    // Has to come before any settings object is created, since a path set later does not affect
    // objects that exist already. It also keeps the test out of the user's real configuration.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, q(plat::statePath("config")));
    HLXAppList writer;
    const HLXAppList::AppItem linked(2, "Editor", "", "/apps/editor.exe", "", "/menu/Editor.lnk");
    const HLXAppList::AppItem store(3, "Notes", "Notes_1.0.0.0_x64__1abcdefghjkmn", "", "Pub Inc", "");
    EXPECT_TRUE(writer.storeToPersistentSettings(linked));
    EXPECT_TRUE(writer.storeToPersistentSettings(store));
    // A plain program has neither link nor publisher worth keeping, so nothing is stored and the
    // result is false.
    EXPECT_FALSE(writer.storeToPersistentSettings(HLXAppList::AppItem(1, "Plain", "", "/apps/plain.exe", "", "")));
    // The file is plain INI where the user's configuration lives.
    const std::string ini = jvtest::runCommand("cat '" + plat::statePath("config") + "/Corvalt/Velmora.conf'").output;
    EXPECT_NE(ini.find("[bypassLinkApps]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[bypassContainerApps]"), std::string::npos) << ini;

    // A second list object, so what it fills in has to come from the stored settings and not from
    // the writer's memory.
    HLXAppList reader;
    // The item knows just its path, as a program chosen by hand would. The stored link turns it
    // into type 2 and brings the link path and the properly spelled name.
    auto desktop = std::make_shared<HLXAppList::AppItem>(1, "editor", "", "/apps/editor.exe", "", "");
    EXPECT_TRUE(reader.fillMissingAppInfoFromPersistentSettings(desktop));
    EXPECT_EQ(desktop->type, 2);
    EXPECT_EQ(desktop->linkPath, "/menu/Editor.lnk");
    EXPECT_EQ(desktop->name, "Editor");
    // Its name is merely the package name repeated, which counts as missing and is replaced by the
    // stored one.
    auto container = std::make_shared<HLXAppList::AppItem>(3, "Notes_1.0.0.0_x64__1abcdefghjkmn",
                                                           "Notes_1.0.0.0_x64__1abcdefghjkmn", "", "", "");
    EXPECT_TRUE(reader.fillMissingAppInfoFromPersistentSettings(container));
    EXPECT_EQ(container->publisher, "Pub Inc");
    EXPECT_EQ(container->name, "Notes");
    EXPECT_FALSE(reader.fillMissingAppInfoFromPersistentSettings(nullptr));

    EXPECT_TRUE(reader.removeFromPersistentSettings(linked));
    auto again = std::make_shared<HLXAppList::AppItem>(1, "editor", "", "/apps/editor.exe", "", "");
    // Again a fresh list, so the removal must have reached the settings. The item stays type 1,
    // which shows that a failed lookup leaves it untouched.
    EXPECT_FALSE(HLXAppList().fillMissingAppInfoFromPersistentSettings(again));
    EXPECT_EQ(again->type, 1);
}

// Delegates hang in the item tree, not the object tree.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    // Searches depth first, the item itself before its children, and returns null when no item has
    // the name; the caller polls on that until the delegate exists.
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

TEST(AppIconGrid, TheGridShowsThePeIconsColours) {
    const std::string exe = buildPe();
    ASSERT_FALSE(exe.empty());
    ApplicationsListModel model;
    // The second app has no icon entry, so the grid also has to cope with a delegate whose icon
    // URL is empty.
    model.addApps({std::make_shared<HLXAppList::AppItem>(1, "Painter", "", q(exe), "", ""),
                   std::make_shared<HLXAppList::AppItem>(1, "Blank", "", "/none/blank.exe", "", "")});
    HLXAppIconsCache::iconsCache().addIconInfo(q(exe), q(exe), 0);
    QQuickView view;
    // The engine takes ownership of the provider. Provider and model are registered before the
    // source is loaded, because the QML refers to both as soon as its delegates are created.
    view.engine()->addImageProvider("appicons", new HLXAppIconProvider);
    view.rootContext()->setContextProperty("appsModel", &model);
    view.setSource(QUrl("qrc:/AppIconGrid.qml"));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    // A window that is not exposed is not rendered, so there would be nothing to grab.
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return view.isExposed(); }));
    QQuickItem* icon = nullptr;
    // Delegates may appear some time after loading, so the item is looked for again on each round
    // of the event loop.
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return (icon = findItem(view.rootObject(), "icon_Painter")) != nullptr; }));
    const auto colourAt = [&](int x, int y) {
        // The point is given in the icon's own coordinates and mapped to the window, so the probes
        // do not depend on where the grid places its cells.
        const QPointF p = icon->mapToScene(QPointF(x, y));
        return jvguitest::probe(view.grabWindow(), static_cast<int>(p.x()), static_cast<int>(p.y()));
    };
    // The image may be drawn later than its delegate, hence the wait on the first colour; after
    // that the other two can be checked once. The points (4,4), (24,4) and (4,24) fall in the red,
    // green and blue quarters drawn by buildPe, with a tolerance of 6 for rendering.
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return jvguitest::near(colourAt(4, 4), QColor(0xd0, 0x20, 0x30), 6); }))
        << colourAt(4, 4).name().toStdString();
    EXPECT_TRUE(jvguitest::near(colourAt(24, 4), QColor(0x20, 0xa0, 0x40), 6)) << colourAt(24, 4).name().toStdString();
    EXPECT_TRUE(jvguitest::near(colourAt(4, 24), QColor(0x30, 0x50, 0xe0), 6)) << colourAt(4, 24).name().toStdString();
    jvguitest::keepScreenshot(view.grabWindow(), "app-icon-grid");
}

}  // namespace
