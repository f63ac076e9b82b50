#include "platform/PngDecoder.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace plat {
namespace imaging {
namespace {

constexpr std::size_t kChunkMallocMax = 1u << 20;  // text and other ancillary chunks

struct MemoryReader {
    const uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->offset) png_error(png, "read past the end of the image");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

void silentWarning(png_structp, png_const_charp) {}
// Outside input fails quietly: back to the setjmp of the caller without libpng's stderr line.
void silentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The libpng work lives in C-style code: png_error longjmps back to the setjmp of readPng,
// so nothing between the two may have a destructor.
struct Header {
    png_uint_32 width;
    png_uint_32 height;
};

// Reads the header into `header`; with `pixels` (width * height * 4 bytes, allocated by the
// caller for the header read before) also decodes every row as RGBA8.
bool readPng(const uint8_t* data, std::size_t size, Header* header, uint8_t* pixels, png_bytep* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silentError, silentWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{data, size, 0};
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxDecodableSide, kMaxDecodableSide);
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    bool ok = true;
    if (!pixels) {
        header->width = width;
        header->height = height;
    } else if (width != header->width || height != header->height) {
        ok = false;
    } else {
        const int colorType = png_get_color_type(png, info);
        png_set_expand(png);  // palette to RGB, low-depth grey to 8 bits, tRNS to alpha
        png_set_strip_16(png);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        ok = png_get_rowbytes(png, info) == static_cast<png_size_t>(width) * 4;
        if (ok) {
            for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + static_cast<std::size_t>(y) * width * 4;
            png_read_image(png, rows);
            png_read_end(png, nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

}  // namespace

const std::string& pngDecoderId() {
    static const std::string id = "{6B462062-7CBF-400D-9FDB-813DD10F2778}";
    return id;
}

std::size_t SoftwareBitmap::copyToBuffer(uint8_t* buffer, std::size_t capacity) const {
    const std::size_t length = std::min(capacity, pixels.size());
    if (length) std::memcpy(buffer, pixels.data(), length);
    return length;
}

BitmapDecoder::BitmapDecoder(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() < 8 || png_sig_cmp(bytes_.data(), 0, 8) != 0)
        throw HResultError(WINCODEC_ERR_COMPONENTNOTFOUND, "no decoder for this image");
    Header header{};
    if (!readPng(bytes_.data(), bytes_.size(), &header, nullptr, nullptr))
        throw HResultError(WINCODEC_ERR_BADHEADER, "bad PNG header");
    width_ = header.width;
    height_ = header.height;
}

SoftwareBitmap BitmapDecoder::getSoftwareBitmap() const {
    SoftwareBitmap bitmap;
    bitmap.pixelWidth = width_;
    bitmap.pixelHeight = height_;
    bitmap.pixels.resize(static_cast<std::size_t>(width_) * height_ * 4);
    std::vector<png_bytep> rows(height_);
    Header header{width_, height_};
    if (!readPng(bytes_.data(), bytes_.size(), &header, bitmap.pixels.data(), rows.data()))
        throw HResultError(WINCODEC_ERR_BADIMAGE, "the PNG image cannot be decoded");
    return bitmap;
}

}  // namespace imaging
}  // namespace plat
