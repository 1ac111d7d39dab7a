#pragma once
// A tiled file in memory: pixel (x, y) of level l is a fixed function of
// the three, every tile of a chosen set fails to read, and reads are
// counted.

#include <atomic>
#include <set>
#include <tuple>

#include "kutils/errors/error_code.h"
#include "kutils/errors/image_error.h"
#include "kutils/mipmap/tile_source.h"

namespace miptest {

// Level sizes halve, rounding up, down to 1 × 1.
class FakeTileSource : public KUtils::TileSource {
 public:
  FakeTileSource(int32_t width, int32_t height, int32_t tileSide, int32_t levels = -1) {
    tileWidth = tileSide;
    tileHeight = tileSide;
    for (int32_t w = width, h = height; levels < 0 || static_cast<int32_t>(this->levels.size()) < levels;
         w = (w + 1) / 2, h = (h + 1) / 2) {
      this->levels.push_back({(w + tileSide - 1) / tileSide, (h + tileSide - 1) / tileSide, w, h});
      if (w == 1 && h == 1) break;
    }
    levelCount = static_cast<int32_t>(this->levels.size());
    dataWindow = {0, 0, width, height};
    displayWindow = dataWindow;
  }

  static KUtils::AColor value(int32_t level, int32_t x, int32_t y) {
    return KUtils::AColor{{0.01f * x + level, 0.02f * y, 0.125f * level}, 1.0f - 0.001f * (x + y)};
  }

  KUtils::ErrorCode readHeader(const char*) override { return {}; }

  KUtils::ErrorCode loadTile(int32_t tileX, int32_t tileY, int32_t level, ImgBuffer& target) override {
    reads.fetch_add(1);
    if (failing.count({tileX, tileY, level})) return KUtils::imageErrorToErrorCode(2);
    for (int32_t j = 0; j < tileHeight; ++j) {
      for (int32_t i = 0; i < tileWidth; ++i) {
        const int32_t x = tileX * tileWidth + i, y = tileY * tileHeight + j;
        target.setPixelAColor(x, y, value(level, x, y));
      }
    }
    return {};
  }

  void closeFile() override { closes.fetch_add(1); }

  std::set<std::tuple<int32_t, int32_t, int32_t>> failing;
  std::atomic<int32_t> reads{0};
  std::atomic<int32_t> closes{0};
};

}  // namespace miptest
