#pragma once
// TIFF reading through libtiff: the common sample layouts are decoded by our
// own bit reader into float RGBA, everything else through libtiff's RGBA
// reader. Also the tiling and mip-map layout of tiled TIFF textures.

#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/colour/color.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"

class TIFTileLoaderParams;

// Reads samples of any bit size from a decoded strip or tile; it never
// leaves its buffer (past the end the last byte repeats).
struct TIFFBitReader {
  const uint8_t* cur = nullptr;
  const uint8_t* start = nullptr;
  int32_t currentByte = 0;
  int32_t bitsLeft = 0;
  int32_t size = 0;

  void reset(const uint8_t* buffer, int32_t bytes);
  uint32_t read(int bits);
  // 16, 32 or 64-bit floats; other sizes set `failed` and answer 0.
  float readFloat(int bits);
  // Moves to the next byte boundary when inside a byte.
  void alignToByte();
  bool failed = false;

 private:
  void nextByte();
};

using TIFFColorTable = std::vector<KUtils::Color>;

// Where converted pixels go.
struct TIFFPlacement {
  ImgBuffer* target = nullptr;
  int32_t row = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t orientation = 1;
  uint8_t tiled = 0;
  int32_t tileWidth = 0;
  int32_t tileHeight = 0;
  int32_t tileX = 0;
  int32_t tileY = 0;
  int32_t clippedWidth = 0;
  int32_t clippedHeight = 0;
};

// Opens with the retries of openImageFile on EINVAL; null on failure.
TIFF* openTIFFFile(const char* fileName, const char* mode);
// Removes libtiff's error and warning handlers, once per process.
void silenceTIFFLibrary();

KUtils::ErrorCode LoadTIFFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadTIFHeader(const char* fileName, IMGINFO* info);
KUtils::ErrorCode LoadTIFHeaderEx(const char* fileName, TIFTileLoaderParams* params);

bool isSupportedTIFFPhotometric(uint16_t photometric);
// 0 failure, 1 ready, 2 no table for this depth.
int buildTIFFColorTable(TIFF* tif, uint16_t photometric, int bitsPerSample, int channels, TIFFColorTable* table);
// Converts one strip row or one whole tile into the placement's target.
// Answers 0, or image error 5 for float samples of an unsupported size.
int convertTIFFSamples(TIFFBitReader readers[4], int sampleFormat, int planarConfig, uint16_t photometric,
                       const TIFFColorTable* table, const IMGINFO* info, TIFFPlacement* placement);
