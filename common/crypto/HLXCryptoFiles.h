#pragma once
// TEMPORARY: switch the callers to JVFileUtil::readFile (common/paths) once it exists, then
// delete this file.
#include <cstdint>
#include <string>
#include <vector>

namespace HLXCryptoFiles {

// The whole file as bytes; empty when it cannot be read (a debug line says why).
std::vector<uint8_t> readFile(const std::string& path);

}  // namespace HLXCryptoFiles
