#pragma once
// The reader of one tiled, mip-mapped image file as the tiled buffers use
// it: the header (sizes, tiling, levels) and tiles on demand.

#include <cstdint>
#include <string>
#include <vector>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/colour/color.h"
#include "kutils/errors/error_code.h"
#include "kutils/mipmap/texture_addressing.h"

namespace KUtils {

class TileSource {
 public:
  struct Level {
    int32_t tilesAcross = 0;
    int32_t tilesDown = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  TileSource() = default;
  TileSource(const TileSource&) = delete;
  TileSource& operator=(const TileSource&) = delete;
  virtual ~TileSource() = default;

  // Reads the header of `fileName` into the fields below.
  virtual ErrorCode readHeader(const char* fileName) = 0;
  // Writes every pixel of tile (tileX, tileY) of `level` into `target` at
  // level coordinates (tileX × tileWidth + i, tileY × tileHeight + j).
  // Calls for one source may come from several threads at once.
  virtual ErrorCode loadTile(int32_t tileX, int32_t tileY, int32_t level, ImgBuffer& target) = 0;
  // Closes the file; harmless when none is open.
  virtual void closeFile() = 0;

  std::string fileName;
  // The value range the header states.
  AColor minColour;
  AColor maxColour;
  TexWindow dataWindow;
  TexWindow displayWindow;
  int32_t tileWidth = 0;
  int32_t tileHeight = 0;
  int32_t levelCount = 0;
  std::vector<Level> levels;
};

}  // namespace KUtils
