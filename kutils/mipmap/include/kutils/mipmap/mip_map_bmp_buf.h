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
#include "kutils/errors/error_code.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/system/locks.h"
#include "kutils/mipmap/bmp_level_jobs.h"
#include "kutils/mipmap/compact_pixels.h"
#include "kutils/mipmap/level_data.h"
#include "kutils/mipmap/memory_layouts.h"
#include "kutils/mipmap/mip_map_buffer.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"

namespace KUtils {

template <class T>
class MipMapBmpBuf final : public MipMapBuffer<T, MipMapBmpBuf<T>> {
  using Base = MipMapBuffer<T, MipMapBmpBuf<T>>;

 public:
  using Level = BmpLevel<T>;
  // Lookups of a buffer without pixels answer the no-data colour.
  static constexpr bool kChecksPixelData = true;

  // `threadManager` (may be null: the format's shared pool) is not owned.
  MipMapBmpBuf(ThreadManager* threadManager, TransferFunction* transfer, int32_t srgbHint)
      : Base(threadManager, transfer, srgbHint, 0) {
    CriticalSectionGuard guard(formatLock());
    ++liveBufferCount_;
  }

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

  // Leaves no size either, as the tiled kind does, so a later setSize to the
  // old size allocates again.
  void freeMem() override {
    releaseLevelTables();
    if (levelZero_) levelZero_->freeMem();
    this->width_ = 0;
    this->height_ = 0;
  }

  // Reads the whole file into level 0. `honourWindows` keeps the file's
  // data and display windows; the two texts go to the PSD reader.
  ErrorCode load(const char* fileName, const char* layersA, const char* layersB, BmpLog*,
                 int32_t honourWindows) override;

  // `source` is `width` × `height` pixels, row after row, in `layout` (see
  // memory_layouts.h). A pair without colours is refused before anything
  // changes.
  ErrorCode loadFromMemory(const void* source, int32_t width, int32_t height, int32_t layout) override;

  bool isFileBacked() const override { return false; }

  // An opaque image of a format with alpha takes its luminance as alpha;
  // levels built before keep theirs.
  void alphaFromLuminance() override {
    if constexpr (kStoredAlpha<T>) {
      if (!hasPixelData() || !this->checkOpacity()) return;
      BmpAlphaFromLuminanceJob<T> job;
      job.image = levelZero_.get();
      job.bandCount = getDefaultNumThreads();
      runMultiThreaded(&job, this->threadManager_, job.bandCount, job.bandCount, nullptr, 1);
    }
  }

  // Writes one level-0 pixel in the format's encoding and widens the range.
  void setPixel(int32_t x, int32_t y, const AColor& colour) override {
    if (hasPixelData() && x >= 0 && y >= 0 && x < levelZero_->width() && y < levelZero_->height()) {
      levelZero_->setPixelAColor(x, y, colour);
    }
  }

  // Sets up the level tables once level 0 holds pixels: the number of
  // halvings of the longer side until it is 1, plus one, at least two.
  void prepareFiltering(int32_t enable) override {
    if (this->numLevels_ > 1 || !enable || !hasPixelData()) return;
    int32_t n = 1;
    for (int32_t s = std::max(this->width_, this->height_); s > 1; s = (s + 1) / 2) ++n;
    allocateLevelTables(std::max(n, 2));
    int32_t w = this->width_, h = this->height_;
    for (int32_t i = 0; i < this->numLevels_; ++i) {
      this->setLevelSize(i, w, h);
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
    levels_[0] = levelZero_.get();
    this->levelBuilt_[0].store(1, std::memory_order_release);
    this->prepareEllipseWeights();
  }

  // An empty (zero) image of the given size; nothing when the size is
  // already that.
  void setSize(int32_t width, int32_t height) override {
    if (width == this->width_ && height == this->height_) return;
    const VallocTagScope tag(1);
    freeMem();
    if (!levelZero_) levelZero_ = std::make_unique<Level>();
    levelZero_->setSize(width, height);
    if (!levelZero_->allocate()) {
      levelZero_->freeMem();
      return;
    }
    this->setSingleLevel(width, height);
    resetLevelTables();
  }

  void rawColorRange(AColor& min, AColor& max) const {
    min = AColor{};
    max = AColor{};
    if (levelZero_) levelZero_->getRange(min, max);
  }

  // The level-0 pixel, normalised and never corrected; zero outside.
  AColor getPixel(int32_t x, int32_t y) const override {
    if (!hasPixelData() || x < 0 || y < 0 || x >= levelZero_->width() || y >= levelZero_->height()) return AColor{};
    return T::decode(*levelZero_->getPixel(x, y));
  }

  int64_t getMemoryUsage() const override {
    int64_t bytes = levelZero_ ? levelZero_->getMemUsage() : 0;
    for (int32_t i = 1; i < this->numLevels_; ++i) {
      if (this->levelBuilt_[i].load(std::memory_order_acquire)) bytes += levels_[i]->getMemUsage();
    }
    return bytes;
  }

  // Describes level `level` in the BmpLevelData `record`, building it
  // first when needed; 0 when the format offers no level data or the level
  // cannot be had.
  int getLevelInfo(int32_t level, void* record) const override {
    auto& data = *static_cast<BmpLevelData*>(record);
    if (!writeLevelDataTraits<T>(data, &this->colorCorrector_)) return 0;
    if (level < 0 || level >= this->numLevels_ || !levels_) return 0;
    if (!this->levelBuilt_[level].load(std::memory_order_acquire)) buildMipLevels(level);
    if (!this->levelBuilt_[level].load(std::memory_order_acquire) || !levels_[level]) return 0;
    ImgBufferLayout layout;
    if (!levels_[level]->getMemoryLayout(layout)) return 0;
    data.layout = std::move(layout);
    return 1;
  }
  // Whole levels hold nothing to give back.
  void visitTiles(void*, int32_t, int32_t) override {}

  // A buffer of a smaller format holding the same picture when level 0 is
  // opaque, grey or both; null when no smaller format applies or the copy
  // fails. With `mayaAlpha` the destinations derive alpha from the colour
  // where such a format exists. This buffer stays complete either way.
  BmpFloatBuf* optimize(int32_t mayaAlpha) override;

  // A new buffer of format Dst holding this one's level 0 converted, or
  // null (void: no such format). The copy runs on this buffer's own pool;
  // a buffer on the format's shared pool leaves the copy to its format's.
  template <class Dst>
  BmpFloatBuf* convertTo() const;

  // Takes over `source`'s settings and transfer and converts its level 0
  // into this buffer's format, leaving one level; false, with nothing
  // converted, when the source has no pixels or memory runs out.
  template <class Src>
  bool copyLevelZero(const MipMapBmpBuf<Src>& source);

  // Level 0 as stored; null before the first load.
  const Level* levelZeroImage() const { return levelZero_.get(); }

  const char* getName(char* text, int32_t size) const override {
    return writeClassName(text, size, MipMapClass::Bmp, kFormatText<T>);
  }

  ThreadManager* threadManager() const {
    CriticalSectionGuard guard(this->lock_);
    return this->threadManager_;
  }

  PluginInterface* getInterface(uint64_t id) const override {
    if (id == BmpFloatBufCheckPixels::kId) return &checks_;
    if (id == TimeTrackerAccessInterface::kId) return &timeTrackerAccess_;
    return Base::getInterface(id);
  }

  // Tests every pixel of level 0, normalised and uncorrected, on the pool;
  // 0 without pixels.
  template <class Predicate>
  int scanLevelZero() const {
    if (!hasPixelData()) return 0;
    {
      CriticalSectionGuard guard(this->lock_);
      if (!this->threadManager_) this->threadManager_ = getThreadManager();
    }
    BmpLevelScanJob<T, Predicate> job;
    job.image = levelZero_.get();
    job.sliceCount = getDefaultNumThreads();
    runMultiThreaded(&job, this->threadManager_, job.sliceCount, job.sliceCount, nullptr, 1);
    return job.result.load();
  }

  // ---- what the shared lookups read ------------------------------------

  bool hasPixelData() const { return levelZero_ && !levelZero_->isEmpty(); }

  // Copies the pixels at `cols` × `rows` of a level, row-major, building the
  // level first when it is missing; false when it could not be built.
  bool readTaps(int32_t level, const int32_t* cols, int32_t nc, const int32_t* rows, int32_t nr, T* out) const {
    if (!this->levelBuilt_[level].load(std::memory_order_acquire)) {
      buildMipLevels(level);
      if (!this->levelBuilt_[level].load(std::memory_order_acquire)) return false;
    }
    const Level& pixels = *levels_[level];
    for (int32_t j = 0; j < nr; ++j) {
      for (int32_t i = 0; i < nc; ++i) out[j * nc + i] = *pixels.getPixel(cols[i], rows[j]);
    }
    return true;
  }

  // The elliptical sum over the level `context` was set up for; the no-data
  // colour when the level is out of range or cannot be built.
  AColor ellipseLevelColor(const EllipseFilterContext& context) const {
    const int32_t level = context.level;
    if (level < 0 || level >= this->numLevels_) return kNoDataColor;
    if (!this->levelBuilt_[level].load(std::memory_order_acquire)) {
      buildMipLevels(level);
      if (!this->levelBuilt_[level].load(std::memory_order_acquire)) return kNoDataColor;
    }
    struct Rows {
      const Level& pixels;
      const T* current = nullptr;
      void row(int32_t r) { current = pixels.getPixel(0, r); }
      const T* texel(int32_t c) const { return current + c; }
    } source{*levels_[level]};
    return this->sumEllipse(context, source);
  }

  // Makes levels 1 to `level` available, each built from the one above.
  // A level whose memory cannot be had stays unbuilt (its readers answer
  // as for missing data) and is tried again by the next call.
  void buildMipLevels(int32_t level) const;

 private:
  // Float formats hold their pixels transferred, so lookups need not.
  void applyTransferAtLoad() {
    if constexpr (T::correction == Correction::Float) {
      if (!this->colorCorrector_.transfer()) return;
      for (int32_t y = 0; y < this->height_; ++y) this->colorCorrector_.correctPixels(levelZero_->getPixel(0, y), this->width_);
    }
  }

  // The check interface, answered by this buffer.
  class CheckPixels final : public BmpFloatBufCheckPixels {
   public:
    explicit CheckPixels(const MipMapBmpBuf& owner) : owner_(owner) {}
    PluginBase* getOwner() const override { return const_cast<MipMapBmpBuf*>(&owner_); }
    int checkOpacity() override { return owner_.checkOpacity(); }
    int checkIfMonochrome() override { return owner_.checkIfMonochrome(); }

   private:
    const MipMapBmpBuf& owner_;
  };

  static CriticalSection& formatLock() {
    static CriticalSection section;
    return section;
  }

  void allocateLevelTables(int32_t n) {
    releaseLevelTables();
    this->allocateTables(n);
    levels_ = std::make_unique<Level*[]>(n);
  }

  // Deletes the built levels below level 0 and every table.
  void releaseLevelTables() {
    for (int32_t i = 1; i < this->numLevels_; ++i) delete levels_[i];
    levels_.reset();
    this->releaseTables();
  }

  // Back to level 0 alone, marked built.
  void resetLevelTables() {
    allocateLevelTables(1);
    this->setLevelSize(0, this->width_, this->height_);
    levels_[0] = levelZero_.get();
    this->levelBuilt_[0].store(1, std::memory_order_release);
  }

  mutable CheckPixels checks_{*this};
  // Kept for the interface; whole images read no tiles to mark.
  TimeTracker* timeTracker_ = nullptr;
  mutable TimeTrackerAccess<MipMapBmpBuf> timeTrackerAccess_{*this, timeTracker_};
  std::unique_ptr<Level> levelZero_;
  // Entry 0 is levelZero_; the others are owned once built.
  std::unique_ptr<Level*[]> levels_;

  template <class>
  friend class MipMapBmpBuf;

  static inline ThreadManager* sharedThreadManager_ = nullptr;
  static inline int32_t liveBufferCount_ = 0;
};

}  // namespace KUtils

#include "kutils/mipmap/mip_map_bmp_buf_levels.h"

namespace KUtils {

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
