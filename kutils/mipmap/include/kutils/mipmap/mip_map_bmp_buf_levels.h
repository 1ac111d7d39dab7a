/*
 * Fills level 0 of an in-memory bitmap from a file, from caller pixels or from another buffer's
 * level 0, and builds the smaller levels on demand. Each successful fill resets the tables to
 * level 0 alone, so filtering has to be prepared again before lower levels can be built. Those are
 * made under the buffer's lock, one from the next larger, and published through per-level flags.
 * Optimising tests level 0 for opacity and greyness, then hands out a newly allocated buffer of a
 * smaller format.
 */
#pragma once
// How the in-memory mip-mapped buffer (mip_map_bmp_buf.h) fills its levels:
// level 0 loaded from a file or from memory, the lower levels built from the
// one above, and level 0 converted into a smaller format.

#include <memory>
#include <type_traits>

#include "kutils/mipmap/mip_map_bmp_buf.h"

namespace KUtils {

template <class T>
ErrorCode MipMapBmpBuf<T>::load(const char* fileName, const char* layersA, const char* layersB, BmpLog*,
                                int32_t honourWindows) {
  const VallocTagScope tag(1);
  if (!levelZero_) levelZero_ = std::make_unique<Level>();
  IMGINFO info{};
  ErrorCode error = LoadImageFile(fileName, layersA, layersB, levelZero_.get(), &info);
  if (error) {
    // The reader writes straight into level 0, so a failed read also costs the previous image.
    freeMem();
    return error;
  }
  this->setSingleLevel(info.width, info.height);
  const int32_t* d = info.dataWindow;
  const int32_t* s = info.displayWindow;
  this->setFileWindows(honourWindows, TexWindow{d[0], d[1], d[2], d[3]}, TexWindow{s[0], s[1], s[2], s[3]});
  // Needs the image size, so it follows the call that sets it.
  applyTransferAtLoad();
  resetLevelTables();
  return {};
}

template <class T>
ErrorCode MipMapBmpBuf<T>::loadFromMemory(const void* source, int32_t width, int32_t height, int32_t layout) {
  if (!source || width < 0 || height < 0) return imageErrorToErrorCode(3);
  if (layout != 0 && !static_cast<const ColourAlphaPixels*>(source)->colours) return imageErrorToErrorCode(3);
  const VallocTagScope tag(1);
  if (!levelZero_) levelZero_ = std::make_unique<Level>();
  levelZero_->setSize(width, height);
  if (!levelZero_->allocate()) {
    // Nothing of the old image may stay addressable through stale tables.
    releaseLevelTables();
    levelZero_->freeMem();
    return imageErrorToErrorCode(4);
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The index is widened before multiplying: in a 50000 × 50000 image the last row starts at
      // 2499950000, beyond the int32_t range.
      levelZero_->setPixelAColor(x, y, layoutPixel<T>(source, layout, int64_t{y} * width + x));
    }
  }
  this->setSingleLevel(width, height);
  resetLevelTables();
  applyTransferAtLoad();
  return {};
}

// The first matching case decides alone: an opaque grey image whose format has no opaque-grey
// destination gives null, without trying the merely opaque one. The caller owns a returned buffer.
template <class T>
BmpFloatBuf* MipMapBmpBuf<T>::optimize(int32_t mayaAlpha) {
  using D = compact::Destinations<T>;
  constexpr bool greyAlone = !std::is_void_v<typename D::Grey> || !std::is_void_v<typename D::GreyMaya>;
  const bool opaque = this->checkOpacity() != 0;
  // With alpha in use only dropping colour can help, so the greyness test is skipped when no such
  // destination exists.
  if (!opaque && !greyAlone) return nullptr;
  const bool grey = this->checkIfMonochrome() != 0;
  if (opaque && grey) {
    return mayaAlpha ? convertTo<typename D::OpaqueGreyMaya>() : convertTo<typename D::OpaqueGrey>();
  }
  if (opaque) return mayaAlpha ? convertTo<typename D::OpaqueMaya>() : convertTo<typename D::Opaque>();
  if (grey) return mayaAlpha ? convertTo<typename D::GreyMaya>() : convertTo<typename D::Grey>();
  return nullptr;
}

template <class T>
template <class Dst>
BmpFloatBuf* MipMapBmpBuf<T>::convertTo() const {
  if constexpr (std::is_void_v<Dst>) {
    return nullptr;
  } else {
    // Read before formatLock is taken: elsewhere formatLock is acquired while lock_ is held, and
    // the reverse nesting could deadlock.
    ThreadManager* pool = threadManager();
    {
      CriticalSectionGuard guard(formatLock());
      // The shared pool is deleted with the last buffer of this format, which the copy may
      // outlive. A caller's pool is passed on and must outlive the copy too.
      if (pool == sharedThreadManager_) pool = nullptr;
    }
    auto copy = std::make_unique<MipMapBmpBuf<Dst>>(pool, nullptr, 0);
    if (!copy->copyLevelZero(*this)) {
      copy->freeMem();
      return nullptr;
    }
    return copy.release();
  }
}

template <class T>
template <class Src>
bool MipMapBmpBuf<T>::copyLevelZero(const MipMapBmpBuf<Src>& source) {
  const typename MipMapBmpBuf<Src>::Level* from = source.levelZeroImage();
  if (!from || from->isEmpty()) return false;
  const VallocTagScope tag(1);
  this->width_ = source.getWidth();
  this->height_ = source.getHeight();
  this->colorScale_ = source.getScale();
  this->filterType_.store(source.getFilterType(), std::memory_order_relaxed);
  this->footprintFilter_.store(source.getFootprintFilter(), std::memory_order_relaxed);
  this->filterParams_ = source.getFilterParams();
  this->windows_ = source.windows();
  this->colorCorrector_.setTransferFunction(source.colorCorrector().transfer());
  this->srgbHint_ = source.srgbHint();
  if (!levelZero_) levelZero_ = std::make_unique<Level>();
  levelZero_->setSize(from->width(), from->height());
  if (!levelZero_->allocate()) return false;
  {
    CriticalSectionGuard guard(this->lock_);
    if (!this->threadManager_) this->threadManager_ = getThreadManager();
  }
  BmpLevelCopyJob<Src, T> job;
  job.src = from;
  job.dst = levelZero_.get();
  job.bandCount = getDefaultNumThreads();
  runMultiThreaded(&job, this->threadManager_, job.bandCount, job.bandCount, nullptr, 1);
  AColor min{}, max{};
  from->getRange(min, max);
  levelZero_->updateRange(min);
  levelZero_->updateRange(max);
  resetLevelTables();
  return true;
}

// `level` must lie within the tables; nothing here checks it. The lock is held for the whole
// build, so other threads needing a missing level wait.
template <class T>
void MipMapBmpBuf<T>::buildMipLevels(int32_t level) const {
  CriticalSectionGuard guard(this->lock_);
  // Another thread may have built the level while this one waited for the lock.
  if (this->levelBuilt_[level].load(std::memory_order_relaxed)) return;
  const VallocTagScope tag(1);
  if (!this->threadManager_) this->threadManager_ = getThreadManager();
  const int32_t n = getDefaultNumThreads();
  BmpLevelBuildJob<T> job;
  job.corrector = &this->colorCorrector_;
  const int32_t* widths = this->levelWidths_.get();
  const int32_t* heights = this->levelHeights_.get();
  for (int32_t l = 1; l <= level; ++l) {
    if (this->levelBuilt_[l].load(std::memory_order_relaxed)) continue;
    auto dest = std::make_unique<Level>();
    dest->setSize(widths[l], heights[l]);
    if (!dest->allocate()) return;  // tried again by the next call
    job.jobCount = n;
    // True only when both sides halve evenly: 8 × 4 to 4 × 2 qualifies, 6 × 5 to 3 × 3 does not,
    // since 2 × 3 is not 5.
    job.exactHalf = widths[l - 1] == 2 * widths[l] && heights[l - 1] == 2 * heights[l];
    job.dest = dest.get();
    job.source = levels_[l - 1];
    runMultiThreaded(&job, this->threadManager_, n, n, nullptr, 1);
    levels_[l] = dest.release();
    // Stored last, so a reader that sees the flag also sees the pointer and finished pixels.
    // Levels completed before a later allocation failure stay usable.
    this->levelBuilt_[l].store(1, std::memory_order_release);
  }
}

}  // namespace KUtils
