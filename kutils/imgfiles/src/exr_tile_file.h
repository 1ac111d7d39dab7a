#pragma once
// The file state of an EXR tile loader: one tiled input file kept open for
// all tiles of a texture, and the tile buffers reused for each read.

#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfTiledInputFile.h>

#include <memory>
#include <mutex>
#include <vector>

#include "kutils/imgfiles/exr_reader.h"
#include "kutils/klimg/exr_streams.h"

// A tiled input file over a small read buffer, read without worker threads.
class CachedTiledInputFile : public EXRIStreamHolder, public Imf::TiledInputFile {
 public:
  static constexpr int32_t kBufferSize = 4096;
  explicit CachedTiledInputFile(const char* fileName)
      : EXRIStreamHolder(fileName, kBufferSize), Imf::TiledInputFile(stream_, 0) {}

  int32_t inUse = 0;  // set for exactly one tile read
};

struct EXRTileFileData {
  std::mutex lock;
  std::vector<float> rgbaTile;  // four floats a pixel
  std::vector<float> monoTile;  // value and alpha a pixel
  std::unique_ptr<CachedTiledInputFile> file;
  void* context = nullptr;
  int32_t opened = 0;
  EXRChannelNames names;
};

// Float slices of the RGBA (16-byte) or grey-and-alpha (8-byte) pixel
// layout, based so that pixel (x0, y0) lands on `base`; missing channels
// read 0, a missing alpha 1.
Imf::FrameBuffer makeEXRFrameBuffer(const EXRChannelNames& names, bool mono, char* base, int64_t x0, int64_t y0,
                                    size_t rowStride);

// Makes the tile buffer of the right layout and opens the file; exceptions
// of the stream or of OpenEXR reach the caller.
void openEXRTileFile(EXRTileFileData& data, int tileWidth, int tileHeight, bool mono, const char* fileName);
