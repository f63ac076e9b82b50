#pragma once
// Reading a file that comes from outside (a logo, a shortcut, an icon): only a regular file,
// opened without following a link in its last component and without blocking on a FIFO or
// device, and never more than a caller's cap. Any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class BoundedReadResult {
    Ok,
    NotFound,     // missing, or a component is not a folder
    NotRegular,   // a link, FIFO, device, socket or folder
    TooLarge,     // larger than the cap
    ReadFailed,   // permission or I/O error
};

// The whole file into `bytes` (replaced only on Ok).
BoundedReadResult readBoundedFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes);

}  // namespace plat
