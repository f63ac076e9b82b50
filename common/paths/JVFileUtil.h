#pragma once
// Whole-file reading and writing. Paths are UTF-8; "\" separators are turned into "/"
// before the file system sees them, so HLXFilePath::path() texts work as they are.
// Stateless: any thread (no locks; concurrent writers of one file are the caller's affair).
#include <cstdint>
#include <string>
#include <vector>

namespace JVFileUtil {

// The whole file; empty for an empty, missing or unreadable file (a missing one logs at
// debug level, a failed read at error level).
std::vector<uint8_t> readFile(const std::string& path);

// Creates or truncates the file and writes the bytes. False (logged) when the file cannot
// be opened, or when writing, flushing or closing it fails: only true means every byte
// reached the file.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Copies the source's bytes over the target; the target is opened only once the source is.
bool copyFile(const std::string& source, const std::string& target);

// The copy behind copyFile and HLXFilePath::copyFile: false with a short reason.
bool copyContent(const std::string& source, const std::string& target, std::string& reason);

}  // namespace JVFileUtil
