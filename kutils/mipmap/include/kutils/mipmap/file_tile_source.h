#pragma once
// Tile sources over the image readers' tile loaders of tiled, mip-mapped
// TIFF and EXR files, and the pixel format of an image file from its
// header.

#include <cstdint>
#include <memory>

#include "kutils/mipmap/format_names.h"
#include "kutils/mipmap/tile_source.h"

namespace KUtils {

// A reader of a tiled EXR (kind EXR) or TIFF (kind Tiff) file; `context` is
// handed to the tile loader.
std::unique_ptr<TileSource> makeFileTileSource(MipMapFileKind kind, void* context);

// The pixel-format id of the file (see BitmapPixelFormat); `fileKind`
// becomes 1 for a tiled EXR and 2 for a tiled TIFF (else 0), `srgbHint` 1
// when its integer colour is taken for sRGB-encoded (else 0).
int32_t getFilePixelFormat(const char* fileName, int32_t& fileKind, int32_t& srgbHint);

}  // namespace KUtils
