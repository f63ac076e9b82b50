// The service queries over the host's status record, and the parsing of the elevated
// service command line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ShellExecute.h"

namespace {

using plat::BYTE;
using plat::DWORD;

// Result of one trip through query(): either ok with status filled in, or ok false with the error
// code that stopped it. Callers check error only for calls they expect to fail.
struct Query {
    bool ok = false;
    DWORD error = 0;
    plat::SERVICE_STATUS_PROCESS status{};
};

// Takes the path a client takes: manager, then service, then status, each opened with just the
// right it needs. GetLastError is read before any CloseServiceHandle, since a later call may
// overwrite the code. A service that cannot be opened skips the status call, and the manager is
// closed either way.
Query query(const char16_t* name) {
    Query result;
    plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT);
    EXPECT_NE(manager, nullptr);
    plat::SC_HANDLE service = plat::OpenServiceW(manager, name, plat::SERVICE_QUERY_STATUS);
    if (!service) {
        result.error = plat::GetLastError();
    } else {
        DWORD needed = 0;
        result.ok = plat::QueryServiceStatusEx(service, plat::SC_STATUS_PROCESS_INFO,
                                               reinterpret_cast<BYTE*>(&result.status), sizeof result.status,
                                               &needed) != 0;
        if (!result.ok) result.error = plat::GetLastError();
        plat::CloseServiceHandle(service);
    }
    plat::CloseServiceHandle(manager);
    return result;
}

TEST(ServiceControl, RecordsReadAsTheHostWroteThem) {
    ASSERT_TRUE(plat::makeDirectories(plat::statePath("Services")));
    const std::string record = plat::serviceStatusRecordPath("Svc");
    // The test's own pid stands for a live host. The pid 2147483646 used below is above the
    // largest pid Linux hands out, so no process can have it.
    const DWORD self = static_cast<DWORD>(::getpid());
    const std::string me = std::to_string(self);
    struct Case {
        const char* name;
        std::string content;
        DWORD state;
        DWORD pid;
    };
    // A line counts once its newline is written: "state=2 ...\nstate=4 ..." without the last
    // newline still reads as 2, start pending, and with it as 4, running.
    const Case cases[] = {
        {"running", "state=4 pid=" + me + " checkpoint=0\n", plat::SERVICE_RUNNING, self},
        {"the last line counts", "state=2 pid=" + me + "\nstate=4 pid=" + me + " accepted=0x1C1\n",
         plat::SERVICE_RUNNING, self},
        {"a line still being written does not", "state=2 pid=" + me + "\nstate=4 pid=" + me,
         plat::SERVICE_START_PENDING, self},
        {"a dead host is stopped", "state=4 pid=2147483646\n", plat::SERVICE_STOPPED, 0},
        {"stopped keeps no pid", "state=1 pid=" + me + "\n", plat::SERVICE_STOPPED, 0},
        {"nonsense lines are skipped", "state=4 pid=" + me + "\nstate=99 pid=1\ngarbage\n", plat::SERVICE_RUNNING,
         self},
        {"an empty record is stopped", "", plat::SERVICE_STOPPED, 0},
    };
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the query reads it.
        std::ofstream(record, std::ios::trunc) << c.content;
        const Query q = query(u"Svc");
        ASSERT_TRUE(q.ok) << c.name << " error " << q.error;
        EXPECT_EQ(q.status.dwCurrentState, c.state) << c.name;
        EXPECT_EQ(q.status.dwProcessId, c.pid) << c.name;
    }
}

TEST(ServiceControl, MissingAndBadNamesFail) {
    EXPECT_EQ(query(u"Nope").error, plat::ERROR_SERVICE_DOES_NOT_EXIST);
    // A service's name picks its record file, so a name with slashes and ".." could point outside
    // the Services folder. It is refused as a bad name, not reported as a missing service.
    EXPECT_EQ(query(u"../Registry/machine.db").error, plat::ERROR_INVALID_NAME);
    EXPECT_EQ(query(u"").error, plat::ERROR_INVALID_NAME);
    EXPECT_EQ(plat::OpenServiceW(nullptr, u"Svc", 0), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
}

TEST(ShellExecute, OnlyServiceStopAndStartCommandsAreAccepted) {
    std::vector<plat::ServiceCommand> commands;
    // The accepted form is /C, then sc stop or sc start with a quoted name, joined by "&". The
    // name comes back without its quotes.
    ASSERT_TRUE(plat::parseServiceCommandLine("/C sc stop \"Velmora Service\" & sc start \"Velmora Service\"", commands));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].verb, "stop");
    EXPECT_EQ(commands[0].service, "Velmora Service");
    EXPECT_EQ(commands[1].verb, "start");
    // Among these are an unquoted name, an empty one, another verb, another switch, ";" as the
    // joint and an "&" with nothing after it.
    const char* const refused[] = {
        "",
        "/C del x",
        "/C sc stop \"A\" & rm -rf /",
        "/C sc stop \"A\" ; sc start \"A\"",
        "/C sc stop A",
        "/C sc stop \"\"",
        "/C sc delete \"A\"",
        "/K sc stop \"A\"",
        "/C sc stop \"A\" &",
    };
    for (const char* text : refused) EXPECT_FALSE(plat::parseServiceCommandLine(text, commands)) << text;

    plat::SHELLEXECUTEINFOW info{};
    info.lpVerb = u"runas";
    info.lpFile = u"cmd";
    info.lpParameters = u"/C calc";
    EXPECT_FALSE(plat::ShellExecuteExW(&info));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
    // The parameters are still the refused "/C calc", yet the code changes, so the file is judged
    // before the parameters.
    info.lpFile = u"notepad";
    EXPECT_FALSE(plat::ShellExecuteExW(&info));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_NOT_SUPPORTED);
}

}  // namespace
