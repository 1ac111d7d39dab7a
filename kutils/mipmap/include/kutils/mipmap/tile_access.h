#pragma once
// One tiled lookup's dealings with the resource manager: the access bracket
// of the calling thread (when it is one of the pool's workers), the holds
// it takes on a level and its tiles, and their release when the lookup
// ends, tiles before their level, on every way out.

#include <cstdint>

#include "kelo/resource_manager.h"
#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/bitmaps/img_buffer.h"
#include "kutils/mipmap/tiled_level.h"

namespace KUtils {

class TileAccess {
 public:
  // The most tiles one lookup touches: a 4 × 4 block over four tiles needs
  // four, a block of scattered wrapped taps up to sixteen.
  static constexpr int32_t kMaxTiles = 16;

  TileAccess(kelo::ResourceManager* manager, int32_t threadIndex, TimeTracker* tracker)
      : manager_(manager), threadIndex_(threadIndex), tracker_(tracker) {
    if (threadIndex_ != -1) manager_->beginAccess(threadIndex_);
  }
  TileAccess(const TileAccess&) = delete;
  TileAccess& operator=(const TileAccess&) = delete;

  ~TileAccess() {
    for (int32_t i = 0; i < tileCount_; ++i) manager_->release(threadIndex_, tiles_[i], 0);
    if (level_) manager_->release(threadIndex_, level_, 0);
    if (threadIndex_ != -1) manager_->endAccess(threadIndex_);
  }

  // Holds a level; its tile table may be read afterwards. False when the
  // manager does not know it.
  bool holdLevel(Resource* level) {
    if (!acquire(level)) return false;
    level_ = level;
    return true;
  }

  // Holds a tile of the held level; its pixels may be read afterwards.
  bool holdTile(Resource* tile) {
    if (tileCount_ == kMaxTiles || !acquire(tile)) return false;
    tiles_[tileCount_++] = tile;
    return true;
  }

  // Ends the holds on every tile; the level stays held.
  void releaseTiles() {
    for (int32_t i = 0; i < tileCount_; ++i) manager_->release(threadIndex_, tiles_[i], 0);
    tileCount_ = 0;
  }

 private:
  // The manager pins every access (it never reports a resource as resident
  // without a hold), so a use is always an acquire.
  bool acquire(Resource* resource) {
    const bool track = tracker_ && threadIndex_ >= 0;
    if (track) tracker_->mark("load tiled bitmap", 0, threadIndex_);
    const bool held = manager_->acquire(threadIndex_, resource);
    if (track) tracker_->mark("load tiled bitmap", 1, threadIndex_);
    return held;
  }

  kelo::ResourceManager* manager_;
  const int32_t threadIndex_;
  TimeTracker* tracker_;
  Resource* level_ = nullptr;
  Resource* tiles_[kMaxTiles] = {};
  int32_t tileCount_ = 0;
};

// Walks the texels of one level of a tiled buffer row by row, holding the
// level and the one tile it is reading; a move to another tile gives the
// previous one back. Texels of a tile without pixels read as null.
template <class T>
class TiledLevelCursor {
 public:
  TiledLevelCursor(kelo::ResourceManager* manager, int32_t threadIndex, TimeTracker* tracker)
      : access_(manager, threadIndex, tracker) {}

  // False when the level cannot be held.
  bool bind(MipMapTiledArray2D<T>* level) {
    if (!access_.holdLevel(level)) return false;
    level_ = level;
    tileWidth_ = level->tileWidth();
    tileHeight_ = level->tileHeight();
    return true;
  }

  void row(int32_t r) {
    tileRow_ = r / tileHeight_;
    rowOffset_ = (r % tileHeight_) * tileWidth_;
  }

  const T* texel(int32_t c) {
    const int32_t index = tileRow_ * level_->tilesPerRow() + c / tileWidth_;
    if (index != tileIndex_) {
      access_.releaseTiles();
      CTextureTile<T>* tile = level_->tile(index);
      pixels_ = access_.holdTile(tile) ? tile->pixels() : nullptr;
      tileIndex_ = index;
    }
    return pixels_ ? pixels_ + rowOffset_ + c % tileWidth_ : nullptr;
  }

 private:
  TileAccess access_;
  MipMapTiledArray2D<T>* level_ = nullptr;
  int32_t tileWidth_ = 1;
  int32_t tileHeight_ = 1;
  int32_t tileRow_ = 0;
  int32_t rowOffset_ = 0;
  int32_t tileIndex_ = -1;
  const T* pixels_ = nullptr;
};

}  // namespace KUtils
