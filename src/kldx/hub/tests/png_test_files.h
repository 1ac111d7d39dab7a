#pragma once
// Square PNG images the core tests write for the scenes they load.
#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "kutils/imgfiles/png_jpeg.h"

namespace kldx_test {

// Writes a `side` x `side` PNG of 8-bit RGBA texels, top row first.
inline void writeSquarePng(const std::filesystem::path& path, uint32_t side, const std::vector<uint8_t>& rgba) {
  IMGINFO info;
  info.width = side;
  info.height = side;
  info.channels = 4;
  info.bitsPerPixel = 32;
  info.bytesPerPixel = 4;
  info.bgrOrder = 0;
  EXPECT_FALSE(SavePNGFile(path.c_str(), &info, rgba.data())) << path;
}

}  // namespace kldx_test
