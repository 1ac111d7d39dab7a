// Photoshop documents (version 1): header, colour mode data, image
// resources (alpha channel names), and the merged composite image, raw or
// PackBits, reduced to 8 bits and converted to RGB by the colour mode.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "byte_source.h"
#include "kutils/file_utils.h"
#include "kutils/image_error.h"
#include "kutils/imgfiles/blend_modes.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/psd.h"

using KUtils::ErrorCode;
using namespace KUtils::imgfiles;

namespace {

// Result codes of the reader and their image errors.
enum PSDResult { kOk = 0, kNotOpened = 1, kReadFailed = 2, kBadFormat = 4, kUnsupported = 5 };

ErrorCode psdResultToErrorCode(int result) {
  static const KUtils::ImgErrorCode kImage[] = {KUtils::kImgErrNone,   KUtils::kImgErrOpen,     KUtils::kImgErrRead,
                                                KUtils::kImgErrWrite,  KUtils::kImgErrFormat,   KUtils::kImgErrUnsupported,
                                                KUtils::kImgErrInternal};
  return KUtils::imageErrorToErrorCode(result >= 0 && result <= 6 ? kImage[result] : KUtils::kImgErrInternal);
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

struct PSDHeader {
  uint16_t channels = 0, depth = 0, mode = 0;
  uint32_t height = 0, width = 0;
};

int readPSDHeader(ByteSource& in, PSDHeader& h) {
  uint8_t raw[26];
  if (!in.read(raw, 26)) return kBadFormat;
  h.channels = be16(raw + 12);
  h.height = be32(raw + 14);
  h.width = be32(raw + 18);
  h.depth = be16(raw + 22);
  h.mode = be16(raw + 24);
  const bool ok = std::memcmp(raw, "8BPS", 4) == 0 && be16(raw + 4) == 1 && h.channels >= 1 && h.channels <= 56 &&
                  h.height >= 1 && h.height <= 30000 && h.width >= 1 && h.width <= 30000 &&
                  (h.depth == 1 || h.depth == 8 || h.depth == 16 || h.depth == 32) && (h.mode <= 4 || (h.mode >= 7 && h.mode <= 9));
  return ok ? kOk : kBadFormat;
}

int colourChannels(uint16_t mode) {
  switch (mode) {
    case 3: case 9: return 3;
    case 4: return 4;
    default: return 1;
  }
}

// Code points of a UTF-8 text (lead bytes decide the length, as the format's
// readers do); null gives none.
std::u32string fromUtf8(const char* text) {
  std::u32string out;
  if (!text) return out;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p) {
    const int extra = *p >= 240 ? 3 : *p >= 224 ? 2 : *p >= 192 ? 1 : 0;
    char32_t c = extra ? (*p & (0x3F >> extra)) : *p;
    ++p;
    for (int i = 0; i < extra && *p; ++i, ++p) c = (c << 6) | (*p & 0x3F);
    out.push_back(c);
  }
  return out;
}

struct PSDDocument {
  PSDHeader header;
  std::vector<uint8_t> palette;  // 768 bytes or empty
  std::vector<std::u32string> alphaNames;
  std::vector<std::vector<uint8_t>> planes;  // the composite's channels, 8 bits
};

int readImageResources(ByteSource& in, PSDDocument& doc) {
  uint8_t raw[4];
  if (!in.read(raw, 4)) return kReadFailed;
  int64_t left = be32(raw);
  while (left > 4) {
    uint8_t head[7];
    if (!in.read(head, 7) || std::memcmp(head, "8BIM", 4) != 0) return kReadFailed;
    const uint16_t id = be16(head + 4);
    const uint8_t nameLength = head[6];
    const int64_t nameBytes = nameLength + ((nameLength % 2 == 0) ? 1 : 0);
    uint8_t size[4];
    if (!in.skip(nameBytes) || !in.read(size, 4)) return kReadFailed;
    const uint32_t m = be32(size);
    const int64_t padded = int64_t{m} + (m & 1);
    if (id == 1045) {
      std::vector<uint8_t> data(m);
      if (in.remaining() < int64_t{m} || !in.read(data.data(), m)) return kReadFailed;
      for (size_t at = 0; at + 4 <= data.size();) {
        const uint32_t units = be32(&data[at]);
        at += 4;
        std::u32string name;
        for (uint32_t i = 0; i < units && at + 2 <= data.size(); ++i, at += 2)
          if (const uint16_t u = be16(&data[at])) name.push_back(u);
        doc.alphaNames.push_back(name);
      }
      if (!in.skip(padded - m)) return kReadFailed;
    } else if (!in.skip(padded)) {
      return kReadFailed;
    }
    left -= 7 + nameBytes + 4 + padded;
  }
  return left > 0 && !in.skip(left) ? kReadFailed : kOk;
}

// One composite plane reduced to 8 bits a sample.
std::vector<uint8_t> reduceTo8Bit(const std::vector<uint8_t>& plane, int depth) {
  if (depth != 16 && depth != 32) return plane;
  const size_t step = static_cast<size_t>(depth / 8);
  std::vector<uint8_t> out(plane.size() / step);
  for (size_t i = 0; i < out.size(); ++i) {
    if (depth == 16) {
      out[i] = plane[i * 2];
    } else {
      const uint32_t bits = be32(&plane[i * 4]);
      float f;
      std::memcpy(&f, &bits, 4);
      out[i] = static_cast<uint8_t>(std::clamp(255.0f * f, 0.0f, 255.0f));
    }
  }
  return out;
}

int readCompositeImage(ByteSource& in, PSDDocument& doc) {
  const PSDHeader& h = doc.header;
  const size_t rowBytes = h.depth == 1 ? (h.width + 7) / 8 : size_t{h.width} * h.depth / 8;
  const size_t planeBytes = rowBytes * h.height;
  uint8_t raw[2];
  if (!in.read(raw, 2)) return kReadFailed;
  const uint16_t compression = be16(raw);
  if (compression == 2 || compression == 3) return kUnsupported;
  // A compression the reader does not know has no planes to read.
  if (compression > 3) return kUnsupported;
  const int64_t left = in.remaining();
  // Raw planes must all be in the file; a PackBits row of n bytes unpacks to
  // at most 128 n.
  const int64_t need = compression == 0 ? static_cast<int64_t>(planeBytes) * h.channels
                                         : static_cast<int64_t>(planeBytes) * h.channels / 128;
  if (left >= 0 && left < need) return kReadFailed;
  std::vector<uint16_t> counts;
  if (compression == 1) {
    std::vector<uint8_t> table(size_t{h.channels} * h.height * 2);
    if (!in.read(table.data(), table.size())) return kReadFailed;
    counts.resize(table.size() / 2);
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = be16(&table[i * 2]);
  }
  std::vector<uint8_t> packed;
  for (uint16_t c = 0; c < h.channels; ++c) {
    // Planes start zeroed: nothing from the heap reaches the image.
    std::vector<uint8_t> plane(planeBytes, 0);
    if (compression == 0) {
      if (!in.read(plane.data(), planeBytes)) return kReadFailed;
    } else {
      for (uint32_t y = 0; y < h.height; ++y) {
        packed.resize(counts[size_t{c} * h.height + y]);
        if (!in.read(packed.data(), packed.size())) return kReadFailed;
        const std::vector<uint8_t> row = KUtils::decodePackBits(packed.data(), packed.size());
        // A row that unpacks longer than the plane's row is cut there.
        if (!row.empty()) std::memcpy(&plane[size_t{y} * rowBytes], row.data(), std::min(row.size(), rowBytes));
      }
    }
    doc.planes.push_back(reduceTo8Bit(plane, h.depth));
  }
  return kOk;
}

int readPSDDocument(const char* fileName, PSDDocument& doc) {
  FILE* file = KUtils::fopenUtf8(fileName, "rb");
  if (!file) return kNotOpened;
  ByteSource in(file);
  int result = readPSDHeader(in, doc.header);
  uint8_t raw[4];
  if (result == kOk && doc.header.mode == 7) result = kUnsupported;
  if (result == kOk) {
    if (!in.read(raw, 4)) {
      result = kReadFailed;
    } else if (doc.header.mode == 2) {
      if (be32(raw) != 768) {
        result = kBadFormat;
      } else {
        doc.palette.resize(768);
        if (!in.read(doc.palette.data(), 768)) result = kReadFailed;
      }
    } else if (!in.skip(be32(raw))) {
      result = kReadFailed;
    }
  }
  if (result == kOk) result = readImageResources(in, doc);
  if (result == kOk) result = !in.read(raw, 4) || !in.skip(be32(raw)) ? kReadFailed : kOk;
  if (result == kOk) result = readCompositeImage(in, doc);
  std::fclose(file);
  return result;
}

// The composite as RGBA rows of the document.
std::vector<uint8_t> compositeToRGBA(const PSDDocument& doc, int alphaIndex) {
  const PSDHeader& h = doc.header;
  const size_t pixels = size_t{h.width} * h.height;
  std::vector<uint8_t> out(pixels * 4, 255);
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* o = &out[i * 4];
    auto v = [&](int c) -> uint8_t { return c < static_cast<int>(doc.planes.size()) ? doc.planes[static_cast<size_t>(c)][i] : 0; };
    switch (h.mode) {
      case 0: {
        const size_t rowBytes = (h.width + 7) / 8, x = i % h.width, y = i / h.width;
        const bool set = (doc.planes[0][y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        o[0] = o[1] = o[2] = set ? 0 : 255;
        break;
      }
      case 2:
        o[0] = doc.palette[v(0)];
        o[1] = doc.palette[256 + size_t{v(0)}];
        o[2] = doc.palette[512 + size_t{v(0)}];
        break;
      case 3:
        o[0] = v(0), o[1] = v(1), o[2] = v(2);
        break;
      case 4: {
        float r, g, b;
        KUtils::cmykToRgb(v(0) / 255.0f, v(1) / 255.0f, v(2) / 255.0f, v(3) / 255.0f, r, g, b);
        o[0] = static_cast<uint8_t>(255 * r), o[1] = static_cast<uint8_t>(255 * g), o[2] = static_cast<uint8_t>(255 * b);
        break;
      }
      case 9: {
        float r, g, b;
        KUtils::labToRgb(v(0) * 0.3921569f, v(1) - 128.0f, v(2) - 128.0f, r, g, b);
        o[0] = static_cast<uint8_t>(255 * r), o[1] = static_cast<uint8_t>(255 * g), o[2] = static_cast<uint8_t>(255 * b);
        break;
      }
      default:  // grey and duotone
        o[0] = o[1] = o[2] = v(0);
        break;
    }
    if (alphaIndex >= 0) o[3] = v(alphaIndex);
  }
  return out;
}

}  // namespace

ErrorCode LoadPSDHeader(const char* fileName, IMGINFO* info) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return KUtils::imageErrorToErrorCode(KUtils::kImgErrOpen);
  ByteSource in(file);
  PSDHeader h;
  const int result = readPSDHeader(in, h);
  std::fclose(file);
  if (result == kOk && info) {
    info->width = static_cast<int32_t>(h.width);
    info->height = static_cast<int32_t>(h.height);
    info->bitsPerPixel = 32;
    info->channels = 4;
    info->bytesPerPixel = 4;
  }
  return psdResultToErrorCode(result);
}

ErrorCode loadPSD(const char* fileName, const char* layerName, const char* alphaName, ImgBuffer* buffer, IMGINFO* info) {
  const std::u32string layer = fromUtf8(layerName), alpha = fromUtf8(alphaName);
  // Only the merged image is drawn: a named layer or group is not read yet.
  if (!layer.empty() && layer != U"Composite") return psdResultToErrorCode(kUnsupported);
  PSDDocument doc;
  if (const int result = readPSDDocument(fileName, doc)) return psdResultToErrorCode(result);
  int alphaIndex = -1;
  for (size_t i = 0; i < doc.alphaNames.size() && !alpha.empty(); ++i)
    if (doc.alphaNames[i] == alpha) {
      alphaIndex = colourChannels(doc.header.mode) + static_cast<int>(i);
      break;
    }
  if (alphaIndex >= static_cast<int>(doc.planes.size())) alphaIndex = -1;
  const std::vector<uint8_t> rgba = compositeToRGBA(doc, alphaIndex);
  const auto width = static_cast<int32_t>(doc.header.width), height = static_cast<int32_t>(doc.header.height);
  buffer->setSize(width, height);
  if (!buffer->allocate()) return KUtils::imageErrorToErrorCode(KUtils::kImgErrMemory);
  const float k = 1.0f / 255.0f;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      buffer->setPixelAColor(x, y, makeColor(p[0] * k, p[1] * k, p[2] * k, p[3] * k));
    }
  if (info) {
    info->width = width;
    info->height = height;
    info->bitsPerPixel = 32;
    info->channels = 4;
    info->bytesPerPixel = 4;
  }
  return {};
}
