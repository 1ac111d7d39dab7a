#pragma once
// What the in-memory and the tiled mip-mapped buffers share: the level
// tables, the settings, the windows, the colour corrector and every lookup.
// The lookups reach pixels only through the kind's readTaps, which copies
// the stored pixels at the given columns and rows of a level (building the
// level, or holding its tiles, as the kind needs) and answers false when
// the level cannot be had.
//
// Lookups run on many threads at once and write nothing; the settings are
// single-word stores the bitmap manager may make while they run.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "kutils/bitmaps/transfer_function.h"
#include "kutils/system/locks.h"
#include "kutils/mipmap/check_pixels.h"
#include "kutils/mipmap/ellipse_footprint.h"
#include "kutils/mipmap/ellipse_weights.h"
#include "kutils/mipmap/filter_kernels.h"
#include "kutils/mipmap/footprint_filters.h"
#include "kutils/mipmap/format_names.h"
#include "kutils/mipmap/mip_map_bmp_float_buf.h"
#include "kutils/mipmap/pixel_runs.h"
#include "kutils/mipmap/texture_addressing.h"

namespace KUtils {

class ThreadManager;

// The extension part through which the renderer core hands a buffer its
// time tracker (tile reads are marked on it).
template <class Owner>
class TimeTrackerAccess final : public TimeTrackerAccessInterface {
 public:
  TimeTrackerAccess(const Owner& owner, TimeTracker*& tracker) : owner_(owner), tracker_(tracker) {}
  PluginBase* getOwner() const override { return const_cast<Owner*>(&owner_); }
  void setTimeTracker(TimeTracker* tracker) override { tracker_ = tracker; }

 private:
  const Owner& owner_;
  TimeTracker*& tracker_;
};

template <class T, class Kind>
class MipMapBuffer : public MipMapBmpFloatBuf {
 public:
  MipMapBuffer(const MipMapBuffer&) = delete;
  MipMapBuffer& operator=(const MipMapBuffer&) = delete;

  // ---- lookups -----------------------------------------------------------

  // The nearest level-0 pixel, corrected, divided by the colour scale.
  AColor lookupNearest(const Vector2& uv, int32_t wrapMode) const override {
    if (!kind().hasPixelData()) return kNoDataColor;
    double x = 0.0, y = 0.0;
    if (!mapUVToTexel(windows_, uv, x, y, wrapMode)) return AColor{};
    AColor c{};
    if (numLevels_ >= 1) {
      const int32_t col = tapIndex(floorToInt(x), levelWidths_[0], wrapMode == 1 || wrapMode == 2);
      const int32_t row = tapIndex(floorToInt(y), levelHeights_[0], wrapMode == 1 || wrapMode == 3);
      T pixel{};
      if (kind().readTaps(0, &col, 1, &row, 1, &pixel)) colorCorrector_.toAColor(c, pixel);
    }
    return AColor{{c.color.r / colorScale_, c.color.g / colorScale_, c.color.b / colorScale_}, c.alpha / colorScale_};
  }

  AColor lookupBilinear(const Vector2& uv, int32_t wrapMode) const override { return getLevelColor(uv, 0, wrapMode); }

  // Trilinear by default: the two levels around the footprint's geometric
  // mean in level-0 pixels, each filtered by the buffer's filter.
  AColor lookupBox(const Vector2& uv, const Vector2& footprint, int32_t wrapMode) const override;

  // Dispatch on the footprint filter; filters other than the four read as
  // the box.
  AColor lookupFiltered(const Vector2& uv, const Vector2& d1, const Vector2& d2, int32_t wrapMode) const override;

  AColor getLevelColor(const Vector2& uv, int32_t level, int32_t wrapMode) const override {
    double u = 0.0, v = 0.0;
    if (!mapUVToWindow(windows_, uv, u, v, wrapMode != 0 ? 1 : 0)) return AColor{};
    return sampleLevel(u, v, level, wrapMode);
  }

  // The filtered colour of one level at normalised coordinates (u, v) in
  // [0, 1]; the level is clamped to the existing ones and `firstLevel`.
  AColor sampleLevel(double u, double v, int32_t level, int32_t wrapMode) const;

  // The corrected colour of pixel (x, y) of a level; zero outside it or
  // when the level cannot be had.
  AColor getLevelPixel(int32_t x, int32_t y, int32_t level) const override {
    if (!kind().hasPixelData() || level < 0 || level >= numLevels_) return AColor{};
    if (x < 0 || y < 0 || x >= levelWidths_[level] || y >= levelHeights_[level]) return AColor{};
    T pixel{};
    AColor c{};
    if (!kind().readTaps(level, &x, 1, &y, 1, &pixel)) return c;
    return colorCorrector_.toAColor(c, pixel);
  }

  // The Gaussian-weighted sum over the texel box of `context`'s ellipse,
  // rows from y0 down and columns from x0 across, the quadratic form
  // advanced by forward differences; the box wraps around the level's
  // edges. `source` reaches the texels: row(r) before each stored row r,
  // then texel(c), null for a texel without pixels (read as zero). Each
  // product and sum is rounded on its own: no fused multiply-adds.
  template <class Source>
  AColor sumEllipse(const EllipseFilterContext& context, Source& source) const;

  // The elliptical filter at (u, v), normalised with v running with the
  // rows, for vectors in the same orientation: the floor level of the
  // footprint, blended with the next one unless the buffer asks for one.
  AColor getEllipticalColor(const Vector2& uv, const Vector2& d1, const Vector2& d2,
                            EllipseFilterContext& context) const {
    if (numLevels_ < 1) return AColor{};
    if (!getEllipseLevel(d1, d2, context)) return getCoarsestColor(*this);
    const float lod = context.lod;
    const int32_t level = static_cast<int32_t>(std::floor(lod));
    auto levelColour = [&](int32_t l) {
      context.level = l;
      return setupEllipse(uv, d1, d2, context) ? kind().ellipseLevelColor(context) : getCoarsestColor(*this);
    };
    AColor c0 = levelColour(level);
    const float frac = lod - static_cast<float>(level);
    if (context.singleLevel == 0 && frac != 0.0f && lod != 0.0f &&
        lod != static_cast<float>(numLevels_) - 1.0f) {
      const AColor c1 = levelColour(level + 1);
      c0 = AColor{{std::fma(frac, c1.color.r - c0.color.r, c0.color.r),
                   std::fma(frac, c1.color.g - c0.color.g, c0.color.g),
                   std::fma(frac, c1.color.b - c0.color.b, c0.color.b)},
                  std::fma(frac, c1.alpha - c0.alpha, c0.alpha)};
    }
    return c0;
  }

  // ---- sizes and settings ------------------------------------------------

  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }
  int getAuxValue() const override { return 0; }
  float getScale() const override { return colorScale_; }

  void setTransferFunction(TransferFunction* transfer) override { colorCorrector_.setTransferFunction(transfer); }

  // The level-0 colour range (for a tiled file before its levels exist, the
  // one its header states), through the transfer when there is one.
  void getColorRange(AColor& min, AColor& max) const override {
    kind().rawColorRange(min, max);
    colorCorrector_.correctRange(min, max);
  }

  // 1: floating-point pixels; 2: one channel (grey, alone or with alpha);
  // 4: the file was taken for sRGB-encoded.
  int getFlags() const override {
    return (T::sampleType == kSampleFloat ? 1 : 0) | (kGreyFormat<T> ? 2 : 0) | (srgbHint_ != 0 ? 4 : 0);
  }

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
  // A change of sharpness (a NaN on either side counts as none) asks for a
  // new weight table.
  void setFilterParams(const EWAParams& params) override {
    CriticalSectionGuard guard(lock_);
    if (params.alpha < filterParams_.alpha || params.alpha > filterParams_.alpha) {
      ellipseWeightsReady_.store(0, std::memory_order_relaxed);
    }
    filterParams_ = params;
  }

  // The weight table for the current sharpness, built on first need.
  const EllipseWeights& ellipseWeights() const {
    if (!ellipseWeightsReady_.load(std::memory_order_acquire)) {
      CriticalSectionGuard guard(lock_);
      if (!ellipseWeightsReady_.load(std::memory_order_relaxed)) buildWeights();
    }
    return *ellipseWeights_.current();
  }
  bool ellipseWeightsReady() const { return ellipseWeightsReady_.load(std::memory_order_acquire) != 0; }

  // Formats without an alpha of their own are opaque, grey formats grey,
  // without looking; the others ask the kind to scan.
  int checkOpacity() const {
    if constexpr (!kStoredAlpha<T>) {
      return 1;
    } else {
      return kind().template scanLevelZero<OpaquePredicate>();
    }
  }
  int checkIfMonochrome() const {
    if constexpr (kGreyFormat<T>) {
      return 1;
    } else {
      return kind().template scanLevelZero<MonochromePredicate>();
    }
  }

  int32_t getFilterType() const { return filterType_.load(std::memory_order_relaxed); }
  int32_t getFootprintFilter() const { return footprintFilter_.load(std::memory_order_relaxed); }
  EWAParams getFilterParams() const {
    CriticalSectionGuard guard(lock_);
    return filterParams_;
  }
  const BmpColorCorrector<T>& colorCorrector() const { return colorCorrector_; }
  int32_t srgbHint() const { return srgbHint_; }
  int32_t firstLevel() const { return firstLevel_; }
  const TexWindows& windows() const { return windows_; }
  bool isLevelBuilt(int32_t level) const { return levelBuilt_[level].load(std::memory_order_acquire) != 0; }

 protected:
  MipMapBuffer(ThreadManager* threadManager, TransferFunction* transfer, int32_t srgbHint, int32_t maxResolution)
      : maxResolution_(maxResolution), threadManager_(threadManager), srgbHint_(srgbHint) {
    colorCorrector_.setTransferFunction(transfer);
  }
  ~MipMapBuffer() override = default;

  static int32_t tapIndex(int32_t i, int32_t size, bool wrap) {
    if (wrap) {
      const int32_t r = i % size;
      return r < 0 ? r + size : r;
    }
    return i < 0 ? 0 : (i > size - 1 ? size - 1 : i);
  }

  // Called by the set-up: the elliptical filter gets its table up front.
  void prepareEllipseWeights() {
    if (footprintFilter_.load(std::memory_order_relaxed) != static_cast<int32_t>(FootprintFilter::Elliptical)) return;
    CriticalSectionGuard guard(lock_);
    buildWeights();
  }

  // Tables of n levels with nothing built.
  void allocateTables(int32_t n) {
    releaseTables();
    levelPixelCounts_ = std::make_unique<int32_t[]>(n);
    levelWidths_ = std::make_unique<int32_t[]>(n);
    levelHeights_ = std::make_unique<int32_t[]>(n);
    levelBuilt_ = std::make_unique<std::atomic<int32_t>[]>(n);
    numLevels_ = n;
  }
  void releaseTables() {
    levelPixelCounts_.reset();
    levelWidths_.reset();
    levelHeights_.reset();
    levelBuilt_.reset();
    numLevels_ = 0;
  }
  void setLevelSize(int32_t level, int32_t w, int32_t h) {
    levelWidths_[level] = w;
    levelHeights_[level] = h;
    levelPixelCounts_[level] = w * h;
  }
  // Level 0 alone, covering the whole image.
  void setSingleLevel(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    colorScale_ = 1.0f;
    windows_ = TexWindows{{0, 0, width, height}, {0, 0, width, height}, 0};
  }
  // A file's own windows when asked for and present; else the whole image.
  void setFileWindows(int32_t honourWindows, const TexWindow& data, const TexWindow& display) {
    if (honourWindows && (data.width != 0 || data.height != 0)) {
      windows_ = TexWindows{display, data, display == data ? 0 : 1};
    }
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  float colorScale_ = 1.0f;
  int32_t numLevels_ = 0;
  std::unique_ptr<int32_t[]> levelPixelCounts_;
  std::unique_ptr<int32_t[]> levelWidths_;
  std::unique_ptr<int32_t[]> levelHeights_;
  std::unique_ptr<std::atomic<int32_t>[]> levelBuilt_;
  mutable CriticalSection lock_;
  std::atomic<int32_t> filterType_{0};
  std::atomic<int32_t> footprintFilter_{0};
  int32_t maxResolution_ = 0;
  int32_t firstLevel_ = -1;
  EWAParams filterParams_;
  mutable EllipseWeightsSet ellipseWeights_;
  mutable std::atomic<int32_t> ellipseWeightsReady_{0};
  TexWindows windows_;
  mutable ThreadManager* threadManager_ = nullptr;
  BmpColorCorrector<T> colorCorrector_;
  int32_t srgbHint_ = 0;

 private:
  const Kind& kind() const { return static_cast<const Kind&>(*this); }

  AColor lookupElliptical(const Vector2& uv, const Vector2& d1, const Vector2& d2, int32_t wrapMode) const;

  // The box lookup at the level of the ellipse's minor axis, the axis
  // widened so the ratio of the axes stays within maxAnisotropy.
  AColor lookupMinorAxis(const Vector2& uv, const Vector2& d1, const Vector2& d2, int32_t wrapMode) const;

  // Under lock_.
  void buildWeights() const {
    ellipseWeights_.publish(buildEllipseWeights(filterParams_.alpha));
    ellipseWeightsReady_.store(1, std::memory_order_release);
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

  // n × n taps, row-major, converted in one run.
  bool fetch(int32_t level, const int32_t* cols, const int32_t* rows, int32_t n, T* pixels, AColor* taps) const {
    if (!kind().readTaps(level, cols, n, rows, n, pixels)) return false;
    toAColors(colorCorrector_, pixels, taps, n * n);
    return true;
  }
};

}  // namespace KUtils

#include "kutils/mipmap/mip_map_buffer_lookups.h"
