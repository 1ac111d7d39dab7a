// Radiance RGBE: flat or new-style run-length scanlines of four bytes a
// pixel (three mantissas and a shared exponent).

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "byte_source.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/image_writer.h"
#include "kutils/imgfiles/rgbe.h"

using KUtils::ErrorCode;
using KUtils::imageErrorToErrorCode;
using namespace KUtils::imgfiles;

namespace {

// A run packet of two bytes gives at most 127 values of one plane; each
// scanline also spends four bytes on its marker.
constexpr int64_t kRunExpansion = 16;

// The exponent byte is biased by 128, and the mantissas are whole numbers of 8 bits, hence e -
// 136. Exponent 129 gives 2^-7, so a mantissa of 128 decodes to 1.0. Entry 0 stays zero, which
// makes a zero exponent black whatever the mantissas hold.
const std::array<float, 256>& rgbeScale() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int e = 1; e < 256; ++e) t[static_cast<size_t>(e)] = static_cast<float>(std::ldexp(1.0, e - 136));
    return t;
  }();
  return table;
}

KUtils::AColor rgbeColor(const uint8_t* p) {
  const float s = rgbeScale()[p[3]];
  return makeColor(p[0] * s, p[1] * s, p[2] * s, 1.0f);
}

void badFormat(const char* what) { std::fprintf(stderr, "RGBE bad file format: %s\n", what); }

// One header line of at most 126 characters, its line end kept.
bool readRGBELine(ByteSource& in, char* buffer) {
  int n = 0;
  // The buffer needs 127 bytes, counting the closing zero. The rest of a longer line is returned
  // by the next call.
  while (n < 126) {
    char c = 0;
    if (!in.read(&c, 1)) {
      std::fprintf(stderr, "RGBE read error\n");
      return false;
    }
    buffer[n++] = c;
    if (c == '\n') break;
    if (c == '\r') {
      char next = 0;
      // The byte after a carriage return belongs to the next line unless it is a line feed, so it
      // is put back.
      if (in.read(&next, 1) && next != '\n') in.skip(-1);
      break;
    }
  }
  buffer[n] = '\0';
  return true;
}

// Reads an optional "#?" line, then variables up to a blank line, then the size line, leaving the
// stream at the first pixel byte. The size is not checked for sign or range here; LoadHDRFile does
// that before allocating. `info` may be null, in which case the variables are read past. Its
// `valid` bits tell which fields were found: 1 program type, 2 gamma, 4 exposure.
int readRGBEHeader(ByteSource& in, int& width, int& height, RGBEHeaderInfo* info) {
  if (info) *info = RGBEHeaderInfo{};
  char line[128];
  if (!readRGBELine(in, line)) return -1;
  if (line[0] == '#' && line[1] == '?') {
    if (info) {
      info->valid |= 1;
      // The program type ends at the first white space and is cut to 15 characters, plus the
      // closing zero.
      const size_t n = std::min<size_t>(std::strcspn(line + 2, " \t\n\v\f\r"), 15);
      std::memcpy(info->programType, line + 2, n);
      info->programType[n] = '\0';
    }
    if (!readRGBELine(in, line)) return -1;
  }
  while (line[0] != '\n') {
    if (line[0] == '\0') {
      badFormat("no FORMAT specifier found");
      return -1;
    }
    float value = 0;
    if (info && std::sscanf(line, "GAMMA=%g", &value) == 1) {
      info->gamma = value;
      info->valid |= 2;
    } else if (info && std::sscanf(line, "EXPOSURE=%g", &value) == 1) {
      info->exposure = value;
      info->valid |= 4;
    }
    if (!readRGBELine(in, line)) return -1;
  }
  if (!readRGBELine(in, line)) return -1;
  char s1 = 0, s2 = 0;
  int first = 0, second = 0;
  // Each %c takes the sign, so "-Y 480 +X 640" fills '-', 480, '+' and 640. Fewer than four values
  // in both forms means there is no usable size.
  if (std::sscanf(line, "%cY %d %cX %d", &s1, &first, &s2, &second) != 4 &&
      std::sscanf(line, "%cX %d %cY %d", &s1, &first, &s2, &second) != 4) {
    badFormat("missing image size specifier");
    return -1;
  }
  height = first;
  width = second;
  return 0;
}

// Takes decoded scanlines and hides which format the buffer has. A native buffer receives the four
// file bytes unchanged; any other gets float colours one pixel at a time.
class RowSink {
 public:
  RowSink(ImgBuffer& buffer) : buffer_(buffer), native_(buffer.isNativeFormat(-1, -1, kSampleKindFloat)) {}
  // Stores `count` pixels of four bytes from column x of row y.
  void store(const uint8_t* pixels, int x, int y, int count) {
    if (!native_) {
      for (int i = 0; i < count; ++i) buffer_.setPixelAColor(x + i, y, rgbeColor(pixels + 4 * i));
      return;
    }
    // Raw copies bypass the buffer's pixel setter, so the value range is gathered here from the
    // decoded colours and handed over by finish(), which must follow the last store.
    auto* row = static_cast<uint8_t*>(buffer_.getRow(y));
    std::memcpy(row + static_cast<size_t>(x) * 4, pixels, static_cast<size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
      const KUtils::AColor c = rgbeColor(pixels + 4 * i);
      range_.add(c.color.r, c.color.g, c.color.b, 1.0f);
    }
  }
  void finish() {
    if (native_) range_.mergeInto(buffer_);
  }

 private:
  ImgBuffer& buffer_;
  bool native_;
  RowRange range_;
};

// Reads uncompressed pixels from column x0 of row y0 to the end of the image; later rows start at
// column 0. A short read fails, but rows already stored stay in the buffer.
int readRGBEFlat(ByteSource& in, RowSink& sink, int x0, int y0, int width, int height) {
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int y = y0; y < height; ++y) {
    const int x = y == y0 ? x0 : 0;
    if (!in.read(row.data(), static_cast<size_t>(width - x) * 4)) {
      std::fprintf(stderr, "RGBE read error\n");
      return -1;
    }
    sink.store(row.data(), x, y, width - x);
  }
  return 0;
}

// Decides scanline by scanline whether the data is run-length coded. Once one line turns out to be
// flat, everything after it is read as flat too.
int readRGBEPixels(ByteSource& in, RowSink& sink, int width, int height) {
  // The line marker holds the width in 15 bits, so wider images cannot be run-length coded; widths
  // below 8 are not either.
  if (width < 8 || width > 32767) return readRGBEFlat(in, sink, 0, 0, width, height);
  std::vector<uint8_t> planes, pixels;
  for (int y = 0; y < height; ++y) {
    uint8_t b[4];
    if (!in.read(b, 4)) {
      std::fprintf(stderr, "RGBE read error\n");
      return -1;
    }
    // Without a marker, these four bytes are already the line's first pixel. They are stored as
    // such, and flat reading continues at column 1.
    if (b[0] != 2 || b[1] != 2 || b[2] >= 128) {
      sink.store(b, 0, y, 1);
      return readRGBEFlat(in, sink, 1, y, width, height);
    }
    // The width is stored high byte first: 2 and 128 give 2 * 256 + 128 = 640.
    if ((b[2] << 8 | b[3]) != width) {
      badFormat("wrong scanline width");
      return -1;
    }
    // Both buffers are allocated at the first coded line and reused for the rest; a flat file does
    // without them.
    if (planes.empty()) {
      planes.resize(static_cast<size_t>(width) * 4);
      pixels.resize(planes.size());
    }
    // A coded line holds all reds, then all greens, blues and exponents, each plane packed by
    // itself. No packet may cross from one plane into the next.
    for (int p = 0; p < 4; ++p) {
      uint8_t* plane = planes.data() + static_cast<size_t>(p) * width;
      int filled = 0;
      while (filled < width) {
        uint8_t packet[2];
        if (!in.read(packet, 2)) {
          std::fprintf(stderr, "RGBE read error\n");
          return -1;
        }
        int count = packet[0];
        // Counts above 128 are runs: 131 followed by 9 writes three nines. The length is checked
        // against the room left in the plane before anything is written.
        if (count > 128) {
          count -= 128;
          if (count > width - filled) {
            badFormat("bad scanline data");
            return -1;
          }
          std::memset(plane + filled, packet[1], static_cast<size_t>(count));
        } else {
          // Counts from 1 to 128 announce literal values. A count of zero would fill nothing and
          // is refused.
          if (count == 0 || count > width - filled) {
            badFormat("bad scanline data");
            return -1;
          }
          // The packet read has already fetched the first literal, so only count - 1 bytes are
          // still to come: a count of 3 reads two more.
          plane[filled] = packet[1];
          if (count > 1 && !in.read(plane + filled + 1, static_cast<size_t>(count - 1))) {
            std::fprintf(stderr, "RGBE read error\n");
            return -1;
          }
        }
        filled += count;
      }
    }
    // Turns the four planes into red, green, blue, exponent for each pixel, the layout the sink
    // expects.
    for (int x = 0; x < width; ++x)
      for (int p = 0; p < 4; ++p) pixels[static_cast<size_t>(x) * 4 + p] = planes[static_cast<size_t>(p) * width + x];
    sink.store(pixels.data(), 0, y, width);
  }
  return 0;
}

void fillRgbeInfo(IMGINFO* info, int width, int height) {
  if (!info) return;
  info->width = width;
  info->height = height;
  info->bitsPerPixel = 32;
  info->channels = 4;
  info->bytesPerPixel = 16;
}

ErrorCode openFailed(const char* where, const char* fileName) {
  ErrorCode error = openFailure(where);
  ErrorCode::addError(error, where, KUtils::kImgErrOpen, "Failed to open file %s", fileName ? fileName : "");
  return error;
}

// Receives rows from the pixel source as three floats a pixel and encodes each at once. The file
// is borrowed: SaveHDRFile_pb opens it and closes it after the writer has finished.
class HDRWriter : public KUtils::ImageWriteCb {
 public:
  HDRWriter(FILE* file, int32_t colorChannel, int32_t width, int32_t height, int32_t saveFlags)
      // Red first: the blue-first order is meant for integer lines only.
      : ImageWriteCb(colorChannel, -1, width, height, KUtils::PixelFormat::RgbFloat, 0, 1, 12, saveFlags), file_(file) {}
  void writeRow(int32_t rx0, int32_t rx1, int32_t y, void* rowBuffer, void*, int32_t, int32_t) override {
    // After an error, further rows are ignored, so nothing is appended behind a failed line.
    if (KUtils::pullHasError(*this)) return;
    if (writeRGBEPixels(file_, static_cast<const float*>(rowBuffer), rx1 - rx0) != 0)
      reportWriteError(this, "HDRWriter::bufferReady", "RGBE write error on line %d", y);
  }

 private:
  FILE* file_;
};

}  // namespace

// Writes flat pixels without line markers. All three components share the exponent of the largest
// one, so much smaller ones lose precision or become 0.
int writeRGBEPixels(FILE* file, const float* rgb, int count) {
  for (int i = 0; i < count; ++i) {
    const float r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    const double v = std::max({r, g, b});
    uint8_t bytes[4] = {0, 0, 0, 0};
    // Values this small, and pixels with no positive component, are written as four zero bytes,
    // which read back as black.
    if (v >= 1e-32) {
      int e = 0;
      const double m = std::frexp(v, &e);
      // frexp gives m from 0.5 up to but not including 1, so the largest component lands between
      // 128 and 255. For 1.0, 0.5, 0.25, m is 0.5, e is 1 and f is 128: the bytes are 128, 64, 32
      // and 129, which rgbeColor turns back into the same values.
      const auto f = static_cast<float>(m * 256.0 / v);
      bytes[0] = static_cast<uint8_t>(static_cast<int>(r * f));
      bytes[1] = static_cast<uint8_t>(static_cast<int>(g * f));
      bytes[2] = static_cast<uint8_t>(static_cast<int>(b * f));
      bytes[3] = static_cast<uint8_t>(e + 128);
    }
    if (std::fwrite(bytes, 1, 4, file) != 4) {
      std::perror("RGBE write error");
      return -1;
    }
  }
  return 0;
}

ErrorCode LoadHDRFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return openFailed("LoadHDRFile", fileName);
  ByteSource in(file);
  int width = 0, height = 0;
  // Failures are collected in `code` instead of returned at once, so every path reaches the single
  // fclose.
  int code = 0;
  if (readRGBEHeader(in, width, height, nullptr) != 0 || width <= 0 || height <= 0) {
    code = KUtils::kImgErrFormat;
  } else {
    // Filled before the pixels are read, so the caller has the size even if a later step fails.
    fillRgbeInfo(info, width, height);
    // Only what the file can fill is allocated.
    if (!fitsExpansion(int64_t{width} * height, 1, in.remaining(), kRunExpansion)) {
      code = KUtils::kImgErrFormat;
    } else {
      buffer->setSize(width, height);
      if (!buffer->allocate()) {
        code = KUtils::kImgErrMemory;
      } else {
        RowSink sink(*buffer);
        if (readRGBEPixels(in, sink, width, height) != 0) code = KUtils::kImgErrRead;
        // Runs after a failed read too, so the range covers the rows that did arrive.
        sink.finish();
      }
    }
  }
  std::fclose(file);
  return imageErrorToErrorCode(code);
}

ErrorCode LoadHDRHeader(const char* fileName, IMGINFO* info) {
  FILE* file = openImageFile(fileName, "rb");
  if (!file) return openFailed("LoadHDRHeader", fileName);
  ByteSource in(file);
  int width = 0, height = 0;
  const bool ok = readRGBEHeader(in, width, height, nullptr) == 0;
  // The file is closed before the result is looked at, so both outcomes release it.
  std::fclose(file);
  if (!ok) return imageErrorToErrorCode(KUtils::kImgErrRead);
  fillRgbeInfo(info, width, height);
  return {};
}

ErrorCode SaveHDRFile_pb(ErrorCode& out, const KUtils::CharString& fileName, KUtils::PixelBufferInterface* source,
                         int32_t colorChannel, int32_t, int32_t saveFlags) {
  const int32_t width = source->getWidth(), height = source->getHeight();
  FILE* file = openImageFile(fileName.ptr(), "wb");
  if (!file) {
    out = openFailure("SaveHDRFile_pb");
    ErrorCode::addError(out, "SaveHDRFile_pb", KUtils::kImgErrOpen, "Failed to save file %s", fileName.ptr() ? fileName.ptr() : "");
    return out;
  }
  // The empty line ends the variables, and the size line gives height before width, the order
  // readRGBEHeader reads them in.
  if (std::fprintf(file, "#?RGBE\nGAMMA=1\nEXPOSURE=1\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", height, width) < 0) {
    out = imageErrorToErrorCode(KUtils::kImgErrWrite);
  } else {
    HDRWriter writer(file, colorChannel, width, height, saveFlags);
    out = source->getChannelPixels(&writer);
  }
  // Closing has to wait until all rows have been pulled, because the writer uses the same file
  // handle.
  KUtils::closeSavedFile(file, "SaveHDRFile_pb", out);
  return out;
}
