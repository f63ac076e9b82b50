// TEMPORARY: replaced by JVFileUtil::readFile (common/paths) once it exists.
#include "common/crypto/HLXCryptoFiles.h"

#include <fstream>
#include <iterator>

#include "common/logging/HLXLogLine.h"

namespace HLXCryptoFiles {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        HLXLogLine(JV::LogLevel::Debug, "HLXCryptoFiles::readFile")
            .writeSpaced("File not found or not readable:", path);
        return {};
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace HLXCryptoFiles
