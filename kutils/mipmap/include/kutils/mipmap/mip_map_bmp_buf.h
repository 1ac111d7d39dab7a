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
#include "kutils/mipmap/compact_pixels.h"
#include "kutils/mipmap/level_data.h"
#include "kutils/mipmap/memory_layouts.h"
#include "kutils/mipmap/mip_map_buffer.h"
#include "kutils/threads/multithreaded.h"
#include "kutils/threads/thread_manager.h"

namespace KUtils {

// Level memory comes from the renderer core's tagged allocator, booked under
// the tag open while it is allocated (1 for in-memory bitmaps).
struct VallocHeap {
  static void* allocate(int64_t bytes) { return bytes > 0 ? kelo::vmalloc(static_cast<size_t>(bytes)) : nullptr; }
  static void release(void* block) { kelo::vfree(block); }
};

template <class T>
class MipMapBmpBuf final : public MipMapBuffer<T, MipMapBmpBuf<T>> {
  using Base = MipMapBuffer<T, MipMapBmpBuf<T>>;

 public:
  using Level = Array2D<T, 1048576, VallocHeap>;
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
                 int32_t honourWindows) override {
    const VallocTagScope tag(1);
    if (!levelZero_) levelZero_ = std::make_unique<Level>();
    IMGINFO info{};
    ErrorCode error = LoadImageFile(fileName, layersA, layersB, levelZero_.get(), &info);
    if (error) {
      freeMem();
      return error;
    }
    this->setSingleLevel(info.width, info.height);
    const int32_t* d = info.dataWindow;
    const int32_t* s = info.displayWindow;
    this->setFileWindows(honourWindows, TexWindow{d[0], d[1], d[2], d[3]}, TexWindow{s[0], s[1], s[2], s[3]});
    applyTransferAtLoad();
    resetLevelTables();
    return {};
  }

  // `source` is `width` × `height` pixels, row after row, in `layout` (see
  // memory_layouts.h). A pair without colours is refused before anything
  // changes.
  ErrorCode loadFromMemory(const void* source, int32_t width, int32_t height, int32_t layout) override {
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
        levelZero_->setPixelAColor(x, y, layoutPixel<T>(source, layout, int64_t{y} * width + x));
      }
    }
    this->setSingleLevel(width, height);
    resetLevelTables();
    applyTransferAtLoad();
    return {};
  }

  bool isFileBacked() const override { return false; }

  // An opaque image of a format with alpha takes its luminance as alpha;
  // levels built before keep theirs.
  void alphaFromLuminance() override {
    if constexpr (kStoredAlpha<T>) {
      if (!hasPixelData() || !this->checkOpacity()) return;
      AlphaFromLuminanceMT job;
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
  BmpFloatBuf* optimize(int32_t mayaAlpha) override {
    using D = compact::Destinations<T>;
    constexpr bool greyAlone = !std::is_void_v<typename D::Grey> || !std::is_void_v<typename D::GreyMaya>;
    const bool opaque = this->checkOpacity() != 0;
    if (!opaque && !greyAlone) return nullptr;
    const bool grey = this->checkIfMonochrome() != 0;
    if (opaque && grey) {
      return mayaAlpha ? convertTo<typename D::OpaqueGreyMaya>() : convertTo<typename D::OpaqueGrey>();
    }
    if (opaque) return mayaAlpha ? convertTo<typename D::OpaqueMaya>() : convertTo<typename D::Opaque>();
    if (grey) return mayaAlpha ? convertTo<typename D::GreyMaya>() : convertTo<typename D::Grey>();
    return nullptr;
  }

  // A new buffer of format Dst holding this one's level 0 converted, or
  // null (void: no such format). The copy runs on this buffer's own pool;
  // a buffer on the format's shared pool leaves the copy to its format's.
  template <class Dst>
  BmpFloatBuf* convertTo() const {
    if constexpr (std::is_void_v<Dst>) {
      return nullptr;
    } else {
      ThreadManager* pool = threadManager();
      {
        CriticalSectionGuard guard(formatLock());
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

  // Takes over `source`'s settings and transfer and converts its level 0
  // into this buffer's format, leaving one level; false, with nothing
  // converted, when the source has no pixels or memory runs out.
  template <class Src>
  bool copyLevelZero(const MipMapBmpBuf<Src>& source) {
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
    CopyPixelsMT<Src> job;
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
    CheckImageMT<Predicate> job;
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
  void buildMipLevels(int32_t level) const {
    CriticalSectionGuard guard(this->lock_);
    if (this->levelBuilt_[level].load(std::memory_order_relaxed)) return;
    const VallocTagScope tag(1);
    if (!this->threadManager_) this->threadManager_ = getThreadManager();
    const int32_t n = getDefaultNumThreads();
    BuildPlaneMT job;
    job.corrector = &this->colorCorrector_;
    const int32_t* widths = this->levelWidths_.get();
    const int32_t* heights = this->levelHeights_.get();
    for (int32_t l = 1; l <= level; ++l) {
      if (this->levelBuilt_[l].load(std::memory_order_relaxed)) continue;
      auto dest = std::make_unique<Level>();
      dest->setSize(widths[l], heights[l]);
      if (!dest->allocate()) return;  // tried again by the next call
      job.jobCount = n;
      job.exactHalf = widths[l - 1] == 2 * widths[l] && heights[l - 1] == 2 * heights[l];
      job.dest = dest.get();
      job.source = levels_[l - 1];
      runMultiThreaded(&job, this->threadManager_, n, n, nullptr, 1);
      levels_[l] = dest.release();
      this->levelBuilt_[l].store(1, std::memory_order_release);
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

  // Bands of rows of a source image converted into level 0 by the
  // compaction rule of the pair.
  template <class Src>
  struct CopyPixelsMT final : MultiThreadedFor {
    void processItem(int32_t item, std::atomic<int32_t>* cancel, uint32_t, int32_t) override {
      const int32_t h = src->height(), w = src->width();
      for (int32_t y = item * h / bandCount; y < (item + 1) * h / bandCount; ++y) {
        const Src* in = src->getPixel(0, y);
        T* out = dst->getPixel(0, y);
        for (int32_t x = 0; x < w; ++x) compact::convert(in[x], out[x]);
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
      }
    }

    const Array2D<Src, 1048576, VallocHeap>* src = nullptr;
    Level* dst = nullptr;
    int32_t bandCount = 1;
  };

  // Float formats hold their pixels transferred, so lookups need not.
  void applyTransferAtLoad() {
    if constexpr (T::correction == Correction::Float) {
      if (!this->colorCorrector_.transfer()) return;
      for (int32_t y = 0; y < this->height_; ++y) this->colorCorrector_.correctPixels(levelZero_->getPixel(0, y), this->width_);
    }
  }

  // Slices of rows of level 0; the first failing pixel clears the shared
  // result and every slice stops at its next row.
  template <class Predicate>
  struct CheckImageMT final : MultiThreadedFor {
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

    const Level* image = nullptr;
    int32_t sliceCount = 1;
    std::atomic<int32_t> result{1};
  };

  // Bands of rows of level 0 whose alpha becomes the luminance of their
  // colour.
  struct AlphaFromLuminanceMT final : MultiThreadedFor {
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

    Level* image = nullptr;
    int32_t bandCount = 1;
  };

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
