#pragma once
// Tile loader parameters of tiled, mip-mapped texture files: the header, the
// tile size and level list, the value range, the file name, and the file
// state that keeps the file open from one tile to the next. Each params
// object serialises its own tile reads; different textures load in parallel.

#include <cstdint>
#include <memory>
#include <vector>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"

struct EXRTileFileData;
struct TIFFileData;

class MipMapTileLoaderParams : public IMGINFO {
 public:
  struct Level {
    int32_t tilesAcross;
    int32_t tilesDown;
    int32_t width;
    int32_t height;
  };

  MipMapTileLoaderParams() = default;
  MipMapTileLoaderParams(const MipMapTileLoaderParams&) = delete;
  MipMapTileLoaderParams& operator=(const MipMapTileLoaderParams&) = delete;
  virtual ~MipMapTileLoaderParams() = default;

  // Writes the tileWidth x tileHeight pixels of tile (tileX, tileY) of
  // `level` into `target` at level coordinates through setPixelAColor.
  virtual KUtils::ErrorCode loadTile(KUtils::ErrorCode& out, int tileX, int tileY, int level, ImgBuffer* target) = 0;
  // Closes the file and frees the file state.
  virtual void releaseFile() = 0;

  // Frees the table when n differs from levelCount, then holds n entries.
  void setLevelCount(int n);

  const char* fileName = nullptr;  // owned by the buffer
  int32_t isTiled = 0;             // tiled with at least two mip levels
  float minValue[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float maxValue[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  int32_t roundUp = 0;
  int32_t tileWidth = 0;
  int32_t tileHeight = 0;
  int32_t levelCount = 0;
  std::vector<Level> levels;
};

class EXRTileLoaderParams : public MipMapTileLoaderParams {
 public:
  explicit EXRTileLoaderParams(void* context);
  ~EXRTileLoaderParams() override;
  KUtils::ErrorCode loadTile(KUtils::ErrorCode& out, int tileX, int tileY, int level, ImgBuffer* target) override;
  void releaseFile() override;

  std::unique_ptr<EXRTileFileData> fileData;
};

class TIFTileLoaderParams : public MipMapTileLoaderParams {
 public:
  explicit TIFTileLoaderParams(void* context);
  ~TIFTileLoaderParams() override;
  KUtils::ErrorCode loadTile(KUtils::ErrorCode& out, int tileX, int tileY, int level, ImgBuffer* target) override;
  void releaseFile() override;

  std::unique_ptr<TIFFileData> fileData;
};

// Moves the rows of a tile read at a smaller tile size (rowPixels x rows,
// packed) to their places at a row stride of tileWidth pixels.
void repackTileRows(uint8_t* bytes, int pixelBytes, int tileWidth, int tileHeight, int rowPixels, int rows);
