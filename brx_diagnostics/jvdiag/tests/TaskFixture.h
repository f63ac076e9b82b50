#pragma once
// A task manager over a fresh folder: tasks run through ProcessAll into an archive that the
// tests read back with unzip and python3.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
        return sh("python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
                  "sys.stdout.write(d[2:].decode('utf-16-le') if d[:2]==bytes([255,254]) else d.decode())\" '" +
                  path + "'");
    }

    std::string root_;
    plat::HANDLE stop_ = nullptr;
    std::unique_ptr<TaskManager> manager_;
};

}  // namespace jvdiag
