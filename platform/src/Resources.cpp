/*
 * Serves Win32 resource lookups from ELF sections of the running executable. FindResourceW builds
 * a section name from type and id, reads that section on the first successful lookup and keeps its
 * bytes; the handle it returns is a pointer to the kept entry. LoadResource passes the same
 * pointer on, and LockResource and SizeofResource take the address and length of the bytes from it
 * without another copy.
 */
#include "platform/Resources.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/src/ElfSections.h"

namespace plat {

struct ResourceEntry {
    std::vector<uint8_t> bytes;
};

namespace {

constexpr const char* kPrefix = ".jvres.";

std::string typeText(LPCWSTR type) {
    if (IS_INTRESOURCE(type)) return std::to_string(reinterpret_cast<uintptr_t>(type));
    std::string text = toUtf8(type);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Every entry read stays for the life of the process: handles point into this table.
struct ResourceTable {
    std::mutex mutex;
    // Inserting into a std::map leaves existing nodes where they are, so handles given out earlier
    // stay valid as the table grows.
    std::map<std::string, ResourceEntry> entries;
};

ResourceTable& resourceTable() {
    // Never deleted, so handles still work while static destructors run at exit.
    static auto* resources = new ResourceTable;
    return *resources;
}

}  // namespace

// Type 10 with id 101 gives ".jvres.10.101". A string name or a null argument gives an empty
// result, which FindResourceW reports as not found.
std::string resourceSectionName(LPCWSTR name, LPCWSTR type) {
    if (!name || !type || !IS_INTRESOURCE(name)) return {};
    return kPrefix + typeText(type) + "." + std::to_string(reinterpret_cast<uintptr_t>(name));
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    const std::string sectionName = resourceSectionName(name, type);
    if (module != nullptr || sectionName.empty()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    ResourceTable& resources = resourceTable();
    std::lock_guard<std::mutex> lock(resources.mutex);
    auto cached = resources.entries.find(sectionName);
    if (cached != resources.entries.end()) return &cached->second;

    elf::File self;
    const DWORD error = elf::open("/proc/self/exe", self);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    // The closing dot keeps type 1 from matching sections of type 10.
    const std::string typePrefix = kPrefix + typeText(type) + ".";
    bool typeSeen = false;
    for (const elf::Section& section : self.sections) {
        if (section.name.compare(0, typePrefix.size(), typePrefix) == 0) typeSeen = true;
        if (section.name != sectionName) continue;
        ResourceEntry entry;
        if (!elf::readSection(self, section, entry.bytes)) {
            SetLastError(ERROR_BAD_FORMAT);
            return nullptr;
        }
        return &resources.entries.emplace(sectionName, std::move(entry)).first->second;
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE /*module*/, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return resource;
}

void* LockResource(HGLOBAL data) {
    if (!data) return nullptr;
    return static_cast<ResourceEntry*>(data)->bytes.data();
}

DWORD SizeofResource(HMODULE /*module*/, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(resource->bytes.size());
}

}  // namespace plat
