#pragma once
// A decoded picture of 8-bit components and the options of a load. Plain data.
#include <memory>
#include <string>
#include <vector>

struct JV3DBitmap {
    std::shared_ptr<std::vector<unsigned char>> data;  // rows without gaps; null or empty: nothing decoded
    int width = 0;
    int height = 0;
};

struct JV3DLoadBitmapOptions {
    int width = 0;  // both non-zero: scaled to exactly this size
    int height = 0;
    int components = 4;  // 4 RGBA, 1 one grey channel
    bool flipY = true;   // rows bottom-up (OpenGL's order)
};

struct JV3DLoadBitmapCallbackArgs {
    std::string uri;
    JV3DBitmap bitmap;
};
