#pragma once
// Shell links (.lnk, the [MS-SHLLINK] format) read the way IShellLinkW with IPersistFile
// reads them: the local target path (LinkInfo, ANSI or Unicode, else the environment block's
// target), the icon location (the icon environment block, else the ICON_LOCATION string) and
// the icon index. Link files come from outside: only a regular file, at most
// kMaxShellLinkBytes, every offset bounds-checked. One object belongs to one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

namespace plat {

inline constexpr std::size_t kMaxShellLinkBytes = 1u << 20;
inline constexpr int kMaxPathChars = 260;

class ShellLink {
public:
    // IPersistFile::Load: S_OK; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file,
    // E_ACCESSDENIED-like HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) for a link, FIFO, device or
    // folder, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), E_FAIL for bytes that are no shell link.
    HRESULT Load(const std::u16string& path);
    // The parser behind Load.
    HRESULT LoadFromBytes(const std::uint8_t* data, std::size_t size);

    // S_OK with the target; S_FALSE with an empty text when the link names no local path;
    // E_INVALIDARG for a null buffer or a length below 1. A longer text is cut to length-1.
    HRESULT GetPath(char16_t* buffer, int length) const;
    // S_OK with the location (unexpanded) and index; S_FALSE with an empty text when there is none.
    HRESULT GetIconLocation(char16_t* buffer, int length, int* index) const;

    const std::u16string& path() const { return path_; }
    const std::u16string& iconLocation() const { return iconLocation_; }
    int iconIndex() const { return iconIndex_; }

private:
    std::u16string path_;
    std::u16string iconLocation_;
    int iconIndex_ = 0;
    bool loaded_ = false;
};

}  // namespace plat
