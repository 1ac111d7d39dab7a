#pragma once
// One tiled lookup's dealings with the resource manager: the access bracket
// of the calling thread (when it is one of the pool's workers), the holds
// it takes on a level and its tiles, and their release when the lookup
// ends, tiles before their level, on every way out.

#include <cstdint>

#include "kelo/resource_manager.h"
#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/bitmaps/img_buffer.h"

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

}  // namespace KUtils
