#include "ostraservice/protection/HLXWfpAppNameHelpers.h"

#include <cwctype>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "platform/FileHandles.h"
#include "platform/Handles.h"
#include "platform/StoreApps.h"
#include "platform/SystemLibraries.h"

AppIdBlob::AppIdBlob(std::u16string loweredPath) : path_(std::move(loweredPath)) {
    blob_.size = static_cast<std::uint32_t>((path_.size() + 1) * sizeof(char16_t));
    blob_.data = reinterpret_cast<std::uint8_t*>(path_.data());
}

namespace {

// Closes the library in every case once it was loaded.
struct LibraryOwner {
    plat::HMODULE module;
    ~LibraryOwner() {
        if (module) plat::FreeLibrary(module);
    }
};

struct FileOwner {
    plat::HANDLE handle;
    ~FileOwner() {
        if (handle != plat::INVALID_HANDLE_VALUE) plat::CloseHandle(handle);
    }
};

}  // namespace

std::u16string HLXWfpAppNameHelpers::getPathInNtFormat(const std::u16string& path, unsigned bufferLength) {
    constexpr const char* kTag = "HLXWfpAppNameHelpers::getPathInNtFormat";
    // Every caller names a program: what cannot be run (a folder, a FIFO, a device, a file
    // without execute permission) gets no id, and nothing here waits on it.
    FileOwner file{plat::CreateFileW(path.c_str(), plat::GENERIC_READ | plat::GENERIC_EXECUTE, plat::FILE_SHARE_READ,
                                     nullptr, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == plat::INVALID_HANDLE_VALUE) {
        HLXLogLine(JV::LogLevel::Warning, kTag)
            << "Failed to get nt path, cannot open file handle, err:" << plat::GetLastError();
        return {};
    }
    std::vector<char16_t> buffer(bufferLength ? bufferLength : 1);
    plat::DWORD result = plat::GetFinalPathNameByHandleW(file.handle, buffer.data(),
                                                         static_cast<plat::DWORD>(buffer.size()), plat::VOLUME_NAME_NT);
    if (result == 0) {
        HLXLogLine(JV::LogLevel::Warning, kTag)
            << "Failed to get final path from file handle, err:" << plat::GetLastError();
        return {};
    }
    if (result >= buffer.size()) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Failed to get final path to buffer, required size:" << result;
        buffer.resize(result);
        result = plat::GetFinalPathNameByHandleW(file.handle, buffer.data(), static_cast<plat::DWORD>(buffer.size()),
                                                 plat::VOLUME_NAME_NT);
        if (result == 0 || result >= buffer.size()) {
            HLXLogLine(JV::LogLevel::Warning, kTag)
                << "Failed to get final path from file handle, err:" << plat::GetLastError();
            return {};
        }
    }
    return std::u16string(buffer.data(), result);
}

std::shared_ptr<AppIdBlob> getAppIdFromPath(const std::u16string& path) {
    std::u16string finalPath = HLXWfpAppNameHelpers::getPathInNtFormat(path);
    if (finalPath.empty()) return nullptr;
    // Unit by unit, as the platform does; surrogate halves map to themselves.
    for (char16_t& unit : finalPath) unit = static_cast<char16_t>(std::towlower(static_cast<wint_t>(unit)));
    return std::make_shared<AppIdBlob>(std::move(finalPath));
}

std::u16string convertFullNameToFamilyName(const std::u16string& packageFullName) {
    constexpr const char* kTag = "convertFullNameToFamilyName";
    LibraryOwner library{plat::LoadLibraryW(u"Kernel32.dll")};
    if (!library.module) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Failed to load Kernel32.dll";
        return {};
    }
    using FamilyNameFunction = plat::LONG (*)(plat::LPCWSTR, std::uint32_t*, plat::LPWSTR);
    auto familyNameFromFullName =
        reinterpret_cast<FamilyNameFunction>(plat::GetProcAddress(library.module, "PackageFamilyNameFromFullName"));
    if (!familyNameFromFullName) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "PackageFamilyNameFromFullName function not found";
        return {};
    }
    std::uint32_t length = 0;
    plat::LONG result = familyNameFromFullName(packageFullName.c_str(), &length, nullptr);
    if (result == 0) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "PackageFamilyNameFromFullName unexpectedly succeeded";
        return {};
    }
    if (result != static_cast<plat::LONG>(plat::ERROR_INSUFFICIENT_BUFFER)) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "PackageFamilyNameFromFullName failed, err:" << result;
        return {};
    }
    std::vector<char16_t> buffer;
    try {
        buffer.resize(length);
    } catch (const std::bad_alloc&) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "PackageFamilyNameFromFullName alloc failed";
        return {};
    }
    result = familyNameFromFullName(packageFullName.c_str(), &length, buffer.data());
    if (result != 0) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "PackageFamilyNameFromFullName failed, err:" << result;
        return {};
    }
    return std::u16string(buffer.data());
}
