#pragma once
// The archive of a diagnostics run: files added one by one as deflated entries; the archive
// is deleted when the compressor goes before it was marked complete. One thread.
// An archive made by name is written beside it under a temporary name and takes the name on
// completion, replacing a file there; until then a file of that name stays untouched.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jvdiag {

struct FileEntry {
    std::u16string sourcePath;
    std::string archiveName;  // UTF-8
};

class ZipCompressor {
public:
    static constexpr int kDefaultLevel = 9;
    static constexpr std::size_t kChunkBytes = 0x20000;

    // Creates the archive at once; null when it cannot be created. Levels outside 0-9 keep 9.
    static std::unique_ptr<ZipCompressor> create(const std::u16string& archivePath, int level = kDefaultLevel);
    // The same on a file already open for writing (taken over), made elsewhere with other
    // rights; `remove` deletes it when the archive is not completed.
    static std::unique_ptr<ZipCompressor> createOnDescriptor(int fd, const std::u16string& archivePath, int level,
                                                             std::function<void()> remove);
    ~ZipCompressor();
    ZipCompressor(const ZipCompressor&) = delete;
    ZipCompressor& operator=(const ZipCompressor&) = delete;

    // False only when writing the archive failed; a missing or unreadable source is skipped.
    bool AddFile(const FileEntry& entry);
    // Writes the central directory; the archive then stays. False when that write failed.
    bool complete();
    int level() const { return level_; }

private:
    ZipCompressor(void* archive, std::u16string path, int level);

    void* archive_;
    std::u16string path_;    // the file written (and deleted when not completed)
    std::u16string target_;  // the name it takes on completion, when made by name
    int level_;
    std::vector<unsigned char> buffer_;
    bool complete_ = false;
    std::function<void()> remove_;
};

}  // namespace jvdiag
