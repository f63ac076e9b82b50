// A temporary folder with the Python test update server (testfixtures/update/) started on
// it, its request log and the archive writer; shared by the update-channel client's tests.
#ifndef JV_VORN2_SERVER_FIXTURE_H
#define JV_VORN2_SERVER_FIXTURE_H

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/RunCommand.h"
#include "toolkit/corvalt/tests/vorn2_test_files.h"

namespace vorn2test {

// A stopwatch for jvvorn2_stopwatch_hook that moves on a second at every reading.
inline uint32_t stopwatch_ms;
inline uint32_t a_second_per_call() { return stopwatch_ms += 1000; }

class ServerTest : public ::testing::Test {
protected:
    // dir_ with srv_ (the server's folder, with archives/ and files/) and data_ (empty).
    void StartServer()
    {
        char pattern[] = "/tmp/jvvorn2dXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        srv_ = dir_ + "/srv", data_ = dir_ + "/data";
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + srv_ + "/archives " + srv_ + "/files " + data_).exitCode, 0);
        auto started = jvtest::runCommand(std::string("python3 ") + JV_SOURCE_DIR +
                                          "/testfixtures/update/update_server.py " + srv_ + " " + dir_ +
                                          "/port >/dev/null 2>&1 & echo $!");
        server_ = std::stoi(started.output);
        // the server writes its port file once it listens (a minute on a loaded machine)
        for (int k = 0; k < 3000 && !std::ifstream(dir_ + "/port").good(); k++)
            usleep(20000);
        base_ = "http://127.0.0.1:" + slurp(dir_ + "/port") + "/";
    }
    void StopServer()
    {
        if (server_ > 0)
            kill(server_, SIGTERM);
        server_ = 0;
        if (!dir_.empty())
            jvtest::runCommand("rm -rf " + dir_);
    }
    // The archive writer: header `header`, archive `archive`, from make_archive.py specs.
    static int make_archive(const std::string &channel, int version, const std::string &header,
                            const std::string &archive, const std::string &specs)
    {
        return jvtest::runCommand(std::string("python3 ") + JV_SOURCE_DIR +
                                  "/testfixtures/update/make_archive.py --type " + channel + " --version " +
                                  std::to_string(version) + " --header " + header + " --archive " + archive + " " +
                                  specs)
            .exitCode;
    }
    std::vector<nlohmann::json> requests()
    {
        std::vector<nlohmann::json> lines;
        std::istringstream log(slurp(srv_ + "/requests.log"));
        for (std::string line; std::getline(log, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
#ifdef JV_VORN2_CLI
    // The jvvorn2 command on the data folder and the server; its standard output.
    std::string cli(const std::string &arguments)
    {
        return jvtest::runCommand(std::string(JV_VORN2_CLI) + " --datadir " + data_ + " --url " + base_ + " " +
                                  arguments)
            .output;
    }
#endif
    void clear_requests() { jvtest::runCommand("rm -f " + srv_ + "/requests.log"); }
    std::string dir_, srv_, data_, base_;
    pid_t server_ = 0;
};

} // namespace vorn2test

#endif
