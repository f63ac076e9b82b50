// Resources of the running program: the sections jv_add_resource built into this test
// program, compared with their source files and with what objcopy finds in the program.
#include <gtest/gtest.h>

#include <string>

#include "platform/Resources.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"

using namespace plat;

namespace {

// Runs the find, load, lock and size calls in turn, so one comparison covers all four. A failed
// lookup comes back as text holding the error code, which then shows up in the output of the
// failing EXPECT_EQ.
std::string resourceBytes(LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(nullptr, name, type);
    if (!found) return "<missing " + std::to_string(GetLastError()) + ">";
    HGLOBAL loaded = LoadResource(nullptr, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    // The explicit length keeps zero bytes inside the data; building the string from the pointer
    // alone would stop at the first one.
    return std::string(bytes, SizeofResource(nullptr, found));
}

}  // namespace

TEST(Resources, NamedAndNumberedTypesGiveTheFilesBytes) {
    const std::string sample = jvtest::readFile(JV_RESOURCE_FIXTURES "/sample.bin");
    // An empty fixture would match an empty resource and prove nothing.
    ASSERT_FALSE(sample.empty());
    EXPECT_EQ(resourceBytes(MAKEINTRESOURCEW(7), u"CONF"), sample);
    EXPECT_EQ(resourceBytes(MAKEINTRESOURCEW(7), u"conf"), sample);  // type names ignore letter case
    EXPECT_EQ(resourceBytes(MAKEINTRESOURCEW(101), RT_RCDATA), jvtest::readFile(JV_RESOURCE_FIXTURES "/rcdata.bin"));
    // A second lookup hands out the same, still valid bytes.
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(7), u"CONF"), FindResourceW(nullptr, MAKEINTRESOURCEW(7), u"CONF"));
}

TEST(Resources, TheSectionIsWhatObjcopyFindsInTheProgram) {
    const std::string out = ::testing::TempDir() + "/conf7.bin";
    // The pid is filled in here because /proc/self would name objcopy itself once the command
    // runs. Only the dumped section is wanted, so the rewritten program goes to /dev/null.
    const auto result = jvtest::runCommand("objcopy --dump-section .jvres.CONF.7=" + out + " /proc/" +
                                           std::to_string(::getpid()) + "/exe /dev/null");
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(jvtest::readFile(out), resourceBytes(MAKEINTRESOURCEW(7), u"CONF"));
    // A numbered type appears in the section name as its decimal value, RT_RCDATA being 10, where
    // a named type such as CONF appears as text.
    EXPECT_EQ(resourceSectionName(MAKEINTRESOURCEW(101), RT_RCDATA), ".jvres.10.101");
}

TEST(Resources, MissingTypesIdsAndModulesAreRefused) {
    struct Case {
        HMODULE module;
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    };
    // Its address serves as a module handle that is neither null nor a loaded module.
    int other = 0;
    const Case cases[] = {
        {nullptr, MAKEINTRESOURCEW(8), u"CONF", ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEW(7), u"NOPE", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEW(7), RT_ICON, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, u"seven", u"CONF", ERROR_RESOURCE_DATA_NOT_FOUND},  // ids are numbers
        {&other, MAKEINTRESOURCEW(7), u"CONF", ERROR_RESOURCE_DATA_NOT_FOUND},  // never another file
    };
    for (const Case& c : cases) {
        // Cleared so that the code left by the previous case cannot satisfy the check below.
        SetLastError(0);
        EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
}
