// Test helper for the file-system tests: a fresh folder per test under the state root,
// and small readers and writers that use the system directly (not the library).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

class JvFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *root = getenv("JV_STATE_ROOT");
        std::string base = std::string(root ? root : "/tmp") + "/fs-XXXXXX";
        ASSERT_NE(mkdtemp(&base[0]), nullptr);
        dir_ = base;
    }
    // Absolute path of a name inside this test's folder.
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    static void write(const std::string &p, const std::string &content)
    {
        std::ofstream f(p, std::ios::binary);
        f << content;
    }
    static std::string read(const std::string &p)
    {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static bool exists(const std::string &p)
    {
        struct stat sb;
        return lstat(p.c_str(), &sb) == 0;
    }
    static bool isDir(const std::string &p)
    {
        struct stat sb;
        return lstat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    }
    std::string dir_;
};
