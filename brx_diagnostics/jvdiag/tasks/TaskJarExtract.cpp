/*
 * Copies one entry out of a zip file into the task's output. Process checks that the source is a
 * regular file, lets copyEntry stream the entry in chunks, and commits only when no error text
 * comes back. Output written before a failure is therefore not committed.
 */
#include "brx_diagnostics/jvdiag/tasks/TaskJarExtract.h"

#include <minizip/unzip.h>

#include <memory>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

constexpr int kIgnoreCase = 2;  // unzLocateFile: names compared without regard to case

// Lets the unique_ptr below close the archive on every return path of copyEntry.
struct CloseZip {
    void operator()(unzFile zip) const { unzClose(zip); }
};
using ZipReader = std::unique_ptr<std::remove_pointer_t<unzFile>, CloseZip>;

}  // namespace

bool TaskJarExtract::Configure(const std::vector<std::u16string>& arguments) {
    if (arguments.size() != 3) return false;
    jarFile_ = arguments[0];
    pathInJar_ = arguments[1];
    archiveName_ = arguments[2];
    setConfigured(true);
    return true;
}

// The returned texts are string literals, so the caller can log them and has nothing to free.
const char* TaskJarExtract::copyEntry() {
    ZipReader zip(unzOpen64(plat::toUtf8(jarFile_).c_str()));
    if (!zip) return "Failed to open zip file";
    if (unzLocateFile(zip.get(), plat::toUtf8(pathInJar_).c_str(), kIgnoreCase) != UNZ_OK)
        return "Failed to locate file in archive";
    // minizip reads from the entry last located, so locate, open and read must keep this order.
    if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return "Failed to open file in archive";
    char buffer[kChunk];
    const char* error = nullptr;
    for (;;) {
        const int n = unzReadCurrentFile(zip.get(), buffer, sizeof buffer);
        if (n == 0) break;
        // A negative result is a damaged entry, never a byte count.
        if (n < 0) {
            error = "Failed to read file in archive";
            break;
        }
        if (!WriteDataToFile(buffer, static_cast<std::size_t>(n))) {
            error = "Failed to write data to the temp file";
            break;
        }
    }
    // The checksum is compared when the whole entry was read: a mismatch fails the copy too.
    const int closed = unzCloseCurrentFile(zip.get());
    // An error from the loop is kept, since it names the first cause, and the result of closing
    // counts only when the loop ended cleanly.
    if (!error && closed != UNZ_OK) error = "Failed to read file in archive";
    return error;
}

bool TaskJarExtract::Process() {
    // This case fails without a log entry, unlike the errors from copyEntry.
    if (!isRegularFile(jarFile_)) return false;
    if (const char* error = copyEntry()) {
        jvBrxLogPrintA(2, "TaskJarExtract::Process", "%s, jarFile: %s, pathInJar: %s, dest: %s", error,
                       plat::toUtf8(jarFile_).c_str(), plat::toUtf8(pathInJar_).c_str(),
                       plat::toUtf8(archiveName_).c_str());
        return false;
    }
    CommitOutput(archiveName_);
    return true;
}

}  // namespace jvdiag
