#include "brx_diagnostics/jvdiag/engine/ZipCompressor.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

constexpr uLong kUtf8NameFlag = 0x800;  // general purpose bit 11
// NTFS origin (DOS attributes), format 6.3: the first with UTF-8 names. Readers convert the
// names of FAT-origin entries from the OEM code page even when the UTF-8 flag is set.
constexpr uLong kVersionMadeBy = (11u << 8) | 63u;

bool isAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// The DOS fields of a zip entry hold local time.
void setEntryTime(zip_fileinfo& info, time_t modified) {
    struct tm local {};
    localtime_r(&modified, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
}

// The archive on disk before it takes its name, so a crash cannot leave an empty one there.
int closeSynced(voidpf, voidpf stream) {
    FILE* file = static_cast<FILE*>(stream);
    int result = ::fflush(file);
    if (result == 0 && ::fsync(::fileno(file)) != 0) result = EOF;
    return ::fclose(file) != 0 ? EOF : result;
}

// The stream on a descriptor opened before, passed as the functions' opaque value.
voidpf openGivenDescriptor(voidpf opaque, const void*, int) {
    int* fd = static_cast<int*>(opaque);
    FILE* stream = ::fdopen(*fd, "w+b");
    if (stream) *fd = -1;
    return stream;
}

}  // namespace

std::unique_ptr<ZipCompressor> ZipCompressor::createOnDescriptor(int fd, const std::u16string& archivePath, int level,
                                                                 std::function<void()> remove) {
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = openGivenDescriptor;
    functions.zclose_file = closeSynced;
    functions.opaque = &fd;
    zipFile archive = zipOpen2_64(plat::toUtf8(archivePath).c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (fd >= 0) ::close(fd);
    if (!archive) {
        jvBrxLogPrintA(2, "ZipCompressor::ZipCompressor", "Failed to open '%s'", plat::toUtf8(archivePath).c_str());
        if (remove) remove();
        return nullptr;
    }
    if (level < 0 || level > 9) level = kDefaultLevel;
    std::unique_ptr<ZipCompressor> compressor(new ZipCompressor(archive, archivePath, level));
    compressor->remove_ = std::move(remove);
    return compressor;
}

std::unique_ptr<ZipCompressor> ZipCompressor::create(const std::u16string& archivePath, int level) {
    const std::string target = plat::toUtf8(archivePath);
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        // A link (or anything but a file) at the name is refused, not replaced.
        jvBrxLogPrintA(2, "ZipCompressor::ZipCompressor", "Failed to open '%s': %lu", target.c_str(),
                       static_cast<unsigned long>(S_ISLNK(existing.st_mode) ? ELOOP : EISDIR));
        return nullptr;
    }
    // Written under a name of its own beside the one asked for, taking that name only when
    // complete: a failed run leaves a file already there as it was.
    std::u16string temporaryPath;
    int fd = createTemporaryBeside(archivePath, temporaryPath);
    const std::string temporary = plat::toUtf8(temporaryPath);
    if (fd < 0) {
        jvBrxLogPrintA(2, "ZipCompressor::ZipCompressor", "Failed to open '%s': %lu", target.c_str(),
                       static_cast<unsigned long>(errno));
        return nullptr;
    }
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = openGivenDescriptor;
    functions.zclose_file = closeSynced;
    functions.opaque = &fd;
    zipFile archive = zipOpen2_64(temporary.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (fd >= 0) ::close(fd);
    if (!archive) {
        jvBrxLogPrintA(2, "ZipCompressor::ZipCompressor", "Failed to open '%s'", temporary.c_str());
        ::unlink(temporary.c_str());
        return nullptr;
    }
    if (level < 0 || level > 9) level = kDefaultLevel;
    std::unique_ptr<ZipCompressor> compressor(new ZipCompressor(archive, plat::toUtf16(temporary), level));
    compressor->target_ = archivePath;
    return compressor;
}

ZipCompressor::ZipCompressor(void* archive, std::u16string path, int level)
    : archive_(archive), path_(std::move(path)), level_(level), buffer_(kChunkBytes) {}

ZipCompressor::~ZipCompressor() {
    if (archive_) zipClose(static_cast<zipFile>(archive_), nullptr);
    if (!complete_ && !path_.empty()) {
        jvBrxLogPrintA(4, "ZipCompressor::~ZipCompressor", "Delete %ls", path_.c_str());
        if (remove_) remove_();
        else ::unlink(plat::toUtf8(path_).c_str());
    }
}

bool ZipCompressor::complete() {
    if (!archive_) return false;
    const int closed = zipClose(static_cast<zipFile>(archive_), nullptr);
    archive_ = nullptr;
    if (closed != ZIP_OK) {
        jvBrxLogPrintA(2, "ZipCompressor::complete", "Failed to write to zip ('%s')", plat::toUtf8(path_).c_str());
        return false;
    }
    if (!target_.empty() && ::rename(plat::toUtf8(path_).c_str(), plat::toUtf8(target_).c_str()) != 0) {
        jvBrxLogPrintA(2, "ZipCompressor::complete", "Failed to rename '%s' to '%s': %lu", plat::toUtf8(path_).c_str(),
                       plat::toUtf8(target_).c_str(), static_cast<unsigned long>(errno));
        return false;
    }
    complete_ = true;
    return true;
}

bool ZipCompressor::AddFile(const FileEntry& entry) {
    if (!archive_) return false;
    const std::string source = plat::toUtf8(entry.sourcePath);
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);  // a planted link stays out
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            jvBrxLogPrintA(3, "ZipCompressor::AddFile", "Failed to open '%s': %lu", source.c_str(),
                           static_cast<unsigned long>(errno));
        return true;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        jvBrxLogPrintA(3, "ZipCompressor::AddFile", "Failed to open '%s': %lu", source.c_str(),
                       static_cast<unsigned long>(errno ? errno : EISDIR));
        ::close(fd);
        return true;
    }
    zip_fileinfo info{};
    setEntryTime(info, status.st_mtime);
    const uLong flags = isAscii(entry.archiveName) ? 0 : kUtf8NameFlag;
    const int zip64 = status.st_size >= 0xffffffffLL ? 1 : 0;
    zipFile archive = static_cast<zipFile>(archive_);
    if (zipOpenNewFileInZip4_64(archive, entry.archiveName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, level_, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                kVersionMadeBy, flags, zip64) != ZIP_OK) {
        jvBrxLogPrintA(2, "ZipCompressor::AddFile", "Failed to add '%s' to zip", entry.archiveName.c_str());
        ::close(fd);
        return true;
    }
    bool result = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer_.data(), buffer_.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // a read error ends the entry at what was read
        if (zipWriteInFileInZip(archive, buffer_.data(), static_cast<unsigned>(got)) != ZIP_OK) {
            jvBrxLogPrintA(2, "ZipCompressor::AddFile", "Failed to write to zip ('%s')", entry.archiveName.c_str());
            result = false;
            break;
        }
    }
    // Deflated data waits in buffers: a full disk often shows only when the entry is closed.
    if (zipCloseFileInZip(archive) != ZIP_OK && result) {
        jvBrxLogPrintA(2, "ZipCompressor::AddFile", "Failed to write to zip ('%s')", entry.archiveName.c_str());
        result = false;
    }
    ::close(fd);
    return result;
}

}  // namespace jvdiag
