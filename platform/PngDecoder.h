#pragma once
// The imaging decoder for package logos, on libpng: a decoder made from a stream's bytes
// reads only the PNG header (size, format) when it is made, so a caller can refuse an image
// by its size before any pixel is decoded; the pixels are decoded on request, always as
// Rgba8 with straight alpha. Anything that is not a PNG has no decoder here
// (WINCODEC_ERR_COMPONENTNOTFOUND). Failures are thrown as HResultError. One decoder belongs
// to one thread at a time; separate decoders may run on any threads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/HResultError.h"

namespace plat {
namespace imaging {

// BitmapPixelFormat and BitmapAlphaMode values.
inline constexpr int32_t BitmapPixelFormat_Rgba8 = 30;
inline constexpr int32_t BitmapPixelFormat_Bgra8 = 87;
inline constexpr int32_t BitmapAlphaMode_Premultiplied = 0;
inline constexpr int32_t BitmapAlphaMode_Straight = 1;
inline constexpr int32_t BitmapAlphaMode_Ignore = 2;

// The PNG decoder's codec id, {6B462062-7CBF-400D-9FDB-813DD10F2778}, as text.
const std::string& pngDecoderId();

// Headers larger than this a side are refused as bad images.
inline constexpr uint32_t kMaxDecodableSide = 16384;

struct SoftwareBitmap {
    int32_t pixelFormat = BitmapPixelFormat_Rgba8;
    int32_t alphaMode = BitmapAlphaMode_Straight;
    uint32_t pixelWidth = 0;
    uint32_t pixelHeight = 0;
    std::vector<uint8_t> pixels;  // 4 bytes a pixel, rows top-down, no gaps

    // Copies at most `capacity` bytes of the pixels into `buffer`; returns the length copied.
    std::size_t copyToBuffer(uint8_t* buffer, std::size_t capacity) const;
};

class BitmapDecoder {
public:
    // Reads the header of the image in `bytes` (kept by the decoder).
    explicit BitmapDecoder(std::vector<uint8_t> bytes);

    int32_t bitmapPixelFormat() const { return BitmapPixelFormat_Rgba8; }
    int32_t bitmapAlphaMode() const { return BitmapAlphaMode_Straight; }
    uint32_t orientedPixelWidth() const { return width_; }
    uint32_t orientedPixelHeight() const { return height_; }
    const std::string& codecId() const { return pngDecoderId(); }
    std::string friendlyName() const { return "PNG Decoder"; }

    // Decodes every pixel (no conversion beyond the decoder's own Rgba8).
    SoftwareBitmap getSoftwareBitmap() const;

private:
    std::vector<uint8_t> bytes_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

}  // namespace imaging
}  // namespace plat
