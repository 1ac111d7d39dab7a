/*
 * Fills buffers from arrays in memory and checks the pixels that come back, then what later calls
 * do to them. Layout 0 takes stored pixels; layouts 1 and 2 take a pair of pointers, to colours
 * and to alphas, with one alpha for the whole image or one per pixel. The other tests cover
 * refused loads, transfers, alpha made from luminance, and the size and contents left by setSize,
 * freeMem and a failed load.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mip_test_support.h"

namespace {

using KUtils::AColor;
using KUtils::ColourAlphaPixels;
using miptest::rgba;

// source must point to stored pixels for layout 0 and to a ColourAlphaPixels for 1 and 2. The
// levels are not prepared, so callers read through getPixel. A failed load is reported, but the
// buffer is still returned.
template <class T>
std::unique_ptr<KUtils::MipMapBmpBuf<T>> fromLayout(const void* source, int32_t layout, int32_t w, int32_t h) {
  auto buffer = std::make_unique<KUtils::MipMapBmpBuf<T>>(nullptr, nullptr, 0);
  EXPECT_FALSE(buffer->loadFromMemory(source, w, h, layout));
  return buffer;
}

TEST(LoadFromMemory, SeparateAlphas) {
  const float rgb[2][3] = {{0.25f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.5f}};
  const float half = 0.5f;
  const ColourAlphaPixels one{rgb, &half};
  auto shared = fromLayout<KUtils::AColorBmp>(&one, 1, 2, 1);
  EXPECT_EQ(rgba(0.25f, 0.5f, 1.0f, 0.5f), shared->getPixel(0, 0));
  EXPECT_EQ(rgba(1.0f, 0.0f, 0.5f, 0.5f), shared->getPixel(1, 0));
  const float perPixel[2] = {0.125f, 0.75f};
  const ColourAlphaPixels each{rgb, perPixel};
  EXPECT_EQ(0.75f, fromLayout<KUtils::AColorBmp>(&each, 2, 2, 1)->getPixel(1, 0).alpha);
  const ColourAlphaPixels opaque{rgb, nullptr};
  // A null alpha pointer means opaque, even with the per-pixel layout.
  EXPECT_EQ(1.0f, fromLayout<KUtils::AColorBmp>(&opaque, 2, 2, 1)->getPixel(1, 0).alpha);

  // RGB24BmpMaya reads blue first as stored pixels, red first as colours.
  const uint8_t bytes[3] = {10, 20, 30};
  const uint8_t a = 51;
  const ColourAlphaPixels maya{bytes, &a};
  EXPECT_EQ(30.0f * KUtils::pixel::kInv255, fromLayout<KUtils::RGB24BmpMaya>(bytes, 0, 1, 1)->getPixel(0, 0).color.r);
  EXPECT_EQ(10.0f * KUtils::pixel::kInv255, fromLayout<KUtils::RGB24BmpMaya>(&maya, 1, 1, 1)->getPixel(0, 0).color.r);
  // Unlike the Maya variant, RGB24Bmp takes separate colours blue first as well, so red is 30
  // here.
  EXPECT_EQ(30.0f * KUtils::pixel::kInv255, fromLayout<KUtils::RGB24Bmp>(&maya, 1, 1, 1)->getPixel(0, 0).color.r);

  // Grey with alpha: one sample of colour, one of alpha.
  const uint16_t grey[1] = {65535};
  const uint16_t greyAlpha[1] = {0};
  const ColourAlphaPixels mono{grey, greyAlpha};
  EXPECT_EQ(rgba(1, 1, 1, 0), fromLayout<KUtils::MonoAlphaU16Bmp>(&mono, 2, 1, 1)->getPixel(0, 0));

  // Shared-exponent black: transparent in the Maya variant, opaque otherwise.
  const KUtils::RGBE32Bmp<1> black1[1] = {{0, 0, 0, 0}};
  EXPECT_EQ(rgba(0, 0, 0, 0), fromLayout<KUtils::RGBE32Bmp<1>>(black1, 0, 1, 1)->getPixel(0, 0));
  const KUtils::RGBE32Bmp<0> black0[1] = {{0, 0, 0, 0}};
  EXPECT_EQ(rgba(0, 0, 0, 1), fromLayout<KUtils::RGBE32Bmp<0>>(black0, 0, 1, 1)->getPixel(0, 0));
}

TEST(LoadFromMemory, MissingColoursChangeNothing) {
  auto buffer = miptest::makeBuffer<KUtils::MonoFPBmp>({{1}, {2}, {3}, {4}, {5}, {6}}, 3, 2);
  ASSERT_TRUE(buffer);
  // A pixel of level 1 is kept to show that a refused load leaves the built levels alone, not just
  // the base image.
  const AColor before = buffer->getLevelPixel(0, 0, 1);
  const ColourAlphaPixels empty{nullptr, nullptr};
  // A pair without colours and a null source both give error 3, and the 1 x 1 size asked for is
  // not taken over.
  EXPECT_EQ(3, buffer->loadFromMemory(&empty, 1, 1, 1).getErrorCode(0));
  EXPECT_EQ(3, buffer->loadFromMemory(nullptr, 1, 1, 0).getErrorCode(0));
  EXPECT_EQ(3, buffer->getWidth());
  EXPECT_EQ(before, buffer->getLevelPixel(0, 0, 1));
  EXPECT_EQ(rgba(6, 6, 6, 1), buffer->getPixel(2, 1));
}

TEST(LoadFromMemory, TransferAppliedOnceToFloatFormats) {
  KUtils::TransferFunction gamma({KUtils::TransferFunction::kGamma, 2.0f}, 1);
  auto floats = miptest::makeBuffer<KUtils::AColorBmp>({{{0.5f, 0.25f, 1.0f, 0.5f}}}, 1, 1, &gamma);
  ASSERT_TRUE(floats);
  AColor expected = rgba(0.5f, 0.25f, 1.0f, 0.5f);
  gamma.applyOne(expected);
  EXPECT_EQ(expected, floats->getPixel(0, 0));
  // The transfer changes colour only; alpha keeps its 0.5.
  EXPECT_EQ(0.5f, floats->getPixel(0, 0).alpha);
  // Halves keep their stored values and correct on reads.
  KUtils::HalfBmp h{};
  KUtils::HalfBmp::fromAColor(h, rgba(0.5f, 0.25f, 1.0f, 0.5f));
  auto halves = miptest::makeBuffer<KUtils::HalfBmp>({h}, 1, 1, &gamma);
  // For halves getPixel returns the stored value while getLevelPixel corrects it, so the two calls
  // give different answers.
  EXPECT_EQ(0.5f, halves->getPixel(0, 0).color.r);
  EXPECT_EQ(expected, halves->getLevelPixel(0, 0, 0));
}

TEST(AlphaFromLuminance, OpaqueImagesOnly) {
  auto opaque = miptest::makeBuffer<KUtils::AColorBmp>({{{1.0f, 0.5f, 0.0f, 1.0f}}, {{0.0f, 0.0f, 1.0f, 1.0f}}}, 2, 1);
  ASSERT_TRUE(opaque);
  opaque->alphaFromLuminance();
  EXPECT_EQ(KUtils::pixel::lum(1.0f, 0.5f, 0.0f), opaque->getPixel(0, 0).alpha);
  EXPECT_EQ(KUtils::pixel::lum(0.0f, 0.0f, 1.0f), opaque->getPixel(1, 0).alpha);
  // One pixel with alpha 0.5 is enough to leave the whole image alone, including the opaque pixel
  // checked below.
  auto seeThrough = miptest::makeBuffer<KUtils::AColorBmp>({{{1.0f, 0.5f, 0.0f, 1.0f}}, {{0, 0, 1, 0.5f}}}, 2, 1);
  seeThrough->alphaFromLuminance();
  EXPECT_EQ(1.0f, seeThrough->getPixel(0, 0).alpha);
  // Bytes are stored blue first, so this pixel is pure red. Its luminance is rounded to 8 bits
  // before it is stored.
  auto bytes = miptest::makeBuffer<KUtils::RGB32Bmp>({{{0, 0, 255, 255}}}, 1, 1);
  bytes->alphaFromLuminance();
  EXPECT_EQ(KUtils::pixel::q8(KUtils::pixel::lum(1.0f, 0.0f, 0.0f)) * KUtils::pixel::kInv255,
            bytes->getPixel(0, 0).alpha);
}

TEST(SetSizeAndSetPixel, EmptyImageThenWrites) {
  KUtils::MipMapBmpBuf<KUtils::RGB64Bmp> buffer(nullptr, nullptr, 0);
  buffer.setSize(4, 3);
  // A newly sized image reads as zeros, alpha included.
  EXPECT_EQ(rgba(0, 0, 0, 0), buffer.getPixel(3, 2));
  buffer.setPixel(3, 2, rgba(1, 0.5f, 0, 1));
  // A write outside the 4 x 3 image is ignored.
  buffer.setPixel(9, 9, rgba(1, 1, 1, 1));
  // 0.5 * 65535 = 32767.5 is stored as 32768.
  EXPECT_EQ(rgba(65535 * KUtils::pixel::kInv65535, 32768 * KUtils::pixel::kInv65535, 0, 65535 * KUtils::pixel::kInv65535),
            buffer.getPixel(3, 2));
  // The same size keeps the pixels.
  buffer.setSize(4, 3);
  EXPECT_EQ(0.0f, buffer.getPixel(3, 2).color.b);
  EXPECT_NE(0.0f, buffer.getPixel(3, 2).color.r);
  // A different size drops the old pixels and starts again from zeros.
  buffer.setSize(2, 2);
  EXPECT_EQ(rgba(0, 0, 0, 0), buffer.getPixel(1, 1));
  EXPECT_EQ(2, buffer.getWidth());
}

// A released buffer, or one whose load failed, has no size; a later setSize
// to the old size then gives pixels again instead of keeping none.
TEST(FreeMemAndFailedLoad, LeaveNoSize) {
  for (bool failedLoad : {false, true}) {
    KUtils::MipMapBmpBuf<KUtils::RGB64Bmp> buffer(nullptr, nullptr, 0);
    buffer.setSize(4, 3);
    if (failedLoad) {
      // The returned error converts to true, so a missing file must be reported here.
      EXPECT_TRUE(buffer.load("no/such/file.png", nullptr, nullptr, nullptr, 0));
    } else {
      buffer.freeMem();
    }
    EXPECT_EQ(0, buffer.getWidth()) << failedLoad;
    EXPECT_EQ(0, buffer.getHeight()) << failedLoad;
    buffer.setSize(4, 3);
    buffer.setPixel(3, 2, rgba(1, 1, 1, 1));
    EXPECT_NE(0.0f, buffer.getPixel(3, 2).color.r) << failedLoad;
  }
}

}  // namespace
