/*
 * Opens an ELF file, checks its identification bytes and turns its section headers into named
 * entries, from which single sections can later be read. open picks the 32- or 64-bit layout and
 * hands over to readTable; readSection then uses the descriptor and size that open left in File,
 * so open must have succeeded first. Bytes are fetched by position through readAt, so no file
 * offset is shared between calls.
 */
#include "platform/src/ElfSections.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::elf {
namespace {

bool readAt(int fd, uint64_t offset, void* out, std::size_t size) {
    auto* bytes = static_cast<uint8_t*>(out);
    std::size_t done = 0;
    // pread may deliver fewer bytes than asked, so the loop continues from what has arrived; 0
    // means the file ended early and counts as failure.
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

template <typename Ehdr, typename Shdr>
DWORD readTable(File& file) {
    Ehdr header{};
    if (!readAt(file.fd.get(), 0, &header, sizeof header)) return ERROR_BAD_FORMAT;
    if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum) {
        return ERROR_SUCCESS;  // no usable section table: no sections
    }
    // Widened to 64 bits so a 32-bit header cannot wrap: 3 entries of 40 bytes at offset 1000 end
    // at 1120.
    const uint64_t tableEnd = header.e_shoff + static_cast<uint64_t>(header.e_shnum) * sizeof(Shdr);
    if (header.e_shoff == 0 || tableEnd > file.size) return ERROR_BAD_FORMAT;
    std::vector<Shdr> headers(header.e_shnum);
    if (!readAt(file.fd.get(), header.e_shoff, headers.data(), headers.size() * sizeof(Shdr))) return ERROR_BAD_FORMAT;
    const Shdr& names = headers[header.e_shstrndx];
    if (names.sh_offset + names.sh_size > file.size || names.sh_size > (1u << 20)) return ERROR_BAD_FORMAT;
    // The extra zero byte ends the last name even when the file's string table does not.
    std::vector<char> table(names.sh_size + 1, '\0');
    if (!readAt(file.fd.get(), names.sh_offset, table.data(), names.sh_size)) return ERROR_BAD_FORMAT;
    for (const Shdr& entry : headers) {
        if (entry.sh_name >= names.sh_size) continue;
        file.sections.push_back(
            Section{table.data() + entry.sh_name, entry.sh_offset, entry.sh_size, entry.sh_type == SHT_NOBITS});
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD open(const std::string& path, File& file) {
    file.sections.clear();
    file.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.fd) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32ErrorFromErrno(errno);
    struct stat st {};
    if (::fstat(file.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_BAD_FORMAT;
    file.size = static_cast<uint64_t>(st.st_size);
    unsigned char ident[EI_NIDENT] = {};
    if (!readAt(file.fd.get(), 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return ERROR_BAD_FORMAT;
    }
    if (ident[EI_CLASS] == ELFCLASS64) return readTable<Elf64_Ehdr, Elf64_Shdr>(file);
    if (ident[EI_CLASS] == ELFCLASS32) return readTable<Elf32_Ehdr, Elf32_Shdr>(file);
    return ERROR_BAD_FORMAT;
}

bool readSection(const File& file, const Section& section, std::vector<uint8_t>& out) {
    // The last comparison catches a wrapped sum: offset 2^64 - 8 plus size 16 gives 8, which would
    // pass the size check.
    if (section.noBits || section.offset + section.size > file.size || section.offset + section.size < section.offset) {
        return false;
    }
    out.resize(section.size);
    return readAt(file.fd.get(), section.offset, out.data(), out.size());
}

}  // namespace plat::elf
