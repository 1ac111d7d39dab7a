/*
 * Checks who owns tile and level memory and when it goes back: on unload, on a manager trim, on
 * freeMem and on a change of size. A counting pool stands behind the tiles, so a test can compare
 * blocks handed out with blocks returned, while the manager's counters show which levels and tiles
 * are still registered. Tiles get their pixels when they are acquired or read, not when their
 * level is set up. The pool has to outlive the fixtures and buffers that use it, so it is declared
 * before them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "fake_tile_source.h"
#include "kelo/valloc.h"
#include "kutils/mipmap/mip_map_tiled_buf.h"
#include "kutils/mipmap/texture_tile_pool.h"
#include "mip_test_support.h"

namespace {

using KUtils::AColor;
using KUtils::Vector2;
using miptest::FakeTileSource;

// A tile pool over the renderer core's allocator that counts its blocks.
class CountingPool final : public KUtils::TextureTilePool {
 public:
  void* allocateTile(size_t bytes) override {
    allocations.fetch_add(1);
    liveBytes.fetch_add(static_cast<int64_t>(bytes));
    return kelo::vmalloc(bytes);
  }
  void freeTile(void* block, size_t bytes) override {
    // A null block is not counted, so frees stays equal to the number of real blocks returned.
    if (!block) return;
    frees.fetch_add(1);
    liveBytes.fetch_sub(static_cast<int64_t>(bytes));
    kelo::vfree(block);
  }

  std::atomic<int32_t> allocations{0};
  std::atomic<int32_t> frees{0};
  std::atomic<int64_t> liveBytes{0};
};

// One level of `side` × `side` pixels in tiles of `tileSide`, loaded and
// registered with a manager, its tiles' memory from `pool`.
template <class T>
struct LevelFixture {
  LevelFixture(int32_t side, int32_t tileSide, KUtils::TextureTilePool* pool)
      : source(side, side, tileSide, 1), level(&source, &corrector, 0, pool) {
    // Registration comes before acquire. The hold makes the level's tile table available, so tests
    // can call tile() straight after construction, provided held is true.
    manager.registerResource(0, &level, nullptr);
    held = manager.acquire(0, &level);
  }
  ~LevelFixture() {
    // The hold goes back before the registration ends, and the level unloads last, while the
    // manager it is handed still exists. Tests may have unloaded the level already, so this unload
    // must also work on a level without a table.
    if (held) manager.release(0, &level, 0);
    manager.unregisterResource(0, &level);
    level.unload(&manager, 0, nullptr);
  }

  // The order of these members matters: level keeps pointers to source and corrector, so they are
  // constructed before it and destroyed after it.
  kelo::ResourceManager manager;
  FakeTileSource source;
  KUtils::BmpColorCorrector<T> corrector;
  KUtils::MipMapTiledArray2D<T> level;
  bool held = false;
};

template <class T>
void expectTileReleaseReportsItsSizeTwiceAndFreesOnce(int64_t bytesPerPixel) {
  CountingPool pool;
  LevelFixture<T> f(64, 64, &pool);
  ASSERT_TRUE(f.held);
  KUtils::CTextureTile<T>* tile = f.level.tile(0);
  ASSERT_TRUE(f.manager.acquire(0, tile));
  ASSERT_NE(nullptr, tile->pixels());
  EXPECT_EQ(1, pool.allocations.load());
  const int64_t bytes = 64 * 64 * bytesPerPixel;
  EXPECT_EQ(bytes, pool.liveBytes.load());
  // unload is called directly while the tile is still held, so the hold has to be released
  // separately at the end.
  EXPECT_EQ(bytes, tile->unload(&f.manager, 0, nullptr));
  EXPECT_EQ(nullptr, tile->pixels());
  // The second call still reports the full tile size although the pixels are gone. The return
  // value is thus the size of a tile and no proof that memory was freed just now; the pool's
  // counts below show that the block went back once.
  EXPECT_EQ(bytes, tile->unload(&f.manager, 0, nullptr));
  EXPECT_EQ(1, pool.frees.load());
  EXPECT_EQ(0, pool.liveBytes.load());
  f.manager.release(0, tile, 0);
}

TEST(TileRelease, ReportsTheTileSizeTwiceAndFreesOnce) {
  // 64 × 64 tiles: 12,288 bytes for the 3-byte formats.
  expectTileReleaseReportsItsSizeTwiceAndFreesOnce<KUtils::RGB24Bmp>(3);
  expectTileReleaseReportsItsSizeTwiceAndFreesOnce<KUtils::AColorBmp>(16);
  expectTileReleaseReportsItsSizeTwiceAndFreesOnce<KUtils::ColorBmp>(12);
  expectTileReleaseReportsItsSizeTwiceAndFreesOnce<KUtils::HalfBmp>(8);
  expectTileReleaseReportsItsSizeTwiceAndFreesOnce<KUtils::RGB32Bmp>(4);
  expectTileReleaseReportsItsSizeTwiceAndFreesOnce<KUtils::MonoHalfBmp>(2);
  expectTileReleaseReportsItsSizeTwiceAndFreesOnce<KUtils::MonoU8Bmp>(1);
}

TEST(TileRelease, WithoutAPoolTilesUseTheRendererCoresAllocator) {
  // Without a pool, tile pixels are counted under the allocator's tag 2. Only the difference is
  // checked, as the tag may already hold other bytes.
  const int64_t before = kelo::vallocTagBytes(2);
  LevelFixture<KUtils::RGB24Bmp> f(64, 64, nullptr);
  KUtils::CTextureTile<KUtils::RGB24Bmp>* tile = f.level.tile(0);
  ASSERT_TRUE(f.manager.acquire(0, tile));
  EXPECT_EQ(before + 12288, kelo::vallocTagBytes(2));
  EXPECT_EQ(12288, tile->unload(&f.manager, 0, nullptr));
  EXPECT_EQ(before, kelo::vallocTagBytes(2));
  f.manager.release(0, tile, 0);
}

TEST(LevelRelease, ReportsItsTileObjectsAndTableOnce) {
  using Level = KUtils::MipMapTiledArray2D<KUtils::RGB24Bmp>;
  CountingPool pool;
  LevelFixture<KUtils::RGB24Bmp> f(64, 16, &pool);
  ASSERT_EQ(16, f.level.tileCount());
  // 64 / 16 gives 4 × 4 tiles, of which only these three get pixel memory. Releasing them right
  // away does not free them; the pixels stay until the level unloads.
  for (int32_t i : {0, 5, 10}) {
    ASSERT_TRUE(f.manager.acquire(0, f.level.tile(i)));
    f.manager.release(0, f.level.tile(i), 0);
  }
  EXPECT_EQ(3, pool.allocations.load());
  const auto registeredWithTiles = f.manager.counters().registered;
  // The level itself and its 16 tiles, whether or not they have pixels.
  EXPECT_EQ(17, registeredWithTiles);
  // The reported size covers one table pointer and one tile object per tile. The pixel memory of
  // the three loaded tiles goes back to the pool but is not part of this number.
  EXPECT_EQ(16 * static_cast<int64_t>(sizeof(Level::Tile*) + sizeof(Level::Tile)),
            f.level.unload(&f.manager, 0, nullptr));
  // The tiles are forgotten by the manager and their memory is back.
  EXPECT_EQ(1, f.manager.counters().registered);
  EXPECT_EQ(3, pool.frees.load());
  EXPECT_EQ(0, pool.liveBytes.load());
  // A level without a table gives nothing back.
  EXPECT_EQ(0, f.level.unload(&f.manager, 0, nullptr));
}

TEST(TiledBufferTilePool, TilesComeFromThePoolAndGoBackOnTrimAndFree) {
  CountingPool pool;
  kelo::ResourceManager manager;
  auto source = std::make_unique<FakeTileSource>(40, 24, 8);
  KUtils::MipMapTiledBuf<KUtils::AColorBmp> buffer(&manager, nullptr, std::move(source), 0, nullptr, 0,
                                                   KUtils::MipMapFileKind::Tiff, &pool);
  ASSERT_FALSE(buffer.load("f.tif", nullptr, nullptr, nullptr, 0));
  buffer.prepareFiltering(1);
  // The step of 8 equals the tile side, so each read lands in another of the five tiles across; y
  // = 9 is in the second row of tiles. Five reads therefore make five allocations.
  for (int32_t x = 0; x < 40; x += 8) EXPECT_EQ(FakeTileSource::value(0, x, 9), buffer.getLevelPixel(x, 9, 0));
  EXPECT_EQ(5, pool.allocations.load());
  EXPECT_EQ(5 * 8 * 8 * static_cast<int64_t>(sizeof(KUtils::AColorBmp)), pool.liveBytes.load());
  // The pixel reads leave no hold behind, so trim can take back all five tiles.
  manager.trim();
  EXPECT_EQ(5, pool.frees.load());
  EXPECT_EQ(0, pool.liveBytes.load());
  // Read again after the trim, then given back when the buffer frees.
  EXPECT_EQ(FakeTileSource::value(1, 3, 3), buffer.getLevelPixel(3, 3, 1));
  EXPECT_EQ(6, pool.allocations.load());
  buffer.freeMem();
  EXPECT_EQ(6, pool.frees.load());
  EXPECT_EQ(0, pool.liveBytes.load());
}

TEST(SetSize, InMemorySameSizeKeepsLevelsNewSizeDropsThem) {
  std::vector<KUtils::RGB32Bmp> pixels(16 * 8, KUtils::RGB32Bmp{{10, 20, 30, 255}});
  auto buffer = miptest::makeBuffer<KUtils::RGB32Bmp>(pixels, 16, 8);
  ASSERT_TRUE(buffer);
  // The wider side sets the count: 16, 8, 4, 2, 1.
  ASSERT_EQ(5, buffer->getNumLevels());
  const AColor level2 = buffer->getLevelPixel(1, 1, 2);
  ASSERT_TRUE(buffer->isLevelBuilt(2));
  buffer->setSize(16, 8);
  EXPECT_EQ(5, buffer->getNumLevels());
  EXPECT_TRUE(buffer->isLevelBuilt(2));
  EXPECT_EQ(level2, buffer->getLevelPixel(1, 1, 2));
  buffer->setSize(6, 4);
  // A new size leaves a single zeroed level 0 of 6 × 4 pixels; the coarser levels exist again only
  // after prepareFiltering.
  ASSERT_EQ(1, buffer->getNumLevels());
  EXPECT_EQ(6, buffer->getLevelWidths()[0]);
  EXPECT_EQ(4, buffer->getLevelHeights()[0]);
  EXPECT_EQ(24, buffer->getLevelPixelCounts()[0]);
  EXPECT_TRUE(buffer->isLevelBuilt(0));
  EXPECT_EQ(AColor{}, buffer->getPixel(5, 3));
  // The new level 0 gets its own chain: 6, 3, 2 and 1 pixels wide.
  buffer->prepareFiltering(1);
  EXPECT_EQ(4, buffer->getNumLevels());
}

TEST(SetSize, TiledSameSizeKeepsLevelsNewSizeDropsThemAndTheFile) {
  CountingPool pool;
  kelo::ResourceManager manager;
  auto owned = std::make_unique<FakeTileSource>(32, 32, 8);
  // The buffer owns the source after the move. This pointer only reads its counters and is valid
  // as long as the buffer keeps the source, which it does even after setSize has closed the file.
  FakeTileSource* source = owned.get();
  KUtils::MipMapTiledBuf<KUtils::RGB24Bmp> buffer(&manager, nullptr, std::move(owned), 0, nullptr, 0,
                                                  KUtils::MipMapFileKind::Tiff, &pool);
  ASSERT_FALSE(buffer.load("f.tif", nullptr, nullptr, nullptr, 0));
  buffer.prepareFiltering(1);
  ASSERT_EQ(6, buffer.getNumLevels());
  buffer.getLevelPixel(9, 9, 0);
  const int32_t reads = source->reads.load();
  const int32_t closes = source->closes.load();
  buffer.setSize(32, 32);
  EXPECT_EQ(6, buffer.getNumLevels());
  EXPECT_EQ(closes, source->closes.load());
  // The one tile loaded by the read above is still out, so the call with the same size dropped
  // nothing.
  EXPECT_EQ(pool.allocations.load() - pool.frees.load(), 1);

  buffer.setSize(20, 10);
  ASSERT_EQ(1, buffer.getNumLevels());
  EXPECT_EQ(20, buffer.getWidth());
  EXPECT_EQ(10, buffer.getLevelHeights()[0]);
  EXPECT_EQ(200, buffer.getLevelPixelCounts()[0]);
  EXPECT_FALSE(buffer.isLevelBuilt(0));
  // The levels and their tiles are no longer registered, and the tile that was still loaded has
  // gone back to the pool.
  EXPECT_EQ(0, manager.counters().registered);
  EXPECT_EQ(pool.allocations.load(), pool.frees.load());
  EXPECT_EQ(closes + 1, source->closes.load());
  // No tile exists and the old file is not read again, not even after a
  // set-up.
  EXPECT_EQ(KUtils::kNoDataColor, buffer.getLevelColor(Vector2{0.5f, 0.5f}, 0, 0));
  buffer.prepareFiltering(1);
  EXPECT_EQ(AColor{}, buffer.getLevelPixel(1, 1, 0));
  EXPECT_EQ(reads, source->reads.load());
}

}  // namespace
