#pragma once
// A mip-mapped buffer over a tiled, mip-mapped TIFF or EXR file: it holds
// no pixels of its own. Each level is a resource of the renderer core's
// resource manager whose tiles are read only when a lookup touches them,
// and given back when the manager needs the memory.
//
// Every read follows one protocol (TileAccess): the calling thread's index
// among the pool's workers, the manager's access bracket for it, the level
// held before its tiles, and everything released, tiles first, when the
// read ends.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "kelo/resource_manager.h"
#include "kelo/valloc.h"
#include "kutils/errors/image_error.h"
#include "kutils/mipmap/level_data.h"
#include "kutils/mipmap/mip_map_buffer.h"
#include "kutils/mipmap/tile_access.h"
#include "kutils/mipmap/tile_source.h"
#include "kutils/mipmap/tiled_level.h"
#include "kutils/threads/thread_pool.h"

namespace KUtils {

// Tiles of at most this many pixels a side, and levels of at most this many
// tiles; more come only from damaged or hostile headers.
inline constexpr int32_t kMaxTileSide = 4096;
inline constexpr int64_t kMaxLevelTiles = int64_t{1} << 22;

template <class T>
class MipMapTiledBuf final : public MipMapBuffer<T, MipMapTiledBuf<T>> {
  using Base = MipMapBuffer<T, MipMapTiledBuf<T>>;

 public:
  using Level = MipMapTiledArray2D<T>;
  // Its lookups read whatever tiles they can have.
  static constexpr bool kChecksPixelData = false;

  // The buffer owns `source`; the managers and the tile pool (null: tiles
  // from the renderer core's allocator) are not owned. `kind` is EXR or
  // Tiff and only names the class.
  MipMapTiledBuf(kelo::ResourceManager* resourceManager, ThreadManager* threadManager,
                 std::unique_ptr<TileSource> source, int32_t maxResolution, TransferFunction* transfer,
                 int32_t srgbHint, MipMapFileKind kind, TextureTilePool* tilePool = nullptr)
      : Base(threadManager, transfer, srgbHint, maxResolution),
        resourceManager_(resourceManager),
        tilePool_(tilePool),
        source_(std::move(source)),
        kind_(kind) {}

  ~MipMapTiledBuf() override { freeMem(); }

  // Unloads and forgets every level with the manager and closes the file.
  void freeMem() override {
    for (int32_t i = 0; i < this->numLevels_ && levels_; ++i) {
      if (Level* level = levels_[i].get()) {
        level->unload(resourceManager_, -1, this);
        resourceManager_->unregisterResource(-1, level);
      }
    }
    levels_.reset();
    this->releaseTables();
    this->width_ = 0;
    this->height_ = 0;
    timeTracker_ = nullptr;
    source_->fileName.clear();
    source_->closeFile();
  }

  // Reads the header only; the levels come with prepareFiltering and the
  // tiles with the lookups. `honourWindows` keeps the file's data and
  // display windows.
  ErrorCode load(const char* fileName, const char*, const char*, BmpLog*, int32_t honourWindows) override {
    const VallocTagScope tag(2);
    freeMem();
    source_->fileName = fileName ? fileName : "";
    ErrorCode error = source_->readHeader(fileName);
    if (!error && !headerIsSound(*source_)) error = imageErrorToErrorCode(3);
    if (error) {
      freeMem();
      return error;
    }
    this->setSingleLevel(source_->levels[0].width, source_->levels[0].height);
    this->setFileWindows(honourWindows, source_->dataWindow, source_->displayWindow);
    this->allocateTables(1);
    this->setLevelSize(0, this->width_, this->height_);
    return {};
  }

  // Pixels of a tiled file come only from the file.
  ErrorCode loadFromMemory(const void*, int32_t, int32_t, int32_t) override { return imageErrorToErrorCode(3); }

  bool isFileBacked() const override { return true; }
  void alphaFromLuminance() override {}

  // Level 0 alone at a new size, without tiles and without a file: the
  // levels and the header of the file read before are dropped, so nothing
  // reads that file again. Nothing changes when the size is the same.
  void setSize(int32_t width, int32_t height) override {
    if (width == this->width_ && height == this->height_) return;
    freeMem();
    source_->levelCount = 0;
    source_->levels.clear();
    this->setSingleLevel(width, height);
    this->allocateTables(1);
    this->setLevelSize(0, width, height);
  }

  // One level resource per level of the file (two for a single-level
  // file, the second repeating the first), registered with the manager.
  void prepareFiltering(int32_t) override {
    if (this->numLevels_ > 1 || this->numLevels_ < 1 || source_->levelCount < 1) return;
    const int32_t count = source_->levelCount == 1 ? 2 : source_->levelCount;
    this->allocateTables(count);
    levels_ = std::make_unique<std::unique_ptr<Level>[]>(count);
    for (int32_t i = 0; i < count; ++i) {
      const TileSource::Level& e = i < source_->levelCount ? source_->levels[i] : source_->levels[0];
      this->setLevelSize(i, e.width, e.height);
      levels_[i] = std::make_unique<Level>(source_.get(), &this->colorCorrector_, i, tilePool_);
      resourceManager_->registerResource(0, levels_[i].get(), this);
    }
    if (this->maxResolution_ > 0) {
      this->firstLevel_ = count - 1;
      for (int32_t i = 0; i < count; ++i) {
        if (std::max(this->levelWidths_[i], this->levelHeights_[i]) <= this->maxResolution_) {
          this->firstLevel_ = i;
          break;
        }
      }
    }
    this->prepareEllipseWeights();
  }

  void rawColorRange(AColor& min, AColor& max) const {
    if (levels_ && levels_[0]) {
      levels_[0]->getRange(min, max);
    } else {
      min = source_->minColour;
      max = source_->maxColour;
    }
  }

  const char* getName(char* text, int32_t size) const override {
    return writeClassName(text, size, kind_ == MipMapFileKind::EXR ? MipMapClass::EXR : MipMapClass::TIF,
                          kFormatText<T>);
  }

  // The time-tracker part; the checks are not offered by this route.
  PluginInterface* getInterface(uint64_t id) const override {
    if (id == TimeTrackerAccessInterface::kId) return &timeTrackerAccess_;
    return Base::getInterface(id);
  }
  const TileSource& tileSource() const { return *source_; }

  // The tiled kind never scans its file: a property it would have to look
  // for is reported absent.
  template <class Predicate>
  int scanLevelZero() const {
    return 0;
  }

  // ---- what the shared lookups read ------------------------------------

  bool hasPixelData() const { return this->numLevels_ >= 1 && levels_ != nullptr; }

  // Copies the pixels at `cols` × `rows` of a level, row-major, holding the
  // level and each distinct tile once. A tile without pixels (its memory
  // could not be had) reads as zeros.
  bool readTaps(int32_t level, const int32_t* cols, int32_t nc, const int32_t* rows, int32_t nr, T* out) const {
    Level* array = levels_[level].get();
    TileAccess access(resourceManager_, threadIndex(), timeTracker_);
    if (!access.holdLevel(array)) return false;
    const int32_t tw = array->tileWidth(), th = array->tileHeight(), perRow = array->tilesPerRow();
    int32_t seenIndex[TileAccess::kMaxTiles];
    const CTextureTile<T>* seenTile[TileAccess::kMaxTiles];
    int32_t seen = 0;
    for (int32_t j = 0; j < nr; ++j) {
      for (int32_t i = 0; i < nc; ++i) {
        const int32_t x = cols[i], y = rows[j];
        const int32_t index = (y / th) * perRow + x / tw;
        const CTextureTile<T>* tile = nullptr;
        for (int32_t k = 0; k < seen && !tile; ++k) {
          if (seenIndex[k] == index) tile = seenTile[k];
        }
        if (!tile) {
          CTextureTile<T>* candidate = array->tile(index);
          if (access.holdTile(candidate)) tile = candidate;
          seenIndex[seen] = index;
          seenTile[seen++] = tile;
        }
        const T* pixels = tile ? tile->pixels() : nullptr;
        out[j * nc + i] = pixels ? pixels[(y % th) * tw + x % tw] : T{};
      }
    }
    return true;
  }

  // Describes level `level` in the BmpLevelData `record` after holding the
  // level and every tile, column by column; the holds are listed in the
  // record whatever the answer and stay until visitTiles gives them back.
  int getLevelInfo(int32_t level, void* record) const override {
    auto& data = *static_cast<BmpLevelData*>(record);
    if (!writeLevelDataTraits<T>(data, &this->colorCorrector_)) return 0;
    if (level < 0 || level >= this->numLevels_ || !levels_ || !levels_[level]) return 0;
    Level* array = levels_[level].get();
    const int32_t thread = threadIndex();
    if (resourceManager_ && resourceManager_->acquire(thread, array)) {
      data.holds.levelArrays.push_back(array);
      for (int32_t c = 0; c < array->tilesPerRow(); ++c) {
        for (int32_t r = 0; r < array->tilesPerColumn(); ++r) {
          CTextureTile<T>* tile = array->tile(r * array->tilesPerRow() + c);
          if (resourceManager_->acquire(thread, tile)) data.holds.tiles.push_back(tile);
        }
      }
    }
    ImgBufferLayout layout;
    if (!array->getMemoryLayout(layout)) return 0;
    data.layout = std::move(layout);
    return 1;
  }

  // Gives back the holds of the TileHoldList `holds`, tiles before level
  // arrays; the lists stay as they are.
  void visitTiles(void* holds, int32_t, int32_t) override {
    if (!resourceManager_ || !holds) return;
    const auto& list = *static_cast<const TileHoldList*>(holds);
    const int32_t thread = threadIndex();
    for (Resource* tile : list.tiles) resourceManager_->release(thread, tile, 0);
    for (Resource* array : list.levelArrays) resourceManager_->release(thread, array, 0);
  }

  // The elliptical sum over the level `context` was set up for, holding
  // the level and one tile at a time; the no-data colour when the level is
  // out of range or cannot be held.
  AColor ellipseLevelColor(const EllipseFilterContext& context) const {
    const int32_t level = context.level;
    if (!hasPixelData() || level < 0 || level >= this->numLevels_ || !levels_[level]) return kNoDataColor;
    TiledLevelCursor<T> cursor(resourceManager_, threadIndex(), timeTracker_);
    if (!cursor.bind(levels_[level].get())) return kNoDataColor;
    return this->sumEllipse(context, cursor);
  }

 private:
  // A header the tile addressing can work with: positive sizes, at least
  // one level, and tiles of a sane size.
  static bool headerIsSound(const TileSource& s) {
    if (s.levelCount <= 0 || static_cast<int64_t>(s.levels.size()) < s.levelCount) return false;
    if (s.tileWidth <= 0 || s.tileHeight <= 0 || s.tileWidth > kMaxTileSide || s.tileHeight > kMaxTileSide) {
      return false;
    }
    return std::all_of(s.levels.begin(), s.levels.begin() + s.levelCount, [&](const TileSource::Level& l) {
      const int64_t across = (int64_t{l.width} + s.tileWidth - 1) / s.tileWidth;
      const int64_t down = (int64_t{l.height} + s.tileHeight - 1) / s.tileHeight;
      return l.width > 0 && l.height > 0 && across * down <= kMaxLevelTiles;
    });
  }

  int32_t threadIndex() const { return this->threadManager_ ? this->threadManager_->getCurrentThreadIndex() : -1; }

  kelo::ResourceManager* resourceManager_;
  TextureTilePool* tilePool_;
  std::unique_ptr<TileSource> source_;
  const MipMapFileKind kind_;
  std::unique_ptr<std::unique_ptr<Level>[]> levels_;
  TimeTracker* timeTracker_ = nullptr;
  mutable TimeTrackerAccess<MipMapTiledBuf> timeTrackerAccess_{*this, timeTracker_};
};

// The 20 formats of tiled files are instantiated once, in the library.
#define KUTILS_MIPMAP_TILED_FORMATS(X)                                                                              \
  X(AColorBmp) X(ColorBmp) X(Float2Bmp) X(HalfBmp) X(MonoFPBmp) X(MonoFPBmpMaya) X(MonoHalfBmp) X(MonoHalfBmpMaya)  \
  X(MonoS8Bmp) X(MonoS8BmpMaya) X(MonoU8Bmp) X(MonoU8BmpMaya) X(RGB24Bmp) X(RGB24BmpMaya) X(RGB24BmpMayaSigned)     \
  X(RGB24BmpSigned) X(RGB32Bmp) X(RGB32BmpSigned) X(RGB64Bmp) X(RGB64BmpSigned)
#define KUTILS_MIPMAP_TILED_EXTERN(T) extern template class MipMapTiledBuf<T>;
KUTILS_MIPMAP_TILED_FORMATS(KUTILS_MIPMAP_TILED_EXTERN)
#undef KUTILS_MIPMAP_TILED_EXTERN

}  // namespace KUtils
