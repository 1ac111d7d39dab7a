/*
 * Reads single tiles of tiled OpenEXR and TIFF images and writes their pixels as colors into a
 * target image buffer. Both loaders open their file on the first loadTile call and keep handle and
 * tile buffers in fileData, whose lock is held for the whole read, so reads through one loader run
 * one after another. The EXR path decodes to floats and copies them across. The TIFF path either
 * decodes raw samples and hands them to convertTIFFSamples, or lets libtiff produce RGBA, as
 * chosen once in TIFFileData::init. After releaseFile, loadTile returns a read error.
 */
#include "kutils/imgfiles/tile_loader.h"

#include <OpenEXR/ImfFrameBuffer.h>

#include <cstring>
#include <exception>

#include "exr_tile_file.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/klimg/exr_streams.h"
#include "pixel_store.h"
#include "tiff_file_data.h"

using KUtils::ErrorCode;
using KUtils::imageErrorToErrorCode;
using KUtils::imgfiles::makeColor;

namespace {

// Marks the file borrowed for one read, also when the read throws.
class InUse {
 public:
  // The flag is a plain 0 or 1, not a count, so borrows of one handle must not nest: the inner one
  // would clear it early.
  explicit InUse(int32_t& flag) : flag_(flag) { flag_ = 1; }
  ~InUse() { flag_ = 0; }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  int32_t& flag_;
};

}  // namespace

// Changing the count discards all level entries, while repeating the same count keeps them. A
// count of zero or less leaves the list empty.
void MipMapTileLoaderParams::setLevelCount(int n) {
  if (n != levelCount) levels.clear();
  levelCount = n;
  if (levels.empty() && n > 0) levels.assign(static_cast<size_t>(n), Level{0, 0, 0, 0});
}

// Spreads tightly packed rows out to full tile stride, in place. It needs rowPixels no larger than
// tileWidth and a buffer that holds the full-stride rows.
void repackTileRows(uint8_t* bytes, int pixelBytes, int tileWidth, int tileHeight, int rowPixels, int rows) {
  const size_t packed = static_cast<size_t>(rowPixels) * static_cast<size_t>(pixelBytes);
  const size_t stride = static_cast<size_t>(tileWidth) * static_cast<size_t>(pixelBytes);
  // Goes from the last row up because rows move to higher addresses. With 1-byte pixels, tileWidth
  // 4 and rowPixels 3, row 1 moves from byte 3 to bytes 4-6; done first, it would overwrite byte
  // 6, where row 2 still starts.
  for (int r = std::min(rows, tileHeight) - 1; r >= 0; --r)
    std::memmove(bytes + static_cast<size_t>(r) * stride, bytes + static_cast<size_t>(r) * packed, packed);
}

void openEXRTileFile(EXRTileFileData& data, int tileWidth, int tileHeight, bool mono, const char* fileName) {
  initEXRThreadPool();
  const size_t n = static_cast<size_t>(tileWidth) * static_cast<size_t>(tileHeight);
  if (mono) {
    // Swapping with an empty vector gives the memory back, which clear() would not do. Mono tiles
    // take two floats per pixel, color and alpha, so 64 x 64 needs 8192 floats.
    std::vector<float>().swap(data.rgbaTile);
    data.monoTile.resize(n * 2);
  } else {
    std::vector<float>().swap(data.monoTile);
    data.rgbaTile.resize(n * 4);
  }
  data.file = std::make_unique<CachedTiledInputFile>(fileName);
}

EXRTileLoaderParams::EXRTileLoaderParams(void* context) : fileData(std::make_unique<EXRTileFileData>()) {
  fileData->context = context;
}

EXRTileLoaderParams::~EXRTileLoaderParams() { releaseFile(); }

// Destroys the lock along with the file state, so no loadTile call may be running on this object.
void EXRTileLoaderParams::releaseFile() { fileData.reset(); }

// Exceptions from opening or reading end here as a kImgErrRead code. The opened flag is set only
// after a successful open, so a failed open is tried again on the next call.
ErrorCode EXRTileLoaderParams::loadTile(ErrorCode& out, int tileX, int tileY, int level, ImgBuffer* target) {
  out = ErrorCode();
  if (!fileData) return out = imageErrorToErrorCode(KUtils::kImgErrRead);
  EXRTileFileData& data = *fileData;
  std::lock_guard lock(data.lock);
  try {
    const bool mono = channels < 3;
    if (!data.opened) {
      if (tileWidth < 1 || tileHeight < 1) throw std::runtime_error("Bad tile size");
      openEXRTileFile(data, tileWidth, tileHeight, mono, fileName);
      data.opened = 1;
    }
    if (!data.file) throw std::runtime_error("Could not reuse EXR file from the file pool");
    CachedTiledInputFile& file = *data.file;
    InUse borrowed(file.inUse);
    const Imath::Box2i window = file.dataWindowForTile(tileX, tileY, level, level);
    const size_t pixelBytes = mono ? 8 : 16;
    // The stride is that of a full tile even when the window is narrower, because the copy loop
    // below steps through tileWidth pixels in every row.
    const size_t rowStride = pixelBytes * static_cast<size_t>(tileWidth);
    char* base = reinterpret_cast<char*>(mono ? data.monoTile.data() : data.rgbaTile.data());
    // The window may be smaller than a tile (edge tiles), never larger.
    if (window.max.x - window.min.x + 1 > tileWidth || window.max.y - window.min.y + 1 > tileHeight)
      throw std::runtime_error("Tile larger than the tile size");
    file.setFrameBuffer(makeEXRFrameBuffer(data.names, mono, base, window.min.x, window.min.y, rowStride));
    file.readTile(tileX, tileY, level);
    const float* p = reinterpret_cast<const float*>(base);
    for (int r = 0; r < tileHeight; ++r) {
      for (int c = 0; c < tileWidth; ++c) {
        const KUtils::AColor color = mono ? makeColor(p[0], p[0], p[0], p[1]) : makeColor(p[0], p[1], p[2], p[3]);
        p += mono ? 2 : 4;
        target->setPixelAColor(tileX * tileWidth + c, tileY * tileHeight + r, color);
      }
    }
  } catch (const std::exception& e) {
    const char* message = e.what();
    out = ErrorCode("EXRTileLoaderParams::loadTile", KUtils::kImgErrRead, "OpenEXR error: %s", message ? message : "NULL");
  }
  return out;
}

TIFTileLoaderParams::TIFTileLoaderParams(void* context) : fileData(std::make_unique<TIFFileData>()) {
  fileData->context = context;
}

TIFTileLoaderParams::~TIFTileLoaderParams() { releaseFile(); }

void TIFTileLoaderParams::releaseFile() { fileData.reset(); }

// Opens the file and decides between raw samples and libtiff's RGBA conversion. Its borrow of the
// handle ends on return, before loadTile takes its own.
ErrorCode TIFFileData::init(ErrorCode& out, TIFTileLoaderParams& params) {
  out = ErrorCode();
  currentDirectory = -1;
  if (!params.isTiled) return out = imageErrorToErrorCode(KUtils::kImgErrUnsupported);
  silenceTIFFLibrary();
  auto holder = std::make_unique<TIFFHandle>();
  holder->tif = openTIFFFile(params.fileName, "r");
  if (!holder->tif) return out = openFailure("TIFFileData::init");
  handle = std::move(holder);
  InUse borrowed(handle->inUse);
  TIFF* tif = handle->tif;
  uint16_t format = 1, compression = 1;
  // Format 4 is libtiff's "void", untyped data, and is treated like a missing tag: unsigned
  // integer.
  if (!TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format) || format == 4) format = 1;
  if (!TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression)) compression = 1;
  sampleFormat = format;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planarConfig);
  const int channels = params.channels;
  // For example, 24 bits per pixel over 3 channels gives 8. Zero channels gives 0 bits, which
  // rules out the raw path.
  const int bits = channels > 0 ? params.bitsPerPixel / channels : 0;
  const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  const bool raw = (channels == 1 || channels == 3 || channels == 4) && hasPhotometric &&
                   isSupportedTIFFPhotometric(photometric) &&
                   !(planarConfig == PLANARCONFIG_SEPARATE && photometric != PHOTOMETRIC_RGB && channels != 1) &&
                   (sampleFormat == 1 || sampleFormat == 2 || (sampleFormat == 3 && (bits == 16 || bits == 32 || bits == 64))) &&
                   bits >= 1 && bits <= 64 && (sampleFormat == 3 || bits <= 32) &&
                   !((photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV) &&
                     compression != COMPRESSION_SGILOG && compression != COMPRESSION_SGILOG24);
  const size_t tilePixels = static_cast<size_t>(params.tileWidth) * static_cast<size_t>(params.tileHeight);
  if (raw) {
    useRawTiles = 1;
    placement = TIFFPlacement{};
    placement.width = params.width;
    placement.height = params.height;
    if (photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV)
      TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    // This and the SGILOG setting change the size of decoded data, so both must come before
    // TIFFTileSize.
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const int answer = buildTIFFColorTable(tif, photometric, bits, channels, &colorTable);
    if (answer == 0) return out = imageErrorToErrorCode(KUtils::kImgErrRead);
    directConversion = answer == 1 ? 1 : 0;
    const tmsize_t size = TIFFTileSize(tif);
    // The raw path has at most 4 channels, so this limit keeps tileSize times channels within
    // int32_t, as the reader's capacity argument requires.
    if (size <= 0 || size > INT32_MAX / 4) return out = imageErrorToErrorCode(KUtils::kImgErrMemory);
    tileSize = static_cast<int32_t>(size);
    rawTile.assign(static_cast<size_t>(tileSize) * static_cast<size_t>(channels), 0);
    // Entries past the last channel repeat it: with 3 channels planes[3] equals planes[2]. The
    // pointers lead into rawTile, which must not be resized after this.
    for (int i = 0; i < 4; ++i) planes[i] = rawTile.data() + static_cast<size_t>(std::min(i, channels - 1)) * tileSize;
    placement.tiled = 1;
    placement.tileWidth = params.tileWidth;
    placement.tileHeight = params.tileHeight;
  } else {
    useRawTiles = 0;
    rgbaTile.assign(tilePixels * 4, 0);
  }
  return out;
}

ErrorCode TIFTileLoaderParams::loadTile(ErrorCode& out, int tileX, int tileY, int level, ImgBuffer* target) {
  out = ErrorCode();
  if (!fileData) return out = imageErrorToErrorCode(KUtils::kImgErrRead);
  TIFFileData& data = *fileData;
  std::lock_guard lock(data.lock);
  if (!data.opened) {
    ErrorCode ignored;
    data.init(ignored, *this);
    // Set whatever init returned, so the open is attempted once; without a handle, this and later
    // calls stop at the check below.
    data.opened = 1;
  }
  if (!data.handle || level < 0 || static_cast<size_t>(level) >= data.levelTileSize.size() || tileX < 0 || tileY < 0)
    return out = imageErrorToErrorCode(KUtils::kImgErrRead);
  const int x = tileX * tileWidth;
  const int y = tileY * tileHeight;
  const auto [w, h] = data.levelTileSize[static_cast<size_t>(level)];
  const bool partial = w < tileWidth || h < tileHeight;
  InUse borrowed(data.handle->inUse);
  TIFF* tif = data.handle->tif;
  if (level != data.currentDirectory) {
    if (!TIFFSetDirectory(tif, static_cast<tdir_t>(level))) {
      // Forces the next call to select a directory again, since the handle's current one is no
      // longer known.
      data.currentDirectory = -1;
      return out = imageErrorToErrorCode(KUtils::kImgErrRead);
    }
    // The JPEG color mode is codec state, not stored in the file, so it has to be set again after
    // a directory change.
    uint16_t photometric = 0;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_YCBCR)
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    data.currentDirectory = level;
  }
  if (!data.useRawTiles) {
    // The directory's own tile size must match what the header promised.
    uint32_t tw = 0, th = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) ||
        tw != static_cast<uint32_t>(w) || th != static_cast<uint32_t>(h) ||
        !TIFFReadRGBATile(tif, static_cast<uint32_t>(x), static_cast<uint32_t>(y), reinterpret_cast<uint32_t*>(data.rgbaTile.data())))
      return out = imageErrorToErrorCode(KUtils::kImgErrRead);
    const auto* raster = reinterpret_cast<const uint32_t*>(data.rgbaTile.data());
    // This is 1/256, so a byte of 255 becomes 0.99609375, not 1.
    const float k = 0.00390625f;
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const uint32_t p = raster[static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)];
        // TIFFReadRGBATile delivers the bottom row first, hence the flip: with h = 4, raster row 0
        // goes to y + 3.
        target->setPixelAColor(x + c, y + h - 1 - r, makeColor(TIFFGetR(p) * k, TIFFGetG(p) * k, TIFFGetB(p) * k, TIFFGetA(p) * k));
      }
    }
    return out;
  }
  // A level tile smaller than the nominal size is accepted only at the origin. The remainder test
  // keeps the bytes per sample whole.
  if ((partial && (x != 0 || y != 0)) || channels <= 0 || bytesPerPixel % channels != 0)
    return out = imageErrorToErrorCode(KUtils::kImgErrFormat);
  data.placement.target = target;
  data.placement.tileX = x;
  data.placement.tileY = y;
  // Trims tiles that reach over the image edge: width 100 and tileWidth 64 leave 36 columns at x =
  // 64.
  data.placement.clippedWidth = std::min(width - x, tileWidth);
  data.placement.clippedHeight = std::min(height - y, tileHeight);
  const bool separate = data.planarConfig == PLANARCONFIG_SEPARATE;
  // Separate planes need one read per channel, each into its own part of rawTile; interleaved data
  // takes a single read.
  for (int s = 0; s < (separate ? channels : 1); ++s) {
    uint8_t* plane = separate ? data.planes[s] : data.rawTile.data();
    const tmsize_t capacity = separate ? data.tileSize : static_cast<tmsize_t>(data.rawTile.size());
    const tmsize_t n = TIFFReadEncodedTile(
        tif, TIFFComputeTile(tif, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, static_cast<uint16_t>(s)), plane,
        capacity);
    if (n < 0) return out = imageErrorToErrorCode(KUtils::kImgErrRead);
    const int pixelBytes = separate ? bytesPerPixel / channels : bytesPerPixel;
    if (partial && int64_t{tileWidth} * tileHeight * pixelBytes <= capacity)
      repackTileRows(plane, pixelBytes, tileWidth, tileHeight, w, h);
    data.readers[s].reset(plane, static_cast<int32_t>(capacity));
  }
  const int code = convertTIFFSamples(data.readers, data.sampleFormat, data.planarConfig, data.photometric,
                                      &data.colorTable, this, &data.placement);
  if (code != 0) out = imageErrorToErrorCode(code);
  return out;
}
