#include "platform/FileVersion.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace plat {
namespace {

bool readAt(int fd, uint64_t offset, void* out, std::size_t size) {
    auto* bytes = static_cast<uint8_t*>(out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The bytes of the named section, by the section headers of a 32- or 64-bit ELF file.
template <typename Ehdr, typename Shdr>
DWORD findSection(int fd, uint64_t fileSize, std::vector<uint8_t>& out) {
    Ehdr header{};
    if (!readAt(fd, 0, &header, sizeof header)) return ERROR_BAD_FORMAT;
    if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum) {
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    }
    const uint64_t tableEnd = header.e_shoff + static_cast<uint64_t>(header.e_shnum) * sizeof(Shdr);
    if (header.e_shoff == 0 || tableEnd > fileSize) return ERROR_BAD_FORMAT;
    std::vector<Shdr> sections(header.e_shnum);
    if (!readAt(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Shdr))) return ERROR_BAD_FORMAT;
    const Shdr& names = sections[header.e_shstrndx];
    if (names.sh_offset + names.sh_size > fileSize || names.sh_size > (1u << 20)) return ERROR_BAD_FORMAT;
    std::vector<char> table(names.sh_size + 1, '\0');
    if (!readAt(fd, names.sh_offset, table.data(), names.sh_size)) return ERROR_BAD_FORMAT;
    for (const Shdr& section : sections) {
        if (section.sh_name >= names.sh_size) continue;
        if (std::strcmp(table.data() + section.sh_name, kVersionSectionName) != 0) continue;
        if (section.sh_type == SHT_NOBITS || section.sh_size < sizeof(VS_FIXEDFILEINFO) || section.sh_size > 4096 ||
            section.sh_offset + section.sh_size > fileSize) {
            return ERROR_BAD_FORMAT;
        }
        out.resize(section.sh_size);
        return readAt(fd, section.sh_offset, out.data(), out.size()) ? ERROR_SUCCESS : ERROR_BAD_FORMAT;
    }
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

DWORD versionData(LPCWSTR file, std::vector<uint8_t>& out) {
    if (!file) return ERROR_INVALID_PARAMETER;
    UniqueFd fd(::open(toUtf8(file).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32ErrorFromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_BAD_FORMAT;
    unsigned char ident[EI_NIDENT] = {};
    if (!readAt(fd.get(), 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return ERROR_BAD_FORMAT;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (ident[EI_CLASS] == ELFCLASS64) return findSection<Elf64_Ehdr, Elf64_Shdr>(fd.get(), size, out);
    if (ident[EI_CLASS] == ELFCLASS32) return findSection<Elf32_Ehdr, Elf32_Shdr>(fd.get(), size, out);
    return ERROR_BAD_FORMAT;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
    if (handle) *handle = 0;
    std::vector<uint8_t> data;
    const DWORD error = versionData(file, data);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    return static_cast<DWORD>(data.size());
}

BOOL GetFileVersionInfoW(LPCWSTR file, DWORD /*handle*/, DWORD size, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<uint8_t> bytes;
    const DWORD error = versionData(file, bytes);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    if (size < sizeof(VS_FIXEDFILEINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, bytes.data(), std::min<std::size_t>(size, bytes.size()));
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    if (!block || !subBlock || !buffer || std::u16string(subBlock) != u"\\") return FALSE;
    *buffer = const_cast<void*>(block);
    if (length) *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

}  // namespace plat
