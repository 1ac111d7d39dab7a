/*
 * Loads TIFF images into an ImgBuffer, reads their headers, tile levels and description hash, and
 * saves images as uncompressed scanlines. LoadTIFFile reads the tags and picks one of two ways: a
 * direct one, where libtiff unpacks strips or tiles, TIFFBitReader cuts them into samples,
 * convertTIFFSamples makes colours and placeTIFFPixel stores them, or libtiff's own RGBA
 * conversion. The bit readers keep their position between rows of a strip, so rows have to be
 * converted in order. Helpers answer image error numbers, which the loading entry points turn into
 * an ErrorCode after closing the file.
 */
#include "kutils/imgfiles/tiff_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "kutils/files/file_utils.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/image_writer.h"
#include "kutils/imgfiles/tile_loader.h"
#include "pixel_store.h"
#include "tiff_file_data.h"

using KUtils::ErrorCode;
using KUtils::imageErrorToErrorCode;

namespace {

// Bounds both tile sides before a tile buffer is sized or a tile level is offered; a full tile
// then has at most 4096 * 4096 = 16777216 pixels.
constexpr int32_t kMaxTiffTileSide = 4096;
// Decoded bytes per file byte no TIFF compression goes beyond.
constexpr int64_t kMaxTiffExpansion = 65536;

std::mutex g_colorMapLock;

// Whether the file can hold the decoded samples of a width x height image.
bool plausibleImage(const char* fileName, int32_t width, int32_t height, int32_t bitsPerPixel, uint16_t compression) {
  if (width <= 0 || height <= 0) return false;
  // Rows are rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes. A bit count of 0 is taken
  // as 1, so the estimate can't drop to nothing.
  const int64_t rowBytes = (int64_t{width} * std::max(bitsPerPixel, 1) + 7) / 8;
  return KUtils::imgfiles::fitsExpansion(rowBytes * height, 1, KUtils::getFileSize(fileName),
                                         compression == COMPRESSION_NONE ? 1 : kMaxTiffExpansion);
}

uint16_t tag16(TIFF* tif, uint32_t tag, uint16_t fallback) {
  uint16_t value = 0;
  return TIFFGetField(tif, tag, &value) ? value : fallback;
}

// Asks libtiff for the default the TIFF standard gives an absent tag, where tag16 takes the
// caller's own fallback.
uint16_t tag16Defaulted(TIFF* tif, uint32_t tag) {
  uint16_t value = 0;
  TIFFGetFieldDefaulted(tif, tag, &value);
  return value;
}

// Format 4, data of undefined type, is read as unsigned integers, so later code has to tell apart
// only 1, 2 and 3 among the standard values.
uint16_t sampleFormatOf(TIFF* tif) {
  const uint16_t format = tag16(tif, TIFFTAG_SAMPLEFORMAT, 1);
  return format == 4 ? 1 : format;
}

// The header fields every reader starts from; image error 3 without a size.
int readTIFFHeaderInfo(TIFF* tif, IMGINFO& info) {
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    return KUtils::kImgErrFormat;
  const uint16_t bits = tag16(tif, TIFFTAG_BITSPERSAMPLE, 8);
  const uint16_t samples = tag16(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  const uint16_t format = sampleFormatOf(tif);
  info.sampleKind = format == 2 ? kSampleKindSigned : format == 3 ? kSampleKindFloat : kSampleKindUnsigned;
  // Sizes are unsigned in the file; without the limit a huge one would turn negative in the cast.
  info.width = static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX));
  info.height = static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX));
  info.bitsPerPixel = bits * samples;
  info.channels = samples;
  info.bytesPerPixel = info.bitsPerPixel / 8;
  return 0;
}

// The samples our own converter decodes.
bool directPath(TIFF* tif, const IMGINFO& info, uint16_t planar, uint16_t format, uint16_t compression,
                uint16_t& photometric) {
  const int bits = info.channels > 0 ? info.bitsPerPixel / info.channels : 0;
  if (info.channels != 1 && info.channels != 3 && info.channels != 4) return false;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || !isSupportedTIFFPhotometric(photometric)) return false;
  // For photometrics other than RGB, convertTIFFSamples reads from the first reader alone, so
  // separate planes are taken only for RGB or a single channel.
  if (planar == PLANARCONFIG_SEPARATE && photometric != PHOTOMETRIC_RGB && info.channels != 1) return false;
  // The float widths are those readFloat decodes. Integer samples stop at 32 bits because
  // TIFFBitReader::read returns no more.
  if (!(format == 1 || format == 2 || (format == 3 && (bits == 16 || bits == 32 || bits == 64)))) return false;
  if (bits < 1 || bits > 64 || (format != 3 && bits > 32)) return false;
  if ((photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV) && compression != COMPRESSION_SGILOG &&
      compression != COMPRESSION_SGILOG24)
    return false;
  // Only the JPEG codec delivers YCbCr as RGB; other YCbCr samples (often
  // subsampled) go through libtiff's RGBA conversion.
  if (photometric == PHOTOMETRIC_YCBCR && compression != COMPRESSION_JPEG) return false;
  return true;
}

// Has to run before any strip or tile size is asked for: both settings change what libtiff
// delivers and so the size of the decoded data. LogLuv then arrives as floats and JPEG YCbCr as
// RGB.
void setUpDecoding(TIFF* tif, uint16_t photometric) {
  if (photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV)
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
  if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
}

// Maps the full integer range to 0..1. With 4 bits, 15 gives 1.0 and 5 gives 5 / 15 = 0.333.
float unsignedSample(uint32_t v, int bits) {
  const double max = bits >= 32 ? 4294967295.0 : static_cast<double>((uint64_t{1} << bits) - 1);
  return static_cast<float>(v / max);
}

// Undoes two's complement and scales to -1..1. With 8 bits, 0xFF becomes -1 and gives -1 / 127.
// The lowest value has no positive partner, so 0x80 is raised from -128 to -127 and gives exactly
// -1. The divisor stays at least 1 for one-bit samples.
float signedSample(uint32_t v, int bits) {
  if (bits >= 32) bits = 32;
  const int64_t half = int64_t{1} << (bits - 1);
  int64_t x = static_cast<int64_t>(v & ((uint64_t{1} << bits) - 1));
  if (x >= half) x -= 2 * half;
  if (x == -half) x += 1;
  return static_cast<float>(static_cast<double>(x) / static_cast<double>(half - 1 > 0 ? half - 1 : 1));
}

// Takes the next sample off the reader, so it must be called once per sample and in file order.
// Integers are scaled to their range; floats pass through unscaled and unclamped.
float sampleOf(TIFFBitReader& reader, int format, int bits) {
  if (format == 3) return reader.readFloat(bits);
  if (bits == 8 && format == 1) return reader.read(8) * (1.0f / 255.0f);
  const uint32_t v = reader.read(bits);
  return format == 2 ? signedSample(v, bits) : unsignedSample(v, bits);
}

// n counts pixels within the current tile, or within the current row when the image is in strips.
// In a tile 256 wide, n = 300 is column 44 of the tile's second row. Tiles at the right and bottom
// edge are stored full size, and their padding is dropped here.
void placeTIFFPixel(TIFFPlacement& p, int64_t n, const KUtils::AColor& colour) {
  int64_t column = 0, row = 0;
  if (p.tiled) {
    column = p.tileX + n % p.tileWidth;
    row = p.tileY + n / p.tileWidth;
    if (column >= p.width || row >= p.height) return;
  } else {
    column = n;
    row = p.row;
  }
  // Mirroring uses the size of the whole image, so tiles and strips are treated alike. Orientation
  // 3 in a 100 x 50 image sends column 0, row 0 to column 99, row 49.
  switch (p.orientation) {
    case 2:
    case 6: column = p.width - 1 - column; break;
    case 3:
    case 7:
      column = p.width - 1 - column;
      row = p.height - 1 - row;
      break;
    case 4:
    case 8: row = p.height - 1 - row; break;
    default: break;
  }
  if (column < 0 || row < 0 || column >= p.width || row >= p.height) return;
  p.target->setPixelAColor(static_cast<int32_t>(column), static_cast<int32_t>(row), colour);
}

// Rows of libtiff's RGBA raster (bottom row first) into the container.
void storeRaster(ImgBuffer& buffer, const uint32_t* raster, int32_t width, int32_t height, bool alpha) {
  const float k = 1.0f / 255.0f;
  for (int32_t j = 0; j < height; ++j) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = raster[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      // Raster row 0 is the bottom row, so in an image 50 high j = 0 is stored at y = 49. Without
      // a fourth channel the pixel is made opaque.
      buffer.setPixelAColor(x, height - 1 - j,
                            KUtils::imgfiles::makeColor(TIFFGetR(p) * k, TIFFGetG(p) * k, TIFFGetB(p) * k,
                                                        alpha ? TIFFGetA(p) * k : 1.0f));
    }
  }
}

int readTIFFViaRGBA(TIFF* tif, const IMGINFO& info, ImgBuffer& buffer) {
  // The container first: it refuses sizes it cannot hold before the raster
  // of the same size is made.
  buffer.setSize(info.width, info.height);
  if (!buffer.allocate()) return KUtils::kImgErrMemory;
  std::vector<uint32_t> raster;
  try {
    raster.resize(static_cast<size_t>(info.width) * static_cast<size_t>(info.height));
  } catch (const std::bad_alloc&) {
    buffer.freeMem();
    return KUtils::kImgErrMemory;
  }
  // The last argument 0 tells libtiff not to stop at decoding errors, so a damaged file can still
  // give a partial picture.
  if (!TIFFReadRGBAImage(tif, static_cast<uint32_t>(info.width), static_cast<uint32_t>(info.height), raster.data(), 0)) {
    buffer.freeMem();
    return KUtils::kImgErrUnsupported;
  }
  storeRaster(buffer, raster.data(), info.width, info.height, info.channels == 4);
  return 0;
}

// Strip and tile decoding of the direct path; answers the image error.
int readTIFFDirect(TIFF* tif, const IMGINFO& info, uint16_t photometric, uint16_t format, uint16_t planar,
                   uint16_t orientation, ImgBuffer& buffer) {
  const int bits = info.bitsPerPixel / info.channels;
  const int channels = info.channels;
  TIFFColorTable table;
  // Only 0 is a failure, a palette image without its colour map. 2 means that samples wider than
  // 16 bits get no table, and decoding goes on.
  if (buildTIFFColorTable(tif, photometric, bits, channels, &table) == 0) return KUtils::kImgErrRead;
  buffer.setSize(info.width, info.height);
  // The error returns below leave the buffer allocated; LoadTIFFile frees it when the code isn't
  // 0.
  if (!buffer.allocate()) return KUtils::kImgErrMemory;
  TIFFBitReader readers[4];
  TIFFPlacement placement;
  placement.target = &buffer;
  placement.width = info.width;
  placement.height = info.height;
  placement.orientation = orientation;
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  if (TIFFIsTiled(tif)) {
    uint32_t tileWidth = 0, tileLength = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength) ||
        tileWidth == 0 || tileLength == 0 || tileWidth > kMaxTiffTileSide || tileLength > kMaxTiffTileSide)
      return KUtils::kImgErrRead;
    const tmsize_t tileSize = TIFFTileSize(tif);
    if (tileSize <= 0) return KUtils::kImgErrRead;
    // Has room for a tile per channel. Separate planes are each read into their own part and need
    // their own reader; interleaved data uses the first part and reader 0.
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize) * static_cast<size_t>(channels));
    placement.tiled = 1;
    placement.tileWidth = static_cast<int32_t>(tileWidth);
    placement.tileHeight = static_cast<int32_t>(tileLength);
    // The step is at most 4096 and the height at most INT32_MAX, so the unsigned counters can't
    // wrap around.
    for (uint32_t y = 0; y < static_cast<uint32_t>(info.height); y += tileLength) {
      for (uint32_t x = 0; x < static_cast<uint32_t>(info.width); x += tileWidth) {
        for (int s = 0; s < (separate ? channels : 1); ++s) {
          uint8_t* plane = tile.data() + static_cast<size_t>(s) * static_cast<size_t>(tileSize);
          const tmsize_t n = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, static_cast<uint16_t>(s)), plane, tileSize);
          if (n < 0) return KUtils::kImgErrRead;
          readers[s].reset(plane, static_cast<int32_t>(separate ? n : n));
        }
        placement.tileX = static_cast<int32_t>(x);
        placement.tileY = static_cast<int32_t>(y);
        placement.clippedWidth = std::min<int32_t>(info.width - static_cast<int32_t>(x), static_cast<int32_t>(tileWidth));
        placement.clippedHeight = std::min<int32_t>(info.height - static_cast<int32_t>(y), static_cast<int32_t>(tileLength));
        if (const int code = convertTIFFSamples(readers, format, planar, photometric, &table, &info, &placement)) return code;
      }
    }
    return 0;
  }
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // A stored 0 would divide by zero in the strip test below.
  if (rowsPerStrip == 0) rowsPerStrip = 1;
  const tmsize_t stripSize = TIFFStripSize(tif);
  if (stripSize <= 0) return KUtils::kImgErrRead;
  std::vector<uint8_t> strips(static_cast<size_t>(stripSize) * static_cast<size_t>(separate ? channels : 1));
  const int64_t rowBytes = (int64_t{info.width} * bits + 7) / 8;
  for (int32_t i = 0; i < info.height; ++i) {
    if (static_cast<uint32_t>(i) % rowsPerStrip == 0) {
      // The last strip may be shorter: with 100 rows in strips of 32, the one starting at row 96
      // needs only 4 rows.
      const int64_t needed = rowBytes * std::min<int64_t>(rowsPerStrip, info.height - i);
      tmsize_t first = -1;
      for (int j = 0; j < (separate ? channels : 1); ++j) {
        uint8_t* plane = strips.data() + static_cast<size_t>(j) * static_cast<size_t>(stripSize);
        const tmsize_t n = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, static_cast<uint32_t>(i), static_cast<uint16_t>(j)),
                                                plane, stripSize);
        // Separate planes of a strip must decode to the same length, and a strip shorter than its
        // rows is an error. The length isn't tested from 65536 rows per strip on, the range where
        // the tag's default of one strip for the whole image lies.
        if (n < 0 || (j > 0 && n != first) || (rowsPerStrip < 65536 && n < needed)) return KUtils::kImgErrRead;
        first = n;
        readers[j].reset(plane, static_cast<int32_t>(n));
      }
    } else {
      // Within a strip every row starts on a byte boundary. After 10 one-bit pixels the reader
      // stands inside the second byte, and its remaining 6 bits are padding.
      for (int j = 0; j < (separate ? channels : 1); ++j) readers[j].alignToByte();
    }
    placement.row = i;
    if (const int code = convertTIFFSamples(readers, format, planar, photometric, &table, &info, &placement)) return code;
  }
  return 0;
}

}  // namespace

// Keeps a pointer to the caller's bytes, which must stay in place while reading. The first byte is
// loaded ahead; an empty buffer reads as zeros.
void TIFFBitReader::reset(const uint8_t* buffer, int32_t bytes) {
  cur = start = buffer;
  size = std::max(bytes, 0);
  failed = false;
  bitsLeft = 8;
  currentByte = size > 0 ? *cur : 0;
}

// Stays on the last byte once the end is reached, so the pointer never leaves the buffer.
void TIFFBitReader::nextByte() {
  if (size > 0 && cur < start + size - 1) ++cur;
  currentByte = size > 0 ? *cur : 0;
}

void TIFFBitReader::alignToByte() {
  // At 8 the current byte is untouched. At 0 it is used up but not yet left, and the next read of
  // a partial-byte width steps on by itself; advancing here as well would skip a byte.
  if (bitsLeft != 0 && bitsLeft != 8) {
    nextByte();
    bitsLeft = 8;
  }
}

uint32_t TIFFBitReader::read(int bits) {
  if (bits <= 0) return 0;
  // Whole-byte samples are put together with the lowest byte first: 0x34, 0x12 gives 0x1234. This
  // branch takes the current byte whole, so it expects to start on a byte boundary.
  if (bits % 8 == 0) {
    uint64_t value = 0;
    for (int i = 0; i < bits / 8; ++i) {
      if (i < 8) value |= static_cast<uint64_t>(currentByte & 0xFF) << (8 * i);
      nextByte();
    }
    bitsLeft = 8;
    // Only the low 32 bits are returned, which is why readFloat fetches a 64-bit value in two
    // halves.
    return static_cast<uint32_t>(value);
  }
  uint64_t value = 0;
  // Other widths are packed from the highest bit down. For 12 bits from 0xAB, 0xCD the loop takes
  // 0xAB, then the line below adds the upper half of 0xCD, giving 0xABC with 4 bits left for the
  // next sample.
  while (bits > bitsLeft) {
    value = (value << bitsLeft) | (static_cast<uint32_t>(currentByte) & ((1u << bitsLeft) - 1));
    bits -= bitsLeft;
    nextByte();
    bitsLeft = 8;
  }
  value = (value << bits) | ((static_cast<uint32_t>(currentByte) >> (bitsLeft - bits)) & ((1u << bits) - 1));
  bitsLeft -= bits;
  return static_cast<uint32_t>(value);
}

// Widths other than 16, 32 and 64 return 0 and set failed, which convertTIFFSamples turns into an
// unsupported error.
float TIFFBitReader::readFloat(int bits) {
  if (bits == 16) return KUtils::imgfiles::halfBitsToFloat(read(16));
  if (bits == 32) {
    const uint32_t v = read(32);
    float out;
    std::memcpy(&out, &v, 4);
    return out;
  }
  if (bits == 64) {
    const uint64_t low = read(32), high = read(32);
    const uint64_t v = (high << 32) | low;
    double d;
    std::memcpy(&d, &v, 8);
    return static_cast<float>(d);
  }
  failed = true;
  return 0.0f;
}

// Has to name the same photometrics as the switch in convertTIFFSamples, which stores nothing for
// others.
bool isSupportedTIFFPhotometric(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: return true;
    default: return false;
  }
}

// Answers 0 on failure, 1 with the table filled, and 2 when the width has no table. At 16 bits the
// table has 65536 entries, which is the upper limit.
int buildTIFFColorTable(TIFF* tif, uint16_t photometric, int bitsPerSample, int channels, TIFFColorTable* table) {
  if (bitsPerSample > 16 || bitsPerSample < 1) return 2;
  const size_t n = size_t{1} << bitsPerSample;
  table->assign(n, KUtils::Color{});
  if (channels == 1 && bitsPerSample == 1) {
    const float first = photometric == PHOTOMETRIC_MINISBLACK ? 0.0f : 1.0f;
    (*table)[0] = KUtils::Color{first, first, first};
    (*table)[1] = KUtils::Color{1.0f - first, 1.0f - first, 1.0f - first};
    return 1;
  }
  if (photometric == PHOTOMETRIC_PALETTE) {
    // The pointers from TIFFGetField belong to libtiff, so the entries are copied into the table
    // here, scaled from 16 bits to 0..1.
    std::lock_guard lock(g_colorMapLock);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return 0;
    const float k = 1.0f / 65535.0f;
    for (size_t i = 0; i < n; ++i) (*table)[i] = KUtils::Color{red[i] * k, green[i] * k, blue[i] * k};
    return 1;
  }
  if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) {
    for (size_t i = 0; i < n; ++i) {
      // Dividing by n - 1 makes the last entry exactly 1; n is at least 2, so the divisor can't be
      // 0.
      float v = static_cast<float>(i) / static_cast<float>(n - 1);
      if (photometric == PHOTOMETRIC_MINISWHITE) v = 1.0f - v;
      (*table)[i] = KUtils::Color{v, v, v};
    }
  }
  return 1;
}

// Converts one row, or one whole tile with its padding, and moves the readers on by that much. The
// padding has to be read too, or the following tile rows would start at the wrong sample.
int convertTIFFSamples(TIFFBitReader readers[4], int sampleFormat, int planarConfig, uint16_t photometric,
                       const TIFFColorTable* table, const IMGINFO* info, TIFFPlacement* placement) {
  const int bits = info->bitsPerPixel / info->channels;
  const int64_t count = placement->tiled ? int64_t{placement->tileWidth} * placement->tileHeight : placement->width;
  const bool separate = planarConfig == PLANARCONFIG_SEPARATE;
  const int channels = info->channels;
  TIFFBitReader& r0 = readers[0];
  for (int64_t n = 0; n < count; ++n) {
    KUtils::AColor c{};
    switch (photometric) {
      case PHOTOMETRIC_MINISWHITE:
      case PHOTOMETRIC_MINISBLACK: {
        float v = sampleOf(r0, sampleFormat, bits);
        if (photometric == PHOTOMETRIC_MINISWHITE) v = 1.0f - v;
        c = KUtils::imgfiles::makeColor(v, v, v, 1.0f);
        break;
      }
      case PHOTOMETRIC_PALETTE: {
        // The raw value is needed as an index here, so sampleOf with its scaling is bypassed. An
        // index outside the table, which buildTIFFColorTable leaves unfilled above 16 bits, gives
        // a default Color.
        const uint32_t index = r0.read(bits);
        const KUtils::Color entry = index < table->size() ? (*table)[index] : KUtils::Color{};
        c = KUtils::AColor{entry, 1.0f};
        break;
      }
      case PHOTOMETRIC_RGB:
      case PHOTOMETRIC_YCBCR: {
        float s[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // Interleaved samples come one after the other from the first reader, separate ones from
        // the reader of their plane. YCbCr shares this case because setUpDecoding has the JPEG
        // codec deliver RGB.
        for (int i = 0; i < std::min(channels, 4); ++i) s[i] = sampleOf(separate ? readers[i] : r0, sampleFormat, bits);
        if (channels < 4) s[3] = 1.0f;
        c = KUtils::imgfiles::makeColor(s[0], s[1], s[2], s[3]);
        break;
      }
      case PHOTOMETRIC_LOGL:
      case PHOTOMETRIC_LOGLUV: {
        // LogLuv data arrives as three floats X, Y and Z, LogL as luminance alone, which is used
        // for all three.
        const float x = r0.readFloat(32);
        const float y = photometric == PHOTOMETRIC_LOGLUV ? r0.readFloat(32) : x;
        const float z = photometric == PHOTOMETRIC_LOGLUV ? r0.readFloat(32) : x;
        // Converts XYZ to linear RGB. The factors of each row add up to about 1, so a LogL value
        // of 0.5 comes out as a grey of about 0.5 in all three channels. Values above 1 are not
        // cut here.
        c = KUtils::imgfiles::makeColor(2.5656195f * x - 1.1669891f * y - 0.39851087f * z,
                                        -1.0220947f * x + 1.9782606f * y + 0.04382098f * z,
                                        0.07469799f * x - 0.2518506f * y + 1.1767995f * z, 1.0f);
        break;
      }
      default: return 0;
    }
    // Checks all four readers, since any of them may have served a channel, before the pixel is
    // stored.
    for (int i = 0; i < 4; ++i)
      if (readers[i].failed) return KUtils::kImgErrUnsupported;
    placeTIFFPixel(*placement, n, c);
  }
  return 0;
}

// The caller owns the result and ends it with TIFFClose, which also closes the descriptor. Null
// means that either the path or the TIFF structure couldn't be opened.
TIFF* openTIFFFile(const char* fileName, const char* mode) {
  // The path is opened with the retries of openImageFile; libtiff then reads
  // through the descriptor, so a damaged file is never retried.
  FILE* file = openImageFile(fileName, std::strchr(mode, 'w') ? "w+b" : "rb");
  if (!file) return nullptr;
  // The duplicate outlives the fclose below. It passes to libtiff when TIFFFdOpen succeeds and is
  // closed here when it doesn't.
  const int fd = dup(fileno(file));
  std::fclose(file);
  if (fd < 0) return nullptr;
  TIFF* tif = TIFFFdOpen(fd, fileName, mode);
  if (!tif) close(fd);
  return tif;
}

// libtiff's handlers are shared by the whole process, so this silences its messages for other
// users of the library too. Failures then show only in return values.
void silenceTIFFLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandlerExt(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
  });
}

// info may be null. Without a size in the file it is left untouched, because readTIFFHeaderInfo
// returns before its first store.
ErrorCode LoadTIFHeader(const char* fileName, IMGINFO* info) {
  silenceTIFFLibrary();
  TIFF* tif = openTIFFFile(fileName, "r");
  if (!tif) return openFailure("LoadTIFHeader");
  IMGINFO scratch;
  const int code = readTIFFHeaderInfo(tif, info ? *info : scratch);
  TIFFClose(tif);
  return imageErrorToErrorCode(code);
}

// info is filled once the header is read and stays so if the pixels then fail; buffer has to be
// given.
ErrorCode LoadTIFFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  silenceTIFFLibrary();
  TIFF* tif = openTIFFFile(fileName, "r");
  if (!tif) return openFailure("LoadTIFFile");
  IMGINFO local;
  int code = readTIFFHeaderInfo(tif, local);
  if (code == 0 && info) *info = local;
  // The direct path divides by the channel count.
  if (code == 0 && local.channels <= 0) code = KUtils::kImgErrFormat;
  if (code == 0) {
    const uint16_t orientation = tag16(tif, TIFFTAG_ORIENTATION, 1);
    const uint16_t format = sampleFormatOf(tif);
    const uint16_t planar = tag16Defaulted(tif, TIFFTAG_PLANARCONFIG);
    const uint16_t compression = tag16(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    uint16_t photometric = 0;
    // Tested before either path allocates, so a small file claiming a huge size is refused early.
    if (!plausibleImage(fileName, local.width, local.height, local.bitsPerPixel, compression)) {
      code = KUtils::kImgErrFormat;
    } else if (directPath(tif, local, planar, format, compression, photometric)) {
      setUpDecoding(tif, photometric);
      code = readTIFFDirect(tif, local, photometric, format, planar, orientation, *buffer);
      // The RGBA path frees the buffer on its own errors, the direct path leaves that to this
      // line.
      if (code != 0) buffer->freeMem();
    } else {
      code = readTIFFViaRGBA(tif, local, *buffer);
    }
  }
  TIFFClose(tif);
  return imageErrorToErrorCode(code);
}

// Reads the header and, for tiled files, checks whether the directories form a set of shrinking
// levels. An unusable set isn't an error: the call succeeds with isTiled 0, so callers have to
// look at that flag.
ErrorCode LoadTIFHeaderEx(const char* fileName, TIFTileLoaderParams* params) {
  silenceTIFFLibrary();
  TIFF* tif = openTIFFFile(fileName, "r");
  if (!tif) return openFailure("LoadTIFHeaderEx");
  const int code = readTIFFHeaderInfo(tif, *params);
  if (code != 0) {
    TIFFClose(tif);
    return imageErrorToErrorCode(code);
  }
  uint32_t tileWidth = 0, tileHeight = 0;
  const bool hasTiles = TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) && TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
  const bool tiled = hasTiles && TIFFIsTiled(tif) && tileWidth > 0 && tileHeight > 0 && tileWidth <= kMaxTiffTileSide &&
                     tileHeight <= kMaxTiffTileSide;
  params->tileWidth = static_cast<int32_t>(tileWidth);
  params->tileHeight = static_cast<int32_t>(tileHeight);
  params->isTiled = 0;
  if (tiled && TIFFNumberOfDirectories(tif) > 0) {
    int levelCount = 1;
    // Counts the directories that follow, at most one per halving of the longer side. A side of
    // 1000 halves nine times down to 1, so up to ten levels are taken; the first missing directory
    // ends the count earlier.
    for (int64_t d = std::max(params->width, params->height) / 2; d != 0; d /= 2) {
      if (!TIFFSetDirectory(tif, static_cast<tdir_t>(levelCount))) break;
      ++levelCount;
      if (d < 2) break;
    }
    if (levelCount > 1) {
      params->isTiled = 1;
      params->setLevelCount(levelCount);
      TIFFileData* data = params->fileData.get();
      data->levelTileSize.assign(static_cast<size_t>(levelCount), {0, 0});
      // Tiles needed to cover a side: 1000 pixels in tiles of 256 give 1255 / 256 = 4. The 64-bit
      // sum can't overflow for sides near INT32_MAX.
      auto ceilDiv = [](int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); };
      data->levelTileSize[0] = {params->tileWidth, params->tileHeight};
      params->levels[0] = {ceilDiv(params->width, params->tileWidth), ceilDiv(params->height, params->tileHeight),
                           params->width, params->height};
      for (int j = 1; j < levelCount && params->isTiled; ++j) {
        uint32_t w = 0, h = 0, tw = 0, th = 0;
        const bool ok = TIFFSetDirectory(tif, static_cast<tdir_t>(j)) && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) &&
                        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) &&
                        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) && w && h && tw && th && w <= INT32_MAX && h <= INT32_MAX;
        const int bits = params->channels > 0 ? params->bitsPerPixel / params->channels : 0;
        // A level must use the base tile size. Smaller tiles pass only when the whole level fits
        // in one of them and its samples are whole bytes: 64 x 32 in a 64 x 32 tile is fine, 200 x
        // 100 in tiles of 128 beside a base of 256 is not. One misfit gives up tiling for the
        // file.
        const bool fits = ok && tw <= tileWidth && th <= tileHeight &&
                          ((tw == tileWidth && th == tileHeight) ||
                           (w <= tw && h <= th && params->bitsPerPixel % 8 == 0 && bits % 8 == 0));
        if (!fits) {
          params->isTiled = 0;
          break;
        }
        data->levelTileSize[static_cast<size_t>(j)] = {static_cast<int32_t>(tw), static_cast<int32_t>(th)};
        params->levels[static_cast<size_t>(j)] = {ceilDiv(w, tw), ceilDiv(h, th), static_cast<int32_t>(w),
                                                  static_cast<int32_t>(h)};
      }
    }
  }
  TIFFClose(tif);
  return {};
}

// Text must have room for the 40 digits of a SHA-1 hash and the closing zero. Missing arguments,
// an unreadable file and an absent description all answer 0.
int readTIFFileHash(const char* fileName, char* text, int textSize) {
  if (!fileName || !text || textSize <= 40) return 0;
  silenceTIFFLibrary();
  TIFF* tif = openTIFFFile(fileName, "r");
  if (!tif) return 0;
  const char* description = nullptr;
  // The description is libtiff's own memory, so it is scanned before the file is closed.
  const int result = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) ? scanSha1Hash(description, text, textSize) : 0;
  TIFFClose(tif);
  return result;
}

namespace {

// Asks the base class for float rows and converts them here to 8, 16 or 32 bits. Interleaved files
// get one scanline per row, separate planes get one per channel.
class TIFFWriter : public KUtils::ImageWriteCb {
 public:
  TIFFWriter(TIFF* tif, bool interleaved, int32_t bits, int32_t colorChannel, int32_t alphaChannel, int32_t width,
             int32_t height, int32_t mode, int32_t saveFlags)
      : ImageWriteCb(colorChannel, alphaChannel, width, height,
                     alphaChannel >= 0 ? KUtils::PixelFormat::RgbaFloat : KUtils::PixelFormat::RgbFloat, 0, mode,
                     alphaChannel >= 0 ? 16 : 12, saveFlags),
        tif_(tif),
        interleaved_(interleaved),
        channels_(alphaChannel >= 0 ? 4 : 3),
        bits_(bits) {}

  void allocateBuffers(KUtils::ErrorCode& error, int32_t width, int32_t count) override {
    ImageWriteCb::allocateBuffers(error, width, count);
    if (error) return;
    // Sized for an interleaved line: 16 bits, 4 channels and 1000 pixels take 2 * 4 * 1000 = 8000
    // bytes. Separate planes fill only the front part.
    const int64_t size = int64_t{bits_ / 8} * channels_ * width;
    if (size < 1 || size > INT32_MAX) {
      error = KUtils::ErrorCode("TIFFWriter::allocateBuffers", KUtils::kImgErrMemory, "Failed to allocate %d bytes",
                                static_cast<int32_t>(size));
      return;
    }
    line_.assign(static_cast<size_t>(size), 0);
  }

  void writeRow(int32_t rx0, int32_t rx1, int32_t y, void* rowBuffer, void*, int32_t, int32_t) override {
    const auto* values = static_cast<const float*>(rowBuffer);
    const int count = rx1 - rx0;
    // at counts samples, not bytes. Floats are stored as they are and may exceed 1; integers are
    // clamped and then cut, not rounded, so 0.5 becomes 127 in 8 bits.
    auto store = [&](size_t at, float v) {
      if (bits_ == 32) {
        std::memcpy(&line_[at * 4], &v, 4);
        return;
      }
      const float c = std::clamp(v, 0.0f, 1.0f);
      if (bits_ == 8) {
        line_[at] = static_cast<uint8_t>(c * 255.0f);
      } else {
        const auto s = static_cast<uint16_t>(c * 65535.0f);
        std::memcpy(&line_[at * 2], &s, 2);
      }
    };
    auto write = [&](uint16_t sample) {
      const int result = TIFFWriteScanline(tif_, line_.data(), static_cast<uint32_t>(y), sample);
      if (result < 0)
        reportWriteError(this, "TIFFWriter::bufferReady", "TIFF writing line (%d) failed with code (%d).", y, result);
    };
    if (interleaved_) {
      for (size_t i = 0; i < static_cast<size_t>(count) * channels_; ++i) store(i, values[i]);
      write(0);
      return;
    }
    // The same line buffer serves each channel in turn, so a channel is written before the next
    // one overwrites it.
    for (int c = 0; c < channels_; ++c) {
      for (int x = 0; x < count; ++x) store(static_cast<size_t>(x), values[static_cast<size_t>(x) * channels_ + c]);
      write(static_cast<uint16_t>(c));
    }
  }

 private:
  TIFF* tif_;
  bool interleaved_;
  int32_t channels_;
  int32_t bits_;
  std::vector<uint8_t> line_;
};

}  // namespace

ErrorCode SaveTIFFile_pb(ErrorCode& out, const KUtils::CharString& fileName, KUtils::PixelBufferInterface* source,
                         int32_t colorChannel, int32_t alphaChannel, int32_t saveFlags) {
  silenceTIFFLibrary();
  TIFF* tif = openTIFFFile(fileName.ptr(), "w");
  if (!tif) return out = openFailure("SaveTIFFile_pb");
  const int32_t width = source->getWidth(), height = source->getHeight();
  const KUtils::ImageWriterOptions& options = KUtils::writerOptionsOf(*source);
  const int32_t requested = options.tiffBitsPerChannel & 0xFFFF;
  // Widths other than 16 and 32 fall back to 8, so a request for 12 is saved with 8 bits.
  const int32_t bits = requested == 16 || requested == 32 ? requested : 8;
  const int32_t channels = alphaChannel >= 0 ? 4 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, options.tiffInterleaved ? PLANARCONFIG_CONTIG : PLANARCONFIG_SEPARATE);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  if (channels == 4) {
    // Declares the fourth channel as alpha that the colours are not multiplied by.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // With one row per strip, each scanline is a complete strip. TIFFWriter can therefore switch
  // planes after every line without returning to a half-written strip. Like the other layout tags,
  // this has to be set before the first line is written.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  {
    TIFFWriter writer(tif, options.tiffInterleaved != 0, bits, colorChannel, alphaChannel, width, height,
                      (saveFlags & KUtils::SaveFlag::ColorCorrections) ? 4 : 3, saveFlags);
    out = source->getChannelPixels(&writer);
  }
  // Closing writes the directory: a failure there loses the file.
  const bool flushed = TIFFFlush(tif) == 1;
  TIFFClose(tif);
  if (!flushed && !out) out = ErrorCode("SaveTIFFile_pb", KUtils::kImgErrWrite, "Error closing image file");
  return out;
}
