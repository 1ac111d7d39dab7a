/*
 * Checks a tiled, file-backed mip-map buffer against a fake source whose texels are known for each
 * level and position. A lookup takes hold of a level and a tile through the resource manager,
 * which has the tile read on first use and may unload it again under a budget or a trim. The
 * source counts reads and the manager counts holds, so tests can see repeated reads and holds not
 * given back. Filtered answers must equal those of an in-memory buffer with the same pixels, on
 * one thread and on many.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <tuple>
#include <random>
#include <thread>
#include <vector>

#include "fake_tile_source.h"
#include "kutils/mipmap/mip_map_tiled_buf.h"
#include "kutils/threads/thread_manager.h"
#include "mip_test_support.h"
#include "recording_progress.h"

namespace {

using KUtils::AColor;
using KUtils::Vector2;
using miptest::FakeTileSource;

// Builds, loads and prepares a tiled buffer over a fake source. The load result is kept instead of
// checked, because some tests expect it to fail. The default budget is too large to force any
// unloading.
template <class T = KUtils::AColorBmp>
struct TiledFixture {
  explicit TiledFixture(std::unique_ptr<FakeTileSource> s, int64_t budget = INT64_MAX,
                        KUtils::TransferFunction* transfer = nullptr)
      : manager(budget), source(s.get()) {
    buffer = std::make_unique<KUtils::MipMapTiledBuf<T>>(&manager, nullptr, std::move(s), 0, transfer, 0,
                                                          KUtils::MipMapFileKind::Tiff);
    loadError = buffer->load("fake.tif", nullptr, nullptr, nullptr, 1);
    buffer->prepareFiltering(1);
  }

  // Declared before the buffer, so it is built first and destroyed last; the buffer uses it
  // throughout.
  kelo::ResourceManager manager;
  // Points into the source that the buffer takes over, so it is valid only while the buffer keeps
  // it. It is taken from s before the move in the constructor body.
  FakeTileSource* source;
  std::unique_ptr<KUtils::MipMapTiledBuf<T>> buffer;
  KUtils::ErrorCode loadError;
};

// The in-memory buffer of one level's pixels: its level 0 answers what the
// tiled buffer answers at that level.
std::unique_ptr<KUtils::MipMapBmpBuf<KUtils::AColorBmp>> levelAsImage(const FakeTileSource& s, int32_t level) {
  const auto& e = s.levels[level];
  // Pixels go in row by row from the top, the order the in-memory load reads them.
  std::vector<KUtils::AColorBmp> pixels;
  for (int32_t y = 0; y < e.height; ++y) {
    for (int32_t x = 0; x < e.width; ++x) {
      const AColor c = FakeTileSource::value(level, x, y);
      pixels.push_back(KUtils::AColorBmp{{c.color.r, c.color.g, c.color.b, c.alpha}});
    }
  }
  return miptest::makeBuffer<KUtils::AColorBmp>(pixels, e.width, e.height);
}

TEST(TiledBuffer, LevelsReadTheFileTexelForTexel) {
  TiledFixture f(std::make_unique<FakeTileSource>(100, 50, 16));
  ASSERT_FALSE(f.loadError);
  // 100, 50, 25, 13, 7, 4, 2, 1 pixels wide.
  ASSERT_EQ(8, f.buffer->getNumLevels());
  EXPECT_EQ(100, f.buffer->getWidth());
  for (int32_t level = 0; level < 8; ++level) {
    const auto& e = f.source->levels[level];
    ASSERT_EQ(e.width, f.buffer->getLevelWidths()[level]);
    for (int32_t y = 0; y < e.height; ++y) {
      for (int32_t x = 0; x < e.width; ++x) {
        ASSERT_EQ(FakeTileSource::value(level, x, y), f.buffer->getLevelPixel(x, y, level)) << level << " " << x << " " << y;
      }
    }
  }
  // Every tile was read once.
  int32_t tiles = 0;
  // Partial tiles count as well: level 0 has 7 x 4 of them, as 100 / 16 and 50 / 16 round up.
  for (const auto& e : f.source->levels) tiles += e.tilesAcross * e.tilesDown;
  EXPECT_EQ(tiles, f.source->reads.load());
}

TEST(TiledBuffer, FilteredLookupsEqualTheInMemoryKind) {
  // Neither 37 nor 23 is a multiple of 8, so the last tiles are partly filled, and taps cross tile
  // borders.
  TiledFixture f(std::make_unique<FakeTileSource>(37, 23, 8));
  ASSERT_FALSE(f.loadError);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> coord(-0.3f, 1.3f);
  for (int32_t level : {0, 1, 3}) {
    auto image = levelAsImage(*f.source, level);
    ASSERT_TRUE(image);
    for (int32_t filter = 0; filter < 3; ++filter) {
      f.buffer->setFilterType(filter);
      image->setFilterType(filter);
      for (int32_t wrapMode = 0; wrapMode < 4; ++wrapMode) {
        for (int32_t n = 0; n < 100; ++n) {
          const Vector2 uv{coord(rng), coord(rng)};
          // Equality is exact, so both kinds must do the same arithmetic in the same order. The
          // image's level 0 stands for the chosen level of the file.
          ASSERT_EQ(image->getLevelColor(uv, 0, wrapMode), f.buffer->getLevelColor(uv, level, wrapMode))
              << "level " << level << " filter " << filter << " wrap " << wrapMode;
        }
      }
    }
  }
  const auto counters = f.manager.counters();
  // A hold that is never released would keep its tile from being unloaded.
  EXPECT_EQ(counters.acquires, counters.releases);
}

TEST(TiledBuffer, EllipticalSumsWalkTheTilesLikeTheInMemoryKind) {
  TiledFixture f(std::make_unique<FakeTileSource>(37, 23, 8));
  ASSERT_FALSE(f.loadError);
  auto image = levelAsImage(*f.source, 0);
  f.buffer->setFootprintFilter(1);
  image->setFootprintFilter(1);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> coord(-0.3f, 1.3f);
  // 0.004 of 37 columns is about 0.15 texel, so the footprints stay well below one texel.
  std::uniform_real_distribution<float> deriv(-0.004f, 0.004f);
  for (int32_t n = 0; n < 200; ++n) {
    const Vector2 uv{coord(rng), coord(rng)};
    // Footprints below a texel stay on level 0, which both buffers share;
    // boxes crossing the edges wrap into the tiles on the far side.
    const Vector2 d1{deriv(rng), deriv(rng)}, d2{deriv(rng), deriv(rng)};
    ASSERT_EQ(image->lookupFiltered(uv, d1, d2, 1), f.buffer->lookupFiltered(uv, d1, d2, 1)) << n;
  }
  const auto counters = f.manager.counters();
  EXPECT_EQ(counters.acquires, counters.releases);
}

TEST(TiledBuffer, TileAddressing) {
  TiledFixture f(std::make_unique<FakeTileSource>(100, 50, 64));
  ASSERT_FALSE(f.loadError);
  // 99 / 64 = 1 and 49 / 64 = 0, so the last pixel lies in tile (1, 0), at column 35 within it.
  EXPECT_EQ(FakeTileSource::value(0, 99, 49), f.buffer->getLevelPixel(99, 49, 0));
  // Level 0 has two tiles across, one down; reading one pixel read one tile.
  EXPECT_EQ(1, f.source->reads.load());
}

TEST(TiledBuffer, SingleLevelFileGetsTwoLevels) {
  // The last argument limits the file to one level.
  TiledFixture f(std::make_unique<FakeTileSource>(20, 10, 8, 1));
  ASSERT_FALSE(f.loadError);
  ASSERT_EQ(2, f.buffer->getNumLevels());
  EXPECT_EQ(20, f.buffer->getLevelWidths()[1]);
  EXPECT_EQ(10, f.buffer->getLevelHeights()[1]);
  // The second level repeats the first, read from the file's only level.
  EXPECT_EQ(FakeTileSource::value(0, 5, 5), f.buffer->getLevelPixel(5, 5, 1));
}

TEST(TiledBuffer, UnsoundHeadersAreFormatErrors) {
  struct Case {
    int32_t tile, levels, width;
  };
  // A tile width of 0, one of 5000 and a file with no levels must each be refused.
  for (const Case c : {Case{0, 3, 10}, Case{5000, 1, 10}, Case{8, 0, 10}}) {
    auto source = std::make_unique<FakeTileSource>(c.width, 10, 8, c.levels);
    source->tileWidth = c.tile;
    TiledFixture f(std::move(source));
    EXPECT_EQ(3, f.loadError.getErrorCode(0)) << c.tile << " " << c.levels;
    // After a refused load, lookups answer with the no-data colour and need no check by the
    // caller.
    EXPECT_EQ(KUtils::kNoDataColor, f.buffer->getLevelColor(Vector2{0.5f, 0.5f}, 0, 0));
    EXPECT_EQ(KUtils::kNoDataColor, f.buffer->lookupBox(Vector2{0.5f, 0.5f}, Vector2{0.1f, 0.1f}, 0));
  }
  auto source = std::make_unique<FakeTileSource>(10, 10, 8);
  // One empty level is enough to refuse the whole file, even with a sound level 0.
  source->levels[1].width = 0;
  TiledFixture f(std::move(source));
  EXPECT_EQ(3, f.loadError.getErrorCode(0));
}

TEST(TiledBuffer, FailedTileReadsAsZerosAndIsReported) {
  auto source = std::make_unique<FakeTileSource>(64, 64, 16);
  // This makes tile (1, 0) of level 1 fail; it covers columns 16..31 and rows 0..15. Pixel (3, 3)
  // lies in the tile beside it and still reads normally.
  source->failing.insert({1, 0, 1});
  TiledFixture f(std::move(source));
  RecordingProgress progress;
  f.manager.setProgressCallback(&progress);
  EXPECT_EQ(FakeTileSource::value(1, 3, 3), f.buffer->getLevelPixel(3, 3, 1));
  EXPECT_EQ(AColor{}, f.buffer->getLevelPixel(20, 3, 1));
  EXPECT_EQ(AColor{}, f.buffer->getLevelPixel(31, 15, 1));
  // The tile stays loaded with its zeros: no second read, no second report.
  EXPECT_EQ(2, f.source->reads.load());
  const std::vector<std::string> errors = progress.textsAt(9998);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(0u, errors[0].find("Error loading texture tile (1, 0) from level 1, file \"fake.tif\": ")) << errors[0];
  EXPECT_NE(std::string::npos, errors[0].find("error reading file")) << errors[0];
  EXPECT_EQ(1, progress.abortCode.load());
  // progress is destroyed before the fixture, so the manager must let go of it first.
  f.manager.setProgressCallback(nullptr);
}

TEST(TiledBuffer, TransferAppliedOnceAsFloatTilesArrive) {
  KUtils::TransferFunction gamma({KUtils::TransferFunction::kGamma, 2.0f}, 1);
  TiledFixture f(std::make_unique<FakeTileSource>(8, 8, 4), INT64_MAX, &gamma);
  const AColor raw = FakeTileSource::value(0, 3, 2);
  AColor expected = raw;
  gamma.applyOne(expected);
  EXPECT_EQ(expected, f.buffer->getLevelPixel(3, 2, 0));
  // The second read finds the tile already loaded and must not correct it again.
  EXPECT_EQ(expected, f.buffer->getLevelPixel(3, 2, 0));
  // A half buffer corrects on every read instead, from the raw values.
  TiledFixture<KUtils::HalfBmp> h(std::make_unique<FakeTileSource>(8, 8, 4), INT64_MAX, &gamma);
  AColor half{};
  KUtils::HalfBmp stored{};
  // The expected value goes through half precision first, because the buffer corrects the rounded
  // half, not the raw float.
  KUtils::HalfBmp::fromAColor(stored, raw);
  h.buffer->colorCorrector().toAColor(half, stored);
  EXPECT_EQ(half, h.buffer->getLevelPixel(3, 2, 0));
}

TEST(TiledBuffer, FreeMemClosesTheFileAndForgetsTheLevels) {
  TiledFixture f(std::make_unique<FakeTileSource>(32, 32, 8));
  // Reading a pixel makes the manager register something, so that freeMem has work to do.
  f.buffer->getLevelPixel(1, 1, 0);
  EXPECT_GT(f.manager.counters().registered, 0);
  f.buffer->freeMem();
  EXPECT_EQ(0, f.manager.counters().registered);
  EXPECT_GE(f.source->closes.load(), 1);
  EXPECT_EQ(KUtils::kNoDataColor, f.buffer->getLevelColor(Vector2{0.5f, 0.5f}, 0, 0));
  // It loads again.
  ASSERT_FALSE(f.buffer->load("again.tif", nullptr, nullptr, nullptr, 0));
  f.buffer->prepareFiltering(1);
  EXPECT_EQ(FakeTileSource::value(0, 30, 2), f.buffer->getLevelPixel(30, 2, 0));
}

TEST(TiledBuffer, ColourRangeFromHeaderThenLevelThroughTransfer) {
  KUtils::TransferFunction gamma({KUtils::TransferFunction::kGamma, 2.0f}, 1);
  kelo::ResourceManager manager;
  auto source = std::make_unique<FakeTileSource>(8, 8, 4);
  source->minColour = miptest::rgba(0.5f, 0.5f, 0.5f, 0.5f);
  source->maxColour = miptest::rgba(1, 1, 1, 1);
  KUtils::MipMapTiledBuf<KUtils::HalfBmp> buffer(&manager, nullptr, std::move(source), 0, &gamma, 0,
                                                 KUtils::MipMapFileKind::EXR);
  ASSERT_FALSE(buffer.load("f.exr", nullptr, nullptr, nullptr, 0));
  AColor min{}, max{};
  buffer.getColorRange(min, max);
  // Before any tile is read, the range comes from the header, passed through the transfer. Alpha
  // is not changed by it.
  AColor headerMin = miptest::rgba(0.5f, 0.5f, 0.5f, 0.5f);
  gamma.applyOne(headerMin);
  EXPECT_EQ(headerMin, min);
  EXPECT_NE(0.5f, min.color.r);
  EXPECT_EQ(0.5f, min.alpha);
  EXPECT_EQ(miptest::rgba(1, 1, 1, 1), max);
  buffer.prepareFiltering(1);
  // Once pixels have been read, the range must take them in.
  buffer.getLevelPixel(0, 0, 0);
  buffer.getColorRange(min, max);
  AColor first = FakeTileSource::value(0, 0, 0);
  KUtils::HalfBmp stored{};
  KUtils::HalfBmp::fromAColor(stored, first);
  // The pixel is rounded to half and back before the transfer, as the buffer stores it. Only
  // bounds are checked, since other pixels may widen the range.
  first = KUtils::HalfBmp::decode(stored);
  gamma.applyOne(first);
  EXPECT_LE(min.color.g, first.color.g);
  EXPECT_GE(max.color.r, first.color.r);
  EXPECT_LT(max.color.r, 1e18f);
}

TEST(TiledBuffer, NamesAndFlags) {
  TiledFixture<KUtils::RGB32Bmp> tif(std::make_unique<FakeTileSource>(8, 8, 4));
  char text[50] = {};
  // getName writes into the caller's array and returns it, so text can be used again for the next
  // buffer.
  EXPECT_STREQ("MipMapTIFBuf<RBG32Bmp>", tif.buffer->getName(text, sizeof text));
  EXPECT_EQ(0, tif.buffer->getFlags());
  kelo::ResourceManager manager;
  KUtils::MipMapTiledBuf<KUtils::MonoHalfBmp> exr(&manager, nullptr, std::make_unique<FakeTileSource>(8, 8, 4), 0,
                                                   nullptr, 0, KUtils::MipMapFileKind::EXR);
  EXPECT_STREQ("MipMapEXRBuf<MonoHalfBmp>", exr.getName(text, sizeof text));
  EXPECT_EQ(3, exr.getFlags());
  EXPECT_TRUE(exr.isFileBacked());
  // A file-backed buffer refuses pixels from memory with error 3.
  EXPECT_EQ(3, exr.loadFromMemory(text, 1, 1, 0).getErrorCode(0));
}

// Lookups on the pool's workers mark each hold on the buffer's time
// tracker with the worker's index; other threads mark nothing.
TEST(TiledBufferConcurrency, PoolWorkersMarkTheirTileReads) {
  struct Marks : KUtils::TimeTracker {
    void mark(const char* label, int32_t phase, int32_t threadIndex) override {
      // Several workers may mark at the same time, so the list is guarded.
      std::lock_guard<std::mutex> guard(lock);
      events.push_back({label, phase, threadIndex});
    }
    std::mutex lock;
    std::vector<std::tuple<std::string, int32_t, int32_t>> events;
  } marks;
  std::unique_ptr<KUtils::ThreadManager> pool(KUtils::newThreadManager());
  kelo::ResourceManager manager;
  KUtils::MipMapTiledBuf<KUtils::AColorBmp> buffer(&manager, pool.get(), std::make_unique<FakeTileSource>(32, 32, 8), 0,
                                                   nullptr, 0, KUtils::MipMapFileKind::Tiff);
  ASSERT_FALSE(buffer.load("f.tif", nullptr, nullptr, nullptr, 0));
  buffer.prepareFiltering(1);
  auto* access = static_cast<KUtils::TimeTrackerAccessInterface*>(
      buffer.getInterface(KUtils::TimeTrackerAccessInterface::kId));
  ASSERT_TRUE(access);
  access->setTimeTracker(&marks);
  // This thread does not belong to the pool, so its lookup must leave no marks.
  buffer.getLevelPixel(1, 1, 0);
  EXPECT_TRUE(marks.events.empty());

  struct Lookups final : KUtils::MultiThreadedFor {
    void processItem(int32_t item, std::atomic<int32_t>*, uint32_t, int32_t) override {
      // Each item reads a different tile, 8 columns apart, and writes only its own slot, so the
      // results need no lock.
      seen[item] = buffer->getLevelPixel(item * 8, 0, 0);
    }
    KUtils::MipMapTiledBuf<KUtils::AColorBmp>* buffer = nullptr;
    AColor seen[4];
  } job;
  job.buffer = &buffer;
  // The results are read straight afterwards, so the call must not return before all four items
  // are done.
  KUtils::runMultiThreaded(&job, pool.get(), 4, 2, nullptr, 1);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(FakeTileSource::value(0, i * 8, 0), job.seen[i]);
  // A level and a tile per lookup, each marked begin and end.
  ASSERT_EQ(16u, marks.events.size());
  for (size_t i = 0; i < marks.events.size(); ++i) {
    EXPECT_EQ("load tiled bitmap", std::get<0>(marks.events[i]));
    EXPECT_GE(std::get<2>(marks.events[i]), 0);
  }
  const auto counters = manager.counters();
  EXPECT_EQ(counters.acquires, counters.releases);
}

// Render threads looking up at random while the manager keeps at most a
// few tiles and trims everything unheld, over and over.
TEST(TiledBufferConcurrency, RandomLookupsUnderATinyBudgetWithTrims) {
  auto source = std::make_unique<FakeTileSource>(96, 80, 16);
  // A tile is 16 x 16 pixels of four floats, 4096 bytes. The budget is four tiles for eight
  // threads, so tiles keep being dropped and read again.
  const int64_t tileBytes = 16 * 16 * static_cast<int64_t>(sizeof(KUtils::AColorBmp));
  TiledFixture f(std::move(source), 4 * tileBytes);
  std::vector<std::unique_ptr<KUtils::MipMapBmpBuf<KUtils::AColorBmp>>> images;
  // The reference images are built before the threads start and are only read from then on.
  for (int32_t level = 0; level < f.buffer->getNumLevels(); ++level) images.push_back(levelAsImage(*f.source, level));
  // The filter belongs to the buffer and is shared by all threads, so it is set before they start.
  // Bicubic taps can touch up to four tiles in one lookup.
  f.buffer->setFilterType(1);
  for (auto& image : images) image->setFilterType(1);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> mismatches{0};
  std::thread trimmer([&] {
    while (!stop.load()) f.manager.trim();
  });
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 8; ++t) {
    // t is captured by value, since the loop changes it while threads run. Everything else is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::uniform_real_distribution<float> coord(0.0f, 1.0f);
      for (int32_t n = 0; n < 300; ++n) {
        const Vector2 uv{coord(rng), coord(rng)};
        const int32_t level = static_cast<int32_t>(rng() % images.size());
        // Mismatches are counted atomically and checked once after the joins.
        if (!(images[level]->getLevelColor(uv, 0, 1) == f.buffer->getLevelColor(uv, level, 1))) mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // The trimmer is stopped only after the lookups have finished, so trimming goes on all the
  // while.
  stop = true;
  trimmer.join();
  EXPECT_EQ(0, mismatches.load());
  const auto counters = f.manager.counters();
  EXPECT_EQ(counters.acquires, counters.releases);
  // Without any unloads the run would not have tested lookups against tiles being dropped.
  EXPECT_GT(counters.unloads, 0);
}

}  // namespace
