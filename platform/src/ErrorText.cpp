/*
 * Maps Win32 error codes to fixed English texts and serves them in three forms: UTF-16 with a line
 * end, a plain narrow string, and through the FormatMessageW calling convention. All three rest on
 * find, directly or by way of systemMessage, so a text added to the table reaches them together.
 * An unknown code becomes an empty string, a text with the number, or a last error, depending on
 * the entry point.
 */
#include "platform/ErrorText.h"

#include <cstring>

#include "platform/Text.h"

namespace plat {

namespace {

struct Entry {
    DWORD code;
    const char* text;
};

// Searched from the top, so order does not matter as long as no code appears twice. Texts carry no
// line end, since systemMessage adds it. The inserts %1 and %2 under 317 are handed out as they
// stand.
const Entry kMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {18, "There are no more files."},
    {32, "The process cannot access the file because it is being used by another process."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {288, "Attempt to release mutex not owned by caller."},
    {298, "Too many posts were made to a semaphore."},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1021, "Cannot create a stable subkey under a volatile parent key."},
    {1132, "The base address or the file offset specified does not have the proper alignment."},
    {1314, "A required privilege is not held by the client."},
    {1332, "No mapping between account names and security IDs was done."},
    {1336, "The access control list (ACL) structure is invalid."},
    {1337, "The security ID structure is invalid."},
    {1338, "The security descriptor structure is invalid."},
    {1460, "This operation returned because the timeout period expired."},
    {1630, "Data of this type is not supported."},
};

const char* find(DWORD code) {
    for (const Entry& e : kMessages)
        if (e.code == code) return e.text;
    return nullptr;
}

}  // namespace

std::u16string systemMessage(DWORD code) {
    const char* text = find(code);
    return text ? toUtf16(std::string(text) + "\r\n") : std::u16string();
}

// Unlike systemMessage this never comes back empty: 5 gives "Access is denied." and a code outside
// the table, such as 7, gives "Unknown error 7".
std::string errorMessage(DWORD code) {
    const char* text = find(code);
    return text ? std::string(text) : "Unknown error " + std::to_string(code);
}

DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments) {
    (void)source;
    (void)languageId;
    (void)arguments;
    // Only system messages are served, so a request that also names a string or module source is
    // refused instead of having that source ignored.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
        !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string text = systemMessage(messageId);
    if (text.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // Counts the terminating zero: for code 5 the text is 17 characters plus the line end, 19 in
    // all, so 40 bytes are copied while 19 is returned.
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    // Here buffer is really the address of a pointer that receives the new block; size is not
    // consulted, and the block belongs to the caller.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        auto* out = static_cast<char16_t*>(LocalAlloc(LMEM_FIXED, bytes));
        if (!out) return 0;
        std::memcpy(out, text.c_str(), bytes);
        *reinterpret_cast<LPWSTR*>(buffer) = out;
        return static_cast<DWORD>(text.size());
    }
    // size counts characters, not bytes, and must leave room for the zero: code 5 needs 20.
    if (size < text.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), bytes);
    return static_cast<DWORD>(text.size());
}

}  // namespace plat
