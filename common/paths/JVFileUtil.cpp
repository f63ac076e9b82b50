/*
 * Reads, writes and copies whole files through C streams that are owned by a guard, so an early
 * return still closes them. Reading measures the opened stream, sizes a buffer and fills it in one
 * go, while copying moves fixed chunks and never holds the whole file. Both writing paths end in
 * the same flush-and-close step, since buffered data can still fail there. Copy failures travel as
 * a short reason text, from which the logging wrapper picks its level.
 */
#include "common/paths/JVFileUtil.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "common/logging/HLXLogLine.h"
#include "common/winutil/WinStrings.h"
#include "jvlib/jvfile.h"
#include "jvlib/jvutf8fs.h"

namespace JVFileUtil {

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

// Closes a stream that the code did not close itself (on an early return).
struct StreamCloser {
    void operator()(FILE* file) const {
        if (file) std::fclose(file);
    }
};
using Stream = std::unique_ptr<FILE, StreamCloser>;

// Flushes and closes; false when either fails (buffered bytes that never reached the file).
bool finish(Stream& stream, std::string& reason) {
    // The guard gives up the stream here, so it is not closed a second time after fclose below.
    FILE* file = stream.release();
    const bool flushed = std::fflush(file) == 0;
    // Saved at once, because fclose may overwrite errno before the message is built.
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!flushed) {
        reason = "flush failed, errno " + std::to_string(flushError);
        return false;
    }
    if (!closed) {
        reason = "close failed, errno " + std::to_string(errno);
        return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> readFile(const std::string& path) {
    constexpr const char* tag = "JVFileUtil::readFile";
    const std::string native = winutil::nativePath(path);
    Stream file(jv_utf8file_open_binary(native.c_str()));
    struct stat info {};
    // Opening a folder for reading can succeed, so the type is checked too, on the open stream
    // rather than on the path, which could name something else by now.
    if (!file || ::fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
        HLXLogLine(JV::LogLevel::Debug, tag).writeSpaced("File not found or not readable:", path);
        return {};
    }
    if (::fseeko(file.get(), 0, SEEK_END) != 0) {
        HLXLogLine(JV::LogLevel::Error, tag).writeSpaced("Failed to find the size of:", path);
        return {};
    }
    const off_t end = ::ftello(file.get());
    // Without the seek back to the start, the read below would begin at the end and get nothing.
    if (end < 0 || ::fseeko(file.get(), 0, SEEK_SET) != 0) {
        HLXLogLine(JV::LogLevel::Error, tag).writeSpaced("Failed to find the size of:", path);
        return {};
    }
    std::vector<uint8_t> bytes;
    // A size that cannot be allocated becomes an empty result like the other failures, instead of
    // an exception for the caller.
    try {
        bytes.resize(static_cast<std::size_t>(end));
    } catch (const std::exception&) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to allocate memory for file's contents. size:" << end;
        return {};
    }
    // All or nothing: if the file shrank after it was measured, the bytes already read are
    // dropped. Bytes appended since then are not read.
    if (!bytes.empty() && jv_file_read(file.get(), bytes.data(), bytes.size()) != bytes.size()) {
        HLXLogLine(JV::LogLevel::Error, tag).writeSpaced("Failed to read the whole file:", path);
        return {};
    }
    return bytes;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    constexpr const char* tag = "JVFileUtil::writeFile";
    const std::string native = winutil::nativePath(path);
    Stream file(jv_utf8file_create_binary(native.c_str()));
    if (!file) {
        HLXLogLine(JV::LogLevel::Debug, tag).writeSpaced("unable to open file for writing", path);
        return false;
    }
    // On failure the old content is already gone and the file may hold only part of the new bytes.
    if (!bytes.empty() && jv_file_write(file.get(), bytes.data(), bytes.size()) != bytes.size()) {
        HLXLogLine(JV::LogLevel::Error, tag).writeSpaced("Failed to write file:", path, "errno", errno);
        return false;
    }
    std::string reason;
    if (!finish(file, reason)) {
        HLXLogLine(JV::LogLevel::Error, tag).writeSpaced("Failed to write file:", path, reason);
        return false;
    }
    return true;
}

bool copyContent(const std::string& source, const std::string& target, std::string& reason) {
    Stream in(jv_utf8file_open_binary(winutil::nativePath(source).c_str()));
    if (!in) {
        reason = "unable to open source";
        return false;
    }
    // Opening the target truncates it: when it is the source (another spelling, a link),
    // the copy would empty the very file it reads.
    const std::string nativeTarget = winutil::nativePath(target);
    struct stat sourceInfo {};
    struct stat targetInfo {};
    // Device and inode together identify a file whatever its spelling, and stat follows a link to
    // it. A target that does not exist yet fails stat, and the copy goes on.
    if (::fstat(fileno(in.get()), &sourceInfo) == 0 && ::stat(nativeTarget.c_str(), &targetInfo) == 0 &&
        sourceInfo.st_dev == targetInfo.st_dev && sourceInfo.st_ino == targetInfo.st_ino) {
        reason = "source and target are the same file";
        return false;
    }
    Stream out(jv_utf8file_create_binary(nativeTarget.c_str()));
    if (!out) {
        reason = "unable to open target";
        return false;
    }
    std::vector<uint8_t> buffer(kCopyChunk);
    for (;;) {
        // A file of 150 KiB gives reads of 65536, 65536 and 22528 bytes, and the short one ends
        // the loop. One of exactly 64 KiB needs a second read, which returns 0 and writes nothing.
        const std::size_t n = jv_file_read(in.get(), buffer.data(), buffer.size());
        if (n > 0 && jv_file_write(out.get(), buffer.data(), n) != n) {
            reason = "write failed, errno " + std::to_string(errno);
            return false;
        }
        if (n < buffer.size()) break;
    }
    // A short read means either the end of the file or an error, and only the stream's error flag
    // tells them apart.
    if (jv_file_ferror(in.get())) {
        reason = "read failed";
        return false;
    }
    return finish(out, reason);
}

bool copyFile(const std::string& source, const std::string& target) {
    constexpr const char* tag = "JVFileUtil::copyFile";
    std::string reason;
    if (copyContent(source, target, reason)) return true;
    // These texts must match the ones copyContent sets, letter for letter; a reworded reason would
    // fall through to the error level.
    if (reason == "unable to open source") {
        HLXLogLine(JV::LogLevel::Debug, tag).writeSpaced(reason, source);
    } else if (reason == "unable to open target") {
        HLXLogLine(JV::LogLevel::Debug, tag).writeSpaced(reason, target);
    } else {
        HLXLogLine(JV::LogLevel::Error, tag).writeSpaced("Failed to copy", source, "to", target + ":", reason);
    }
    return false;
}

}  // namespace JVFileUtil
