#pragma once
// A mip-mapped bitmap buffer held whole in memory, for one stored pixel
// format T. Level 0 is what the file or caller gave; every lower level is
// built from the level above the first time a lookup needs it, on the
// worker threads of the buffer's pool (by default one pool per pixel format,
// shared by all its buffers and ended with the last of them).
//
// Loading, optimising, freeing and the level set-up are serialised by the
// bitmap manager; lookups run on any number of threads at once and take the
// buffer's lock only to build a missing level. A level's pixels are complete
// before its built flag is published (release), and readers test the flag
// with acquire ordering before they read.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "kelo/valloc.h"
#include "kutils/bitmaps/array2d.h"
#include "kutils/bitmaps/transfer_function.h"
#include "kutils/error_code.h"
#include "kutils/image_error.h"
#include "kutils/locks.h"
#include "kutils/mipmap/filter_kernels.h"
#include "kutils/mipmap/mip_map_bmp_float_buf.h"
#include "kutils/mipmap/pixel_runs.h"
#include "kutils/mipmap/texture_addressing.h"
#include "kutils/multithreaded.h"
#include "kutils/thread_manager.h"

namespace KUtils {

// Level memory comes from the renderer core's tagged allocator, booked under
// the tag open while it is allocated (1 for in-memory bitmaps).
struct VallocHeap {
  static void* allocate(int64_t bytes) { return bytes > 0 ? kelo::vmalloc(static_cast<size_t>(bytes)) : nullptr; }
  static void release(void* block) { kelo::vfree(block); }
};

template <class T>
class MipMapBmpBuf final : public MipMapBmpFloatBuf {
 public:
  using Level = Array2D<T, 1048576, VallocHeap>;

  // `threadManager` (may be null: the format's shared pool) is not owned.
  MipMapBmpBuf(ThreadManager* threadManager, TransferFunction* transfer, int32_t srgbHint)
      : threadManager_(threadManager), srgbHint_(srgbHint) {
    colorCorrector_.setTransferFunction(transfer);
    CriticalSectionGuard guard(formatLock());
    ++liveBufferCount_;
  }
  MipMapBmpBuf(const MipMapBmpBuf&) = delete;
  MipMapBmpBuf& operator=(const MipMapBmpBuf&) = delete;

  ~MipMapBmpBuf() override {
    releaseLevelTables();
    levelZero_.reset();
    CriticalSectionGuard guard(formatLock());
    if (--liveBufferCount_ == 0) {
      delete sharedThreadManager_;
      sharedThreadManager_ = nullptr;
    }
  }

  // The pool all in-memory buffers of this format share, made on first use.
  static ThreadManager* getThreadManager() {
    CriticalSectionGuard guard(formatLock());
    if (!sharedThreadManager_) sharedThreadManager_ = newThreadManager();
    return sharedThreadManager_;
  }

  // ---- loading and memory ------------------------------------------------

  void freeMem() override {
    releaseLevelTables();
    if (levelZero_) levelZero_->freeMem();
  }

  // Files reach the in-memory buffers through the image readers.
  ErrorCode load(const char*, const char*, const char*, BmpLog*, int32_t) override {
    return imageErrorToErrorCode(5);
  }

  // `source` is `width` × `height` stored pixels of this format, row after
  // row (layout 0).
  ErrorCode loadFromMemory(const void* source, int32_t width, int32_t height, int32_t layout) override {
    if (!source || layout != 0 || width < 0 || height < 0) return imageErrorToErrorCode(3);
    const VallocTagScope tag(1);
    if (!levelZero_) levelZero_ = std::make_unique<Level>();
    levelZero_->setSize(width, height);
    if (!levelZero_->allocate()) {
      // Nothing of the old image may stay addressable through stale tables.
      releaseLevelTables();
      levelZero_->freeMem();
      return imageErrorToErrorCode(4);
    }
    const T* pixels = static_cast<const T*>(source);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) levelZero_->setPixelAColor(x, y, T::decode(pixels[int64_t{y} * width + x]));
    }
    width_ = width;
    height_ = height;
    colorScale_ = 1.0f;
    windows_ = TexWindows{{0, 0, width, height}, {0, 0, width, height}, 0};
    resetLevelTables();
    if constexpr (T::correction == Correction::Float) {
      if (colorCorrector_.transfer()) {
        for (int32_t y = 0; y < height; ++y) colorCorrector_.correctPixels(levelZero_->getPixel(0, y), width);
      }
    }
    return {};
  }

  bool isFileBacked() const override { return false; }
  void alphaFromLuminance() override {}

  // Sets up the level tables once level 0 holds pixels: the number of
  // halvings of the longer side until it is 1, plus one, at least two.
  void prepareFiltering(int32_t enable) override {
    if (numLevels_ > 1 || !enable || !levelZero_ || levelZero_->isEmpty()) return;
    int32_t n = 1;
    for (int32_t s = std::max(width_, height_); s > 1; s = (s + 1) / 2) ++n;
    allocateLevelTables(std::max(n, 2));
    int32_t w = width_, h = height_;
    for (int32_t i = 0; i < numLevels_; ++i) {
      levelWidths_[i] = w;
      levelHeights_[i] = h;
      levelPixelCounts_[i] = w * h;
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
    levels_[0] = levelZero_.get();
    levelBuilt_[0].store(1, std::memory_order_release);
  }

  void setSize(int32_t width, int32_t height) override {
    const VallocTagScope tag(1);
    releaseLevelTables();
    if (!levelZero_) levelZero_ = std::make_unique<Level>();
    levelZero_->setSize(width, height);
    if (!levelZero_->allocate()) {
      levelZero_->freeMem();
      return;
    }
    width_ = width;
    height_ = height;
    colorScale_ = 1.0f;
    windows_ = TexWindows{{0, 0, width, height}, {0, 0, width, height}, 0};
    resetLevelTables();
  }

  // ---- lookups -----------------------------------------------------------

  // The nearest level-0 pixel, divided by the colour scale.
  AColor lookupNearest(const Vector2& uv, int32_t wrapMode) const override {
    if (!hasPixels()) return kNoDataColor;
    double x = 0.0, y = 0.0;
    if (!mapUVToTexel(windows_, uv, x, y, wrapMode)) return AColor{};
    AColor c{};
    if (numLevels_ >= 1) {
      const int32_t col = tapIndex(floorToInt(x), levelWidths_[0], wrapMode == 1 || wrapMode == 2);
      const int32_t row = tapIndex(floorToInt(y), levelHeights_[0], wrapMode == 1 || wrapMode == 3);
      if (const Level* level = builtLevel(0)) colorCorrector_.toAColor(c, *level->getPixel(col, row));
    }
    return AColor{{c.color.r / colorScale_, c.color.g / colorScale_, c.color.b / colorScale_}, c.alpha / colorScale_};
  }

  AColor lookupBilinear(const Vector2& uv, int32_t wrapMode) const override { return getLevelColor(uv, 0, wrapMode); }

  // Trilinear by default: the two levels around the footprint's geometric
  // mean in level-0 pixels, each filtered by the buffer's filter.
  AColor lookupBox(const Vector2& uv, const Vector2& footprint, int32_t wrapMode) const override {
    if (!hasPixels() || numLevels_ < 2) return kNoDataColor;
    double u = 0.0, v = 0.0;
    if (!mapUVToWindow(windows_, uv, u, v, wrapMode)) return AColor{};
    const float s = std::sqrt((static_cast<float>(height_) * footprint.y) * (static_cast<float>(width_) * footprint.x));
    if (!(s >= 1e-8f)) return sampleLevel(u, v, 0, wrapMode);
    const float d = std::fma(1.442695f, std::log(s), -0.5f);
    if (!(d > 0.0f)) return sampleLevel(u, v, 0, wrapMode);
    if (d >= static_cast<float>(numLevels_)) return sampleLevel(u, v, numLevels_ - 1, wrapMode);
    const int32_t f = static_cast<int32_t>(d);
    const float t = d - static_cast<float>(f);
    const AColor c0 = sampleLevel(u, v, f, wrapMode);
    const AColor c1 = sampleLevel(u, v, f + 1, wrapMode);
    return AColor{{std::fma(t, c1.color.r - c0.color.r, c0.color.r), std::fma(t, c1.color.g - c0.color.g, c0.color.g),
                   std::fma(t, c1.color.b - c0.color.b, c0.color.b)},
                  std::fma(t, c1.alpha - c0.alpha, c0.alpha)};
  }

  AColor getLevelColor(const Vector2& uv, int32_t level, int32_t wrapMode) const override {
    double u = 0.0, v = 0.0;
    if (!mapUVToWindow(windows_, uv, u, v, wrapMode != 0 ? 1 : 0)) return AColor{};
    return sampleLevel(u, v, level, wrapMode);
  }

  // The filtered colour of one level at normalised coordinates (u, v) in
  // [0, 1]; the level is clamped to the existing ones and `firstLevel`.
  AColor sampleLevel(double u, double v, int32_t level, int32_t wrapMode) const {
    if (!hasPixels() || numLevels_ < 1) return kNoDataColor;
    int32_t l = std::max(level, 0);
    if (l >= numLevels_) l = numLevels_ - 1;
    if (l < firstLevel_) l = firstLevel_;
    const bool wrapU = wrapMode == 1 || wrapMode == 2;
    const bool wrapV = wrapMode == 1 || wrapMode == 3;
    const int32_t w = levelWidths_[l], h = levelHeights_[l];
    const double px = std::fma(static_cast<double>(w), u, -0.5);
    const double py = std::fma(static_cast<double>(h), v, -0.5);
    int32_t x0 = floorToInt(px), y0 = floorToInt(py);
    float fx = static_cast<float>(px - x0), fy = static_cast<float>(py - y0);
    if (!wrapU && !clampFirstTap(x0, fx, w)) return AColor{};
    if (!wrapV && !clampFirstTap(y0, fy, h)) return AColor{};

    const Level* pixels = builtLevel(l);
    if (!pixels) return kNoDataColor;
    AColor c{};
    switch (getTexFilteringOverride(filterType_.load(std::memory_order_relaxed))) {
      case 1: {
        int32_t cols[4], rows[4];
        getTapIndices4(x0 - 1, w, wrapU, cols);
        getTapIndices4(y0 - 1, h, wrapV, rows);
        T block[16];
        for (int32_t j = 0; j < 4; ++j) {
          for (int32_t i = 0; i < 4; ++i) block[j * 4 + i] = *pixels->getPixel(cols[i], rows[j]);
        }
        AColor taps[16];
        toAColors(colorCorrector_, block, taps, 16);
        c = filterBicubic(taps, fx, fy);
        break;
      }
      case 2: {
        float ix = 0.0f, iy = 0.0f;
        const float tx = std::modf(fx + 0.5f, &ix);
        const float ty = std::modf(fy + 0.5f, &iy);
        AColor taps[9];
        fetchBlock3x3(*pixels, x0 + static_cast<int32_t>(ix) - 1, y0 + static_cast<int32_t>(iy) - 1, wrapU, wrapV,
                      taps);
        c = filterBSpline(taps, tx, ty);
        break;
      }
      default: {
        AColor taps[4];
        fetchQuad(*pixels, x0, y0, wrapU, wrapV, taps);
        c = filterBilinear(taps, fx, fy);
        break;
      }
    }
    return ResultScale<T>::apply(c, colorCorrector_.enabled() != 0);
  }

  // ---- sizes and settings ------------------------------------------------

  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }
  int getAuxValue() const override { return 0; }
  float getScale() const override { return colorScale_; }

  void getColorRange(AColor& min, AColor& max) const override {
    if (!levelZero_) {
      min = AColor{};
      max = AColor{};
      return;
    }
    levelZero_->getRange(min, max);
  }

  // The level-0 pixel, normalised and never corrected; zero outside.
  AColor getPixel(int32_t x, int32_t y) const override {
    if (!hasPixels() || x < 0 || y < 0 || x >= levelZero_->width() || y >= levelZero_->height()) return AColor{};
    return T::decode(*levelZero_->getPixel(x, y));
  }

  AColor getLevelPixel(int32_t x, int32_t y, int32_t level) const override {
    if (!hasPixels() || level < 0 || level >= numLevels_) return AColor{};
    if (x < 0 || y < 0 || x >= levelWidths_[level] || y >= levelHeights_[level]) return AColor{};
    const Level* pixels = builtLevel(level);
    if (!pixels) return AColor{};
    AColor c{};
    return colorCorrector_.toAColor(c, *pixels->getPixel(x, y));
  }

  int64_t getMemoryUsage() const override {
    int64_t bytes = levelZero_ ? levelZero_->getMemUsage() : 0;
    for (int32_t i = 1; i < numLevels_; ++i) {
      if (levelBuilt_[i].load(std::memory_order_acquire)) bytes += levels_[i]->getMemUsage();
    }
    return bytes;
  }

  int getFlags() const override { return 0; }

  void setTransferFunction(TransferFunction* transfer) override { colorCorrector_.setTransferFunction(transfer); }

  int32_t getNumLevels() const override { return numLevels_; }
  const int32_t* getLevelPixelCounts() const override { return levelPixelCounts_.get(); }
  const int32_t* getLevelWidths() const override { return levelWidths_.get(); }
  const int32_t* getLevelHeights() const override { return levelHeights_.get(); }

  // A request of 3 picks the format's preferred filter: bilinear for float
  // formats, bicubic for integer ones.
  void setFilterType(int32_t type) override {
    if (type == 3) type = ResultScale<T>::integer ? 1 : 0;
    filterType_.store(type, std::memory_order_relaxed);
  }
  void setFootprintFilter(int32_t filter) override { footprintFilter_.store(filter, std::memory_order_relaxed); }
  void setFilterParams(const EWAParams& params) override {
    CriticalSectionGuard guard(lock_);
    filterParams_ = params;
  }

  int32_t getFilterType() const { return filterType_.load(std::memory_order_relaxed); }
  int32_t getFootprintFilter() const { return footprintFilter_.load(std::memory_order_relaxed); }
  EWAParams getFilterParams() const {
    CriticalSectionGuard guard(lock_);
    return filterParams_;
  }
  const BmpColorCorrector<T>& colorCorrector() const { return colorCorrector_; }
  ThreadManager* threadManager() const {
    CriticalSectionGuard guard(lock_);
    return threadManager_;
  }
  int32_t srgbHint() const { return srgbHint_; }
  bool isLevelBuilt(int32_t level) const { return levelBuilt_[level].load(std::memory_order_acquire) != 0; }

  // Makes levels 1 to `level` available, each built from the one above.
  // A level whose memory cannot be had stays unbuilt (its readers answer
  // as for missing data) and is tried again by the next call.
  void buildMipLevels(int32_t level) const {
    CriticalSectionGuard guard(lock_);
    if (levelBuilt_[level].load(std::memory_order_relaxed)) return;
    const VallocTagScope tag(1);
    if (!threadManager_) threadManager_ = getThreadManager();
    const int32_t n = getDefaultNumThreads();
    BuildPlaneMT job;
    job.corrector = &colorCorrector_;
    for (int32_t l = 1; l <= level; ++l) {
      if (levelBuilt_[l].load(std::memory_order_relaxed)) continue;
      auto dest = std::make_unique<Level>();
      dest->setSize(levelWidths_[l], levelHeights_[l]);
      if (!dest->allocate()) return;  // tried again by the next call
      job.jobCount = n;
      job.exactHalf = levelWidths_[l - 1] == 2 * levelWidths_[l] && levelHeights_[l - 1] == 2 * levelHeights_[l];
      job.dest = dest.get();
      job.source = levels_[l - 1];
      runMultiThreaded(&job, threadManager_, n, n, nullptr, 1);
      levels_[l] = dest.release();
      levelBuilt_[l].store(1, std::memory_order_release);
    }
  }

 private:
  // Builds one band of rows of a level from the level above.
  struct BuildPlaneMT final : MultiThreadedFor {
    void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
      const int32_t h = dest->height();
      const int32_t first = item * h / jobCount;
      const int32_t last = (item + 1) * h / jobCount;
      for (int32_t i = first; i < last; ++i) {
        if (exactHalf) {
          downsampleHalfRow(i);
        } else {
          downsampleAreaRow(i);
        }
      }
    }

    AColor read(int32_t x, int32_t y) const {
      AColor c{};
      return corrector->toAColor(c, *source->getPixel(x, y));
    }

    void store(int32_t x, int32_t y, AColor c) const {
      if (const TransferFunction* inverse = corrector->inverseTransfer()) inverse->applyOne(c);
      encodeLevelPixel(*dest->getPixel(x, y), c);
    }

    void downsampleHalfRow(int32_t i) const {
      for (int32_t j = 0; j < dest->width(); ++j) {
        const AColor p00 = read(2 * j, 2 * i), p10 = read(2 * j + 1, 2 * i);
        const AColor p01 = read(2 * j, 2 * i + 1), p11 = read(2 * j + 1, 2 * i + 1);
        store(j, i, AColor{{(((p00.color.r + p10.color.r) + p01.color.r) + p11.color.r) * 0.25f,
                            (((p00.color.g + p10.color.g) + p01.color.g) + p11.color.g) * 0.25f,
                            (((p00.color.b + p10.color.b) + p01.color.b) + p11.color.b) * 0.25f},
                           (((p00.alpha + p10.alpha) + p01.alpha) + p11.alpha) * 0.25f});
      }
    }

    void downsampleAreaRow(int32_t i) const {
      const AreaTaps rowsTaps = areaTaps(i, source->height(), dest->height());
      for (int32_t j = 0; j < dest->width(); ++j) {
        const AreaTaps colTaps = areaTaps(j, source->width(), dest->width());
        AColor acc{};
        for (int32_t a = 0; a < 3; ++a) {
          for (int32_t b = 0; b < 3; ++b) {
            const float w = static_cast<float>(colTaps.weight[a] * rowsTaps.weight[b]);
            if (!(w > 0.0f)) continue;
            const AColor c = read(colTaps.index[a], rowsTaps.index[b]);
            acc = AColor{{std::fma(c.color.r, w, acc.color.r), std::fma(c.color.g, w, acc.color.g),
                          std::fma(c.color.b, w, acc.color.b)},
                         std::fma(c.alpha, w, acc.alpha)};
          }
        }
        store(j, i, acc);
      }
    }

    const BmpColorCorrector<T>* corrector = nullptr;
    int32_t jobCount = 1;
    bool exactHalf = false;
    Level* dest = nullptr;
    const Level* source = nullptr;
  };

  static CriticalSection& formatLock() {
    static CriticalSection section;
    return section;
  }

  static int32_t tapIndex(int32_t i, int32_t size, bool wrap) {
    if (wrap) {
      const int32_t r = i % size;
      return r < 0 ? r + size : r;
    }
    return i < 0 ? 0 : (i > size - 1 ? size - 1 : i);
  }

  // A clamped axis: the half texel outside either edge reads the edge; any
  // further out is outside the image.
  static bool clampFirstTap(int32_t& first, float& fraction, int32_t size) {
    if (first == -1) {
      first = 0;
      fraction = 0.0f;
    } else if (first == size) {
      first = size - 1;
      fraction = 0.0f;
    }
    return first >= 0 && first < size;
  }

  bool hasPixels() const { return levelZero_ && !levelZero_->isEmpty(); }

  // The level's pixels, built first when missing; null when they could not
  // be made.
  const Level* builtLevel(int32_t level) const {
    if (!levelBuilt_[level].load(std::memory_order_acquire)) {
      buildMipLevels(level);
      if (!levelBuilt_[level].load(std::memory_order_acquire)) return nullptr;
    }
    return levels_[level];
  }

  void fetchQuad(const Level& pixels, int32_t x0, int32_t y0, bool wrapU, bool wrapV, AColor out[4]) const {
    const int32_t w = pixels.width(), h = pixels.height();
    const int32_t xs[2] = {tapIndex(x0, w, wrapU), tapIndex(x0 + 1, w, wrapU)};
    const int32_t ys[2] = {tapIndex(y0, h, wrapV), tapIndex(y0 + 1, h, wrapV)};
    const T quad[4] = {*pixels.getPixel(xs[0], ys[0]), *pixels.getPixel(xs[1], ys[0]), *pixels.getPixel(xs[0], ys[1]),
                       *pixels.getPixel(xs[1], ys[1])};
    toAColors(colorCorrector_, quad, out, 4);
  }

  void fetchBlock3x3(const Level& pixels, int32_t x0, int32_t y0, bool wrapU, bool wrapV, AColor out[9]) const {
    const int32_t w = pixels.width(), h = pixels.height();
    T block[9];
    for (int32_t j = 0; j < 3; ++j) {
      const int32_t y = tapIndex(y0 + j, h, wrapV);
      for (int32_t i = 0; i < 3; ++i) block[j * 3 + i] = *pixels.getPixel(tapIndex(x0 + i, w, wrapU), y);
    }
    toAColors(colorCorrector_, block, out, 9);
  }

  void allocateLevelTables(int32_t n) {
    releaseLevelTables();
    levelPixelCounts_ = std::make_unique<int32_t[]>(n);
    levelWidths_ = std::make_unique<int32_t[]>(n);
    levelHeights_ = std::make_unique<int32_t[]>(n);
    levels_ = std::make_unique<Level*[]>(n);
    levelBuilt_ = std::make_unique<std::atomic<int32_t>[]>(n);
    numLevels_ = n;
  }

  // Deletes the built levels below level 0 and every table.
  void releaseLevelTables() {
    for (int32_t i = 1; i < numLevels_; ++i) delete levels_[i];
    levelPixelCounts_.reset();
    levelWidths_.reset();
    levelHeights_.reset();
    levels_.reset();
    levelBuilt_.reset();
    numLevels_ = 0;
  }

  // Back to level 0 alone, marked built.
  void resetLevelTables() {
    allocateLevelTables(1);
    levelPixelCounts_[0] = width_ * height_;
    levels_[0] = levelZero_.get();
    levelWidths_[0] = width_;
    levelHeights_[0] = height_;
    levelBuilt_[0].store(1, std::memory_order_release);
  }

  std::unique_ptr<Level> levelZero_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  float colorScale_ = 1.0f;
  int32_t numLevels_ = 0;
  std::unique_ptr<int32_t[]> levelPixelCounts_;
  std::unique_ptr<int32_t[]> levelWidths_;
  std::unique_ptr<int32_t[]> levelHeights_;
  // Entry 0 is levelZero_; the others are owned once built.
  std::unique_ptr<Level*[]> levels_;
  std::unique_ptr<std::atomic<int32_t>[]> levelBuilt_;
  mutable CriticalSection lock_;
  // Settings the bitmap manager may change while lookups run.
  std::atomic<int32_t> filterType_{0};
  std::atomic<int32_t> footprintFilter_{0};
  int32_t maxResolution_ = 0;
  int32_t firstLevel_ = -1;
  EWAParams filterParams_;
  TexWindows windows_;
  mutable ThreadManager* threadManager_ = nullptr;
  BmpColorCorrector<T> colorCorrector_;
  int32_t srgbHint_ = 0;

  static inline ThreadManager* sharedThreadManager_ = nullptr;
  static inline int32_t liveBufferCount_ = 0;
};

// The 28 formats are instantiated once, in the library.
#define KUTILS_MIPMAP_FORMATS(X)                                                                                    \
  X(RGBE32Bmp<1>) X(RGBE32Bmp<0>) X(AColorBmp) X(ColorBmp) X(Float2Bmp) X(HalfBmp) X(MonoAlphaU16Bmp)              \
  X(MonoAlphaU8Bmp) X(MonoFPBmp) X(MonoFPBmpMaya) X(MonoHalfBmp) X(MonoHalfBmpMaya) X(MonoS8Bmp) X(MonoS8BmpMaya) \
  X(MonoU16Bmp) X(MonoU16BmpMaya) X(MonoU8Bmp) X(MonoU8BmpMaya) X(RGB24Bmp) X(RGB24BmpMaya) X(RGB24BmpMayaSigned)   \
  X(RGB24BmpSigned) X(RGB32Bmp) X(RGB32BmpSigned) X(RGB48Bmp) X(RGB48BmpMaya) X(RGB64Bmp) X(RGB64BmpSigned)
#define KUTILS_MIPMAP_EXTERN(T) extern template class MipMapBmpBuf<T>;
KUTILS_MIPMAP_FORMATS(KUTILS_MIPMAP_EXTERN)
#undef KUTILS_MIPMAP_EXTERN

}  // namespace KUtils
