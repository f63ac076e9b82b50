// The static twin is made of the same objects as the shared library: every function the shared
// library exports is defined in the archive, so a program can swap one for the other.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/testsupport/RunCommand.h"

namespace {

// The names nm lists as defined global code or data.
std::set<std::string> definedSymbols(const std::string &options, const std::string &file)
{
    const jvtest::CommandResult result =
        jvtest::runCommand("nm " + options + " --defined-only '" + file + "' | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }'");
    std::set<std::string> names;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) names.insert(line);
    return names;
}

TEST(JvStaticTwinTest, DefinesEverySymbolTheSharedLibraryExports)
{
    const std::set<std::string> exported = definedSymbols("-D", JV_TEST_JVLIBALL_SHARED);
    const std::set<std::string> archived = definedSymbols("-g", JV_TEST_JVLIBALL_STATIC);
    // Spot checks from the C library and from the toolkit's sources built into it.
    for (const char *name : {"jv_malloc", "jv_base64_encode", "jv_tls_create", "jv_https_create"}) {
        EXPECT_EQ(exported.count(name), 1u) << name;
    }
    ASSERT_GT(exported.size(), 500u);
    for (const std::string &name : exported) EXPECT_EQ(archived.count(name), 1u) << name;
}

}  // namespace
