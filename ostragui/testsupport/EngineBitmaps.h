#pragma once
// Bitmaps for engine tests: one grey value in every byte. Any thread.
#include <memory>
#include <vector>

#include "ostragui/engine/JV3DBitmap.h"

namespace jvguitest {

inline JV3DBitmap filledBitmap(int width, int height, unsigned char value, int components = 1) {
    JV3DBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.data = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(width) * height * components, value);
    return bitmap;
}

}  // namespace jvguitest
