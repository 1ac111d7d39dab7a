#pragma once
// The whole levels of the in-memory mip-mapped buffer (mip_map_bmp_buf.h),
// their memory, and the jobs the buffer runs over them on its pool: building
// a level from the one above, converting level 0 into another format,
// testing every pixel and deriving alpha from luminance. Each job splits its
// level into bands of rows, one band per item.

#include <atomic>
#include <cmath>
#include <cstdint>

#include "kelo/valloc.h"
#include "kutils/bitmaps/array2d.h"
#include "kutils/bitmaps/transfer_function.h"
#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/mipmap/compact_pixels.h"
#include "kutils/mipmap/filter_kernels.h"
#include "kutils/mipmap/pixel_runs.h"
#include "kutils/threads/multithreaded.h"

namespace KUtils {

// Level memory comes from the renderer core's tagged allocator, booked under
// the tag open while it is allocated (1 for in-memory bitmaps).
struct VallocHeap {
  static void* allocate(int64_t bytes) { return bytes > 0 ? kelo::vmalloc(static_cast<size_t>(bytes)) : nullptr; }
  static void release(void* block) { kelo::vfree(block); }
};

// One whole level of pixels of format T.
template <class T>
using BmpLevel = Array2D<T, 1048576, VallocHeap>;

// Builds one band of rows of a level from the level above.
template <class T>
struct BmpLevelBuildJob final : MultiThreadedFor {
  using Level = BmpLevel<T>;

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
      store(j, i,
            AColor{{(((p00.color.r + p10.color.r) + p01.color.r) + p11.color.r) * 0.25f,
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

// Bands of rows of a source image converted into level 0 by the
// compaction rule of the pair.
template <class Src, class T>
struct BmpLevelCopyJob final : MultiThreadedFor {
  void processItem(int32_t item, std::atomic<int32_t>* cancel, uint32_t, int32_t) override {
    const int32_t h = src->height(), w = src->width();
    for (int32_t y = item * h / bandCount; y < (item + 1) * h / bandCount; ++y) {
      const Src* in = src->getPixel(0, y);
      T* out = dst->getPixel(0, y);
      for (int32_t x = 0; x < w; ++x) compact::convert(in[x], out[x]);
      if (cancel && cancel->load(std::memory_order_relaxed)) return;
    }
  }

  const BmpLevel<Src>* src = nullptr;
  BmpLevel<T>* dst = nullptr;
  int32_t bandCount = 1;
};

// Slices of rows of level 0; the first failing pixel clears the shared
// result and every slice stops at its next row.
template <class T, class Predicate>
struct BmpLevelScanJob final : MultiThreadedFor {
  void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
    const int32_t h = image->height(), w = image->width();
    for (int32_t y = item * h / sliceCount; y < (item + 1) * h / sliceCount; ++y) {
      const T* row = image->getPixel(0, y);
      for (int32_t x = 0; x < w; ++x) {
        if (!Predicate::holds(T::decode(row[x]))) {
          result.store(0);
          return;
        }
      }
      if (!result.load()) return;
    }
  }

  const BmpLevel<T>* image = nullptr;
  int32_t sliceCount = 1;
  std::atomic<int32_t> result{1};
};

// Bands of rows of level 0 whose alpha becomes the luminance of their
// colour.
template <class T>
struct BmpAlphaFromLuminanceJob final : MultiThreadedFor {
  void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
    const int32_t h = image->height(), w = image->width();
    for (int32_t y = item * h / bandCount; y < (item + 1) * h / bandCount; ++y) {
      T* row = image->getPixel(0, y);
      for (int32_t x = 0; x < w; ++x) {
        AColor c = T::decode(row[x]);
        c.alpha = pixel::lum(c.color.r, c.color.g, c.color.b);
        T::fromAColor(row[x], c);
      }
    }
  }

  BmpLevel<T>* image = nullptr;
  int32_t bandCount = 1;
};

}  // namespace KUtils
