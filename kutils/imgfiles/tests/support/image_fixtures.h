#pragma once
// Image files made at test time through the Debian libraries, a scratch
// folder, and a recording image container.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/colour/color.h"

namespace imgtest {

// A folder of its own, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// An 8-bit sample as the readers store it, 0 to 1.
inline float k(int v) { return v / 255.0f; }

// Sample value of channel c of pixel (x, y) of a test pattern, 0 to max.
uint32_t pattern(int x, int y, int c, uint32_t max);

struct PngSpec {
  int width = 4, height = 3;
  int colorType = 2;  // PNG_COLOR_TYPE_*
  int depth = 8;
  bool transparency = false;  // a tRNS chunk (palette: entry 1 half transparent)
};
std::vector<uint8_t> makePng(const PngSpec& spec);

// components 1 (grey), 3 (RGB) or 4 (CMYK).
std::vector<uint8_t> makeJpeg(int width, int height, int components, bool progressive = false);

struct TiffSpec {
  int width = 5, height = 3;
  int samples = 3, bits = 8;
  int sampleFormat = 1;  // 1 unsigned, 2 signed, 3 float
  int photometric = 2;
  int planar = 1;
  int orientation = 1;
  int rowsPerStrip = 2;
  int tileWidth = 0, tileHeight = 0;  // 0: strips
  int levels = 1;                     // directories, each half the size
  bool shrinkTiles = false;           // levels smaller than a tile get a smaller tile
  std::string description;
  // Sample value of channel c of pixel (x, y) in level l, as raw bits.
  std::function<uint64_t(int l, int x, int y, int c)> sample;
};
void writeTiff(const std::string& path, const TiffSpec& spec);

struct ExrSpec {
  int width = 6, height = 4;
  std::vector<std::string> channels{"R", "G", "B", "A"};
  bool half = true;
  int tileSize = 0;  // 0: scan lines; else MIPMAP_LEVELS tiles of that size
  bool oneLevel = false;
  int dataX = 0, dataY = 0;
  // Value of channel index c of pixel (x, y) in level l.
  std::function<float(int l, int x, int y, int c)> value;
  std::vector<std::pair<std::string, std::string>> stringAttributes;
  bool minValueVec = false;
};
void writeExr(const std::string& path, const ExrSpec& spec);

// Records every pixel written, at any position; may claim native layouts.
class RecordingBuffer : public ImgBuffer {
 public:
  RecordingBuffer(int nativeChannels = 0, int nativeBits = 0) : nativeChannels_(nativeChannels), nativeBits_(nativeBits) {}
  void setSize(int32_t width, int32_t height) override;
  bool allocate() override;
  void freeMem() override { rows_.clear(); }
  void setPixelARGB(int32_t x, int32_t y, uint32_t argb) override;
  void setPixelAColor(int32_t x, int32_t y, const KUtils::AColor& c) override;
  void* getRow(int32_t y) override;
  void mergeRange(const KUtils::AColor& min, const KUtils::AColor& max) override;
  bool isNativeFormat(int32_t channels, int32_t bitsPerChannel, int32_t sampleType) const override;

  KUtils::AColor pixel(int x, int y) const;
  const uint8_t* row(int y) const { return rows_.at(static_cast<size_t>(y)).data(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int writes() const { return writes_; }
  bool allocateFails = false;
  KUtils::AColor rangeMin = KUtils::kEmptyRangeMin, rangeMax = KUtils::kEmptyRangeMax;
  std::vector<std::pair<int, int>> outside;  // writes beyond the size

 private:
  int nativeChannels_, nativeBits_;
  int width_ = 0, height_ = 0, writes_ = 0;
  std::vector<std::vector<uint8_t>> rows_;
  std::vector<KUtils::AColor> pixels_;
};

}  // namespace imgtest
