/*
 * Tests how a pixel buffer answers whether its image is fully opaque or entirely grey. Small
 * in-memory images are built with a single differing pixel, the check interface is fetched from
 * the buffer, and the 0 or 1 it returns is compared with the answer the pixels call for. Formats
 * without stored alpha or colour are expected to answer from the format alone, and so are tiled
 * buffers. A buffer whose pixels were freed answers 0.
 */
#include "kutils/mipmap/check_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fake_tile_source.h"
#include "kelo/resource_manager.h"
#include "kutils/mipmap/mip_map_tiled_buf.h"
#include "mip_test_support.h"

namespace {

using miptest::makeBuffer;

// The returned pointer belongs to the buffer, so it is valid only while the buffer lives. Calls on
// a temporary such as checks(oneOff(...))->checkOpacity() work because the temporary lasts to the
// end of the full expression.
template <class T>
KUtils::BmpFloatBufCheckPixels* checks(const std::unique_ptr<KUtils::MipMapBmpBuf<T>>& buffer) {
  return static_cast<KUtils::BmpFloatBufCheckPixels*>(buffer->getInterface(KUtils::BmpFloatBufCheckPixels::kId));
}

// A 16 × 9 image of one pixel value with one pixel replaced.
template <class T>
std::unique_ptr<KUtils::MipMapBmpBuf<T>> oneOff(const T& all, const T& odd) {
  std::vector<T> pixels(16 * 9, all);
  // Index 123 of 144, row 7 and column 11, so a scan that stops early misses it.
  pixels[7 * 16 + 11] = odd;
  return makeBuffer<T>(pixels, 16, 9);
}

TEST(CheckPixels, OpacityScansStoredAlpha) {
  auto opaque = oneOff<KUtils::RGB32Bmp>({{1, 2, 3, 255}}, {{9, 9, 9, 255}});
  ASSERT_TRUE(opaque);
  auto* c = checks(opaque);
  ASSERT_TRUE(c);
  EXPECT_STREQ("EXT_BMPFLOATBUF_CHECK_PIXELS", c->getInterfaceName());
  EXPECT_EQ(opaque.get(), c->getOwner());
  EXPECT_EQ(1, c->checkOpacity());
  EXPECT_EQ(0, checks(oneOff<KUtils::RGB32Bmp>({{1, 2, 3, 255}}, {{1, 2, 3, 254}}))->checkOpacity());
  EXPECT_EQ(1, checks(oneOff<KUtils::RGB64BmpSigned>({{0, 0, 0, 32767}}, {{0, 0, 0, 32767}}))->checkOpacity());
  // (Loading from memory re-encodes 32766 as 32767, so a lower alpha shows it.)
  EXPECT_EQ(0, checks(oneOff<KUtils::RGB64BmpSigned>({{0, 0, 0, 32767}}, {{0, 0, 0, 32000}}))->checkOpacity());
  KUtils::HalfBmp h{};
  h.a = Half(1.0f);
  KUtils::HalfBmp nanAlpha = h;
  // An all-ones exponent with a non-zero mantissa is a half-float NaN, and a NaN alpha must not
  // count as opaque.
  nanAlpha.a.bits = 0x7E00;
  EXPECT_EQ(0, checks(oneOff<KUtils::HalfBmp>(h, nanAlpha))->checkOpacity());
  KUtils::HalfBmp nanRed = h;
  nanRed.r.bits = 0x7E00;
  EXPECT_EQ(1, checks(oneOff<KUtils::HalfBmp>(h, nanRed))->checkIfMonochrome());
  // Derived alphas are opaque without looking.
  EXPECT_EQ(1, checks(oneOff<KUtils::MonoU8BmpMaya>({0}, {0}))->checkOpacity());
  EXPECT_EQ(1, checks(oneOff<KUtils::RGB24BmpMaya>({0, 0, 0}, {0, 0, 0}))->checkOpacity());
}

TEST(CheckPixels, GreynessScansColour) {
  EXPECT_EQ(1, checks(oneOff<KUtils::RGB24Bmp>({10, 10, 10}, {200, 200, 200}))->checkIfMonochrome());
  EXPECT_EQ(0, checks(oneOff<KUtils::RGB24Bmp>({10, 10, 10}, {10, 10, 11}))->checkIfMonochrome());
  // A green about 5e-7 off still counts as grey, while one 0.001 off does not.
  EXPECT_EQ(1, checks(oneOff<KUtils::AColorBmp>({{0.5f, 0.5f, 0.5f, 1}}, {{0.5f, 0.5000005f, 0.5f, 1}}))->checkIfMonochrome());
  EXPECT_EQ(0, checks(oneOff<KUtils::AColorBmp>({{0.5f, 0.5f, 0.5f, 1}}, {{0.5f, 0.501f, 0.5f, 1}}))->checkIfMonochrome());
  // Grey formats are grey without looking.
  EXPECT_EQ(1, checks(oneOff<KUtils::MonoAlphaU8Bmp>({1, 2}, {3, 4}))->checkIfMonochrome());
  // The alpha of a grey format is still scanned: the 4 at the odd pixel decides.
  EXPECT_EQ(0, checks(oneOff<KUtils::MonoAlphaU8Bmp>({1, 255}, {3, 4}))->checkOpacity());
}

TEST(CheckPixels, FreedBufferAnswersNoAndTiledNeverScans) {
  auto buffer = oneOff<KUtils::RGB32Bmp>({{1, 1, 1, 255}}, {{1, 1, 1, 255}});
  // With the pixels still held both answers would be 1, so the zeros come from the freed memory.
  buffer->freeMem();
  EXPECT_EQ(0, checks(buffer)->checkOpacity());
  EXPECT_EQ(0, checks(buffer)->checkIfMonochrome());
  kelo::ResourceManager manager;
  KUtils::MipMapTiledBuf<KUtils::RGB32Bmp> rgb(&manager, nullptr, std::make_unique<miptest::FakeTileSource>(8, 8, 4), 0,
                                               nullptr, 0, KUtils::MipMapFileKind::Tiff);
  KUtils::MipMapTiledBuf<KUtils::MonoU8Bmp> grey(&manager, nullptr, std::make_unique<miptest::FakeTileSource>(8, 8, 4),
                                                 0, nullptr, 0, KUtils::MipMapFileKind::Tiff);
  EXPECT_EQ(0, rgb.checkOpacity());
  EXPECT_EQ(0, rgb.checkIfMonochrome());
  EXPECT_EQ(1, grey.checkOpacity());
  EXPECT_EQ(1, grey.checkIfMonochrome());
  EXPECT_EQ(nullptr, rgb.getInterface(KUtils::BmpFloatBufCheckPixels::kId));
}

}  // namespace
