// SGI (verbatim or run-length planes, bottom row first) and Softimage PIC
// (channel packets, uncompressed or run-length) reading.

#include <vector>

#include "byte_source.h"
#include "kutils/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/sgi_pic.h"

using KUtils::ErrorCode;
using KUtils::imageErrorToErrorCode;
using namespace KUtils::imgfiles;

namespace {

constexpr uint16_t kSGIMagic = 474;
constexpr uint32_t kPICMagic = 0x5380F634;
constexpr uint32_t kPICT = 0x50494354;
// A two-byte SGI packet gives at most 127 values.
constexpr int64_t kSGIRunExpansion = 64;
// A PIC run of a 16-bit count costs four bytes and more per channel.
constexpr int64_t kPICRunExpansion = 16384;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

struct SGIHeader {
  uint8_t storage = 0;
  uint8_t bpc = 0;
  uint16_t xsize = 0, ysize = 0, zsize = 0;
};

bool readSGIHeader(ByteSource& in, SGIHeader& h, bool& magicOk) {
  uint8_t raw[512];
  if (!in.read(raw, 512)) return false;
  magicOk = be16(raw) == kSGIMagic;
  h.storage = raw[2];
  h.bpc = raw[3];
  h.xsize = be16(raw + 6);
  h.ysize = be16(raw + 8);
  h.zsize = be16(raw + 10);
  return true;
}

void fillSGIInfo(const SGIHeader& h, IMGINFO* info) {
  if (!info) return;
  clearImgInfo(*info);
  info->width = h.xsize;
  info->height = h.ysize;
  info->bitsPerPixel = h.bpc * h.zsize * 8;
  info->channels = h.zsize;
}

// Reads one value: a byte, or the high byte of a big-endian 16-bit sample.
bool readSGIValue(ByteSource& in, bool wide, uint8_t& value) {
  uint8_t v[2];
  if (!in.read(v, wide ? 2 : 1)) return false;
  value = v[0];
  return true;
}

int readSGIImage(ByteSource& in, ImgBuffer* buffer, IMGINFO* info) {
  SGIHeader h;
  bool magicOk = false;
  if (!readSGIHeader(in, h, magicOk) || !magicOk) return KUtils::kImgErrFormat;
  fillSGIInfo(h, info);
  const bool wide = h.bpc != 1;
  const int64_t valueBytes = wide ? 2 : 1;
  const bool rle = h.storage == 1;
  const int64_t planeRows = int64_t{h.ysize} * h.zsize;
  if (h.xsize == 0 || h.ysize == 0 || h.zsize == 0) return KUtils::kImgErrFormat;
  // Only what the file can fill is allocated.
  const int64_t left = in.remaining();
  if (!fitsExpansion(planeRows * h.xsize, rle ? 1 : valueBytes, left, rle ? kSGIRunExpansion : 1) ||
      (rle && planeRows * 8 > left))
    return KUtils::kImgErrFormat;
  buffer->setSize(h.xsize, h.ysize);
  if (!buffer->allocate()) return KUtils::kImgErrMemory;
  std::vector<uint32_t> offsets;
  if (rle) {
    std::vector<uint8_t> table(static_cast<size_t>(planeRows) * 4);
    if (!in.read(table.data(), table.size())) return KUtils::kImgErrRead;
    offsets.resize(static_cast<size_t>(planeRows));
    for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = be32(&table[i * 4]);
  }
  std::vector<uint8_t> rows(static_cast<size_t>(h.zsize) * h.xsize);
  for (int r = 0; r < h.ysize; ++r) {
    for (int c = 0; c < h.zsize; ++c) {
      uint8_t* row = &rows[static_cast<size_t>(c) * h.xsize];
      const int64_t plane = int64_t{c} * h.ysize + r;
      if (!rle) {
        if (!in.seek(512 + plane * valueBytes * h.xsize)) return KUtils::kImgErrRead;
        for (int x = 0; x < h.xsize; ++x)
          if (!readSGIValue(in, wide, row[x])) return KUtils::kImgErrRead;
        continue;
      }
      if (!in.seek(offsets[static_cast<size_t>(plane)])) return KUtils::kImgErrRead;
      int x = 0;
      while (x < h.xsize) {
        uint8_t count = 0;
        if (!readSGIValue(in, wide, count)) return KUtils::kImgErrRead;
        const int n = count & 0x7F;
        if (n == 0) break;
        // A run past the row's end is cut there.
        if (count & 0x80) {
          for (int i = 0; i < n; ++i) {
            uint8_t v = 0;
            if (!readSGIValue(in, wide, v)) return KUtils::kImgErrRead;
            if (x < h.xsize) row[x++] = v;
          }
        } else {
          uint8_t v = 0;
          if (!readSGIValue(in, wide, v)) return KUtils::kImgErrRead;
          for (int i = 0; i < n && x < h.xsize; ++i) row[x++] = v;
        }
      }
    }
    const int y = h.ysize - 1 - r;
    for (int x = 0; x < h.xsize; ++x) {
      auto v = [&](int c) -> uint32_t { return rows[static_cast<size_t>(c) * h.xsize + x]; };
      uint32_t argb = 0;
      if (h.zsize == 1) argb = packARGB(0xFF, v(0), v(0), v(0));
      else if (h.zsize == 3) argb = packARGB(0xFF, v(0), v(1), v(2));
      else if (h.zsize == 4) argb = packARGB(v(3), v(0), v(1), v(2));
      buffer->setPixelARGB(x, y, argb);
    }
  }
  return 0;
}

struct PICPacket {
  int32_t type;
  int32_t mask;
};

int readPICHeader(ByteSource& in, IMGINFO& info, int32_t& width, int32_t& height, std::vector<PICPacket>& packets) {
  uint8_t head[104];
  if (!in.read(head, 104)) return KUtils::kImgErrRead;
  if (be32(head) != kPICMagic || be32(head + 88) != kPICT) return KUtils::kImgErrFormat;
  width = be16(head + 92);
  height = be16(head + 94);
  info.width = width;
  info.height = height;
  int32_t all = 0;
  uint8_t p[4] = {1, 0, 0, 0};
  while (p[0] != 0) {
    if (!in.read(p, 4)) return KUtils::kImgErrRead;
    if (p[1] != 8 || (p[2] & 0xF0)) return KUtils::kImgErrUnsupported;
    packets.push_back({p[2], p[3]});
    all |= p[3];
  }
  if (all & ~0xF0) return KUtils::kImgErrUnsupported;
  const int n = ((all >> 7) & 1) + ((all >> 6) & 1) + ((all >> 5) & 1) + ((all >> 4) & 1);
  info.bitsPerPixel = 8 * n;
  info.channels = info.bytesPerPixel = n;
  return 0;
}

// The value of one pixel of a packet: one byte per listed channel.
bool readPICPixel(ByteSource& in, const int* shifts, int count, uint32_t& value) {
  uint8_t bytes[4];
  if (!in.read(bytes, static_cast<size_t>(count))) return false;
  value = 0;
  for (int i = 0; i < count; ++i) value |= uint32_t{bytes[i]} << shifts[i];
  return true;
}

int decodePICPacket(const PICPacket& packet, uint32_t* row, int width, ByteSource& in) {
  int shifts[4], count = 0;
  if (packet.mask & 0x80) shifts[count++] = 16;
  if (packet.mask & 0x40) shifts[count++] = 8;
  if (packet.mask & 0x20) shifts[count++] = 0;
  if (packet.mask & 0x10) shifts[count++] = 24;
  int x = 0;
  uint32_t value = 0;
  while (x < width) {
    if (packet.type == 0) {
      if (!readPICPixel(in, shifts, count, value)) return KUtils::kImgErrRead;
      row[x++] |= value;
      continue;
    }
    uint8_t c = 0;
    if (!in.read(&c, 1)) return KUtils::kImgErrRead;
    if (packet.type == 1) {
      if (c > width - x || !readPICPixel(in, shifts, count, value)) return KUtils::kImgErrRead;
      for (int i = 0; i < c; ++i) row[x++] |= value;
      if (c == 0) return KUtils::kImgErrRead;  // a packet that fills nothing would never end
      continue;
    }
    if (packet.type != 2) return KUtils::kImgErrUnsupported;
    if (c < 128) {
      if (c + 1 > width - x) return KUtils::kImgErrRead;
      for (int i = 0; i <= c; ++i) {
        if (!readPICPixel(in, shifts, count, value)) return KUtils::kImgErrRead;
        row[x++] |= value;
      }
      continue;
    }
    int n = c - 127;
    if (c == 128) {
      uint8_t b[2];
      if (!in.read(b, 2)) return KUtils::kImgErrRead;
      n = be16(b);
    }
    if (n == 0 || n > width - x || !readPICPixel(in, shifts, count, value)) return KUtils::kImgErrRead;
    for (int i = 0; i < n; ++i) row[x++] |= value;
  }
  return 0;
}

int readPICImage(ByteSource& in, ImgBuffer* buffer, IMGINFO* info) {
  IMGINFO local;
  int32_t width = 0, height = 0;
  std::vector<PICPacket> packets;
  int code = readPICHeader(in, local, width, height, packets);
  if (info) *info = local;
  if (code) return code;
  for (const PICPacket& p : packets)
    if (p.type > 2) return KUtils::kImgErrUnsupported;
  if (width <= 0 || height <= 0 || !fitsExpansion(int64_t{width} * height, 1, in.remaining(), kPICRunExpansion))
    return KUtils::kImgErrFormat;
  buffer->setSize(width, height);
  if (!buffer->allocate()) return KUtils::kImgErrMemory;
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0u);
    for (const PICPacket& packet : packets)
      if ((code = decodePICPacket(packet, row.data(), width, in)) != 0) {
        buffer->freeMem();
        return code;
      }
    for (int x = 0; x < width; ++x) buffer->setPixelARGB(x, y, row[static_cast<size_t>(x)]);
  }
  return 0;
}

template <class Read>
ErrorCode withFile(const char* where, const char* fileName, Read read) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return openFailure(where);
  ByteSource in(file);
  const int code = read(in);
  std::fclose(file);
  return imageErrorToErrorCode(code);
}

}  // namespace

ErrorCode LoadSGIFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  return withFile("LoadSGIFile", fileName, [&](ByteSource& in) { return readSGIImage(in, buffer, info); });
}

ErrorCode LoadSGIHeader(const char* fileName, IMGINFO* info) {
  return withFile("LoadSGIHeader", fileName, [&](ByteSource& in) {
    SGIHeader h;
    bool magicOk = false;
    if (!readSGIHeader(in, h, magicOk) || !magicOk) return int{KUtils::kImgErrFormat};
    fillSGIInfo(h, info);
    return 0;
  });
}

ErrorCode LoadPICFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  return withFile("LoadPICFile", fileName, [&](ByteSource& in) { return readPICImage(in, buffer, info); });
}

ErrorCode LoadPICHeader(const char* fileName, IMGINFO* info) {
  return withFile("LoadPICHeader", fileName, [&](ByteSource& in) {
    IMGINFO scratch;
    int32_t width = 0, height = 0;
    std::vector<PICPacket> packets;
    return readPICHeader(in, info ? *info : scratch, width, height, packets);
  });
}
