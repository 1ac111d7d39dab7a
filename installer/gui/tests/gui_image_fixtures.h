#pragma once
// Small pictures encoded in memory by libpng and libjpeg, for the decoders.

#include <cstdint>
#include <vector>

// `format` is a png_image format (PNG_FORMAT_*); `pixels` hold the samples
// row by row (16-bit ones for a linear format).
std::vector<uint8_t> encodePng(int width, int height, uint32_t format, const void* pixels);
// `components` 1 (grey), 3 (RGB) or 4 (CMYK, stored unconverted).
std::vector<uint8_t> encodeJpeg(int width, int height, int components, const uint8_t* pixels);
