/*
 * Checks the tiled and untiled file paths end to end: each test writes a small image whose texels
 * come from a formula, opens it through the bitmap factory with a kelo::ResourceManager, and
 * compares what comes back with the same formula. The helper open() does the shared sequence of
 * create, load and prepareFiltering. Because the formula depends on level, position and channel, a
 * swapped level, tile or channel shows up as a wrong value. The EXR test also follows the
 * manager's counters through freeing and loading again.
 */
#include <gtest/gtest.h>

#include <string>

#include "image_fixtures.h"
#include "kelo/message_log.h"
#include "kelo/resource_manager.h"
#include "kutils/mipmap/bitmap_buffer_factory.h"
#include "kutils/mipmap/mip_map_bmp_float_buf.h"
#include "recording_progress.h"

namespace {

using KUtils::AColor;

// mip is a second, non-owning view of the object that buffer owns, so it lives only as long as
// buffer. Moving an Opened leaves it valid, since the object itself stays where it is on the heap.
struct Opened {
  std::unique_ptr<KUtils::BmpFloatBuf> buffer;
  std::string name;
  KUtils::MipMapBmpFloatBuf* mip = nullptr;
};

Opened open(const std::string& path, kelo::ResourceManager* manager) {
  KUtils::BitmapBufferParams params;
  params.resourceManager = manager;
  Opened o;
  o.buffer = KUtils::createBitmapBuffer(path.c_str(), params);
  char name[50] = {};
  // The name becomes a std::string because the local array ends with this function.
  o.name = o.buffer->getName(name, sizeof name);
  // A load that succeeds answers a false value, so errors are the true case.
  EXPECT_FALSE(o.buffer->load(path.c_str(), nullptr, nullptr, nullptr, 1));
  o.buffer->prepareFiltering(1);
  // Stays null when the factory chose a class without mip levels, which is why the tests assert
  // mip before reading levels.
  o.mip = dynamic_cast<KUtils::MipMapBmpFloatBuf*>(o.buffer.get());
  return o;
}

// Values a half holds exactly.
float exrValue(int l, int x, int y, int c) { return static_cast<float>((x * 3 + y * 5 + c * 7 + l * 11) % 64) / 64.0f; }

TEST(TiledFiles, ExrPyramidReadsBackTexelForTexel) {
  imgtest::ScratchDir dir;
  const std::string path = dir.file("pyramid.exr");
  imgtest::ExrSpec spec;
  spec.width = 40;
  spec.height = 24;
  spec.tileSize = 16;
  spec.value = exrValue;
  imgtest::writeExr(path, spec);
  // Declared before the buffer and so destroyed after it; the buffer was given this manager's
  // address.
  kelo::ResourceManager manager;
  RecordingProgress progress;
  manager.setProgressCallback(&progress);
  const Opened o = open(path, &manager);
  EXPECT_EQ("MipMapEXRBuf<HalfBmp>", o.name);

  ASSERT_TRUE(o.mip);
  // Each size is halved rounding down here, so 5 gives 2; the untiled file in the last test rounds
  // up and goes from 3 to 2.
  ASSERT_EQ(6, o.mip->getNumLevels());  // 40, 20, 10, 5, 2, 1
  for (int32_t l = 0; l < o.mip->getNumLevels(); ++l) {
    for (int32_t y = 0; y < o.mip->getLevelHeights()[l]; ++y) {
      for (int32_t x = 0; x < o.mip->getLevelWidths()[l]; ++x) {
        const AColor expected{{exrValue(l, x, y, 0), exrValue(l, x, y, 1), exrValue(l, x, y, 2)}, exrValue(l, x, y, 3)};
        ASSERT_EQ(expected, o.mip->getLevelPixel(x, y, l)) << l << " " << x << " " << y;
      }
    }
  }
  const auto counters = manager.counters();
  // Equal counts show that the texel reads left no acquired resource unreleased.
  EXPECT_EQ(counters.acquires, counters.releases);
  EXPECT_TRUE(progress.messages().empty());
  // Freed and loaded again, the file is read again.
  o.buffer->freeMem();
  EXPECT_EQ(0, manager.counters().registered);
  ASSERT_FALSE(o.buffer->load(path.c_str(), nullptr, nullptr, nullptr, 1));
  o.buffer->prepareFiltering(1);
  // Level 2, texel (3, 4): red is (9 + 20 + 0 + 22) % 64 = 51, so 51/64; blue is 65 % 64 = 1, so
  // 1/64.
  EXPECT_EQ((AColor{{exrValue(2, 3, 4, 0), exrValue(2, 3, 4, 1), exrValue(2, 3, 4, 2)}, exrValue(2, 3, 4, 3)}),
            o.mip->getLevelPixel(3, 4, 2));
  o.buffer->freeMem();
  EXPECT_EQ(0, manager.counters().registered);
}

TEST(TiledFiles, TiffPyramidReadsBackTexelForTexel) {
  imgtest::ScratchDir dir;
  const std::string path = dir.file("pyramid.tif");
  imgtest::TiffSpec spec;
  spec.width = 48;
  spec.height = 32;
  spec.samples = 4;
  spec.bits = 8;
  spec.tileWidth = 16;
  spec.tileHeight = 16;
  spec.levels = 4;
  // The mask keeps the sum within 8 bits. Level 1, x 3, y 2, channel 1 gives 21 + 26 + 50 + 3 =
  // 100.
  spec.sample = [](int l, int x, int y, int c) -> uint64_t { return (x * 7 + y * 13 + c * 50 + l * 3) & 0xFF; };
  imgtest::writeTiff(path, spec);
  kelo::ResourceManager manager;
  const Opened o = open(path, &manager);
  EXPECT_EQ("MipMapTIFBuf<RBG32Bmp>", o.name);
  EXPECT_EQ(4, o.buffer->getFlags());  // 8-bit colour is taken for sRGB
  ASSERT_TRUE(o.mip);
  ASSERT_EQ(4, o.mip->getNumLevels());
  // The expected values multiply by this constant instead of dividing by 255, as the two can
  // differ in the last bit and the comparison is exact.
  const float k = KUtils::pixel::kInv255;
  for (int32_t l = 0; l < 4; ++l) {
    ASSERT_EQ(48 >> l, o.mip->getLevelWidths()[l]);
    for (int32_t y = 0; y < o.mip->getLevelHeights()[l]; ++y) {
      for (int32_t x = 0; x < o.mip->getLevelWidths()[l]; ++x) {
        const auto s = [&](int c) { return static_cast<float>(spec.sample(l, x, y, c)) * k; };
        ASSERT_EQ((AColor{{s(0), s(1), s(2)}, s(3)}), o.mip->getLevelPixel(x, y, l)) << l << " " << x << " " << y;
      }
    }
  }
}

TEST(TiledFiles, UntiledFilesAreReadWhole) {
  imgtest::ScratchDir dir;
  const std::string path = dir.file("flat.tif");
  imgtest::TiffSpec spec;
  spec.width = 6;
  spec.height = 4;
  spec.samples = 1;
  spec.photometric = 1;
  // The largest sample is 5 * 40 + 3 = 203, which fits in a byte; texel (5, 1) gives the 201
  // expected below.
  spec.sample = [](int, int x, int y, int) -> uint64_t { return static_cast<uint64_t>(x * 40 + y); };
  imgtest::writeTiff(path, spec);
  kelo::ResourceManager manager;
  const Opened o = open(path, &manager);
  EXPECT_EQ("MipMapBmpBuf<MonoU8Bmp>", o.name);
  EXPECT_EQ(2, o.buffer->getFlags());
  ASSERT_EQ(6, o.buffer->getWidth());
  EXPECT_EQ(201.0f * KUtils::pixel::kInv255, o.buffer->getPixel(5, 1).color.r);
  EXPECT_EQ(4, o.mip->getNumLevels());  // 6, 3, 2, 1
  // A missing file: the load answers the reader's error and the buffer
  // answers as empty.
  EXPECT_TRUE(o.buffer->load(dir.file("gone.tif").c_str(), nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(KUtils::kNoDataColor, o.buffer->lookupBilinear(KUtils::Vector2{0.5f, 0.5f}, 0));
}

}  // namespace
