// A stand-in for OpenVPN in the driver tests: runs "behaviour.sh" from its own folder with
// /bin/sh, passing its arguments on. The driver starts it from an open descriptor, which a
// script could not be started from.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 126;
    std::string script(self, static_cast<std::size_t>(length));
    script = script.substr(0, script.find_last_of('/')) + "/behaviour.sh";
    std::vector<char*> arguments{const_cast<char*>("sh"), script.data()};
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv("/bin/sh", arguments.data());
    return 127;
}
