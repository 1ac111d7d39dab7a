#pragma once
// A texture whose pixels stay in a klimg file and are read bucket by bucket
// through the renderer core's resource manager. Other image files are first
// converted once into "<name>.klimg" beside them (buckets of 128 x 128);
// filtered lookups use a mip-map pyramid that is stored into the klimg file
// when allowed, so later loads find it ready.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/bitmaps/img_buffer.h"
#include "kutils/klimg/ri_file.h"

namespace kelo {
class ResourceManager;
}

namespace KUtils {

class ThreadManager;

class KLImgBmpBuffer : public BmpFloatBuf {
 public:
  static constexpr int32_t kColorId = 126;  // "RGB color"
  static constexpr int32_t kAlphaId = 125;  // "Alpha"
  static constexpr int32_t kMaxLevels = 32;

  // `threads` gives the calling thread's index for the resource manager
  // (null: index 0) and the workers that read level 0 for the mip levels
  // (null: threads of the reader's own); neither is owned.
  KLImgBmpBuffer(kelo::ResourceManager* manager, ThreadManager* threads, bool writeMipLevels);
  ~KLImgBmpBuffer() override;

  void freeMem() override;
  ErrorCode load(const char* fileName, const char* readerText1, const char* readerText2, BmpLog* log,
                 int32_t loadOption) override;
  ErrorCode loadFromMemory(const void* source, int32_t width, int32_t height, int32_t layout) override;
  bool isFileBacked() const override { return true; }
  void alphaFromLuminance() override {}
  void prepareFiltering(int32_t enable) override;
  AColor lookupNearest(const Vector2& uv, int32_t wrapMode) const override;
  AColor lookupBilinear(const Vector2& uv, int32_t wrapMode) const override;
  // `boxSize` is the footprint (du, dv).
  AColor lookupBox(const Vector2& uv, const Vector2& boxSize, int32_t wrapMode) const override;
  void setSize(int32_t, int32_t) override {}
  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }
  int getAuxValue() const override { return 0; }
  float getScale() const override { return 1.0f; }
  // Not known without reading every bucket: an empty range.
  void getColorRange(AColor& min, AColor& max) const override;
  const char* getName(char*, int32_t) const override { return "KLImgBmpBuffer"; }
  int getFlags() const override { return 1; }  // float samples
  void setTransferFunction(TransferFunction*) override {}

  int32_t levelCount() const { return levelCount_; }
  bool mipsReady() const { return mipsReady_; }
  // The threads other than the caller's that inflated level 0's tags when
  // the mip levels were last built (0: none built, or read on one thread).
  int32_t levelReadWorkers() const { return levelReadWorkers_; }
  // The klimg file read (the converted one for other formats).
  const std::string& path() const { return path_; }

  // The value of a lookup on a buffer that is not loaded.
  static AColor notLoaded() { return AColor{{0, 0, 0}, -1.0e18f}; }

 private:
  class Bucket;
  class LevelReader;
  // The buckets the file holds, by cell (row-major); a cell without one
  // reads as zero, so a damaged size allocates nothing.
  struct Grid {
    int64_t across = 0, down = 0;
    int32_t bucketWidth = 0, bucketHeight = 0;
    std::unordered_map<int64_t, std::unique_ptr<Bucket>> buckets;
    bool complete() const { return static_cast<int64_t>(buckets.size()) == across * down; }
    Bucket* at(int32_t x, int32_t y) const;
  };
  struct Level {
    int32_t width = 0, height = 0;
    Grid colour, alpha;
  };

  int32_t threadIndex() const;
  bool openFile();
  void closeFile();
  void releaseGrids();
  // The channel-list position of each id (or -1); without a list the tags
  // carry the ids themselves.
  void findChannels();
  bool setUpGrid(Grid& grid, int32_t channel, int32_t level, int32_t width, int32_t height, int32_t bucketWidth,
                 int32_t bucketHeight);
  bool registerStoredLevels();
  bool appendMipLevels();
  // Rows `top` to `bottom` of level 0 as 3 floats of colour and 1 of alpha a
  // pixel, as pixel() reads them.
  void readLevelZeroRows(int32_t top, int32_t bottom, std::vector<float>& colour, std::vector<float>& alpha);
  // Level 1 whole, from level 0 read a band at a time.
  void averageLevelZero(std::vector<float>& colour, std::vector<float>& alpha);
  AColor pixel(int32_t level, int32_t x, int32_t y) const;
  AColor bilinear(int32_t level, float u, float v, int32_t wrapMode) const;

  int32_t width_ = -1, height_ = -1;
  int32_t levelCount_ = 0;
  bool loaded_ = false;
  bool hasAlpha_ = false;
  bool writeMipLevels_;
  bool mipsReady_ = false;
  int32_t levelReadWorkers_ = 0;
  int32_t colourChannel_ = -1, alphaChannel_ = -1;
  std::string path_;
  RIFile file_;
  mutable std::mutex fileMutex_;  // bucket loads on several threads share the file
  std::array<Level, kMaxLevels> levels_;
  kelo::ResourceManager* manager_;
  ThreadManager* threads_;
};

// A new empty buffer for the bitmap manager, which owns it; null when it
// cannot be allocated.
KLImgBmpBuffer* createKLImgBmpBuffer(kelo::ResourceManager* manager, ThreadManager* threads, bool writeMipLevels);

// Writes "<source>.klimg" (into `klimgName`, at most size - 1 characters)
// from any readable image unless that file exists; the file is written
// under a temporary name and renamed into place only when complete.
ErrorCode convertToKLImg(const char* sourceName, ErrorCode& out, char* klimgName, int32_t size);

}  // namespace KUtils
