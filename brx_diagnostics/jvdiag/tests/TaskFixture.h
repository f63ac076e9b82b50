#pragma once
// A task manager over a fresh folder: tasks run through ProcessAll into an archive that the
// tests read back with unzip and python3.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "brx_diagnostics/jvdiag/engine/TaskManager.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/KernelObjects.h"
#include "platform/KnownFolders.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"

namespace jvdiag {

class TaskFixture : public ::testing::Test {
protected:
    void SetUp() override {
        jvBrxLogOpenDefaultNsA("BRX", "jvdiag", 5, 0);
        char folder[] = "/tmp/jvdiag_tasks_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root_ = folder;
        ASSERT_EQ(::mkdir((root_ + "/work").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((root_ + "/src").c_str(), 0755), 0);
        stop_ = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
        ASSERT_NE(stop_, nullptr);
        manager_ = std::make_unique<TaskManager>(stop_);
        manager_->SetWorkingDirectory(plat::toUtf16(root_ + "/work"));
        auto compressor = ZipCompressor::create(plat::toUtf16(archive()), 6);
        ASSERT_TRUE(compressor);
        manager_->SetCompressor(std::move(compressor));
    }
    void TearDown() override {
        manager_.reset();
        plat::CloseHandle(stop_);
        jvtest::runCommand("rm -rf '" + root_ + "'");
        jvBrxLogClose();
    }
    // A new task manager and archive over an empty working folder, for one more run in the
    // same test; runLog() then gives only what is logged from here on.
    void restart() {
        manager_.reset();
        sh("rm -rf '" + root_ + "/work' '" + archive() + "' && mkdir -m 700 '" + root_ + "/work'");
        manager_ = std::make_unique<TaskManager>(stop_);
        manager_->SetWorkingDirectory(plat::toUtf16(root_ + "/work"));
        auto compressor = ZipCompressor::create(plat::toUtf16(archive()), 6);
        ASSERT_TRUE(compressor);
        manager_->SetCompressor(std::move(compressor));
        logMark_ = log().size();
    }
    std::string runLog() {
        const std::string text = log();
        return text.substr(std::min(logMark_, text.size()));
    }
    // The last run counted every task as successful.
    bool allSucceeded(unsigned tasks = 1) {
        const std::string text = runLog();
        const std::size_t at = text.rfind("Successful tasks: ");
        if (at == std::string::npos) return false;
        const std::size_t start = at + std::strlen("Successful tasks: ");
        const std::string counts = text.substr(start, text.find_first_of("\r\n", start) - start);
        return counts == std::to_string(tasks) + "/" + std::to_string(tasks);
    }
    std::string archive() const { return root_ + "/out.zip"; }
    std::string src() const { return root_ + "/src"; }
    std::u16string src16(const std::string& rest = {}) const { return plat::toUtf16(src() + rest); }
    std::string sh(const std::string& command) { return jvtest::runCommand(command).output; }
    // The archive's names, sorted, one a line.
    std::string names() { return sh("zipinfo -1 '" + archive() + "' | sort"); }
    std::string entry(const std::string& name) { return sh("unzip -p '" + archive() + "' '" + name + "'"); }

    // The log so far, as UTF-8 (the logger may write UTF-16 with its mark).
    std::string log() {
        jvBrxLogFlush();
        const std::string path =
            plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/Log/BRX/jvdiag.log";
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
            return bytes;
        std::u16string units((bytes.size() - 2) / 2, u'\0');
        std::memcpy(units.data(), bytes.data() + 2, units.size() * 2);
        return plat::toUtf8(units);
    }

    std::string root_;
    std::size_t logMark_ = 0;
    plat::HANDLE stop_ = nullptr;
    std::unique_ptr<TaskManager> manager_;
};

}  // namespace jvdiag
