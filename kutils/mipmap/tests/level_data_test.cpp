/*
 * Checks what getLevelInfo reports about a level: its channel format, its memory layout and, for
 * tiled buffers, the holds taken on the tiles. In-memory levels come as one block and are built on
 * request, while tiled levels come as a table of tiles that stay acquired until visitTiles gives
 * them back. A caller therefore has to pair each successful tiled query with visitTiles on the
 * same holds.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fake_tile_source.h"
#include "kutils/mipmap/level_data.h"
#include "kutils/mipmap/mip_map_tiled_buf.h"
#include "mip_test_support.h"

namespace {

using namespace KUtils;
using miptest::FakeTileSource;
using miptest::makeBuffer;
using miptest::rgba;

template <class T>
std::unique_ptr<MipMapBmpBuf<T>> greyRamp(int32_t w, int32_t h) {
  std::vector<T> pixels(static_cast<size_t>(w) * h);
  // The ramp repeats after 251 pixels, which is no multiple of the widths used, so neighbouring
  // rows differ. Red, green and blue get different values, and fromAColor encodes them for
  // whichever format T is.
  for (size_t i = 0; i < pixels.size(); ++i) {
    const float v = static_cast<float>(i % 251) / 251.0f;
    T::fromAColor(pixels[i], rgba(v, v * 0.5f, 0.25f, 1.0f));
  }
  return makeBuffer<T>(pixels, w, h);
}

TEST(LevelInfo, InMemoryLevelsByFormat) {
  auto image = greyRamp<AColorBmp>(40, 24);
  BmpLevelData data;
  data.isRGBE = 7;
  ASSERT_EQ(1, image->getLevelInfo(0, &data));
  EXPECT_EQ(2, data.channelType);
  EXPECT_EQ(4, data.channelCount);
  EXPECT_EQ(7, data.isRGBE);  // not the format's to say
  EXPECT_EQ(&image->colorCorrector(), data.colorCorrector);
  EXPECT_EQ(1, data.layout.kind);
  EXPECT_EQ(40u, data.layout.width);
  const auto* first = static_cast<const AColorBmp*>(data.layout.blocks[0]);
  EXPECT_EQ(image->getLevelPixel(3, 0, 0), AColorBmp::decode(first[3]));

  // A level not built yet is built, with those above it.
  ASSERT_FALSE(image->isLevelBuilt(3));
  BmpLevelData deep;
  ASSERT_EQ(1, image->getLevelInfo(3, &deep));
  EXPECT_TRUE(image->isLevelBuilt(2));
  // Three halvings take 40 × 24 through 20 × 12 and 10 × 6 to 5 × 3.
  EXPECT_EQ(5u, deep.layout.width);
  EXPECT_EQ(3u, deep.layout.height);

  BmpLevelData outside;
  EXPECT_EQ(0, image->getLevelInfo(image->getNumLevels(), &outside));
  EXPECT_EQ(0, image->getLevelInfo(-1, &outside));
  EXPECT_EQ(2, outside.channelType);  // written before the level is looked at

  // Formats without level data write their values and answer 0.
  auto pairs = greyRamp<Float2Bmp>(8, 8);
  BmpLevelData f;
  // A marker value: it must survive the call, since this format sets only its channel type.
  f.channelCount = 9;
  EXPECT_EQ(0, pairs->getLevelInfo(0, &f));
  EXPECT_EQ(2, f.channelType);
  EXPECT_EQ(9, f.channelCount);
  EXPECT_EQ(0, f.layout.kind);

  auto rgbe = greyRamp<RGBE32Bmp<0>>(8, 8);
  BmpLevelData e;
  EXPECT_EQ(1, rgbe->getLevelInfo(0, &e));
  EXPECT_EQ(0, e.channelType);
  EXPECT_EQ(4, e.channelCount);
  EXPECT_EQ(1, e.isRGBE);
  image->visitTiles(&data.holds, 0, 0);  // nothing to give back
}

TEST(LevelInfo, TiledLevelHoldsItsTilesColumnByColumn) {
  kelo::ResourceManager manager;
  // Level 0 of 16 × 24 in 8 × 8 tiles: 2 across, 3 down.
  auto source = std::make_unique<FakeTileSource>(16, 24, 8);
  MipMapTiledBuf<AColorBmp> buffer(&manager, nullptr, std::move(source), 0, nullptr, 0, MipMapFileKind::Tiff);
  // load answers false on success.
  ASSERT_FALSE(buffer.load("fake.tif", nullptr, nullptr, nullptr, 1));
  buffer.prepareFiltering(1);
  BmpLevelData data;
  ASSERT_EQ(1, buffer.getLevelInfo(0, &data));
  ASSERT_EQ(1u, data.holds.levelArrays.size());
  std::vector<int32_t> order;
  // The holds run down each column (0, 2, 4, then 1, 3, 5), but layout.tiles is indexed row by
  // row, so the two lists must not be matched by position.
  for (Resource* r : data.holds.tiles) order.push_back(static_cast<CTextureTile<AColorBmp>*>(r)->tileIndex());
  EXPECT_EQ((std::vector<int32_t>{0, 2, 4, 1, 3, 5}), order);
  EXPECT_EQ(2, data.layout.kind);
  EXPECT_EQ(2, data.layout.tilesAcross);
  EXPECT_EQ(3, data.layout.tilesDown);
  // Pixel (9, 17) lies in tile 2 × 2 + 1 = 5 at (1, 1).
  const auto* tile = static_cast<const AColorBmp*>(data.layout.tiles[5]);
  EXPECT_EQ(FakeTileSource::value(0, 9, 17), AColorBmp::decode(tile[1 * 8 + 1]));

  const auto held = manager.counters();
  // Seven holds are open: the six tiles and the level array itself.
  EXPECT_EQ(held.acquires, held.releases + 7);
  buffer.visitTiles(&data.holds, 0, 0);
  const auto after = manager.counters();
  EXPECT_EQ(after.acquires, after.releases);
  EXPECT_EQ(6u, data.holds.tiles.size());  // the list stays as it was
}

}  // namespace
