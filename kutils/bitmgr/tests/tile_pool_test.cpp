/*
 * Checks a pool that cuts equal blocks from large chunks, one set of chunks per requested size.
 * Tests allocate through a pool, read chunk counts back with describeSizeClass, and compare
 * vallocTagBytes with a reading taken beforehand, so only the difference matters. The later tests
 * reach the pool through a bitmap manager and from eight threads. Blocks are freed with the same
 * byte count they were requested with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "kelo/resource_manager.h"
#include "kelo/valloc.h"
#include "kutils/bitmgr/bmp_manager.h"
#include "kutils/bitmgr/tile_pool.h"
#include "recording_log.h"

namespace {

using KUtils::DefaultTilePool;

TEST(TilePool, SizeClassesHoldBetweenFifteenAndSixtyFiveThousandBlocks) {
  struct Case {
    size_t bytes;
    int64_t chunkBytes;
    int32_t capacity;
  };
  // Elements are four bytes larger than the block. For 100 bytes, 0x500000 / 104 gives 50412
  // elements, and the 32 bytes left over cannot hold the header, so one element is lost. For 12288
  // the remainder of 6488 bytes holds it and all 426 stay usable. At 8 bytes an element the header
  // costs seven.
  const Case cases[] = {
      {100, 0x500000, 50411},
      // Sixteen elements, one of them taken by the chunk header.
      {1048576, 16 * 1048580, 15},
      // 0x500000 / 8 is above 65536: 65536 elements a chunk.
      {4, 65536 * 8, 65529},
      {12288, 0x500000, 426},
  };
  DefaultTilePool pool;
  for (const Case& c : cases) {
    void* block = pool.allocateTile(c.bytes);
    ASSERT_NE(nullptr, block) << c.bytes;
    DefaultTilePool::SizeClassInfo info;
    // Must run while the block is held: freeing the only block would drop the chunk count to 0.
    ASSERT_TRUE(pool.describeSizeClass(c.bytes, info));
    EXPECT_EQ(static_cast<int64_t>(c.bytes) + 4, info.elementSize) << c.bytes;
    EXPECT_EQ(c.chunkBytes, info.chunkBytes) << c.bytes;
    EXPECT_EQ(c.capacity, info.capacity) << c.bytes;
    EXPECT_EQ(1, info.chunkCount) << c.bytes;
    pool.freeTile(block, c.bytes);
  }
  // 77 bytes was never requested, so no size class exists for it.
  DefaultTilePool::SizeClassInfo info;
  EXPECT_FALSE(pool.describeSizeClass(77, info));
}

TEST(TilePool, AFullChunkOpensAnotherAndAnEmptyChunkGoesBack) {
  const int64_t before = kelo::vallocTagBytes(0);
  DefaultTilePool pool;
  std::vector<char*> blocks;
  // One block more than a chunk's capacity, so the last one has to come from a second chunk.
  for (int32_t i = 0; i < 50411 + 1; ++i) blocks.push_back(static_cast<char*>(pool.allocateTile(100)));
  DefaultTilePool::SizeClassInfo info;
  ASSERT_TRUE(pool.describeSizeClass(100, info));
  EXPECT_EQ(2, info.chunkCount);
  EXPECT_EQ(before + 2 * 0x500000, kelo::vallocTagBytes(0));
  // Blocks of one chunk lie one element apart, none overlapping.
  for (int32_t i = 1; i < 50411; ++i) ASSERT_EQ(blocks[i - 1] + 104, blocks[i]) << i;
  // Freeing every block of the first chunk gives it back.
  for (int32_t i = 0; i < 50411; ++i) pool.freeTile(blocks[i], 100);
  ASSERT_TRUE(pool.describeSizeClass(100, info));
  EXPECT_EQ(1, info.chunkCount);
  EXPECT_EQ(before + 0x500000, kelo::vallocTagBytes(0));
  // The only block of the second chunk: the last remaining chunk is given back too, yet the size
  // class can still be described.
  pool.freeTile(blocks.back(), 100);
  ASSERT_TRUE(pool.describeSizeClass(100, info));
  EXPECT_EQ(0, info.chunkCount);
  EXPECT_EQ(before, kelo::vallocTagBytes(0));
}

TEST(TilePool, FreedBlocksServeTheNextRequestsAndFullChunksReturnToTheChain) {
  DefaultTilePool pool;
  constexpr size_t kBytes = 1048576;
  std::vector<void*> blocks;
  // 30 blocks fill two chunks of 15: indices 0 to 14 lie in the first, 15 to 29 in the second.
  for (int32_t i = 0; i < 30; ++i) blocks.push_back(pool.allocateTile(kBytes));
  DefaultTilePool::SizeClassInfo info;
  ASSERT_TRUE(pool.describeSizeClass(kBytes, info));
  EXPECT_EQ(2, info.chunkCount);
  // A block freed in a full chunk is the next one handed out, whatever
  // chunk it lies in; the last one freed comes first.
  pool.freeTile(blocks[3], kBytes);
  pool.freeTile(blocks[20], kBytes);
  EXPECT_EQ(blocks[20], pool.allocateTile(kBytes));
  EXPECT_EQ(blocks[3], pool.allocateTile(kBytes));
  ASSERT_TRUE(pool.describeSizeClass(kBytes, info));
  EXPECT_EQ(2, info.chunkCount);
  // With both chunks full a third one is made.
  void* extra = pool.allocateTile(kBytes);
  ASSERT_TRUE(pool.describeSizeClass(kBytes, info));
  EXPECT_EQ(3, info.chunkCount);
  pool.freeTile(extra, kBytes);
  // The third chunk held only this block, so it goes back at once while the two full ones stay.
  ASSERT_TRUE(pool.describeSizeClass(kBytes, info));
  EXPECT_EQ(2, info.chunkCount);
  for (void* block : blocks) pool.freeTile(block, kBytes);
  ASSERT_TRUE(pool.describeSizeClass(kBytes, info));
  EXPECT_EQ(0, info.chunkCount);
}

TEST(TilePool, NullBlocksAndUnknownSizesAreIgnored) {
  DefaultTilePool pool;
  pool.freeTile(nullptr, 100);
  char outside[16] = {};
  // The offset leaves four readable bytes of the array ahead of the pointer, as many as an element
  // has beyond its block. The free must not create a size class either.
  pool.freeTile(outside + 4, 100);
  DefaultTilePool::SizeClassInfo info;
  EXPECT_FALSE(pool.describeSizeClass(100, info));
}

TEST(TilePool, AChunkThatCannotBeHadGivesNoBlock) {
  DefaultTilePool pool;
  kelo::vallocFailAllocation(1);
  EXPECT_EQ(nullptr, pool.allocateTile(256));
  // Set back to 0 before the second request, which shows that a failed chunk leaves the size
  // usable.
  kelo::vallocFailAllocation(0);
  void* block = pool.allocateTile(256);
  EXPECT_NE(nullptr, block);
  pool.freeTile(block, 256);
}

TEST(TilePool, TheDestructorReturnsEveryChunk) {
  const int64_t before = kelo::vallocTagBytes(0);
  {
    DefaultTilePool pool;
    for (size_t bytes : {64u, 128u, 4096u}) {
      // The blocks are dropped on purpose, so only the destructor at the end of the scope can
      // return their chunks.
      for (int32_t i = 0; i < 20; ++i) pool.allocateTile(bytes);
    }
    EXPECT_GT(kelo::vallocTagBytes(0), before);
  }
  EXPECT_EQ(before, kelo::vallocTagBytes(0));
}

// The manager's tiled buffers cut their tiles from its pool: the first
// tile read takes a whole chunk, which goes back when the handle unloads.
TEST(TilePool, TiledFilesOfTheManagerTakeTheirTilesFromItsPool) {
  imgtest::ScratchDir dir;
  imgtest::TiffSpec tiff;
  tiff.width = 32;
  tiff.height = 32;
  tiff.samples = 4;
  tiff.tileWidth = 16;
  tiff.tileHeight = 16;
  tiff.levels = 3;
  tiff.sample = [](int l, int x, int y, int c) { return static_cast<uint64_t>((l * 50 + x * 3 + y * 5 + c) % 256); };
  imgtest::writeTiff(dir.file("tiled.tif"), tiff);
  bmtest::RecordingLog log;
  kelo::ResourceManager resources;
  // Declared after the log and the resources, so it is destroyed before both.
  std::unique_ptr<KUtils::BmpManager> manager(KUtils::newDefaultBmpManager(&log, 0, nullptr));
  const std::string name = dir.file("tiled.tif");
  KUtils::BmpRequest request;
  // The request keeps a bare pointer, so the string has to outlive it.
  request.fileName = name.c_str();
  KUtils::BmpHandle* handle = manager->getBitmapHandle(request);
  // A false result means no error.
  ASSERT_FALSE(manager->loadBitmap(handle, &resources, nullptr, nullptr, &log));
  ASSERT_NE(nullptr, handle->buffer);
  ASSERT_TRUE(handle->buffer->isFileBacked());
  // Read after loading, so the growth measured below comes from the lookup alone.
  const int64_t before = kelo::vallocTagBytes(2);
  const KUtils::AColor colour = handle->buffer->lookupNearest(KUtils::Vector2{0.1f, 0.9f}, 0);
  EXPECT_NE(KUtils::AColor{}, colour);
  EXPECT_GE(kelo::vallocTagBytes(2) - before, DefaultTilePool::kDefaultChunkBytes);
  manager->unloadBitmap(handle);
  // Less than one 16 by 16 tile at 4 bytes a pixel, 1024 bytes, may remain.
  EXPECT_LT(kelo::vallocTagBytes(2), before + 16 * 16 * 4);
}

// Threads taking and giving back blocks of a few sizes at once: every
// block keeps the bytes its owner wrote until it is freed.
TEST(TilePoolConcurrency, BlocksStayTheirOwnersWhileThreadsShareThePool) {
  DefaultTilePool pool;
  std::vector<std::thread> threads;
  std::atomic<int32_t> corrupted{0};
  for (int32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Seeded by thread number: each thread's choices repeat from run to run, though the
      // interleaving does not.
      std::mt19937 rng(t);
      constexpr size_t kSizes[] = {48, 300, 3000};
      std::vector<std::pair<unsigned char*, size_t>> held;
      for (int32_t n = 0; n < 4000; ++n) {
        // An empty list forces an allocation and 64 held blocks force a free; in between, two
        // draws in three allocate.
        if (held.size() < 64 && (held.empty() || rng() % 3 != 0)) {
          const size_t bytes = kSizes[rng() % 3];
          auto* block = static_cast<unsigned char*>(pool.allocateTile(bytes));
          // Fill values 1 to 8 differ per thread, so a block shared by two threads shows up as a
          // foreign byte.
          std::memset(block, t + 1, bytes);
          held.emplace_back(block, bytes);
        } else {
          const size_t i = rng() % held.size();
          auto [block, bytes] = held[i];
          if (std::any_of(block, block + bytes, [t](unsigned char c) { return c != t + 1; })) corrupted.fetch_add(1);
          pool.freeTile(block, bytes);
          // Order does not matter, so the last entry fills the gap.
          held[i] = held.back();
          held.pop_back();
        }
      }
      // Without this the chunk counts checked after the join could not reach 0.
      for (auto [block, bytes] : held) pool.freeTile(block, bytes);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, corrupted.load());
  for (size_t bytes : {48u, 300u, 3000u}) {
    DefaultTilePool::SizeClassInfo info;
    ASSERT_TRUE(pool.describeSizeClass(bytes, info));
    EXPECT_EQ(0, info.chunkCount) << bytes;
  }
}

}  // namespace
