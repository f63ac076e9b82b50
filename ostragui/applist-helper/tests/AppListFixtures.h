#pragma once
// Fixtures of the store-app list tests: PNG files written by python3 (zlib and struct, every
// row filter used), their pixels decoded by python3 as the oracle, catalog files, and a
// Flatpak installation tree.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/PackageCatalog.h"

namespace applisttest {

// A fresh folder under the test's state root.
std::string scratchFolder(const std::string& name);

// An 8-bit RGBA (colour type 6) PNG of w x h with a varying pattern; false when python3 failed.
bool writeRgbaPng(const std::string& path, int width, int height);
// Only the signature and an IHDR chunk claiming w x h, then a cut IDAT: a header that
// promises much and holds nothing.
bool writeHeaderOnlyPng(const std::string& path, int width, int height);
// python3's own decoding of an RGBA PNG written above: w*h*4 bytes, rows top-down.
std::vector<uint8_t> pythonPixels(const std::string& path);
// pngfix's verdict: true when it finds nothing wrong with the file.
bool pngfixAccepts(const std::string& path);

std::string readAll(const std::string& path);
bool writeAll(const std::string& path, const std::string& text);

// A package row of the catalog.
plat::Package package(const std::string& fullName, const std::string& displayName, const std::string& publisher,
                      bool framework = false, bool resource = false, const std::string& logo = {});

}  // namespace applisttest
