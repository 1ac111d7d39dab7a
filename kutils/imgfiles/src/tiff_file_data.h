#pragma once
// The file state of a TIFF tile loader: the libtiff handle kept open for all
// tiles of a texture, the decoding set-up and the tile buffers.

#include <mutex>
#include <vector>

#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/tiff_codec.h"

class TIFTileLoaderParams;

struct TIFFHandle {
  TIFF* tif = nullptr;
  int32_t inUse = 0;
  ~TIFFHandle() {
    if (tif) TIFFClose(tif);
  }
};

struct TIFFileData {
  struct TileSize {
    int32_t width;
    int32_t height;
  };

  std::mutex lock;
  std::unique_ptr<TIFFHandle> handle;
  void* context = nullptr;
  int32_t opened = 0;
  int32_t currentDirectory = -1;
  uint8_t useRawTiles = 0;
  std::vector<uint8_t> rgbaTile;
  uint16_t sampleFormat = 1;
  uint16_t photometric = 0;
  uint16_t planarConfig = 1;
  int32_t tileSize = 0;
  std::vector<uint8_t> rawTile;
  uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t directConversion = 0;
  TIFFColorTable colorTable;
  TIFFBitReader readers[4];
  TIFFPlacement placement;
  std::vector<TileSize> levelTileSize;

  KUtils::ErrorCode init(KUtils::ErrorCode& out, TIFTileLoaderParams& params);
};
