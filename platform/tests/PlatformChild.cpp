// The other process of the cross-process tests. Each command prints its result on one line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "platform/KernelObjects.h"
#include "platform/Registry.h"
#include "platform/RobustMutex.h"
#include "platform/Security.h"
#include "platform/Text.h"

using namespace plat;

namespace {

HKEY rootOf(const char* name) {
    if (std::strcmp(name, "HKLM") == 0) return HKEY_LOCAL_MACHINE;
    if (std::strcmp(name, "HKCU") == 0) return HKEY_CURRENT_USER;
    if (std::strcmp(name, "HKU") == 0) return HKEY_USERS;
    return nullptr;
}

DWORD readDword(HKEY root, const std::u16string& path, const std::u16string& name, DWORD* value) {
    HKEY key = nullptr;
    DWORD err = static_cast<DWORD>(RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key));
    if (err != ERROR_SUCCESS) return err;
    DWORD size = sizeof(DWORD);
    err = static_cast<DWORD>(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size));
    RegCloseKey(key);
    return err;
}

DWORD writeDword(HKEY root, const std::u16string& path, const std::u16string& name, DWORD value) {
    HKEY key = nullptr;
    DWORD err = static_cast<DWORD>(
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
    if (err != ERROR_SUCCESS) return err;
    err = static_cast<DWORD>(
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value));
    RegCloseKey(key);
    return err;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "set-dword" && argc == 6) {
        const DWORD err = writeDword(rootOf(argv[2]), toUtf16(argv[3]), toUtf16(argv[4]),
                                     static_cast<DWORD>(std::strtoul(argv[5], nullptr, 0)));
        std::printf("%u\n", err);
        return 0;
    }
    if (cmd == "get-dword" && argc == 5) {
        DWORD value = 0;
        const DWORD err = readDword(rootOf(argv[2]), toUtf16(argv[3]), toUtf16(argv[4]), &value);
        std::printf("%u %u\n", err, value);
        return 0;
    }
    if (cmd == "hold-mutex" && argc == 3) {
        HANDLE m = CreateMutexW(nullptr, FALSE, toUtf16(argv[2]).c_str());
        if (!m || WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return 1;
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (cmd == "hold-mutex-closed" && argc == 3) {
        // Takes the mutex, closes its handle without releasing it and lives on until killed.
        HANDLE m = CreateMutexW(nullptr, FALSE, toUtf16(argv[2]).c_str());
        if (!m || WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0 || !CloseHandle(m)) return 1;
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (cmd == "hold-mutex-file" && argc == 4) {
        // Holds the mutex of the file at argv[2] with argv[3] in its record until killed.
        MutexFile file;
        if (file.open(argv[2], nullptr, 5000) != ERROR_SUCCESS || file.lock(INFINITE) != WAIT_OBJECT_0) return 1;
        std::strncpy(static_cast<char*>(file.record()), argv[3], MutexFile::kRecordSize - 1);
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (cmd == "increment" && argc == 5) {
        // count times: under the named mutex, read HKLM\<path> "Count", add one, write it back.
        HANDLE m = CreateMutexW(nullptr, FALSE, toUtf16(argv[2]).c_str());
        if (!m) return 1;
        const std::u16string path = toUtf16(argv[3]);
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            const DWORD w = WaitForSingleObject(m, INFINITE);
            if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) return 1;
            DWORD value = 0;
            const DWORD err = readDword(HKEY_LOCAL_MACHINE, path, u"Count", &value);
            if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return 1;
            if (writeDword(HKEY_LOCAL_MACHINE, path, u"Count", value + 1) != ERROR_SUCCESS) return 1;
            if (!ReleaseMutex(m)) return 1;
        }
        CloseHandle(m);
        std::printf("done\n");
        return 0;
    }
    if (cmd == "set-event" && argc == 3) {
        HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, toUtf16(argv[2]).c_str());
        if (!e) {
            std::printf("open %u\n", GetLastError());
            return 0;
        }
        std::printf("%d\n", SetEvent(e));
        CloseHandle(e);
        return 0;
    }
    if (cmd == "hold-file-lock" && argc == 3) {
        // Takes an exclusive flock on the file at argv[2] and holds it until killed; prints
        // "held", or "denied <errno>" when the file cannot be opened or locked.
        const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            std::printf("denied %d\n", errno);
            return 0;
        }
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (cmd == "plant-event" && argc == 3) {
        // Creates a signalled manual-reset event and keeps it until killed; prints 0 or the
        // error of the creation (and then ends).
        HANDLE e = CreateEventW(nullptr, TRUE, TRUE, toUtf16(argv[2]).c_str());
        std::printf("%u\n", e ? 0u : GetLastError());
        std::fflush(stdout);
        if (!e) return 0;
        for (;;) ::pause();
    }
    if (cmd == "open-mutex" && argc == 3) {
        HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, toUtf16(argv[2]).c_str());
        std::printf("%u\n", m ? 0u : GetLastError());
        return 0;
    }
    if (cmd == "write-shared" && argc == 4) {
        HANDLE s = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, toUtf16(argv[2]).c_str());
        void* view = s ? MapViewOfFile(s, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
        if (!view) {
            std::printf("%u\n", GetLastError());
            return 0;
        }
        std::memcpy(view, argv[3], std::strlen(argv[3]) + 1);
        UnmapViewOfFile(view);
        CloseHandle(s);
        std::printf("0\n");
        return 0;
    }
    if (cmd == "read-at-exit" && argc == 2) {
        // Opens a key of the 32-bit view from an exit handler registered before the registry
        // was first used, so every static the registry made since is destroyed by then.
        static const auto open32 = [] {
            HKEY key = nullptr;
            const LONG err = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\ExitProbe", 0,
                                           KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key);
            if (key) RegCloseKey(key);
            return err;
        };
        std::atexit([] { open32(); });
        std::printf("%ld\n", static_cast<long>(open32()));
        return 0;
    }
    if (cmd == "apply-sddl" && argc == 4) {
        std::printf("%u\n", applySddl(argv[2], toUtf16(argv[3])));
        return 0;
    }
    std::fprintf(stderr, "usage: platform_test_child <command> ...\n");
    return 2;
}
