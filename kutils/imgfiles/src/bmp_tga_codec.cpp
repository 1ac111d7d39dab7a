// BMP and TGA reading with our own code over stdio or memory.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_source.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/bmp_tga.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/image_writer.h"

using KUtils::ErrorCode;
using KUtils::imageErrorToErrorCode;
using namespace KUtils::imgfiles;

namespace {

// The fields used from the two headers, in host byte order. A negative height marks rows stored
// top first.
struct BMPHeader {
  uint32_t headerSize = 0;
  uint32_t dataOffset = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
};

// Reads the file and info headers; answers the image error.
int readBMPHeaders(ByteSource& in, BMPHeader& h) {
  // Exactly 54 bytes are consumed on success; readBMPImage relies on this position when it goes on
  // to the masks and the colour table.
  uint8_t file[14], info[40];
  if (!in.read(file, 14)) return KUtils::kImgErrRead;
  if (file[0] != 'B' || file[1] != 'M') return KUtils::kImgErrFormat;
  if (!in.read(info, 40)) return KUtils::kImgErrRead;
  h.dataOffset = le32(file + 10);
  h.headerSize = le32(info);
  h.width = static_cast<int32_t>(le32(info + 4));
  h.height = static_cast<int32_t>(le32(info + 8));
  h.bits = le16(info + 14);
  h.compression = le32(info + 16);
  h.colorsUsed = le32(info + 32);
  return 0;
}

void fillBMPInfo(const BMPHeader& h, IMGINFO* info) {
  if (!info) return;
  clearImgInfo(*info);
  info->width = static_cast<int16_t>(h.width & 0xFFFF);
  info->height = static_cast<int16_t>(std::abs(static_cast<int64_t>(h.height)) & 0xFFFF);
  info->bitsPerPixel = h.bits;
  info->channels = h.bits / 8;
}

// Works through the stream in file order: headers, masks, colour table, then a seek to the pixel
// data. The buffer must not be null, while info may be. As info is filled before the pixels are
// read, it can hold values although the call fails.
int readBMPImage(ByteSource& in, ImgBuffer* buffer, IMGINFO* info) {
  BMPHeader h;
  if (const int code = readBMPHeaders(in, h)) return code;
  if (h.compression != 0) return KUtils::kImgErrUnsupported;
  if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24 && h.bits != 32) return KUtils::kImgErrUnsupported;
  // Longer headers carry colour masks after the first 40 bytes (alpha at 52);
  // the colour table follows the header's own size.
  uint32_t alphaMask = 0;
  if (h.headerSize > 40) {
    uint8_t masks[16] = {};
    // The four masks take 16 bytes. A 108-byte header has 16 read and 52 skipped, which leaves the
    // stream at the colour table; a 52-byte header has 12 bytes here and so no alpha mask.
    const uint32_t maskBytes = std::min<uint32_t>(h.headerSize - 40, sizeof masks);
    if (!in.read(masks, maskBytes) || !in.skip(int64_t{h.headerSize} - 40 - maskBytes)) return KUtils::kImgErrRead;
    if (maskBytes == sizeof masks) alphaMask = le32(masks + 12);
  }
  // In the ordinary layout a palette entry's or a 32-bit pixel's fourth byte
  // is reserved: when all of them are 0 and no alpha mask is declared, the
  // image is opaque.
  const auto opaqueIfAllZero = [&](const uint8_t* bytes, size_t count, size_t stride) {
    // The result is ORed into pixels: 0 keeps the alpha from the file, 0xFF000000 forces it to
    // opaque.
    if (alphaMask != 0) return uint32_t{0};
    for (size_t i = 3; i < count; i += stride)
      if (bytes[i] != 0) return uint32_t{0};
    return 0xFF000000u;
  };
  uint32_t table[256] = {};
  uint32_t tableSize = 0;
  if (h.bits <= 8) {
    // A count of 0 stands for the full table of the depth, 16 entries at 4 bits. The limit of 256
    // protects both fixed arrays.
    tableSize = h.colorsUsed ? h.colorsUsed : 1u << h.bits;
    if (tableSize > 256) return KUtils::kImgErrFormat;
    uint8_t entries[256 * 4];
    if (!in.read(entries, tableSize * 4)) return KUtils::kImgErrRead;
    const uint32_t opaque = opaqueIfAllZero(entries, size_t{tableSize} * 4, 4);
    // Entries are stored blue, green, red, reserved, so the bytes are passed in reverse.
    for (uint32_t i = 0; i < tableSize; ++i)
      table[i] = opaque | packARGB(entries[i * 4 + 3], entries[i * 4 + 2], entries[i * 4 + 1], entries[i * 4]);
  }
  const bool topDown = h.height < 0;
  // Widened before taking the absolute value, since INT32_MIN has no positive 32-bit counterpart;
  // it becomes 2147483648 and is refused by the range check.
  const int64_t rows = std::abs(static_cast<int64_t>(h.height));
  if (h.width <= 0 || rows <= 0 || rows > INT32_MAX) return KUtils::kImgErrFormat;
  fillBMPInfo(h, info);
  // Rows are padded to four bytes: five 24-bit pixels are 120 bits, and (120 + 31) / 32 * 4 gives
  // 16 bytes.
  const int64_t rowBytes = (int64_t{h.bits} * h.width + 31) / 32 * 4;
  // Rows are stored uncompressed: the file must hold them all.
  if (!in.seek(h.dataOffset) || !fitsExpansion(rows, rowBytes, in.remaining(), 1)) return KUtils::kImgErrFormat;
  // Done only after the size check against the file, so a short file that declares a huge image is
  // refused before memory is requested.
  buffer->setSize(h.width, static_cast<int32_t>(rows));
  if (!buffer->allocate()) return KUtils::kImgErrMemory;
  // All rows are read first: a 32-bit image's alpha depends on every pixel.
  std::vector<uint8_t> pixels(static_cast<size_t>(rows * rowBytes));
  if (!in.read(pixels.data(), pixels.size())) return KUtils::kImgErrRead;
  const uint32_t opaque = h.bits == 32 ? opaqueIfAllZero(pixels.data(), pixels.size(), 4) : 0;
  for (int64_t r = 0; r < rows; ++r) {
    const uint8_t* row = &pixels[static_cast<size_t>(r * rowBytes)];
    // The first stored row is the bottom one unless the height was negative: with 3 rows, r = 0
    // lands on y = 2.
    const auto y = static_cast<int32_t>(topDown ? r : rows - 1 - r);
    for (int32_t x = 0; x < h.width; ++x) {
      uint32_t argb = 0;
      switch (h.bits) {
        case 1:
        case 4:
        case 8: {
          const int64_t bit = int64_t{x} * h.bits;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12, which
          // is byte 1 with shift 8 - 4 - 4 = 0, the low half.
          const uint32_t index = (row[static_cast<size_t>(bit / 8)] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
          argb = index < tableSize ? table[index] : 0xFF000000u;  // beyond the table: black
          break;
        }
        case 24: {
          const uint8_t* p = &row[static_cast<size_t>(x) * 3];
          argb = packARGB(0xFF, p[2], p[1], p[0]);
          break;
        }
        default: {
          const uint8_t* p = &row[static_cast<size_t>(x) * 4];
          argb = opaque | packARGB(p[3], p[2], p[1], p[0]);
          break;
        }
      }
      buffer->setPixelARGB(x, y, argb);
    }
  }
  return 0;
}

int readBMPHeaderInfo(ByteSource& in, IMGINFO* info) {
  BMPHeader h;
  if (const int code = readBMPHeaders(in, h)) return code;
  if (h.compression != 0 || (h.bits != 24 && h.bits != 32)) return KUtils::kImgErrUnsupported;
  fillBMPInfo(h, info);
  return 0;
}

// A null buffer selects the header-only read. The readers report by return code, so the file is
// closed here on success and failure alike; `where` names the public function in an open error.
ErrorCode bmpFromFile(const char* where, const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return openFailure(where);
  ByteSource in(file);
  const int code = buffer ? readBMPImage(in, buffer, info) : readBMPHeaderInfo(in, info);
  std::fclose(file);
  return imageErrorToErrorCode(code);
}

ErrorCode bmpFromMemory(const char* where, const void* data, size_t size, ImgBuffer* buffer, IMGINFO* info) {
  // No data and zero length count as the same error, reported before a ByteSource is made.
  if (!data || size == 0) return ErrorCode(where, KUtils::kImgErrMemory, "Can't read NULL BMP data");
  ByteSource in(data, size);
  return imageErrorToErrorCode(buffer ? readBMPImage(in, buffer, info) : readBMPHeaderInfo(in, info));
}

// How two-byte TGA values read: grey and alpha in grey images, else 5-5-5
// colour whose top bit is alpha when the descriptor counts alpha bits.
struct TGATwoBytes {
  bool grey = false;
  bool attributeAlpha = false;
};

// A TGA pixel value of `bytes` bytes as packed ARGB.
uint32_t tgaColor(const uint8_t* p, int bytes, TGATwoBytes two) {
  switch (bytes) {
    case 1: return packARGB(0xFF, p[0], p[0], p[0]);
    case 2: {
      if (two.grey) return packARGB(p[1], p[0], p[0], p[0]);
      const uint32_t v = le16(p);
      // Repeats the top three bits at the bottom so that the full range is reached: 31 becomes 255
      // and 16 becomes 132, where a plain shift would stop at 248.
      const auto five = [v](int shift) { const uint32_t c = (v >> shift) & 0x1F; return (c << 3) | (c >> 2); };
      const uint32_t alpha = !two.attributeAlpha || (v & 0x8000) ? 0xFF : 0;
      return packARGB(alpha, five(10), five(5), five(0));
    }
    case 3: return packARGB(0xFF, p[2], p[1], p[0]);
    case 4: return packARGB(p[3], p[2], p[1], p[0]);
    default: return 0;
  }
}

// Reads header, id field, colour map and pixels in file order; valueOf turns stored bytes into a
// colour and place decides where it goes. The buffer must not be null. In contrast to the BMP
// reader, info is written only after the last pixel has been read.
int readTGAImage(ByteSource& in, ImgBuffer* buffer, IMGINFO* info) {
  uint8_t h[18];
  if (!in.read(h, 18)) return KUtils::kImgErrFormat;
  // The first header byte is the length of the id field that sits before the map.
  if (!in.skip(h[0])) return KUtils::kImgErrRead;
  const uint8_t type = h[2];
  // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3: mapped, colour and grey.
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return KUtils::kImgErrFormat;
  const int32_t width = static_cast<int16_t>(le16(h + 12));
  const int32_t height = static_cast<int16_t>(le16(h + 14));
  const int depth = h[16];
  const int pixelBytes = (depth + 7) / 8;  // 15-bit values take two bytes
  // The sizes were read as signed 16-bit values, so one above 32767 has turned negative and is
  // refused here. The pixelBytes limit matches the four-byte value array below.
  if (width <= 0 || height <= 0 || pixelBytes < 1 || pixelBytes > 4) return KUtils::kImgErrFormat;
  const TGATwoBytes two{type == 3 || type == 11, (h[17] & 0x0F) != 0};
  int bits = depth;
  std::vector<uint32_t> map;
  // The map holds the entries from index `first` on; only those are stored.
  const uint32_t first = le16(h + 3);
  if (h[1] != 0) {
    // With a map, info reports the depth of its entries, as they hold the colours; the header's
    // pixel depth is then the width of an index.
    bits = h[7];
    const int entryBytes = (bits + 7) / 8;
    const uint32_t length = le16(h + 5);
    // Refuses a map longer than the rest of the file before room is made for it. The test is
    // passed over when remaining() is negative.
    if (in.remaining() >= 0 && in.remaining() < int64_t{length} * entryBytes) return KUtils::kImgErrRead;
    map.resize(length);
    uint8_t entry[4] = {};
    for (uint32_t i = 0; i < length; ++i) {
      // Sizes above 4 must be rejected before the read, which would otherwise run past the entry
      // array.
      if (entryBytes > 4 || !in.read(entry, static_cast<size_t>(entryBytes))) return KUtils::kImgErrRead;
      // Map entries are colours even in a grey image, so the grey flag is passed as false.
      map[i] = tgaColor(entry, entryBytes, {false, two.attributeAlpha});
    }
  }
  const bool rle = type >= 9;
  const int64_t pixels = int64_t{width} * height;
  // Uncompressed pixels must all be in the file; a run packet of 1 + n bytes
  // gives at most 128 pixels.
  if (!fitsExpansion(pixels, rle ? 1 : pixelBytes, in.remaining(), rle ? 128 : 1)) return KUtils::kImgErrRead;
  buffer->setSize(width, height);
  if (!buffer->allocate()) return KUtils::kImgErrMemory;
  const bool topDown = (h[17] & 0x20) != 0, rightToLeft = (h[17] & 0x10) != 0;
  auto valueOf = [&](const uint8_t* p) -> uint32_t {
    // A file that declares a map with no entries must still go down the index path, where each
    // index then falls outside and gives black.
    if (map.empty() && h[1] == 0) return tgaColor(p, pixelBytes, two);
    // Indices are little-endian and count from first: with first = 16, index 18 selects map[2].
    uint32_t index = 0;
    for (int i = 0; i < pixelBytes; ++i) index |= uint32_t{p[i]} << (8 * i);
    // Outside the map: black.
    return index >= first && index - first < map.size() ? map[index - first] : 0xFF000000u;
  };
  // The position follows from this running count alone, so packets may cross row ends. In a 4 x 3
  // image stored bottom up, pixel 5 is row 1, column 1, and goes to y = 1.
  int64_t placed = 0;
  auto place = [&](uint32_t argb) {
    const int64_t row = placed / width, column = placed % width;
    const auto y = static_cast<int32_t>(topDown ? row : height - 1 - row);
    const auto x = static_cast<int32_t>(rightToLeft ? width - 1 - column : column);
    buffer->setPixelARGB(x, y, argb);
    ++placed;
  };
  uint8_t value[4] = {};
  while (placed < pixels) {
    if (!rle) {
      if (!in.read(value, static_cast<size_t>(pixelBytes))) return KUtils::kImgErrRead;
      place(valueOf(value));
      continue;
    }
    uint8_t packet = 0;
    if (!in.read(&packet, 1)) return KUtils::kImgErrRead;
    // A run packet holds packet - 127 copies of one value, so 130 means 3; a literal packet holds
    // packet + 1 values. Both loops also stop at the pixel total, so a last packet that is too
    // long cannot place pixels outside the image.
    if (packet >= 128) {
      if (!in.read(value, static_cast<size_t>(pixelBytes))) return KUtils::kImgErrRead;
      const uint32_t argb = valueOf(value);
      for (int i = 0; i < packet - 127 && placed < pixels; ++i) place(argb);
    } else {
      for (int i = 0; i <= packet && placed < pixels; ++i) {
        if (!in.read(value, static_cast<size_t>(pixelBytes))) return KUtils::kImgErrRead;
        place(valueOf(value));
      }
    }
  }
  if (info) {
    info->width = width;
    info->height = height;
    info->bitsPerPixel = bits;
    info->channels = info->bytesPerPixel = bits / 8;
  }
  return 0;
}

}  // namespace

ErrorCode LoadBMPFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  return bmpFromFile("LoadBMPFile", fileName, buffer, info);
}
ErrorCode LoadBMPHeader(const char* fileName, IMGINFO* info) { return bmpFromFile("LoadBMPHeader", fileName, nullptr, info); }
ErrorCode LoadBMPArray(const void* data, size_t size, ImgBuffer* buffer, IMGINFO* info) {
  return bmpFromMemory("LoadBMPArray", data, size, buffer, info);
}
ErrorCode LoadBMPArrayHeader(const void* data, size_t size, IMGINFO* info) {
  return bmpFromMemory("LoadBMPArrayHeader", data, size, nullptr, info);
}

ErrorCode LoadTGAFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return openFailure("LoadTGAFile");
  ByteSource in(file);
  const int code = readTGAImage(in, buffer, info);
  std::fclose(file);
  return imageErrorToErrorCode(code);
}

// Success means only that 18 bytes could be read; the checks of type, size and depth happen in
// readTGAImage.
ErrorCode LoadTGAHeader(const char* fileName, IMGINFO* info) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return openFailure("LoadTGAHeader");
  uint8_t h[18];
  const bool ok = std::fread(h, 1, 18, file) == 18;
  std::fclose(file);
  if (!ok) return imageErrorToErrorCode(KUtils::kImgErrFormat);
  if (info) {
    info->width = static_cast<int16_t>(le16(h + 12));
    info->height = static_cast<int16_t>(le16(h + 14));
    info->bitsPerPixel = h[16];
    info->channels = info->bytesPerPixel = h[16] / 8;
  }
  return {};
}

namespace {

// With an element size of 1 the result counts bytes, so a partial write is seen as a failure.
bool writeAll(FILE* file, const void* data, size_t n) { return std::fwrite(data, 1, n, file) == n; }

// Receives rows from getChannelPixels and writes them with their padding. The file is borrowed;
// SaveBMPFile_pb hands it to closeSavedFile.
class BMPWriter : public KUtils::ImageWriteCb {
 public:
  BMPWriter(FILE* file, int32_t colorChannel, int32_t width, int32_t height, int32_t mode, int32_t saveFlags)
      : ImageWriteCb(colorChannel, -1, width, height, KUtils::PixelFormat::Rgb8, 1, mode, 3, saveFlags),
        file_(file),
        rowBytes_((width * 3 + 3) / 4 * 4) {
    // The header is written with a positive height, which means bottom row first; without this
    // flag the picture would be upside down.
    flags |= KUtils::DeliveryFlag::BottomUp;  // the file stores the bottom row first
  }
  // Asks for the padded size, since writeRow clears the padding inside the same buffer: at width 5
  // that is 16 bytes, not 15.
  int32_t getBufferAllocSize(int32_t) override { return rowBytes_; }
  void writeRow(int32_t rx0, int32_t rx1, int32_t y, void* rowBuffer, void*, int32_t, int32_t) override {
    // After a first error the remaining rows are ignored, so nothing more is written behind a
    // failed row.
    if (KUtils::pullHasError(*this)) return;
    auto* row = static_cast<uint8_t*>(rowBuffer);
    // Padding bytes are written as zeros.
    std::fill(row + static_cast<size_t>(rx1 - rx0) * 3, row + rowBytes_, uint8_t{0});
    if (!writeAll(file_, row, static_cast<size_t>(rowBytes_)))
      reportWriteError(this, "BMPWriter::bufferReady", "BMP write error on line %d", y);
  }

 private:
  FILE* file_;
  int32_t rowBytes_;
};

// The alpha channel decides between 4 and 3 bytes a pixel. SaveTGAFile_pb derives the header's
// depth from the same test, and the two must agree. The file is borrowed here too.
class TGAWriter : public KUtils::ImageWriteCb {
 public:
  TGAWriter(FILE* file, int32_t imageType, int32_t colorChannel, int32_t alphaChannel, int32_t width, int32_t height,
            int32_t mode, int32_t saveFlags)
      : ImageWriteCb(colorChannel, alphaChannel, width, height,
                     alphaChannel >= 0 ? KUtils::PixelFormat::Rgba8 : KUtils::PixelFormat::Rgb8, 1, mode,
                     alphaChannel >= 0 ? 4 : 3, saveFlags),
        file_(file),
        imageType_(imageType) {}
  void writeRow(int32_t rx0, int32_t rx1, int32_t, void* rowBuffer, void*, int32_t, int32_t) override {
    if (KUtils::pullHasError(*this)) return;
    const int count = rx1 - rx0;
    const auto* pixels = static_cast<const uint8_t*>(rowBuffer);
    if (imageType_ == 2) {
      if (!writeAll(file_, pixels, static_cast<size_t>(count) * static_cast<size_t>(bytesPerPixel)))
        reportWriteError(this, "TGAWriter::bufferReady", "TGA write error: (%s)", "Error writing file");
    } else if (imageType_ == 10) {
      // Encoding one row per call means that a packet ends with its row at the latest.
      if (encodeTGARow(file_, pixels, bytesPerPixel, count))
        reportWriteError(this, "TGAWriter::bufferReady", "TGA write error: (%s)", "Error writing encoded TGA row");
    }
  }

 private:
  FILE* file_;
  int32_t imageType_;
};

// Storing byte by byte makes the file the same whatever the byte order of the machine.
void putLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void putLE32(uint8_t* p, uint32_t v) {
  putLE16(p, v & 0xFFFF);
  putLE16(p + 2, v >> 16);
}

}  // namespace

// Writes runs of three or more equal pixels as run packets and everything between them as
// literals: A A A B C becomes 0x82 A, 0x01 B C. A count of 0 writes nothing and succeeds.
ErrorCode encodeTGARow(FILE* file, const uint8_t* pixels, int pixelBytes, int count) {
  auto same = [&](int a, int b) {
    return std::memcmp(pixels + static_cast<size_t>(a) * pixelBytes, pixels + static_cast<size_t>(b) * pixelBytes,
                       static_cast<size_t>(pixelBytes)) == 0;
  };
  const auto failed = [] { return imageErrorToErrorCode(KUtils::kImgErrWrite); };
  int a = 0;
  while (a < count) {
    int run = 1;
    while (a + run < count && run < 128 && same(a, a + run)) ++run;
    // A pair stays in the literal packet, because a run packet for it would split the literals and
    // cost further header bytes.
    if (run >= 3) {
      // The high bit marks a run and the low seven bits hold its length less one, so the limit of
      // 128 gives 255 and still fits.
      const uint8_t header = static_cast<uint8_t>(run - 1 + 128);
      if (!writeAll(file, &header, 1) || !writeAll(file, pixels + static_cast<size_t>(a) * pixelBytes, static_cast<size_t>(pixelBytes)))
        return failed();
      a += run;
      continue;
    }
    int end = count;
    // The literal stretch reaches to the next three equal pixels. The search can start at a + 1,
    // since the test above has ruled out a run at a; b + 2 < count keeps the comparisons inside
    // the row.
    for (int b = a + 1; b + 2 < count; ++b)
      if (same(b, b + 1) && same(b, b + 2)) {
        end = b;
        break;
      }
    while (a < end) {
      // A literal packet also holds at most 128 pixels, so a longer stretch is written in several
      // pieces.
      const int n = std::min(128, end - a);
      const uint8_t header = static_cast<uint8_t>(n - 1);
      if (!writeAll(file, &header, 1) ||
          !writeAll(file, pixels + static_cast<size_t>(a) * pixelBytes, static_cast<size_t>(n) * pixelBytes))
        return failed();
      a += n;
    }
  }
  return {};
}

// The alpha channel argument has no name because the file is plain 24-bit colour. Once the file is
// open, both outcomes end in closeSavedFile, which gets the error so far.
ErrorCode SaveBMPFile_pb(ErrorCode& out, const KUtils::CharString& fileName, KUtils::PixelBufferInterface* source,
                         int32_t colorChannel, int32_t, int32_t saveFlags) {
  const int32_t width = source->getWidth(), height = source->getHeight();
  FILE* file = openImageFile(fileName.ptr(), "wb");
  if (!file) return out = openFailure("SaveBMPFile_pb");
  // Must round exactly as BMPWriter does for rowBytes_, because the file size in the header is
  // built from it: 5 x 2 pixels give 2 * 16 + 54 = 86.
  const uint32_t rowBytes = static_cast<uint32_t>((width * 3 + 3) / 4 * 4);
  uint8_t header[54] = {'B', 'M'};
  putLE32(header + 2, static_cast<uint32_t>(height) * rowBytes + 54);
  // Pixel data starts right after the 14-byte file header and the 40-byte info header. Fields not
  // set here stay 0, among them the compression, which means uncompressed.
  putLE32(header + 10, 54);
  putLE32(header + 14, 40);
  putLE32(header + 18, static_cast<uint32_t>(width));
  putLE32(header + 22, static_cast<uint32_t>(height));
  putLE16(header + 26, 1);
  putLE16(header + 28, 24);
  if (!writeAll(file, header, sizeof header)) {
    out = ErrorCode("SaveBMPFile_pb", KUtils::kImgErrWrite, "BMP write error");
  } else {
    BMPWriter writer(file, colorChannel, width, height, (saveFlags & KUtils::SaveFlag::ColorCorrections) ? 4 : 3, saveFlags);
    out = source->getChannelPixels(&writer);
  }
  return KUtils::closeSavedFile(file, "SaveBMPFile_pb", out);
}

ErrorCode SaveTGAFile_pb(ErrorCode& out, const KUtils::CharString& fileName, KUtils::PixelBufferInterface* source,
                         int32_t colorChannel, int32_t alphaChannel, int32_t saveFlags) {
  FILE* file = openImageFile(fileName.ptr(), "wb");
  if (!file) return out = openFailure("SaveTGAFile_pb");
  const int32_t width = source->getWidth(), height = source->getHeight();
  const KUtils::ImageWriterOptions& options = KUtils::writerOptionsOf(*source);
  const bool alpha = alphaChannel >= 0;
  uint8_t header[18] = {};
  // The writer below gets the same option value, so the type in the header and the form of the
  // rows agree.
  header[2] = static_cast<uint8_t>(options.tgaImageType);
  putLE16(header + 12, static_cast<uint32_t>(width));
  putLE16(header + 14, static_cast<uint32_t>(height));
  header[16] = alpha ? 32 : 24;
  // 0x20 says that the top row comes first, so TGAWriter needs no bottom-up flag; the added 8 is
  // the number of alpha bits.
  header[17] = alpha ? 0x28 : 0x20;
  if (!writeAll(file, header, sizeof header)) {
    out = ErrorCode("SaveTGAFile_pb", KUtils::kImgErrWrite, "TGA write error");
  } else {
    TGAWriter writer(file, options.tgaImageType, colorChannel, alphaChannel, width, height,
                     (saveFlags & KUtils::SaveFlag::ColorCorrections) ? 4 : 3, saveFlags);
    out = source->getChannelPixels(&writer);
  }
  return KUtils::closeSavedFile(file, "SaveTGAFile_pb", out);
}
