#pragma once
// The installer's image archive "velmora_gui.bin", a zip file in the program's folder, read
// (never written) through minizip; entries are found by name without regard to case.
#include <string>
#include <vector>

namespace imagearchive {

// The folder of the running program, without a trailing '/'.
std::string programFolder();
std::string archivePath();

enum class ReadResult { Read, ArchiveNotOpened, EntryNotRead };
// The bytes of entry `utf8Name` of the archive at `path`; EntryNotRead also for an empty or
// unreadable entry (a part read before a fault is returned with it).
ReadResult readEntry(const std::string& path, const std::string& utf8Name, std::vector<unsigned char>& bytes);

}  // namespace imagearchive
