// Shell folders from the registry and the shell, the system, temporary and module folders,
// and directory creation and removal, against the platform layer's known folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/winutil/Win32Registry.h"
#include "common/winutil/WinFolders.h"
#include "common/winutil/WinStrings.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"

using namespace winutil;
using plat::KnownFolder;

namespace {

// Checks how folder paths are found and how directory trees are made and removed. A user's folder
// comes from the registry value if there is one, with environment variables expanded, and
// otherwise from the shell; another user's folder is reached through the profile list and has no
// shell fallback. The tests change the registry step by step, so the order of their checks
// matters. Expected paths come from the platform layer in UTF-8, and the results are converted to
// match.
const std::u16string kUserShellFolders = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const std::u16string kProfileList = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

std::string folder(int kind) { return wideToUtf8String(getShellFolderPath(kind)); }

bool isDir(const std::string& path) {
    // lstat does not follow links, so a link to a folder does not count as a folder here.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True for the link itself, even if its target is gone, which lets the removal tests tell a
// deleted link from a deleted target.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// Sets a variable for the rest of the scope, also when an ASSERT leaves the test early. The end
// unsets it and does not bring back an earlier value. The name is kept as a pointer, so it must
// outlive the object, as a literal does.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~EnvVar() { ::unsetenv(name_); }

private:
    const char* name_;
};

}  // namespace

TEST(WinFolders, KindsMatchTheKnownFolders) {
    const struct {
        int kind;
        KnownFolder known;
    } cases[] = {
        {CommonAppData, KnownFolder::CommonAppData},   {CommonDesktop, KnownFolder::CommonDesktop},
        {CommonStartMenu, KnownFolder::CommonStartMenu}, {CommonPrograms, KnownFolder::CommonPrograms},
        {CommonStartup, KnownFolder::CommonStartup},   {ProgramFiles, KnownFolder::ProgramFilesX86},
        {ProgramFilesX86, KnownFolder::ProgramFilesX86}, {AppData, KnownFolder::RoamingAppData},
        {LocalAppData, KnownFolder::LocalAppData},     {Desktop, KnownFolder::Desktop},
        {Personal, KnownFolder::Documents},            {MyPictures, KnownFolder::Pictures},
        {MyMusic, KnownFolder::Music},                 {MyVideo, KnownFolder::Videos},
        {Favorites, KnownFolder::Favorites},           {StartMenu, KnownFolder::StartMenu},
        {Programs, KnownFolder::Programs},             {Startup, KnownFolder::Startup},
        {Cache, KnownFolder::InternetCache},           {UserProfile, KnownFolder::Profile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // ProgramFiles is read in the process's own (32-bit) view, like the x86 folder.
        EXPECT_EQ(folder(c.kind), plat::knownFolderPath(c.known, std::nullopt, false));
    }
    // Numbers that stand for no folder, negative and far too large ones included, give an empty
    // path instead of an error.
    for (int kind : {static_cast<int>(NoFolder), 21, 22, -1, 1000}) EXPECT_EQ(folder(kind), "") << kind;
}

// Walks through the sources in order: the registry value, the shell when the value is missing, and
// a changed value that must win again.
TEST(WinFolders, MissingRegistryValueFallsBackToTheShell) {
    Win32Registry user;
    user.setRootKey(plat::HKEY_CURRENT_USER);
    user.setAccessFlags(plat::KEY_WOW64_64KEY);
    // Taken before the registry is changed, so the fallback is compared with the untouched path.
    const std::string expected = plat::knownFolderPath(KnownFolder::LocalAppData, std::nullopt, false);
    ASSERT_EQ(folder(LocalAppData), expected);
    ASSERT_TRUE(user.deleteValue(kUserShellFolders, u"Local AppData"));
    EXPECT_EQ(folder(LocalAppData), expected);

    // A value pointing elsewhere wins over the shell, expanded with this process's environment.
    EnvVar var("JV_TEST_FOLDER", "/elsewhere");
    ASSERT_TRUE(user.setString(kUserShellFolders, u"Local AppData", std::u16string(u"%JV_TEST_FOLDER%/Local")));
    EXPECT_EQ(folder(LocalAppData), "/elsewhere/Local");

    // The x86 program folder falls back to ProgramFilesDir.
    Win32Registry machine;
    // With the x86 value deleted, ProgramFilesDir is the next source. It is set to a path of its
    // own, so the result shows which value was read.
    ASSERT_TRUE(machine.deleteValue(std::u16string(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                                    u"ProgramFilesDir (x86)"));
    ASSERT_TRUE(machine.setString(std::u16string(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), u"ProgramFilesDir",
                                  std::u16string(u"/opt/programs")));
    EXPECT_EQ(folder(ProgramFilesX86), "/opt/programs");
}

TEST(WinFolders, AnotherUserThroughTheProfileList) {
    const uid_t uid = 4321;
    ASSERT_TRUE(plat::ensureUserProfile(uid));
    // The SID names both the user's hive under HKEY_USERS and the entry in the profile list, so
    // the lookup needs this one text for both.
    const std::u16string sid = plat::sidForUid(uid);
    // The user's hive comes into being with its first key (as at the user's first log-on).
    Win32Registry users;
    users.setRootKey(plat::HKEY_USERS);
    ASSERT_TRUE(users.createKeyPath(sid + u"\\Software\\Corvalt"));
    EXPECT_EQ(wideToUtf8String(getShellFolderPathForUser(LocalAppData, sid)),
              plat::knownFolderPath(KnownFolder::LocalAppData, uid, false));
    EXPECT_EQ(wideToUtf8String(getShellFolderPathForUser(UserProfile, sid)),
              plat::knownFolderPath(KnownFolder::Profile, uid, false));

    // No ProfileList entry: empty, and no shell answer for someone else.
    Win32Registry machine;
    // Removes just the profile list entry; the hive created above is still there, which shows that
    // the hive alone is not enough to answer.
    ASSERT_TRUE(machine.deleteTree(kProfileList, sid));
    EXPECT_EQ(getShellFolderPathForUser(LocalAppData, sid), u"");
    EXPECT_EQ(getShellFolderPathForUser(LocalAppData, u"S-1-5-21-1-2-3-99999"), u"");

    // The profile directory goes in first, then the caller's environment expands the rest.
    ASSERT_TRUE(machine.createKeyPath(kProfileList + u"\\" + sid));
    // Leaves a variable inside the profile path itself. Putting the profile in gives
    // %SystemDrive%/Users/other/AppData/Local, and expanding that gives
    // /drive/Users/other/AppData/Local. In the opposite order %SystemDrive% would stay in the
    // result.
    ASSERT_TRUE(machine.setString(kProfileList + u"\\" + sid, u"ProfileImagePath",
                                  std::u16string(u"%SystemDrive%/Users/other")));
    EnvVar drive("SystemDrive", "/drive");
    EXPECT_EQ(wideToUtf8String(getShellFolderPathForUser(LocalAppData, sid)), "/drive/Users/other/AppData/Local");
    // Machine kinds ignore the SID.
    EXPECT_EQ(wideToUtf8String(getShellFolderPathForUser(CommonAppData, sid)),
              plat::knownFolderPath(KnownFolder::CommonAppData, std::nullopt, false));
}

TEST(WinFolders, SystemTemporaryAndModuleFolders) {
    EXPECT_EQ(wideToUtf8String(getSystemDirectory()), plat::knownFolderPath(KnownFolder::System, std::nullopt, false));
    // The temporary folder comes with a trailing separator, unlike the other folders, so a file
    // name can be appended directly.
    EXPECT_EQ(wideToUtf8String(getTempDirectory()), plat::knownFolderPath(KnownFolder::Temp) + "/");
    ASSERT_FALSE(plat::modulePath().empty());
    // A null module stands for the running program; the made-up handle below belongs to no module
    // and gives an empty path.
    EXPECT_EQ(wideToUtf8String(getModuleFilePath(nullptr)), plat::modulePath());
    EXPECT_EQ(getModuleFilePath(reinterpret_cast<plat::HMODULE>(0x1234)), u"");
}

TEST(WinFolders, ReadWin32StringGrowsOnce) {
    const std::u16string longText(700, u'p');
    int calls = 0;
    // Answers the size needed (with the terminator) when the buffer is short, as Windows does.
    auto filler = [&](const std::u16string& text) {
        // The inner function keeps its own copy of the text but shares `calls` with the test, so
        // the number of attempts can be checked from outside.
        return [&, text](char16_t* buffer, plat::DWORD size) -> plat::DWORD {
            ++calls;
            // The two answers count differently: a short buffer gets the size with terminator, 701
            // for the long text, and a successful fill gets the length without it, 700. That is
            // how the caller tells them apart.
            if (size < text.size() + 1) return static_cast<plat::DWORD>(text.size() + 1);
            std::copy(text.begin(), text.end(), buffer);
            buffer[text.size()] = u'\0';
            return static_cast<plat::DWORD>(text.size());
        };
    };
    EXPECT_EQ(readWin32String(filler(u"short")), u"short");
    EXPECT_EQ(calls, 1);
    calls = 0;
    EXPECT_EQ(readWin32String(filler(longText)), longText);
    EXPECT_EQ(calls, 2);
    // Still too small after growing once: nothing.
    plat::DWORD needed = 300;
    // Asks for 400 at first and for 500 when called again, so the grown buffer is too small as
    // well. Stopping there keeps a source that grows all the time from causing an endless loop.
    EXPECT_EQ(readWin32String([&](char16_t*, plat::DWORD) { return needed += 100; }), u"");
    // An answer of 0 counts as nothing read and gives an empty text.
    EXPECT_EQ(readWin32String([](char16_t*, plat::DWORD) -> plat::DWORD { return 0; }), u"");
}

TEST(WinFolders, CreateDirectoryPathMakesParentsWithTheProtection) {
    const std::string base = plat::statePath("winutil-dirs");
    // Mixed separators: a platform folder joined the system's way.
    const std::u16string target = joinPath(joinPath(utf8ToWideString(base), u"a\\b"), u"c");
    EXPECT_TRUE(createDirectoryPath(target, nullptr));
    EXPECT_TRUE(isDir(base + "/a/b/c"));
    EXPECT_TRUE(createDirectoryPath(target, nullptr));  // already there
    // An empty path has nothing to create and counts as success.
    EXPECT_TRUE(createDirectoryPath(u"", nullptr));

    void* descriptor = nullptr;
    // The descriptor grants full access to SYSTEM and the administrators and takes no entries from
    // the parent; OICI passes the entries on to files and folders below.
    ASSERT_TRUE(plat::ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)",
                                                                          plat::SDDL_REVISION_1, &descriptor, nullptr));
    plat::SECURITY_ATTRIBUTES security{sizeof(plat::SECURITY_ATTRIBUTES), descriptor, plat::FALSE};
    EXPECT_TRUE(createDirectoryPath(utf8ToWideString(base + "/locked/inner"), &security));
    // The attributes only point to the descriptor, so it may be freed only after the directories
    // have been made.
    plat::LocalFree(descriptor);
    struct stat info {};
    ASSERT_EQ(::stat((base + "/locked/inner").c_str(), &info), 0);
    // No bits for group or others, which is how the platform layer shows that only the two granted
    // accounts have access.
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_EQ(info.st_uid, 0u);

    // A file in the middle of the path cannot become a folder, so the call must fail.
    touch(base + "/file");
    EXPECT_FALSE(createDirectoryPath(utf8ToWideString(base + "/file/below"), nullptr));
}

TEST(WinFolders, RemoveDirectoryTreeLeavesLinkTargetsAlone) {
    const std::string base = plat::statePath("winutil-remove");
    const std::string outside = plat::statePath("winutil-outside");
    ASSERT_TRUE(plat::makeDirectories(base + "/tree/sub/deeper"));
    ASSERT_TRUE(plat::makeDirectories(outside));
    touch(base + "/tree/a.txt");
    touch(base + "/tree/sub/deeper/b.txt");
    ::chmod((base + "/tree/a.txt").c_str(), 0444);  // read-only files go too
    touch(outside + "/keep.txt");
    // Lies inside the tree that is removed: following it would delete keep.txt in the outside
    // folder.
    ASSERT_EQ(::symlink(outside.c_str(), (base + "/tree/sub/link").c_str()), 0);

    // Only folders are accepted; a file is refused and must still be there afterwards.
    EXPECT_FALSE(removeDirectoryTree(utf8ToWideString(base + "/tree/a.txt"), false));  // a file
    EXPECT_TRUE(exists(base + "/tree/a.txt"));
    EXPECT_FALSE(removeDirectoryTree(utf8ToWideString(base + "/missing"), false));

    // The same folder written with backslashes only, so the removal has to turn the separators
    // round before it can find anything.
    std::u16string backslashed = utf8ToWideString(base + "/tree");
    for (auto& c : backslashed)
        if (c == u'/') c = u'\\';
    EXPECT_TRUE(removeDirectoryTree(backslashed, false));
    EXPECT_FALSE(exists(base + "/tree"));
    EXPECT_TRUE(exists(outside + "/keep.txt"));

    // A link to a folder loses only the link.
    ASSERT_EQ(::symlink(outside.c_str(), (base + "/dirlink").c_str()), 0);
    // The link is now the argument itself and not an entry found on the way down; it still must
    // not lead into the target.
    EXPECT_TRUE(removeDirectoryTree(utf8ToWideString(base + "/dirlink"), true));
    EXPECT_FALSE(exists(base + "/dirlink"));
    EXPECT_TRUE(exists(outside + "/keep.txt"));
}
