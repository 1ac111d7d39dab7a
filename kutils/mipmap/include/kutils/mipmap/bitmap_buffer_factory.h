#pragma once
// The bitmap buffer factory: the empty mip-mapped buffer a file calls for,
// by the pixel format and file kind its header reports. Tiled EXR and TIFF
// files get buffers that read their tiles on demand; everything else is
// read whole into memory by the buffer's load.

#include <cstdint>
#include <memory>

#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/mipmap/file_tile_source.h"
#include "kutils/mipmap/format_names.h"
#include "kutils/mipmap/texture_tile_pool.h"
#include "kutils/mipmap/tile_source.h"

namespace kelo {
class MessageLog;
class ResourceManager;
}  // namespace kelo

namespace KUtils {

class ThreadManager;
class TransferFunction;

// The pixel-format ids of image file headers.
enum class BitmapPixelFormat : int32_t {
  RGB32 = 0,
  AColor = 1,
  RGBE32 = 2,
  RGB64 = 3,
  RGB24 = 4,
  Half = 5,
  MonoFP = 6,
  MonoU8 = 7,
  MonoHalf = 8,
  MonoS8 = 9,
  RGB24Signed = 10,
  RGB32Signed = 11,
  RGB64Signed = 12,
  Color = 13,
  Float2 = 14,
  MonoU16 = 15,
  RGB48 = 16,
  MonoAlphaU8 = 17,
  MonoAlphaU16 = 18,
};

// The reader of a tiled file of the given kind, or null when there is none.
using TileSourceMaker = std::unique_ptr<TileSource> (*)(MipMapFileKind kind, void* context);

struct BitmapBufferParams {
  kelo::ResourceManager* resourceManager = nullptr;
  ThreadManager* threadManager = nullptr;
  // Handed to makeTileSource unchanged.
  void* tileLoaderContext = nullptr;
  // Where tiled buffers take their tiles' memory (not owned); null for the
  // renderer core's allocator.
  TextureTilePool* tileMemoryPool = nullptr;
  int32_t mayaVariant = 0;
  // Largest level side tiled lookups use; 0 for no limit.
  int32_t maxResolution = 0;
  TransferFunction* transfer = nullptr;
  kelo::MessageLog* log = nullptr;
  // Without a resource manager or a tile-source maker, tiled files are read
  // whole into memory.
  TileSourceMaker makeTileSource = &makeFileTileSource;
};

// The buffer the file's header calls for (getFilePixelFormat).
std::unique_ptr<BmpFloatBuf> createBitmapBuffer(const char* fileName, const BitmapBufferParams& params);

// The buffer for a file whose header reported `formatId` and `fileKind`
// (0 whole, 1 tiled EXR, 2 tiled TIFF), logged in one line. Null only when
// memory runs out.
std::unique_ptr<BmpFloatBuf> createBitmapBuffer(const char* fileName, const BitmapBufferParams& params,
                                                int32_t formatId, int32_t fileKind, int32_t srgbHint);

// The log text of a pixel-format id ("Unknown" outside the table).
const char* pixelFormatText(int32_t formatId);

// What a file's header says, as far as the choice of pixel format needs it.
struct FileHeaderFacts {
  // BMP 0, EXR 1, HDR 2, JPG 3, PIC 4, PNG 5, SGI 6, TGA 7, TIF 8, PSD 9,
  // DDS 10, -1 not recognised.
  int32_t fileType = -1;
  bool headerRead = false;
  int32_t channels = 0;
  int32_t bitsPerPixel = 0;
  // TIFF: 2 floating point, 1 signed integer, anything else unsigned.
  int32_t sampleFormat = 0;
  bool tiled = false;
};

// The pixel-format id for a file; `fileKind` becomes 1 for a tiled EXR and 2
// for a tiled TIFF, `srgbHint` 1 when integer colour is taken for
// sRGB-encoded. `sixteenAsEight` reads 16-bit integer PNG and TIFF as 8-bit.
int32_t pixelFormatFromHeader(const FileHeaderFacts& facts, bool sixteenAsEight, int32_t& fileKind, int32_t& srgbHint);

// KELO_TEXTURES_LOAD_16BIT_AS_8BIT set with a first character "1".
bool loadSixteenBitAsEight();

}  // namespace KUtils
