#pragma once
// Reading channel pixels of a render region: colour corrections supplied by
// the caller, the 2x enlargement of half-resolution channels, and the row
// reader that hands out runs of channel values, in place where possible.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kutils/pixels/channel_buffer.h"
#include "kutils/colour/color.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/pixels/region_data.h"

namespace KUtils {

// A colour correction supplied by the caller. `begin` announces the copies
// (whether several threads will call `apply` at once, and the region's
// colour-correction context), `apply` corrects colours (and sees alphas,
// three equal floats per pixel, or null) of `count` pixels from column x of
// row y, `end` closes the copies. The library never deletes a correction.
class ColCor {
 public:
  virtual void apply(Color* colours, Color* alphas, int32_t count, int32_t x, int32_t y, int32_t mode) = 0;
  virtual void begin(int32_t mode, int32_t severalThreads, int32_t context) = 0;
  virtual void end(int32_t mode) = 0;

 protected:
  ~ColCor() = default;
};

// The correction mode of a request mode: 0 -> 0, 4 -> 2, 5 -> 3, else 1.
int32_t correctionMode(int32_t mode);

// An extension a region may carry: where the colours that corrections see
// come from. 0: the channel; 1: black; anything else: not copied.
class ColorSourceExtension : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2020102918;
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  virtual int32_t getColorSourceMode(const RegionChannel& channel) = 0;
};

// Sample callbacks of upsampleRow2x: Derived provides `getSample(element)`,
// returning the T at that element of a half-resolution image, and
// `putSample(value, index)`, storing an enlarged sample.
template <class T, class Derived>
class SamplePixelsCB {
 public:
  Derived& derived() { return static_cast<Derived&>(*this); }
};

// Samples of a channel store written into an array.
template <class T>
class GenericSampleCB : public SamplePixelsCB<T, GenericSampleCB<T>> {
 public:
  GenericSampleCB(const ChannelBuffer& source, T* output) : source_(&source), output_(output) {}
  T getSample(int32_t element) const {
    T value;
    std::memcpy(&value, source_->element(element), sizeof value);
    return value;
  }
  void putSample(const T& value, int32_t index) { output_[index] = value; }

 private:
  const ChannelBuffer* source_;
  T* output_;
};

// AColor samples split into a colour array (when wanted) and alpha triples.
class AColorToColorSampleCB : public SamplePixelsCB<AColor, AColorToColorSampleCB> {
 public:
  AColorToColorSampleCB(const ChannelBuffer& source, Color* colours, Color* alphas)
      : source_(&source), colours_(colours), alphas_(alphas) {}
  AColor getSample(int32_t element) const {
    AColor value;
    std::memcpy(&value, source_->element(element), sizeof value);
    return value;
  }
  // `colours` null: only the alphas are stored.
  void putSample(const AColor& value, int32_t index) {
    if (colours_) colours_[index] = value.color;
    alphas_[index] = {value.alpha, value.alpha, value.alpha};
  }

 private:
  const ChannelBuffer* source_;
  Color* colours_;
  Color* alphas_;
};

namespace UpsampleDetail {

template <class T>
inline constexpr size_t kComponents = sizeof(T) / sizeof(float);

// fy * (fx * s11 + (1 - fx) * s10) + (1 - fy) * (fx * s01 + (1 - fx) * s00),
// component by component (s<row><column>).
template <class T>
T blend(const T& s00, const T& s01, const T& s10, const T& s11, float fx, float fy) {
  using Floats = std::array<float, kComponents<T>>;
  const auto a = std::bit_cast<Floats>(s00), b = std::bit_cast<Floats>(s01);
  const auto c = std::bit_cast<Floats>(s10), d = std::bit_cast<Floats>(s11);
  Floats out;
  for (size_t k = 0; k < out.size(); ++k) {
    out[k] = fy * (fx * d[k] + (1.0f - fx) * c[k]) + (1.0f - fy) * (fx * b[k] + (1.0f - fx) * a[k]);
  }
  return std::bit_cast<T>(out);
}

}  // namespace UpsampleDetail

// Writes `count` samples of row y, from column x on, of the bilinear 2x
// enlargement of a half-resolution image: (width / 2) x (height / 2) samples
// with a row stride of `width`. Output pixel 2k is 3/4 of source column k and
// 1/4 of column k - 1, pixel 2k + 1 is 3/4 of k and 1/4 of k + 1; edges repeat.
template <class T, class Derived>
void upsampleRow2x(int32_t width, int32_t height, int32_t x, int32_t y, int32_t count,
                   SamplePixelsCB<T, Derived>& callback) {
  Derived& cb = callback.derived();
  const int32_t lastColumn = width / 2 - 1;
  const int32_t lastRow = height / 2 - 1;
  const float sy = static_cast<float>(y) * 0.5f - 0.25f;
  const float floorY = std::floor(sy);
  const float fy = sy - floorY;
  // An empty half image (width or height below 2) reads its first element.
  const int32_t r0 = std::max(0, std::min(static_cast<int32_t>(floorY), lastRow));
  const int32_t r1 = std::max(0, std::min(lastRow, static_cast<int32_t>(floorY) + 1));
  const int64_t row0 = int64_t{r0} * width;
  const int64_t row1 = int64_t{r1} * width;

  // Consecutive outputs mostly share their column pair: fetch on a change.
  int32_t fetched0 = -1, fetched1 = -1;
  T s00{}, s01{}, s10{}, s11{};
  for (int32_t i = 0; i < count; ++i) {
    const float sx = static_cast<float>(x + i) * 0.5f - 0.25f;
    const float floorX = std::floor(sx);
    const float fx = sx - floorX;
    const int32_t c0 = std::max(0, std::min(static_cast<int32_t>(floorX), lastColumn));
    const int32_t c1 = std::max(0, std::min(lastColumn, static_cast<int32_t>(floorX) + 1));
    if (c0 != fetched0 || c1 != fetched1) {
      s00 = cb.getSample(static_cast<int32_t>(row0 + c0));
      s01 = cb.getSample(static_cast<int32_t>(row0 + c1));
      s10 = cb.getSample(static_cast<int32_t>(row1 + c0));
      s11 = cb.getSample(static_cast<int32_t>(row1 + c1));
      fetched0 = c0;
      fetched1 = c1;
    }
    cb.putSample(UpsampleDetail::blend(s00, s01, s10, s11, fx, fy), i);
  }
}

// Hands out runs of a channel's values (and of an alpha channel's colours)
// along a row, enlarging half-resolution channels into work buffers when
// asked and pointing straight into the storage otherwise.
class ChannelRowReader {
 public:
  // `alpha` may be null. The work buffers of `bufferBytes` bytes each are
  // needed only when a channel is enlarged.
  ChannelRowReader(int32_t regionWidth, int32_t regionHeight, const RegionChannel& channel,
                   const RegionChannel* alpha, void* valueBuffer, Color* alphaBuffer, int32_t bufferBytes,
                   bool enlarge);

  // The number n <= count of pixels from region pixel (x, y) on for which
  // `values` (and `alphas`, or null without alpha channel) hold contiguous
  // values.
  int32_t readRun(int32_t x, int32_t y, int32_t count, const void** values, const Color** alphas);

 private:
  static constexpr uint32_t kEnlargeChannel = 0x1;
  static constexpr uint32_t kEnlargeAlpha = 0x2;
  static constexpr uint32_t kHasAlpha = 0x4;

  void enlargeValues(int32_t x, int32_t y, int32_t count);

  int32_t width_;
  int32_t height_;
  const RegionChannel* channel_;
  const RegionChannel* alpha_;
  void* values_;
  Color* alphas_;
  int32_t elementSize_;
  int32_t valueCapacity_;
  int32_t alphaCapacity_;
  uint32_t flags_;
};

}  // namespace KUtils
