// SGI (verbatim or run-length planes, bottom row first) and Softimage PIC
// (channel packets, uncompressed or run-length) reading.

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_source.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/image_writer.h"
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


// bpc counts bytes per stored value, not bits: 1 means a byte, and anything else is read as a
// big-endian 16-bit word. storage equal to 1 selects run-length rows.
struct SGIHeader {
  uint8_t storage = 0;
  uint8_t bpc = 0;
  uint16_t xsize = 0, ysize = 0, zsize = 0;
};

// Leaves the stream right behind the 512 header bytes. A short read gives false, but a wrong magic
// still gives true with magicOk false, so callers have to test both.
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

// Accepts a null info. bpc 2 with zsize 3 gives 2 * 3 * 8 = 48 bits per pixel.
void fillSGIInfo(const SGIHeader& h, IMGINFO* info) {
  if (!info) return;
  clearImgInfo(*info);
  info->width = h.xsize;
  info->height = h.ysize;
  info->bitsPerPixel = h.bpc * h.zsize * 8;
  info->channels = h.zsize;
}

// Reads one stored word: a byte, or a big-endian 16-bit word.
bool readSGIWord(ByteSource& in, bool wide, uint16_t& word) {
  uint8_t v[2];
  if (!in.read(v, wide ? 2 : 1)) return false;
  word = wide ? be16(v) : v[0];
  return true;
}

// Reads one sample as 8 bits: a byte, or the high byte of a 16-bit sample.
bool readSGIValue(ByteSource& in, bool wide, uint8_t& value) {
  uint16_t word = 0;
  if (!readSGIWord(in, wide, word)) return false;
  value = static_cast<uint8_t>(wide ? word >> 8 : word);
  return true;
}

// Gathers one row of each channel, then merges them into ARGB pixels. info is filled before the
// size checks, so the caller gets the header values even when the image is refused.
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
  // Verbatim values must be present at full size, while run-length data may expand 64 times.
  // Run-length files also need an offset and a length table, four bytes each per plane row: 100
  // rows of 3 channels take 300 * 8 = 2400 bytes.
  if (!fitsExpansion(planeRows * h.xsize, rle ? 1 : valueBytes, left, rle ? kSGIRunExpansion : 1) ||
      (rle && planeRows * 8 > left))
    return KUtils::kImgErrFormat;
  buffer->setSize(h.xsize, h.ysize);
  if (!buffer->allocate()) return KUtils::kImgErrMemory;
  std::vector<uint32_t> offsets;
  if (rle) {
    // The offset table follows the header directly, so it is read before the first seek. The
    // length table is not read: a row ends when it is full or at a zero count.
    std::vector<uint8_t> table(static_cast<size_t>(planeRows) * 4);
    if (!in.read(table.data(), table.size())) return KUtils::kImgErrRead;
    offsets.resize(static_cast<size_t>(planeRows));
    for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = be32(&table[i * 4]);
  }
  std::vector<uint8_t> rows(static_cast<size_t>(h.zsize) * h.xsize);
  for (int r = 0; r < h.ysize; ++r) {
    for (int c = 0; c < h.zsize; ++c) {
      uint8_t* row = &rows[static_cast<size_t>(c) * h.xsize];
      // Channels are stored whole, one after the other. With ysize 100, row 5 of channel 2 is
      // entry 205; with two-byte values and xsize 10, a verbatim row lies at 512 + 205 * 20 =
      // 4612.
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
        // A packet's count is the low 7 bits of its word, the run flag bit 7.
        uint16_t count = 0;
        if (!readSGIWord(in, wide, count)) return KUtils::kImgErrRead;
        const int n = count & 0x7F;
        if (n == 0) break;
        // A run past the row's end is cut there.
        if (count & 0x80) {
          // With bit 7 set, n separate values follow; with it clear, one value is repeated. So
          // 0x83 brings three values and 0x03 brings one that is stored three times. Values beyond
          // the row are still read.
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
      else if (h.zsize == 2) argb = packARGB(v(1), v(0), v(0), v(0));  // grey and alpha
      else if (h.zsize == 3) argb = packARGB(0xFF, v(0), v(1), v(2));
      else if (h.zsize == 4) argb = packARGB(v(3), v(0), v(1), v(2));
      buffer->setPixelARGB(x, y, argb);
    }
  }
  return 0;
}

// type picks the coding: 0 plain pixels, 1 counted runs, 2 runs mixed with literals. mask names
// the channels carried: 0x80 red, 0x40 green, 0x20 blue, 0x10 alpha.
struct PICPacket {
  int32_t type;
  int32_t mask;
};

// Leaves the stream on the first pixel byte, where readPICImage goes on without a seek. The size
// is set before the packets are checked, so it holds the file's values even when a packet is
// unsupported.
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
    // Types 3 to 15 pass here and are turned down by readPICImage, so a header can be read
    // although its pixels can't.
    if (p[1] != 8 || (p[2] & 0xF0)) return KUtils::kImgErrUnsupported;
    packets.push_back({p[2], p[3]});
    all |= p[3];
  }
  if (all & ~0xF0) return KUtils::kImgErrUnsupported;
  // The masks were merged with OR, so a channel named by two packets counts once. Masks 0xE0 and
  // 0x10 give four channels.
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

// Adds one packet's channels to a row. Pixels are combined with OR, so row must hold zeros in the
// bits this packet fills; the other channels keep theirs. A run that would cross the row's end is
// an error, not cut as in the SGI reader.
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
      // A count of 0 stores nothing; its bytes are still consumed.
      if (c > width - x || !readPICPixel(in, shifts, count, value)) return KUtils::kImgErrRead;
      for (int i = 0; i < c; ++i) row[x++] |= value;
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
    // Counts 129 to 255 repeat one pixel 2 to 128 times, so 130 is a run of three. 128 would be a
    // run of one and instead announces a 16-bit count.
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

// info is copied before the header's result is tested. A failure while decoding frees the buffer,
// so no half-filled image is handed back.
int readPICImage(ByteSource& in, ImgBuffer* buffer, IMGINFO* info) {
  IMGINFO local;
  int32_t width = 0, height = 0;
  std::vector<PICPacket> packets;
  int code = readPICHeader(in, local, width, height, packets);
  if (info) *info = local;
  if (code) return code;
  for (const PICPacket& p : packets)
    if (p.type > 2) return KUtils::kImgErrUnsupported;
  // The densest run takes four bytes for up to 65535 pixels, which is where the limit of 16384
  // pixels per remaining byte comes from.
  if (width <= 0 || height <= 0 || !fitsExpansion(int64_t{width} * height, 1, in.remaining(), kPICRunExpansion))
    return KUtils::kImgErrFormat;
  buffer->setSize(width, height);
  if (!buffer->allocate()) return KUtils::kImgErrMemory;
  // Without an alpha packet the image is opaque.
  const bool hasAlpha = std::any_of(packets.begin(), packets.end(), [](const PICPacket& p) { return (p.mask & 0x10) != 0; });
  const uint32_t base = hasAlpha ? 0u : 0xFF000000u;
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    // Packets only add bits, so leftovers of the previous row would mix into the new colours.
    std::fill(row.begin(), row.end(), base);
    for (const PICPacket& packet : packets)
      if ((code = decodePICPacket(packet, row.data(), width, in)) != 0) {
        buffer->freeMem();
        return code;
      }
    for (int x = 0; x < width; ++x) buffer->setPixelARGB(x, y, row[static_cast<size_t>(x)]);
  }
  return 0;
}

// Closes the file after read returns, so the readers can leave early without caring for the
// handle. read has to answer an int image error, 0 for success.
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

// Zero sizes and sizes the file can't fill are not tested here, so success doesn't promise that
// LoadSGIFile accepts the file.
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

// Parses straight into the caller's record, which may be partly set when an error comes back;
// scratch stands in for a null info.
ErrorCode LoadPICHeader(const char* fileName, IMGINFO* info) {
  return withFile("LoadPICHeader", fileName, [&](ByteSource& in) {
    IMGINFO scratch;
    int32_t width = 0, height = 0;
    std::vector<PICPacket> packets;
    return readPICHeader(in, info ? *info : scratch, width, height, packets);
  });
}

namespace {

bool put(FILE* file, const void* data, size_t n) { return std::fwrite(data, 1, n, file) == n; }

// Writes one component of the interleaved rows as one verbatim plane. SaveSGIFile_pb makes a new
// writer per plane and has the source deliver the image again.
class SGIWriter : public KUtils::ImageWriteCb {
 public:
  SGIWriter(FILE* file, int component, int components, bool wide, int32_t colorChannel, int32_t alphaChannel,
            int32_t width, int32_t height, int32_t mode, int32_t saveFlags)
      : ImageWriteCb(colorChannel, alphaChannel, width, height,
                     alphaChannel >= 0 ? (wide ? KUtils::PixelFormat::Rgba16 : KUtils::PixelFormat::Rgba8)
                                       : (wide ? KUtils::PixelFormat::Rgb16 : KUtils::PixelFormat::Rgb8),
                     1, mode, components * (wide ? 2 : 1), saveFlags),
        file_(file),
        component_(component),
        components_(components),
        wide_(wide) {
    flags |= KUtils::DeliveryFlag::BottomUp;  // SGI stores the bottom row first
  }
  void writeRow(int32_t rx0, int32_t rx1, int32_t y, void* rowBuffer, void*, int32_t, int32_t) override {
    if (KUtils::pullHasError(*this)) return;
    const int count = rx1 - rx0;
    std::vector<uint8_t> out(static_cast<size_t>(count) * (wide_ ? 2 : 1));
    for (int x = 0; x < count; ++x) {
      const size_t i = static_cast<size_t>(x) * components_ + static_cast<size_t>(component_);
      if (wide_) {
        const uint16_t v = static_cast<const uint16_t*>(rowBuffer)[i];
        out[static_cast<size_t>(x) * 2] = static_cast<uint8_t>(v >> 8);
        out[static_cast<size_t>(x) * 2 + 1] = static_cast<uint8_t>(v);
      } else {
        out[static_cast<size_t>(x)] = static_cast<const uint8_t*>(rowBuffer)[i];
      }
    }
    if (!put(file_, out.data(), out.size())) reportWriteError(this, "SGIWriter::bufferReady", "SGI write error on line %d", y);
  }

 private:
  FILE* file_;
  int component_, components_;
  bool wide_;
};

}  // namespace

// Codes one row as a type 2 packet, the counterpart of the mixed branch in decodePICPacket. shifts
// lists n channels, at most four, in the order their bytes are written. Only these channels are
// compared, so changes in the others don't break a run.
bool encodePICMixedRLE(FILE* file, const uint32_t* pixels, int count, const int* shifts, int n) {
  uint32_t mask = 0;
  for (int i = 0; i < n; ++i) mask |= 0xFFu << shifts[i];
  auto same = [&](int a, int b) { return (pixels[a] & mask) == (pixels[b] & mask); };
  auto channels = [&](int p) {
    uint8_t bytes[4];
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(pixels[p] >> shifts[i]);
    return put(file, bytes, static_cast<size_t>(n));
  };
  int p = 0;
  while (p < count) {
    int run = 1;
    while (p + run < count && same(p, p + run)) ++run;
    if (run >= 3) {
      if (run <= 128) {
        // The reader subtracts 127 again: a run of 3 is written as 130, one of 128 as 255. Longer
        // runs take the mark 128 and two count bytes, so 300 becomes 128, 1, 44.
        const uint8_t b = static_cast<uint8_t>(run + 127);
        if (!put(file, &b, 1)) return false;
      } else {
        const uint8_t b[3] = {128, static_cast<uint8_t>(run >> 8), static_cast<uint8_t>(run)};
        if (!put(file, b, 3)) return false;
      }
      if (!channels(p)) return false;
      p += run;
      continue;
    }
    // Literals reach to the next start of three equal pixels. For A B B C C C the two B stay
    // literal and end is 3: count byte 2 with three pixels, then a run of three. The bound count -
    // 2 keeps k + 2 inside the row.
    int end = count;
    for (int k = p + 1; k < count - 2; ++k)
      if (same(k, k + 1) && same(k, k + 2)) {
        end = k;
        break;
      }
    while (p < end) {
      // Larger count bytes mean runs, so 300 literals are split into 128, 128 and 44.
      const int m = std::min(128, end - p);
      const uint8_t b = static_cast<uint8_t>(m - 1);
      if (!put(file, &b, 1)) return false;
      for (int i = 0; i < m; ++i)
        if (!channels(p + i)) return false;
      p += m;
    }
  }
  return true;
}

namespace {

class PICWriter : public KUtils::ImageWriteCb {
 public:
  PICWriter(FILE* file, int32_t colorChannel, int32_t alphaChannel, int32_t width, int32_t height, int32_t mode,
            int32_t saveFlags)
      : ImageWriteCb(colorChannel, alphaChannel, width, height, KUtils::PixelFormat::Rgba8, 0, mode, 4, saveFlags),
        file_(file) {}
  void writeRow(int32_t rx0, int32_t rx1, int32_t y, void* rowBuffer, void*, int32_t, int32_t) override {
    if (KUtils::pullHasError(*this)) return;
    const int count = rx1 - rx0;
    const auto* bytes = static_cast<const uint8_t*>(rowBuffer);
    std::vector<uint32_t> pixels(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) pixels[static_cast<size_t>(i)] = le32(bytes + static_cast<size_t>(i) * 4);
    static const int kColour[3] = {0, 8, 16}, kAlpha[1] = {24};
    // Each row goes out as colours, then alpha, matching the two packets SavePICFile_pb puts in
    // the header. Changing one order means changing the other.
    if (!encodePICMixedRLE(file_, pixels.data(), count, kColour, 3) || !encodePICMixedRLE(file_, pixels.data(), count, kAlpha, 1))
      reportWriteError(this, "PICWriter::bufferReady", "PIC write error on line %d", y);
  }

 private:
  FILE* file_;
};

}  // namespace

// Byte 2 of the header stays 0, which marks verbatim storage: no offset table follows, and the
// planes start right after the 512 bytes. The result is both stored in out and returned.
ErrorCode SaveSGIFile_pb(ErrorCode& out, const KUtils::CharString& fileName, KUtils::PixelBufferInterface* source,
                         int32_t colorChannel, int32_t alphaChannel, int32_t saveFlags) {
  FILE* file = openImageFile(fileName.ptr(), "wb");
  if (!file) return out = openFailure("SaveSGIFile_pb");
  const int32_t width = source->getWidth(), height = source->getHeight();
  const bool wide = KUtils::writerOptionsOf(*source).sgiBitsPerChannel == 16;
  const int zsize = alphaChannel >= 0 ? 4 : 3;
  std::vector<uint8_t> header(512, 0);
  auto be16 = [&](size_t at, uint32_t v) {
    header[at] = static_cast<uint8_t>(v >> 8);
    header[at + 1] = static_cast<uint8_t>(v);
  };
  be16(0, kSGIMagic);
  header[3] = wide ? 2 : 1;
  be16(4, 3);
  be16(6, static_cast<uint32_t>(width));
  be16(8, static_cast<uint32_t>(height));
  be16(10, static_cast<uint32_t>(zsize));
  be16(18, wide ? 65535 : 255);
  const char* name = fileName.ptr() ? fileName.ptr() : "";
  // At most 79 characters are copied, so a zero still follows the name in the zero-filled header.
  std::memcpy(&header[24], name, std::min<size_t>(std::strlen(name), 79));
  out = ErrorCode();
  if (!put(file, header.data(), header.size())) {
    out = KUtils::imageErrorToErrorCode(KUtils::kImgErrOpen);
  } else {
    static const int kComponent[4] = {2, 1, 0, 3};  // lines are delivered blue first
    const int32_t mode = (saveFlags & KUtils::SaveFlag::ColorCorrections) ? 4 : 3;
    // The file holds whole planes, red, green, blue and then alpha, so the source is run through
    // once per plane. The first error ends the loop.
    for (int c = 0; c < zsize && !out; ++c) {
      SGIWriter writer(file, kComponent[c], zsize, wide, colorChannel, alphaChannel, width, height, mode, saveFlags);
      out = source->getChannelPixels(&writer);
    }
  }
  return KUtils::closeSavedFile(file, "SaveSGIFile_pb", out);
}

ErrorCode SavePICFile_pb(ErrorCode& out, const KUtils::CharString& fileName, KUtils::PixelBufferInterface* source,
                         int32_t colorChannel, int32_t alphaChannel, int32_t saveFlags) {
  FILE* file = openImageFile(fileName.ptr(), "wb");
  if (!file) return out = openFailure("SavePICFile_pb");
  const int32_t width = source->getWidth(), height = source->getHeight();
  std::vector<uint8_t> header(104, 0);
  const uint8_t magic[4] = {0x53, 0x80, 0xF6, 0x34};
  std::memcpy(&header[0], magic, 4);
  static const char kComment[] = "File written by voderod/Kelo 1.5";
  std::memcpy(&header[8], kComment, sizeof kComment - 1);
  std::memcpy(&header[88], "PICT", 4);
  header[92] = static_cast<uint8_t>(width >> 8), header[93] = static_cast<uint8_t>(width);
  header[94] = static_cast<uint8_t>(height >> 8), header[95] = static_cast<uint8_t>(height);
  const uint8_t ratio[4] = {0x3F, 0x80, 0x00, 0x00};  // 1.0, most significant byte first
  std::memcpy(&header[96], ratio, 4);
  header[101] = 3;
  // The first packet has a nonzero lead byte because another follows, and carries the colours
  // (0xE0); the second ends the list and carries alpha (0x10). Both are 8-bit, type 2, and are
  // written whatever alphaChannel is.
  const uint8_t packets[8] = {1, 8, 2, 0xE0, 0, 8, 2, 0x10};
  out = ErrorCode();
  if (!put(file, header.data(), header.size()) || !put(file, packets, sizeof packets)) {
    out = KUtils::imageErrorToErrorCode(KUtils::kImgErrWrite);
  } else {
    PICWriter writer(file, colorChannel, alphaChannel, width, height,
                     (saveFlags & KUtils::SaveFlag::ColorCorrections) ? 4 : 3, saveFlags);
    out = source->getChannelPixels(&writer);
  }
  return KUtils::closeSavedFile(file, "SavePICFile_pb", out);
}
