// A program outside the source tree builds against the installed library through its
// pkg-config file and runs: headers, jvliball.pc and libjvliball.so are complete.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "platform/testsupport/RunCommand.h"

namespace {

// Runs a command with its standard error folded into the output.
int run(const std::string &command, std::string *output)
{
    jvtest::CommandResult result = jvtest::runCommand(command + " 2>&1");
    *output = std::move(result.output);
    return result.exitCode;
}

TEST(JvInstallTest, PkgConfigBuildsAndRunsAProgram)
{
    const char *root = getenv("JV_STATE_ROOT");
    ASSERT_NE(root, nullptr);
    const std::string prefix = std::string(root) + "/prefix";
    const std::string src = std::string(root) + "/consumer.c";
    const std::string exe = std::string(root) + "/consumer";
    std::string out;

    ASSERT_EQ(run("cmake --install '" JV_TEST_BINARY_DIR "' --component jvliball --prefix '" + prefix + "'", &out), 0)
        << out;
    {
        std::ofstream f(src);
        f << "#include <stdio.h>\n"
             "#include \"jvlib/jverror.h\"\n"
             "#include \"jvlib/jvbase64.h\"\n"
             "#include \"jvlib/jvmalloc.h\"\n"
             "int main(void) {\n"
             "    char *b = jv_base64_encode(\"foobar\", 6);\n"
             "    printf(\"%s|%s|%s\\n\", jv_error_string(214), jv_error_string(222), b);\n"
             "    jv_free(b);\n"
             "    return 0;\n"
             "}\n";
    }
    const std::string env = "PKG_CONFIG_PATH='" + prefix + "/lib/pkgconfig:" + prefix +
                            "/lib64/pkgconfig:" + prefix + "/lib/x86_64-linux-gnu/pkgconfig' ";
    ASSERT_EQ(run(env + "pkg-config --cflags --libs jvliball", &out), 0) << out;
    ASSERT_NE(out.find("-ljvliball"), std::string::npos) << out;
    ASSERT_NE(out.find(prefix), std::string::npos) << out;
    std::string libdir;
    ASSERT_EQ(run(env + "pkg-config --variable=libdir jvliball", &libdir), 0);
    while (!libdir.empty() && libdir.back() == '\n') libdir.pop_back();

    // A sanitized library needs the sanitizer runtimes in the program as well, the C++ ones
    // too: the library carries the platform layer, which is C++.
    const std::string sanitize =
        JV_TEST_SANITIZE ? " -fsanitize=address,undefined -fsanitize-link-c++-runtime -lstdc++" : "";
    ASSERT_EQ(run("'" JV_TEST_C_COMPILER "' -std=c11 -Wall -Werror" + sanitize + " '" + src + "' -o '" + exe +
                      "' $(" + env + "pkg-config --cflags --libs jvliball) -Wl,-rpath,'" + libdir + "'",
                  &out),
              0)
        << out;
    ASSERT_EQ(run("'" + exe + "'", &out), 0) << out;
    EXPECT_EQ(out, "operation incomplete|unknown error|Zm9vYmFy\n");
}

}  // namespace
