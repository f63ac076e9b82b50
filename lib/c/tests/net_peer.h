// Test helper: a python3 peer running beside the test. The script prints one line first
// (its port, once it listens) and then serves; the helper hands that line back and waits
// for the script to exit when it goes. Main thread only.
#pragma once

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// Bytes as lower-case hexadecimal, two digits each (how tests hand bytes to python3).
inline std::string to_hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bytes that to_hex wrote.
inline std::string from_hex(const std::string &text)
{
    std::string out;
    for (size_t k = 0; k + 1 < text.size(); k += 2)
        out += char(std::stoi(text.substr(k, 2), nullptr, 16));
    return out;
}

// A python3 script serving the files of dir for one request, printing its port first. It
// gives up after 60 s without one, so a request that never arrives fails the test instead
// of hanging it in finish().
inline std::string one_request_file_server(const std::string &dir)
{
    return "import http.server, socketserver, functools\n"
           "h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=\"" + dir + "\")\n"
           "h.log_message = lambda *a: None\n"
           "s = socketserver.TCPServer((\"127.0.0.1\", 0), h)\n"
           "s.timeout = 60\n"
           "print(s.server_address[1], flush=True)\n"
           "s.handle_request()\n";
}

class PythonPeer {
public:
    explicit PythonPeer(const std::string &script)
    {
        std::string command = "python3 -u -c '" + script + "'";
        pipe_ = popen(command.c_str(), "r");
        if (pipe_ == nullptr)
            return;
        char line[256];
        if (fgets(line, sizeof line, pipe_) != nullptr)
            first_line_ = line;
        while (!first_line_.empty() && (first_line_.back() == '\n' || first_line_.back() == '\r'))
            first_line_.pop_back();
    }
    ~PythonPeer() { finish(); }
    PythonPeer(const PythonPeer &) = delete;
    PythonPeer &operator=(const PythonPeer &) = delete;

    const std::string &first_line() const { return first_line_; }
    unsigned port() const { return first_line_.empty() ? 0 : unsigned(std::stoul(first_line_)); }

    // Waits for the script's end; the rest of what it printed, and its exit code in *code.
    std::string finish(int *code = nullptr)
    {
        if (pipe_ == nullptr)
            return rest_;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe_)) > 0)
            rest_.append(buffer, n);
        int status = pclose(pipe_);
        pipe_ = nullptr;
        exit_code_ = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code != nullptr)
            *code = exit_code_;
        return rest_;
    }

private:
    FILE *pipe_ = nullptr;
    std::string first_line_;
    std::string rest_;
    int exit_code_ = -1;
};

// Runs body in a child process inside a network namespace of its own: loopback up and a
// veth pair v0 (10.77.0.1/24, default route) - v1 (no address), so 10.77.0.2 never
// answers and limited broadcasts have a way out. The child's exit code: body's result,
// or 100 + n when the namespace could not be set up. Needs root.
inline int run_in_private_network(const std::function<int()> &body)
{
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0)
            _exit(101);
        if (system("ip link set lo up && ip link add v0 type veth peer name v1 && "
                   "ip addr add 10.77.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up && "
                   "ip route add default dev v0") != 0)
            _exit(102);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
