// A GUI stand-in for the single-instance tests: runs one check, prints its result, and holds
// what it got until its standard input closes (or it is killed).
//   ostragui_instance_probe instance|attach|alluser
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "ostragui/app/SingleInstanceChecker.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    bool another = false;
    QString name;
    std::unique_ptr<SingleRunningInstanceChecker> instance;
    std::unique_ptr<SingleAccessForAllUsersChecker> allUsers;
    if (std::strcmp(argv[1], "alluser") == 0) {
        allUsers = std::make_unique<SingleAccessForAllUsersChecker>();
        another = allUsers->anotherUserHasAccess();
        name = SingleAccessForAllUsersChecker::lockName();
    } else {
        instance = std::make_unique<SingleRunningInstanceChecker>();
        another = instance->anotherInstanceExistsAlready(std::strcmp(argv[1], "attach") == 0);
        name = instance->key();
    }
    std::printf("another=%d name=%s\n", another ? 1 : 0, name.toStdString().c_str());
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}
