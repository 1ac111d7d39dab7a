/*
 * Writes small tiled mip-mapped EXR and TIFF images into a scratch directory and reads them back
 * one tile at a time. Each pixel's expected value is computed from level, position and channel, so
 * a tile from the wrong place or level shows up as a wrong number. The usual order is to write the
 * file, let the header loader fill the params, size and allocate a target, then call loadTile. An
 * error code tests true on failure, so ASSERT_FALSE means success.
 */
#include "kutils/imgfiles/tile_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "kutils/imgfiles/exr_reader.h"
#include "kutils/imgfiles/tiff_codec.h"
#include "tiff_file_data.h"

namespace {

using imgtest::RecordingBuffer;
using imgtest::ScratchDir;

// The numerators are small integers and the divisor is a power of two, so each value is exact in a
// float and the threaded test can compare with !=. For example, level 0, x 20, y 17, channel 0
// gives 870 / 4096.
float exrValue(int l, int x, int y, int c) { return static_cast<float>(l * 1000 + x + 50 * y + 7 * c) / 4096.0f; }

// The channel index passed to exrValue follows the order of `channels`: with A, B, G, R, alpha is
// 0 and red is 3.
std::string writeMipExr(const ScratchDir& dir, std::vector<std::string> channels, const char* name) {
  imgtest::ExrSpec spec;
  spec.width = 40, spec.height = 24, spec.tileSize = 16, spec.half = false;
  spec.channels = std::move(channels);
  spec.value = exrValue;
  const std::string path = dir.file(name);
  imgtest::writeExr(path, spec);
  return path;
}

TEST(ExrTileLoader, TilesOfEveryLevelThroughOneOpenFile) {
  ScratchDir dir;
  const std::string path = writeMipExr(dir, {"A", "B", "G", "R"}, "rgba.exr");
  EXRTileLoaderParams params(nullptr);
  params.fileName = path.c_str();
  KUtils::ErrorCode out;
  ASSERT_FALSE(LoadEXRHeaderEx(out, path.c_str(), &params));
  for (int level = 0; level < 2; ++level) {
    const auto& l = params.levels[static_cast<size_t>(level)];
    RecordingBuffer target;
    // Sized in whole tiles, not image pixels: level 0 is 40x24 but needs 3x2 tiles, so 48x32, and
    // loadTile writes all 1536 positions.
    target.setSize(l.tilesAcross * 16, l.tilesDown * 16);
    target.allocate();
    for (int ty = 0; ty < l.tilesDown; ++ty)
      for (int tx = 0; tx < l.tilesAcross; ++tx) ASSERT_FALSE(params.loadTile(out, tx, ty, level, &target)) << out.toString().ptr();
    // Every position of every tile is written, edge padding included.
    EXPECT_EQ(l.tilesAcross * l.tilesDown * 256, target.writes());
    for (int y = 0; y < l.height; y += 5)
      for (int x = 0; x < l.width; x += 3) {
        EXPECT_FLOAT_EQ(exrValue(level, x, y, 3), target.pixel(x, y).color.r);  // R is the fourth channel written
        EXPECT_FLOAT_EQ(exrValue(level, x, y, 0), target.pixel(x, y).alpha);
      }
  }
  // A tile outside the level is an OpenEXR error, reported with the lock released.
  RecordingBuffer target;
  params.loadTile(out, 50, 0, 0, &target);
  EXPECT_EQ(2, out.getErrorCode(0));
  EXPECT_STREQ("EXRTileLoaderParams::loadTile", out.head()->where);
  params.releaseFile();
  // Tile (0, 0) exists, so the error shows that loadTile does not reopen the file after
  // releaseFile.
  EXPECT_EQ(2, params.loadTile(out, 0, 0, 0, &target).getErrorCode(0));
}

TEST(ExrTileLoader, MonoTilesRepeatTheValueWithAlphaOne) {
  ScratchDir dir;
  const std::string path = writeMipExr(dir, {"Y"}, "mono.exr");
  EXRTileLoaderParams params(nullptr);
  params.fileName = path.c_str();
  KUtils::ErrorCode out;
  ASSERT_FALSE(LoadEXRHeaderEx(out, path.c_str(), &params));
  EXPECT_EQ(1, params.channels);
  RecordingBuffer target;
  target.setSize(48, 32);
  target.allocate();
  ASSERT_FALSE(params.loadTile(out, 1, 1, 0, &target));
  // Tile (1, 1) covers x and y from 16 to 31, so this pixel lies inside the only tile loaded.
  const KUtils::AColor c = target.pixel(20, 17);
  EXPECT_FLOAT_EQ(exrValue(0, 20, 17, 0), c.color.r);
  EXPECT_FLOAT_EQ(c.color.r, c.color.b);
  EXPECT_FLOAT_EQ(1.0f, c.alpha);
}

TEST(ExrTileLoader, MissingFileRetriesTheOpen) {
  ScratchDir dir;
  EXRTileLoaderParams params(nullptr);
  const std::string path = dir.file("later.exr");
  params.fileName = path.c_str();
  // There is no file to read a header from yet, so the tile size and channel count are set by
  // hand.
  params.tileWidth = params.tileHeight = 16;
  params.channels = 4;
  RecordingBuffer target;
  KUtils::ErrorCode out;
  EXPECT_EQ(2, params.loadTile(out, 0, 0, 0, &target).getErrorCode(0));
  writeMipExr(dir, {"A", "B", "G", "R"}, "later.exr");
  target.setSize(16, 16);
  target.allocate();
  // The failed open must not be remembered, and the error already reported through `out` must not
  // make this load look failed.
  EXPECT_FALSE(params.loadTile(out, 0, 0, 0, &target)) << out.toString().ptr();
}

TEST(ExrTileLoaderConcurrency, ParallelTileReadsOfOneTexture) {
  ScratchDir dir;
  const std::string path = writeMipExr(dir, {"A", "B", "G", "R"}, "shared.exr");
  EXRTileLoaderParams params(nullptr);
  params.fileName = path.c_str();
  KUtils::ErrorCode headerError;
  ASSERT_FALSE(LoadEXRHeaderEx(headerError, path.c_str(), &params));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The threads share only `params` and the failure counter; each has its own target and error
    // code.
    threads.emplace_back([&, t] {
      RecordingBuffer target;
      target.setSize(48, 32);
      target.allocate();
      KUtils::ErrorCode out;
      for (int i = 0; i < 6; ++i) {
        // Six steps visit all six tiles of level 0, since the column repeats every 3 and the row
        // every 2. Threads 0 and 3 request the same tiles in the same order, the others start at
        // another column.
        if (params.loadTile(out, (t + i) % 3, i % 2, 0, &target)) ++failures;
        // A pixel inside the tile just loaded and inside the 40x24 image: t = 1, i = 1 loads tile
        // (2, 1) and checks (34, 19).
        const int x = ((t + i) % 3) * 16 + 2, y = (i % 2) * 16 + 3;
        if (target.pixel(x, y).color.r != exrValue(0, x, y, 3)) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
}

imgtest::TiffSpec pyramidSpec() {
  imgtest::TiffSpec s;
  s.width = 64, s.height = 32, s.tileWidth = 32, s.tileHeight = 32, s.levels = 7, s.shrinkTiles = true;
  // The mask keeps samples within 8 bits, which is why the tests divide by 255. Level 0, x 50, y
  // 20, channel 1 gives 150 + 20 + 9 = 179.
  s.sample = [](int l, int x, int y, int c) -> uint64_t { return static_cast<uint64_t>((l * 40 + x * 3 + y + c * 9) & 255); };
  return s;
}

TEST(TiffTileLoader, RawTilesOfEachLevel) {
  ScratchDir dir;
  const std::string path = dir.file("pyramid.tif");
  imgtest::TiffSpec spec = pyramidSpec();
  imgtest::writeTiff(path, spec);
  TIFTileLoaderParams params(nullptr);
  params.fileName = path.c_str();
  ASSERT_FALSE(LoadTIFHeaderEx(path.c_str(), &params));
  ASSERT_EQ(1, params.isTiled);
  ASSERT_EQ(7, params.levelCount);  // 64x32 .. 1x1
  KUtils::ErrorCode out;
  RecordingBuffer target;
  target.setSize(64, 32);
  target.allocate();
  ASSERT_FALSE(params.loadTile(out, 1, 0, 0, &target)) << out.toString().ptr();
  EXPECT_NEAR(spec.sample(0, 50, 20, 1) / 255.0f, target.pixel(50, 20).color.g, 1e-6f);
  ASSERT_FALSE(params.loadTile(out, 0, 0, 1, &target));
  EXPECT_NEAR(spec.sample(1, 17, 5, 2) / 255.0f, target.pixel(17, 5).color.b, 1e-6f);
  // A level smaller than the base tile is one tile at (0, 0) and nowhere else.
  ASSERT_FALSE(params.loadTile(out, 0, 0, 2, &target)) << out.toString().ptr();
  EXPECT_NEAR(spec.sample(2, 13, 6, 0) / 255.0f, target.pixel(13, 6).color.r, 1e-6f);
  // Level 2 is 16x8, so column 1 is outside it and answers 3, while a level that does not exist
  // answers 2.
  EXPECT_EQ(3, params.loadTile(out, 1, 0, 2, &target).getErrorCode(0));
  EXPECT_EQ(2, params.loadTile(out, 0, 0, 9, &target).getErrorCode(0));
}

TEST(TiffTileLoader, UnsetOrMissingFilesAnswerReadErrors) {
  ScratchDir dir;
  TIFTileLoaderParams untiled(nullptr);
  const std::string path = dir.file("missing.tif");
  untiled.fileName = path.c_str();
  RecordingBuffer target;
  KUtils::ErrorCode out;
  KUtils::ErrorCode init;
  EXPECT_EQ(5, untiled.fileData->init(init, untiled).getErrorCode(0));
  EXPECT_EQ(2, untiled.loadTile(out, 0, 0, 0, &target).getErrorCode(0));

  TIFTileLoaderParams gone(nullptr);
  gone.fileName = path.c_str();
  gone.isTiled = 1;
  EXPECT_EQ(2, gone.loadTile(out, 0, 0, 0, &target).getErrorCode(0));
  // A second attempt must fail the same way, not use state left by the first.
  EXPECT_EQ(2, gone.loadTile(out, 0, 0, 0, &target).getErrorCode(0));
}

TEST(TiffTileLoader, TwoChannelTilesTakeTheRGBAPath) {
  ScratchDir dir;
  imgtest::TiffSpec spec = pyramidSpec();
  spec.samples = 2, spec.photometric = 1, spec.levels = 2;
  spec.sample = [](int, int, int, int) -> uint64_t { return 255; };  // white, opaque
  const std::string path = dir.file("ga.tif");
  imgtest::writeTiff(path, spec);
  TIFTileLoaderParams params(nullptr);
  params.fileName = path.c_str();
  ASSERT_FALSE(LoadTIFHeaderEx(path.c_str(), &params));
  RecordingBuffer target;
  target.setSize(64, 32);
  target.allocate();
  KUtils::ErrorCode out;
  ASSERT_FALSE(params.loadTile(out, 1, 0, 0, &target)) << out.toString().ptr();
  // Full white comes back as 255/256 here, not as the 255/255 that raw tiles give.
  EXPECT_FLOAT_EQ(0.99609375f, target.pixel(40, 20).color.r);
  EXPECT_FLOAT_EQ(0.99609375f, target.pixel(40, 20).alpha);
}

TEST(TileLoader, RepackMovesRowsToTheTileStride) {
  std::vector<uint8_t> bytes(4 * 3 * 2, 0xEE);
  for (int i = 0; i < 6; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);  // 2x3 tile of 1-byte pixels
  // Rows move in place from 2 bytes apart to 4. The last row has to move first: row 1 goes to
  // bytes 4 and 5, which still hold row 2 (values 5 and 6) until that has moved to bytes 8 and 9.
  repackTileRows(bytes.data(), 1, 4, 3, 2, 3);
  EXPECT_EQ(1, bytes[0]);
  EXPECT_EQ(2, bytes[1]);
  EXPECT_EQ(3, bytes[4]);
  EXPECT_EQ(4, bytes[5]);
  EXPECT_EQ(5, bytes[8]);
  EXPECT_EQ(6, bytes[9]);
}

}  // namespace
