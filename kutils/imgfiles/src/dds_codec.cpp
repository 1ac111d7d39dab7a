/*
 * Decodes DDS images into an ImgBuffer of float colours. Both public functions go through loadDDS,
 * which opens the file, runs readDDS and translates its result. readDDS parses the header, fills
 * the info if asked, and stops there when no buffer is given. Otherwise it picks a layout and
 * hands the stream to decodeBlocks for 4x4 compressed blocks, or to decodePixels with a function
 * that decodes one pixel. Both read on from where the header ended, one row at a time, so a late
 * read failure leaves the buffer allocated and partly filled.
 */
#include <cstring>
#include <vector>

#include "byte_source.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/dds.h"
#include "kutils/imgfiles/image_dispatch.h"

using KUtils::ErrorCode;
using namespace KUtils::imgfiles;

namespace {

// Results of the reader, mapped to image errors at the end.
enum DDSResult { kDdsOk = 0, kStreamError = 1, kBadFile = 2, kUnsupported = 3, kNoMemory = 4 };

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCC = 0x4, kRGB = 0x40, kLuminance = 0x20000;

uint32_t fourCC(const char* text) { return le32(reinterpret_cast<const uint8_t*>(text)); }

// The masks are in the order red, green, blue, alpha; luminance uses the first.
struct DDSHeader {
  uint32_t flags, height, width, formatFlags, code, bitCount, masks[4];
};

// Reads exactly n bytes; tells a stream error from a file that ends early.
int readExact(ByteSource& in, FILE* file, void* out, size_t n) {
  // The file must be the stream behind the source, since its error flag decides which result a
  // short read gives.
  if (in.read(out, n)) return kDdsOk;
  return std::ferror(file) ? kStreamError : kBadFile;
}

// Each field is divided by its own mask, so no shift is needed: 0x8410 has red 0x8000 / 63488 =
// 16/31 and green 0x0400 / 2016 = 32/63.
KUtils::AColor rgb565(uint16_t c) {
  return makeColor((c & 0xF800) / 63488.0f, (c & 0x07E0) / 2016.0f, (c & 0x001F) / 31.0f, 1.0f);
}

KUtils::AColor mix(const KUtils::AColor& a, const KUtils::AColor& b, float wa, float wb, float d) {
  return makeColor((wa * a.color.r + wb * b.color.r) / d, (wa * a.color.g + wb * b.color.g) / d,
                   (wa * a.color.b + wb * b.color.b) / d, 1.0f);
}

// The four colours of a block; DXT1 with colour0 <= colour1 has three and
// transparent black.
void blockPalette(const uint8_t* p, bool fourAlways, KUtils::AColor palette[4]) {
  const uint16_t c0 = le16(p), c1 = le16(p + 2);
  palette[0] = rgb565(c0);
  palette[1] = rgb565(c1);
  // The order of the two raw 16-bit values is itself the mode switch. With c0 = 0xF800 and c1 =
  // 0x001F, entry 2 is two thirds red and one third blue; swapped, a DXT1 block gets the even mix
  // and a transparent entry.
  if (fourAlways || c0 > c1) {
    palette[2] = mix(palette[0], palette[1], 2, 1, 3);
    palette[3] = mix(palette[0], palette[1], 1, 2, 3);
  } else {
    palette[2] = mix(palette[0], palette[1], 1, 1, 2);
    palette[3] = makeColor(0, 0, 0, 0);
  }
}

int decodeBlocks(ByteSource& in, FILE* file, ImgBuffer& buffer, int32_t width, int32_t height, int variant, bool dxt1) {
  const size_t blockBytes = dxt1 ? 8 : 16;
  // Partial blocks at the right and bottom edges are stored whole, so the count rounds up: a width
  // of 5 takes 2 blocks.
  const int64_t across = (int64_t{width} + 3) / 4, down = (int64_t{height} + 3) / 4;
  std::vector<uint8_t> row(static_cast<size_t>(across) * blockBytes);
  for (int64_t by = 0; by < down; ++by) {
    if (const int r = readExact(in, file, row.data(), row.size())) return r;
    for (int64_t bx = 0; bx < across; ++bx) {
      const uint8_t* block = &row[static_cast<size_t>(bx) * blockBytes];
      // A 16-byte block holds 8 bytes of alpha followed by the same 8-byte colour layout that DXT1
      // uses alone.
      const uint8_t* colour = dxt1 ? block : block + 8;
      KUtils::AColor palette[4];
      blockPalette(colour, !dxt1, palette);
      float alphas[16];
      std::fill(std::begin(alphas), std::end(alphas), 1.0f);
      if (!dxt1 && !(variant & 4)) {
        // Explicit alpha: one little-endian word per row of four texels, 4 bits each. Texel 5 is
        // in the word at byte 2, shifted by 4, and 15 maps to 1.0.
        for (int i = 0; i < 16; ++i) alphas[i] = ((le16(block + (i / 4) * 2) >> ((i % 4) * 4)) & 15) / 15.0f;
      } else if (!dxt1) {
        const float a0 = block[0] / 255.0f, a1 = block[1] / 255.0f;
        float table[8] = {a0, a1};
        // Again the order of the end points selects the mode. The larger one first gives six steps
        // between them, so 255 and 0 make table[2] = 6/7. Otherwise there are four steps, and the
        // last two entries are fixed at 0 and 1.
        if (block[0] > block[1]) {
          for (int i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7.0f;
        } else {
          for (int i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5.0f;
          table[6] = 0.0f;
          table[7] = 1.0f;
        }
        uint64_t bits = 0;
        // The six bytes form a 48-bit little-endian number with 3 bits per texel, so texel 15 uses
        // bits 45 to 47.
        for (int i = 0; i < 6; ++i) bits |= uint64_t{block[2 + i]} << (8 * i);
        for (int i = 0; i < 16; ++i) alphas[i] = table[(bits >> (3 * i)) & 7];
      }
      const uint32_t indices = le32(colour + 4);
      for (int i = 0; i < 16; ++i) {
        const int64_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        // Texels that pad an edge block lie outside the image and must not be written. At width 5
        // the second block supplies just x = 4.
        if (x >= width || y >= height) continue;
        KUtils::AColor c = palette[(indices >> (2 * i)) & 3];
        // Bit 2 of variant is clear for DXT2 and DXT4, whose colour is divided by alpha. The small
        // threshold avoids dividing by zero, so nearly transparent texels keep their stored
        // colour.
        if (!dxt1) {
          c.alpha = alphas[i];
          // Premultiplied variants get their colour back.
          if (!(variant & 2) && c.alpha > 0.000001f) c = makeColor(c.color.r / c.alpha, c.color.g / c.alpha, c.color.b / c.alpha, c.alpha);
        }
        buffer.setPixelAColor(static_cast<int32_t>(x), static_cast<int32_t>(y), c);
      }
    }
  }
  return kDdsOk;
}

// Dividing by the mask removes its shift as well: v = 0x8000 under mask 0xF800 gives 16/31. A zero
// mask yields 0 instead of a division by zero.
float maskedValue(uint32_t v, uint32_t mask) { return mask ? static_cast<float>(v & mask) * (1.0f / static_cast<float>(mask)) : 0.0f; }

int decodePixels(ByteSource& in, FILE* file, ImgBuffer& buffer, const DDSHeader& h, int bytes,
                 KUtils::AColor (*decode)(const uint8_t*, const DDSHeader&)) {
  // Rows are taken as packed, width * bytes long with no padding between them. The bytes value
  // must match what the decode function reads per pixel.
  std::vector<uint8_t> row(static_cast<size_t>(h.width) * static_cast<size_t>(bytes));
  for (uint32_t y = 0; y < h.height; ++y) {
    if (const int r = readExact(in, file, row.data(), row.size())) return r;
    for (uint32_t x = 0; x < h.width; ++x)
      buffer.setPixelAColor(static_cast<int32_t>(x), static_cast<int32_t>(y), decode(&row[static_cast<size_t>(x) * bytes], h));
  }
  return kDdsOk;
}

// K is the pixel size in bytes. Luminance takes precedence over RGB and copies one value to all
// three channels; a format with alpha alone stays black.
template <int K>
KUtils::AColor maskedPixel(const uint8_t* p, const DDSHeader& h) {
  uint32_t v = 0;
  for (int i = 0; i < K; ++i) v |= uint32_t{p[i]} << (8 * i);
  KUtils::AColor c = makeColor(0, 0, 0, 1);
  if (h.formatFlags & (kRGB | kLuminance)) {
    c.color.r = maskedValue(v, h.masks[0]);
    if (h.formatFlags & kLuminance) {
      c.color.g = c.color.b = c.color.r;
    } else {
      c.color.g = maskedValue(v, h.masks[1]);
      c.color.b = maskedValue(v, h.masks[2]);
    }
  }
  // A channel without a mask reads 0, alpha 1.
  if ((h.formatFlags & (kAlphaPixels | kAlphaOnly)) && h.masks[3]) c.alpha = maskedValue(v, h.masks[3]);
  return c;
}

KUtils::AColor rgba16(const uint8_t* p, const DDSHeader&) {
  const float k = 1.0f / 65535.0f;
  return makeColor(le16(p) * k, le16(p + 2) * k, le16(p + 4) * k, le16(p + 6) * k);
}
KUtils::AColor rgba16f(const uint8_t* p, const DDSHeader&) {
  return makeColor(halfBitsToFloat(le16(p)), halfBitsToFloat(le16(p + 2)), halfBitsToFloat(le16(p + 4)), halfBitsToFloat(le16(p + 6)));
}
KUtils::AColor rgba32f(const uint8_t* p, const DDSHeader&) {
  float v[4];
  // Copied because a pointer into the byte row need not be aligned for float.
  std::memcpy(v, p, 16);
  return makeColor(v[0], v[1], v[2], v[3]);
}

int readDDS(FILE* file, ImgBuffer* buffer, IMGINFO* info) {
  ByteSource in(file);
  uint8_t raw[128];
  if (const int r = readExact(in, file, raw, 128)) return r;
  const uint32_t size = le32(raw + 4);
  // Offsets count from the start of the file, so they include the 4 magic bytes. The header size
  // field may hold 124 or a repeat of the magic number, and the pixel format must state a size of
  // 32.
  if (le32(raw) != kMagic || (size != 124 && size != kMagic) || le32(raw + 76) != 32) return kBadFile;
  DDSHeader h{le32(raw + 8), le32(raw + 12), le32(raw + 16), le32(raw + 80), le32(raw + 84), le32(raw + 88),
              {le32(raw + 92), le32(raw + 96), le32(raw + 100), le32(raw + 104)}};
  if (h.flags == 4 && h.code == fourCC("DX10")) {
    uint8_t extended[20];
    if (const int r = readExact(in, file, extended, 20)) return r;
  }
  if (info) {
    int n = ((h.formatFlags & (kAlphaPixels | kAlphaOnly)) ? 1 : 0) + ((h.formatFlags & (kRGB | kFourCC)) ? 3 : 0) +
            ((h.formatFlags & kLuminance) ? 1 : 0);
    // At least 1, because n is the divisor below and a header may set none of the tested flags.
    n = std::clamp(n, 1, 4);
    info->width = static_cast<int32_t>(h.width);
    info->height = static_cast<int32_t>(h.height);
    info->bitsPerPixel = static_cast<int32_t>(h.bitCount);
    info->channels = n;
    info->bytesPerPixel = static_cast<int32_t>(h.bitCount / static_cast<uint32_t>(n));
  }
  // A header request ends before the checks on dimensions and layout, so it can succeed for an
  // image whose pixels would be refused.
  if (!buffer) return kDdsOk;
  if (h.width == 0 || h.height == 0 || h.width > INT32_MAX || h.height > INT32_MAX) return kBadFile;
  const auto width = static_cast<int32_t>(h.width), height = static_cast<int32_t>(h.height);
  const int64_t blocks = ((int64_t{width} + 3) / 4) * ((int64_t{height} + 3) / 4);
  // The data each layout needs; a file that cannot hold it is refused
  // before anything is allocated.
  int64_t needed = 0;
  int variant = -1, bytes = 0;
  KUtils::AColor (*decode)(const uint8_t*, const DDSHeader&) = nullptr;
  const int64_t pixels = int64_t{width} * height;
  // The DXT codes are compared before any format flag is looked at, so such a code wins over the
  // flags.
  if (h.code == fourCC("DXT1")) {
    variant = 0;
    needed = blocks * 8;
  } else if (h.code == fourCC("DXT2") || h.code == fourCC("DXT3") || h.code == fourCC("DXT4") || h.code == fourCC("DXT5")) {
    // The last character picks the variant: DXT2 to DXT5 become 1, 3, 5 and 7. In decodeBlocks bit
    // 4 then means interpolated alpha, and bit 2 means colour that is not premultiplied.
    const int index = static_cast<int>((h.code >> 24) - '2');
    variant = 2 * index + 1;
    needed = blocks * 16;
  } else if (h.formatFlags & (kAlphaPixels | kAlphaOnly | kRGB | kLuminance)) {
    if (h.bitCount != 8 && h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32) return kUnsupported;
    bytes = static_cast<int>(h.bitCount / 8);
    if (bytes == 4 && h.masks[3] == 0xC0000000 && h.masks[1] == 0x000FFC00) std::swap(h.masks[0], h.masks[2]);
    decode = bytes == 1 ? maskedPixel<1> : bytes == 2 ? maskedPixel<2> : bytes == 3 ? maskedPixel<3> : maskedPixel<4>;
  } else if (h.formatFlags & kFourCC) {
    // The code field holds a plain number here instead of four letters. Each branch sets the
    // decoder and its pixel size together, and the two must agree.
    if (h.code == 36) decode = rgba16, bytes = 8;
    else if (h.code == 113) decode = rgba16f, bytes = 8;
    else if (h.code == 116) decode = rgba32f, bytes = 16;
    else return kUnsupported;
  } else {
    return kUnsupported;
  }
  if (decode) needed = pixels * bytes;
  // An unknown length of -1 skips this test, and a short file is then caught by readExact while
  // decoding.
  if (in.remaining() >= 0 && in.remaining() < needed) return kBadFile;
  buffer->setSize(width, height);
  if (!buffer->allocate()) return kNoMemory;
  if (variant >= 0) return decodeBlocks(in, file, *buffer, width, height, variant, variant == 0);
  return decodePixels(in, file, *buffer, h, bytes, decode);
}

ErrorCode loadDDS(const char* where, const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return openFailure(where);
  const int result = readDDS(file, buffer, info);
  std::fclose(file);
  // Indexed by DDSResult, so the entries must stay in the order of that enum. A failed allocation
  // is reported as an internal error.
  static const KUtils::ImgErrorCode kImageError[] = {KUtils::kImgErrNone, KUtils::kImgErrRead, KUtils::kImgErrFormat,
                                                     KUtils::kImgErrUnsupported, KUtils::kImgErrInternal};
  return KUtils::imageErrorToErrorCode(kImageError[result]);
}

}  // namespace

ErrorCode LoadDDSFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  return loadDDS("LoadDDSFile", fileName, buffer, info);
}

ErrorCode LoadDDSHeader(const char* fileName, IMGINFO* info) { return loadDDS("LoadDDSHeader", fileName, nullptr, info); }
