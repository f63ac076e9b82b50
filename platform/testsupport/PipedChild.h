#pragma once
// A child process for tests with its standard input and output on pipes: its output is read
// line by line, and closing its input (stop) is how probe programs are told to end. Started
// with posix_spawnp from an argument vector (no shell; a bare name is looked up in PATH).
// One thread.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace jvtest {

class PipedChild {
public:
    explicit PipedChild(std::vector<std::string> words) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = ::fdopen(out[0], "r");
    }
    ~PipedChild() { stop(); }
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    bool spawned() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The next line of its output (with its '\n'); false at its end.
    bool readLine(std::string& line) {
        char buffer[4096];
        if (!spawned() || !output_ || !std::fgets(buffer, sizeof buffer, output_)) return false;
        line = buffer;
        return true;
    }
    // The next line without its '\n'; "<eof>" at its end.
    std::string line() {
        std::string text;
        if (!readLine(text)) return "<eof>";
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // Writes `request` as one line and reads the one-line answer; "<eof>" when it has ended.
    std::string ask(const std::string& request) {
        const std::string text = request + '\n';
        if (!spawned()) return "<eof>";
        std::size_t done = 0;
        while (input_ >= 0 && done < text.size()) {
            const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return "<eof>";
            done += static_cast<std::size_t>(n);
        }
        return input_ >= 0 ? line() : "<eof>";
    }
    // Closes its input, reads what it still writes (appended to `rest` when given) so it never
    // dies of a closed pipe, and waits: the wait status, -1 when there was no child.
    int stop(std::string* rest = nullptr) {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        for (std::string line; readLine(line);)
            if (rest) *rest += line;
        if (output_) std::fclose(output_);
        output_ = nullptr;
        int status = -1;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    void kill9() { signalAndStop(SIGKILL); }
    // Asks it to end (it may clean up first) and waits.
    void signalAndStop(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
        stop();
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
};

}  // namespace jvtest
