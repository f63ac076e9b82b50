/*
 * Finds the image archive beside the running program and reads single entries out of it. readEntry
 * opens the archive, locates the entry, checks its size, unpacks it and closes the archive again,
 * so no handle outlives a call.
 */
#include "newInstaller/installerUI/toolkit/gl/ImageArchive.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include <cerrno>
#include <cstdio>

#include "common/logging/HLXLogLine.h"
#include "platform/KnownFolders.h"

namespace {

// A corrupt central directory may claim any size; no image of ours comes near this.
constexpr ZPOS64_T kLargestEntry = 64u * 1024 * 1024;

// minizip's own 64-bit file functions, but the open logs why a file could not be opened.
voidpf ZCALLBACK fopen64_file_func(voidpf, const void* filename, int mode) {
    const char* how = nullptr;
    // The read test comes first because minizip opens an archive for reading with the EXISTING bit
    // set too, which would otherwise choose "r+b" and need write permission.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) how = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING) how = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE) how = "wb";
    if (!filename || !how) return nullptr;
    FILE* file = std::fopen(static_cast<const char*>(filename), how);
    if (!file) {
        // Saved at once, since the logging below may change errno.
        const int error = errno;
        HLXLogLine(JV::LogLevel::Debug, "`anonymous-namespace'::fopen64_file_func")
            << "Failed to open file:" << static_cast<const char*>(filename) << " , err:" << error;
    }
    return file;
}

}  // namespace

namespace imagearchive {

std::string programFolder() {
    const std::string path = plat::modulePath();
    const std::size_t slash = path.rfind('/');
    // "/opt/app/setup" gives "/opt/app", and a path without a slash gives ".". For "/setup" the
    // result is empty, which archivePath still turns into a valid path in the root.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string archivePath() { return programFolder() + "/velmora_gui.bin"; }

ReadResult readEntry(const std::string& path, const std::string& utf8Name, std::vector<unsigned char>& bytes) {
    bytes.clear();
    zlib_filefunc64_def functions;
    // Fills in the whole table first; the logging open must be set afterwards or it would be
    // overwritten.
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = fopen64_file_func;
    unzFile archive = unzOpen2_64(path.c_str(), &functions);
    if (!archive) return ReadResult::ArchiveNotOpened;
    // 2: names compared without case, as the images are asked for in any case.
    if (unzLocateFile(archive, utf8Name.c_str(), 2) == UNZ_OK) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.uncompressed_size <= kLargestEntry && unzOpenCurrentFile(archive) == UNZ_OK) {
            // The size comes from the archive itself, so it is allocated only after the limit
            // check above.
            bytes.assign(static_cast<std::size_t>(info.uncompressed_size), 0);
            const int read = bytes.empty() ? 0 : unzReadCurrentFile(archive, bytes.data(), static_cast<unsigned>(bytes.size()));
            // A negative count is a minizip error and empties the buffer; a short read keeps only
            // the bytes that arrived.
            bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
            unzCloseCurrentFile(archive);
        }
    }
    unzClose(archive);
    return bytes.empty() ? ReadResult::EntryNotRead : ReadResult::Read;
}

}  // namespace imagearchive
