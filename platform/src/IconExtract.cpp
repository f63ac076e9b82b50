/*
 * Gets one icon out of a file as a complete .ico image, where the file is itself an .ico or a PE
 * image. The first four bytes decide: an .ico is checked and copied whole, anything else is parsed
 * as PE. There a group resource lists the ids of its images, which are looked up among the icon
 * resources and joined behind a newly written .ico directory. Offsets found in the input are
 * checked against the buffer before they are followed, and the caller's output is assigned only
 * once the whole icon is known to be good.
 */
#include "platform/IconExtract.h"

#include <cstring>

#include "platform/BoundedFile.h"
#include "platform/ByteView.h"
#include "platform/Text.h"

namespace plat {
namespace {

constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;
constexpr std::size_t kMaxIconsInGroup = 256;

using Bytes = ByteView;

// Written byte by byte, low byte first, so the result does not depend on the host: put32 of
// 0x01020304 gives 04 03 02 01.
void put16(IconBytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(IconBytes& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

bool validIco(const Bytes& b, std::size_t size) {
    if (!b.has(0, 6) || b.u16(0) != 0 || b.u16(2) != 1) return false;
    const std::uint32_t count = b.u16(4);
    // The whole directory must fit before an entry is read from it; each entry takes 16 bytes.
    if (count == 0 || !b.has(6, count * 16u)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + i * 16u;
        // An entry holds its image's size at +8 and its offset from the start of the file at +12;
        // an empty image spoils the whole file.
        if (!b.has(b.u32(e + 12), b.u32(e + 8)) || b.u32(e + 8) == 0) return false;
    }
    (void)size;
    return true;
}

// The PE image's sections, for turning RVAs into file offsets.
struct ImageSection {
    std::uint32_t rva, virtualSize, rawOffset, rawSize;
};

// Reads the resource tree of a PE image. It keeps a reference to the view, which must outlive it,
// and the lookups depend on the sections and resource base that parse() sets, so parse() must have
// returned true first.
class PeImage {
public:
    explicit PeImage(const Bytes& b) : b_(b) {}

    bool parse() {
        if (!b_.has(0, 0x40) || b_.u16(0) != 0x5A4D) return false;
        // The DOS header keeps the offset of the PE signature at 0x3C; the 24 bytes checked next
        // are that signature (4) and the file header (20).
        const std::size_t pe = b_.u32(0x3C);
        if (!b_.has(pe, 24) || std::memcmp(b_.at(pe), "PE\0\0", 4) != 0) return false;
        const std::uint32_t sections = b_.u16(pe + 6);
        const std::uint32_t optionalSize = b_.u16(pe + 20);
        const std::size_t optional = pe + 24;
        if (!b_.has(optional, optionalSize) || optionalSize < 2) return false;
        const std::uint32_t magic = b_.u16(optional);
        // 0x20b marks a 64-bit image, whose wider header fields move the directory count from 92
        // to 108 and the directories from 96 to 112.
        const std::size_t countAt = optional + (magic == 0x20b ? 108 : 92);
        const std::size_t dirs = optional + (magic == 0x20b ? 112 : 96);
        if ((magic != 0x10b && magic != 0x20b) || countAt + 4 > optional + optionalSize) return false;
        // The resource directory is number 2, so at least three 8-byte entries must exist and lie
        // inside the optional header.
        if (b_.u32(countAt) < 3 || dirs + 3 * 8 > optional + optionalSize) return false;
        resourceRva_ = b_.u32(dirs + 2 * 8);
        const std::size_t table = optional + optionalSize;
        if (sections > 96 || !b_.has(table, sections * 40u)) return false;
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::size_t s = table + i * 40u;
            // The order matches ImageSection: address, virtual size, raw offset, raw size,
            // although the header stores them differently.
            sections_.push_back({b_.u32(s + 12), b_.u32(s + 8), b_.u32(s + 20), b_.u32(s + 16)});
        }
        // Address 0 means the image has no resources; 16 bytes is the header of the root
        // directory.
        return resourceRva_ != 0 && offsetOf(resourceRva_, 16, resourceBase_);
    }

    // Turns an address in the loaded image into a file offset. With a section at 0x1000 stored at
    // 0x400, address 0x1234 gives 0x634.
    bool offsetOf(std::uint32_t rva, std::size_t length, std::size_t& offset) const {
        for (const ImageSection& s : sections_) {
            const std::uint32_t extent = std::max(s.virtualSize, s.rawSize);
            if (rva >= s.rva && rva - s.rva < extent) {
                const std::size_t inSection = rva - s.rva;
                // A section can be larger in memory than in the file, and that tail has no bytes
                // to read. Comparing with the remainder avoids a sum that could overflow.
                if (inSection > s.rawSize || length > s.rawSize - inSection) return false;
                offset = s.rawOffset + inSection;
                return b_.has(offset, length);
            }
        }
        return false;
    }

    // Entries of the resource directory at `dir` (offset from the resource base): (id or
    // name flag, offset field), named entries first as the file lists them.
    bool entries(std::size_t dir, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) const {
        const std::size_t at = resourceBase_ + dir;
        if (!b_.has(at, 16)) return false;
        // Named entries are counted at +12 and numbered ones at +14; together they follow the
        // 16-byte header, 8 bytes each.
        const std::uint32_t count = b_.u16(at + 12) + b_.u16(at + 14);
        if (!b_.has(at + 16, count * 8u)) return false;
        for (std::uint32_t i = 0; i < count; ++i) out.push_back({b_.u32(at + 16 + i * 8), b_.u32(at + 20 + i * 8)});
        return true;
    }

    // The directory of one resource type (a subdirectory offset), or false.
    bool typeDirectory(std::uint32_t type, std::size_t& dir) const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> types;
        if (!entries(0, types)) return false;
        for (const auto& [id, offset] : types)
            if (id == type && (offset & 0x80000000u)) {
                // The high bit marks a subdirectory; the other bits are its offset from the
                // resource base.
                dir = offset & 0x7fffffffu;
                return true;
            }
        return false;
    }

    // The data of a name/id entry: its first language's data entry.
    bool data(std::uint32_t nameOffset, const std::uint8_t*& bytes, std::size_t& size) const {
        if (!(nameOffset & 0x80000000u)) return false;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> languages;
        if (!entries(nameOffset & 0x7fffffffu, languages) || languages.empty()) return false;
        // The tree goes from type to name to language, so at this third level the entry must point
        // to data and a set high bit is refused.
        const std::uint32_t entry = languages.front().second;
        if (entry & 0x80000000u) return false;
        if (!b_.has(resourceBase_ + entry, 16)) return false;
        // Unlike the directory offsets, this address is relative to the image, hence the trip
        // through the sections.
        const std::uint32_t rva = b_.u32(resourceBase_ + entry);
        const std::uint32_t length = b_.u32(resourceBase_ + entry + 4);
        std::size_t offset = 0;
        if (!offsetOf(rva, length, offset)) return false;
        bytes = b_.at(offset);
        size = length;
        return true;
    }

private:
    const Bytes& b_;
    std::vector<ImageSection> sections_;
    std::uint32_t resourceRva_ = 0;
    std::size_t resourceBase_ = 0;
};

bool iconFromPe(const Bytes& b, int index, IconBytes& ico, DWORD& error) {
    PeImage pe(b);
    // The error is set ahead of each stage, so a plain `return false` reports the stage that
    // failed.
    error = ERROR_BAD_FORMAT;
    if (!pe.parse()) return false;
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    std::size_t groupDir = 0, iconDir = 0;
    if (!pe.typeDirectory(kRtGroupIcon, groupDir) || !pe.typeDirectory(kRtIcon, iconDir)) return false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> groups, icons;
    if (!pe.entries(groupDir, groups) || !pe.entries(iconDir, icons)) return false;
    std::uint32_t groupEntry = 0;
    bool found = false;
    // Zero or more is a position among the groups in file order; a negative index names a resource
    // id, so -101 finds id 101.
    if (index >= 0) {
        if (static_cast<std::size_t>(index) < groups.size()) {
            groupEntry = groups[static_cast<std::size_t>(index)].second;
            found = true;
        }
    } else {
        // Entries with the high bit set are identified by a string and cannot match a number.
        // Widening to 64 bits lets the smallest int be negated too.
        for (const auto& [id, offset] : groups)
            if (!(id & 0x80000000u) && id == static_cast<std::uint32_t>(-static_cast<std::int64_t>(index))) {
                groupEntry = offset;
                found = true;
                break;
            }
    }
    const std::uint8_t* group = nullptr;
    std::size_t groupSize = 0;
    if (!found || !pe.data(groupEntry, group, groupSize)) return false;
    const Bytes g(group, groupSize);
    error = ERROR_BAD_FORMAT;
    if (!g.has(0, 6) || g.u16(2) != 1) return false;
    const std::uint32_t count = g.u16(4);
    // A group entry is 14 bytes against 16 in an .ico, because it ends in a 2-byte image id where
    // the .ico has a 4-byte offset.
    if (count == 0 || count > kMaxIconsInGroup || !g.has(6, count * 14u)) return false;
    // The .ico: header, 16-byte entries, then each image.
    std::vector<std::pair<const std::uint8_t*, std::size_t>> images;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t id = g.u16(6 + i * 14 + 12);
        const std::uint8_t* image = nullptr;
        std::size_t imageSize = 0;
        for (const auto& [iconId, offset] : icons)
            if (iconId == id && pe.data(offset, image, imageSize)) break;
        // One missing image fails the whole icon, since the directory would otherwise point at
        // nothing.
        if (!image || imageSize == 0) return false;
        images.push_back({image, imageSize});
    }
    IconBytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, count);
    // Images start right behind the directory: two of 100 and 200 bytes get offsets 38 and 138.
    std::uint32_t offset = 6 + 16 * count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + i * 14;
        out.insert(out.end(), group + e, group + e + 8);  // width, height, colours, reserved, planes, bit count
        put32(out, static_cast<std::uint32_t>(images[i].second));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].second);
    }
    // Must keep the order of the loop above, which fixed the offsets.
    for (const auto& [image, size] : images) out.insert(out.end(), image, image + size);
    ico = std::move(out);
    return true;
}

}  // namespace

bool iconFromBytes(const std::uint8_t* data, std::size_t size, int index, IconBytes& ico, DWORD& error) {
    const Bytes b(data, size);
    if (b.has(0, 4) && b.u16(0) == 0 && b.u16(2) == 1) {
        if (!validIco(b, size)) {
            error = ERROR_BAD_FORMAT;
            return false;
        }
        // A whole .ico counts as a single icon, so only index 0 exists.
        if (index != 0) {
            error = ERROR_RESOURCE_TYPE_NOT_FOUND;
            return false;
        }
        ico.assign(data, data + size);
        return true;
    }
    return iconFromPe(b, index, ico, error);
}

// Yields one icon at most, whatever `icons` says, and returns 1 or 0 with the reason in the last
// error. Only `large` is filled, with the complete group in its various sizes.
UINT ExtractIconExW(LPCWSTR file, int index, IconBytes* large, IconBytes* /*small*/, UINT icons) {
    if (!file || !large || icons == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<std::uint8_t> bytes;
    switch (readBoundedFile(toUtf8(file), kMaxIconSourceBytes, bytes)) {
    case BoundedReadResult::Ok: break;
    case BoundedReadResult::NotFound: SetLastError(ERROR_FILE_NOT_FOUND); return 0;
    case BoundedReadResult::NotRegular: SetLastError(ERROR_ACCESS_DENIED); return 0;
    case BoundedReadResult::TooLarge: SetLastError(ERROR_FILE_TOO_LARGE); return 0;
    case BoundedReadResult::ReadFailed: SetLastError(ERROR_CANTREAD); return 0;
    }
    DWORD error = ERROR_SUCCESS;
    if (!iconFromBytes(bytes.data(), bytes.size(), index, *large, error)) {
        SetLastError(error);
        return 0;
    }
    return 1;
}

}  // namespace plat
