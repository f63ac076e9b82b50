#pragma once
// The section table of an ELF file (32- or 64-bit): what the version block and the embedded
// resources are read from. Internal to the platform library.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"
#include "platform/FileVersion.h"
#include "platform/WinTypes.h"

namespace plat::elf {

struct Section {
    std::string name;
    uint64_t offset = 0;
    uint64_t size = 0;
    bool noBits = false;  // SHT_NOBITS: no bytes in the file
};

struct File {
    UniqueFd fd;
    uint64_t size = 0;
    std::vector<Section> sections;  // empty when the file has no section table
};

// Opens a regular ELF file and reads its section table: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_BAD_FORMAT (no ELF file, or a table that does not fit the file), or the open error.
DWORD open(const std::string& path, File& file);
// The bytes of a section that lies inside the file; false otherwise.
bool readSection(const File& file, const Section& section, std::vector<uint8_t>& out);

}  // namespace plat::elf
