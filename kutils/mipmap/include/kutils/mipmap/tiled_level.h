#pragma once
// One level of a tiled buffer and its tiles, both resources of the renderer
// core's resource manager. Loading a level makes its tile table and
// registers the tiles, without pixels; loading a tile reads its pixels from
// the file. Unloads give the memory back; the manager never unloads a
// resource while a thread holds it, and tiles are released before their
// level, so a held tile's pixels stay valid. Tile pixels come from the
// buffer's tile pool when it has one, else from the renderer core's
// allocator, and go back where they came from.

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "kelo/resource_manager.h"
#include "kelo/valloc.h"
#include "kutils/bitmaps/img_buffer.h"
#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/bitmaps/transfer_function.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/image_error.h"
#include "kutils/mipmap/texture_tile_pool.h"
#include "kutils/mipmap/tile_source.h"
#include "kutils/reporting/progress_callback.h"

namespace KUtils {

template <class T>
class MipMapTiledArray2D;

template <class T>
class CTextureTile final : public ManagedResource {
 public:
  CTextureTile(MipMapTiledArray2D<T>* levelArray, int32_t tileIndex) : levelArray_(levelArray), tileIndex_(tileIndex) {}
  ~CTextureTile() override { releasePixels(); }

  int32_t isReloadable() const override { return 1; }

  // Reads the tile; a read that fails leaves zeros (reported once through
  // the manager's progress callback, which is then aborted). A block that
  // cannot be had reads nothing and leaves the tile without pixels, which
  // readers see as zeros.
  int64_t load(kelo::ResourceManager* manager, int32_t, void*) override {
    if (pixels_) return 0;
    return levelArray_->loadTilePixels(*this, manager);
  }

  // The tile's byte size, also when it held no pixels.
  int64_t unload(kelo::ResourceManager*, int32_t, void*) override {
    releasePixels();
    return levelArray_->tileBytes();
  }

  const T* pixels() const { return pixels_; }
  int32_t tileIndex() const { return tileIndex_; }

 private:
  friend class MipMapTiledArray2D<T>;

  void releasePixels() {
    levelArray_->releaseBlock(pixels_);
    pixels_ = nullptr;
  }

  MipMapTiledArray2D<T>* levelArray_;
  int32_t tileIndex_;
  T* pixels_ = nullptr;
};

template <class T>
class MipMapTiledArray2D final : public ImgBufferEx<T> {
 public:
  using Tile = CTextureTile<T>;

  // Level `level` of the file `source` reads; `corrector` applies the
  // transfer to float formats as tiles arrive. Tile pixels come from
  // `tilePool` (not owned) when given.
  MipMapTiledArray2D(TileSource* source, const BmpColorCorrector<T>* corrector, int32_t level,
                     TextureTilePool* tilePool = nullptr)
      : source_(source), corrector_(corrector), tilePool_(tilePool), level_(level) {}
  ~MipMapTiledArray2D() override { freeMem(); }

  int32_t isReloadable() const override { return 1; }

  // Makes the tile table and registers every tile, without pixels.
  int64_t load(kelo::ResourceManager* manager, int32_t threadIndex, void*) override {
    const VallocTagScope tag(2);
    const TileSource::Level& e =
        level_ >= 0 && level_ < source_->levelCount ? source_->levels[level_] : source_->levels[0];
    freeMem();
    width_ = e.width;
    height_ = e.height;
    tileWidth_ = source_->tileWidth;
    tileHeight_ = source_->tileHeight;
    tilesPerRow_ = (width_ - 1 + tileWidth_) / tileWidth_;
    tilesPerColumn_ = (height_ - 1 + tileHeight_) / tileHeight_;
    tileCount_ = tilesPerRow_ * tilesPerColumn_;
    tiles_ = std::make_unique<std::unique_ptr<Tile>[]>(tileCount_);
    for (int32_t i = 0; i < tileCount_; ++i) {
      tiles_[i] = std::make_unique<Tile>(this, i);
      manager->registerResource(threadIndex, tiles_[i].get(), source_);
    }
    {
      const std::lock_guard<std::mutex> guard(rangeLock_);
      rangeMin_ = kEmptyRangeMin;
      rangeMax_ = kEmptyRangeMax;
    }
    return int64_t{tileCount_} * static_cast<int64_t>(sizeof(Tile*) + sizeof(Tile));
  }

  // Forgets every tile with the manager and frees them; answers the bytes
  // of the tile objects and the table.
  int64_t unload(kelo::ResourceManager* manager, int32_t threadIndex, void*) override {
    const int64_t bytes = int64_t{tileCount_} * static_cast<int64_t>(sizeof(Tile*) + sizeof(Tile));
    for (int32_t i = 0; i < tileCount_; ++i) manager->unregisterResource(threadIndex, tiles_[i].get());
    freeMem();
    return bytes;
  }

  // ---- the image-buffer side the tile reader writes through --------------

  void setSize(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
  }
  bool allocate() override { return false; }
  void freeMem() override {
    tiles_.reset();
    tileCount_ = 0;
  }
  void setPixelARGB(int32_t x, int32_t y, uint32_t argb) override {
    const float k = pixel::kInv255;
    setPixelAColor(x, y,
                   AColor{{static_cast<float>((argb >> 16) & 0xFF) * k, static_cast<float>((argb >> 8) & 0xFF) * k,
                           static_cast<float>(argb & 0xFF) * k},
                          static_cast<float>(argb >> 24) * k});
  }
  // Writes into the tile holding (x, y); positions outside the tile grid or
  // in a tile without pixels are ignored.
  void setPixelAColor(int32_t x, int32_t y, const AColor& c) override {
    if (T* p = getPixel(x, y)) {
      T::fromAColor(*p, c);
      updateRange(c);
    }
  }
  bool isNativeFormat(int32_t channels, int32_t bitsPerChannel, int32_t sampleType) const override {
    return channels == T::channels && bitsPerChannel == T::bits && sampleType == T::sampleType;
  }
  void updateRange(const AColor& c) override {
    const std::lock_guard<std::mutex> guard(rangeLock_);
    widenRange(rangeMin_, rangeMax_, c);
  }
  void getRange(AColor& min, AColor& max) const override {
    const std::lock_guard<std::mutex> guard(rangeLock_);
    min = rangeMin_;
    max = rangeMax_;
  }
  bool isEmpty() const override { return tiles_ == nullptr; }
  T* getPixel(int32_t x, int32_t y) override {
    if (x < 0 || y < 0 || x >= tilesPerRow_ * tileWidth_ || y >= tilesPerColumn_ * tileHeight_ || !tiles_) return nullptr;
    Tile* tile = tiles_[(y / tileHeight_) * tilesPerRow_ + x / tileWidth_].get();
    if (!tile->pixels_) return nullptr;
    return tile->pixels_ + (y % tileHeight_) * tileWidth_ + x % tileWidth_;
  }

  // The tile grid and each tile's pixels; false while the level is not
  // loaded or a tile has no pixels.
  bool getMemoryLayout(ImgBufferLayout& out) const override {
    if (!tiles_) return false;
    ImgBufferLayout layout;
    layout.kind = 2;
    layout.width = static_cast<uint32_t>(width_);
    layout.height = static_cast<uint32_t>(height_);
    layout.tilesAcross = tilesPerRow_;
    layout.tilesDown = tilesPerColumn_;
    layout.mayaVariant = T::maya ? 1 : 0;
    if (!layout.tiles.reallocate(tileCount_)) return false;
    layout.tiles.setCount(tileCount_);
    for (int32_t i = 0; i < tileCount_; ++i) {
      if (!tiles_[i]->pixels_) return false;
      layout.tiles[i] = tiles_[i]->pixels_;
    }
    out = std::move(layout);
    return true;
  }

  // ---- what the tiled buffer reads ---------------------------------------

  int32_t level() const { return level_; }
  int32_t tileWidth() const { return tileWidth_; }
  int32_t tileHeight() const { return tileHeight_; }
  int32_t tilesPerRow() const { return tilesPerRow_; }
  int32_t tilesPerColumn() const { return tilesPerColumn_; }
  int32_t tileCount() const { return tileCount_; }
  // Valid while the level is held.
  Tile* tile(int32_t index) const { return tiles_[index].get(); }
  int64_t tileBytes() const { return int64_t{tileWidth_} * tileHeight_ * static_cast<int64_t>(sizeof(T)); }

  int64_t loadTilePixels(Tile& tile, kelo::ResourceManager* manager) {
    const VallocTagScope tag(2);
    const int64_t bytes = tileBytes();
    const int32_t tileX = tile.tileIndex_ % tilesPerRow_, tileY = tile.tileIndex_ / tilesPerRow_;
    T* block = static_cast<T*>(tilePool_ ? tilePool_->allocateTile(static_cast<size_t>(bytes))
                                         : kelo::vmalloc(static_cast<size_t>(bytes)));
    if (!block) {
      reportFailure(manager, tileX, tileY, imageErrorToErrorCode(4));
      return 0;
    }
    tile.pixels_ = block;
    // A level the file lacks (the second level of a single-level file)
    // repeats level 0, so it reads level 0's tiles.
    const int32_t fileLevel = level_ >= 0 && level_ < source_->levelCount ? level_ : 0;
    const ErrorCode error = source_->loadTile(tileX, tileY, fileLevel, *this);
    if (error.getErrorCode(0) != 0) {
      std::memset(static_cast<void*>(block), 0, static_cast<size_t>(bytes));
      reportFailure(manager, tileX, tileY, error);
    } else if constexpr (T::correction == Correction::Float) {
      if (corrector_->transfer()) corrector_->correctPixels(block, tileWidth_ * tileHeight_);
    }
    return bytes;
  }

 private:
  friend class CTextureTile<T>;

  void releaseBlock(T* block) const {
    if (!block) return;
    if (tilePool_) {
      tilePool_->freeTile(block, static_cast<size_t>(tileBytes()));
    } else {
      kelo::vfree(block);
    }
  }

  void reportFailure(kelo::ResourceManager* manager, int32_t tileX, int32_t tileY, const ErrorCode& error) const {
    ProgressCallback* log = manager->getProgressCallback();
    if (!log) return;
    const CharString text = error.toString();
    const char* message = text.ptr() && *text.ptr() ? text.ptr() : "NULL";
    const char* file = source_->fileName.empty() ? "<unknown>" : source_->fileName.c_str();
    log->messageLevel9998("Error loading texture tile (%i, %i) from level %i, file \"%s\": %s", tileX, tileY, level_, file, message);
    log->setAbortCode(1);
  }

  TileSource* source_;
  const BmpColorCorrector<T>* corrector_;
  TextureTilePool* const tilePool_;
  const int32_t level_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t tileWidth_ = 0;
  int32_t tileHeight_ = 0;
  int32_t tilesPerRow_ = 0;
  int32_t tilesPerColumn_ = 0;
  int32_t tileCount_ = 0;
  std::unique_ptr<std::unique_ptr<Tile>[]> tiles_;
  mutable std::mutex rangeLock_;
  AColor rangeMin_ = kEmptyRangeMin;
  AColor rangeMax_ = kEmptyRangeMax;
};

}  // namespace KUtils
