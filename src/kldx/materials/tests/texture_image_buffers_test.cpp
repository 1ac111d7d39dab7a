// The loader's image containers: row pitches, storage order, conversions
// between the two setters and the grey, opaque and uniform verdicts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kldx/tables/half_float.h"
#include "kldx/textures/texture_image_buffers.h"

namespace {

using namespace kldx;
using KUtils::AColor;

// Writes a few texels into the image containers and reads back the pitch, the stored elements and
// the three verdicts. A container goes through setSize, which fixes the pitch, then allocate, then
// the setters, which store the texel and update the verdicts as they go. The small templates let
// the same steps run over 8-bit, half and float storage with different channel counts.
template <class C>
uint32_t bytesPerRow() {
  C c;
  c.setSize(100, 10);
  return c.rowPitch * static_cast<uint32_t>(sizeof(typename C::Element));
}

// A row is rounded up to a multiple of 256 bytes: 100 texels of three floats take 1200 bytes and
// become 1280, and four floats take 1600 and become 1792.
TEST(TexMgrImgBuffer, RowPitchesRoundToWholeUploadRows) {
  EXPECT_EQ(bytesPerRow<TexMgrImgBuffer8bit<1>>(), 256u);
  EXPECT_EQ(bytesPerRow<TexMgrImgBuffer8bit<4>>(), 512u);
  EXPECT_EQ(bytesPerRow<TexMgrImgBuffer16bit<2>>(), 512u);
  EXPECT_EQ(bytesPerRow<TexMgrImgBufferFloat<3>>(), 1280u);
  EXPECT_EQ(bytesPerRow<TexMgrImgBufferFloat<4>>(), 1792u);
  TexMgrImgBufferFloat<3> c;
  c.setSize(100, 10);
  // The pitch counts elements, not bytes: 1280 / 4 = 320, of which 300 hold texels and 20 are
  // padding.
  EXPECT_EQ(c.rowPitch, 320u);
}

TEST(TexMgrImgBuffer, AllocationIsBoundedByTheSizeLimit) {
  TexMgrImgBuffer8bit<4> ok;
  // 16384 texels is the widest row accepted; at 4 bytes each it is already a multiple of 256, so
  // two rows need 65536 x 2 elements.
  ok.setSize(16384, 2);
  EXPECT_TRUE(ok.allocate());
  EXPECT_EQ(ok.pixels.count(), 65536 * 2);
  TexMgrImgBuffer8bit<4> wide;
  wide.setSize(16385, 1);
  EXPECT_FALSE(wide.allocate());
  TexMgrImgBufferFloat<4> tall;
  tall.setSize(1, 1 << 20);
  EXPECT_FALSE(tall.allocate());
  EXPECT_EQ(tall.pixels.count(), 0);
  // Writes without storage or outside the image are dropped.
  tall.setPixelARGB(0, 0, 0xFFFFFFFF);
  // x = 16384 is one past the last column. A dropped write must leave the verdicts alone too, so
  // uniformState stays at 0, its value before a first texel.
  ok.setPixelARGB(16384, 0, 0xFFFFFFFF);
  ok.setPixelARGB(0, -1, 0xFFFFFFFF);
  EXPECT_EQ(ok.uniformState, 0);
}

TEST(TexMgrImgBuffer, ReadersLastRowIsStoredFirst) {
  TexMgrImgBuffer8bit<4> c;
  c.setSize(4, 4);
  ASSERT_TRUE(c.allocate());
  // Row y lands in stored row height - 1 - y, here 4 - 1 - 0 = 3. The packed value has alpha in
  // its top byte, while storage runs red, green, blue, alpha.
  c.setPixelARGB(0, 0, 0x80FF0000);
  const uint8_t* row3 = c.pixels.data() + 3 * c.rowPitch;
  EXPECT_EQ(row3[0], 255);
  EXPECT_EQ(row3[1], 0);
  EXPECT_EQ(row3[2], 0);
  EXPECT_EQ(row3[3], 128);
  EXPECT_EQ(c.isOpaque, 0);
  EXPECT_EQ(c.isMonochrome, 0);
}

TEST(TexMgrImgBuffer, SetterConversions) {
  TexMgrImgBuffer8bit<4> bytes;
  bytes.setSize(1, 1);
  ASSERT_TRUE(bytes.allocate());
  // 0.5 x 255 = 127.5 rounds to even; out-of-range values clamp.
  bytes.setPixelAColor(0, 0, AColor{{0.5f, 1.5f, -0.2f}, 0.998f});
  EXPECT_EQ(bytes.pixels[0], 128);
  EXPECT_EQ(bytes.pixels[1], 255);
  EXPECT_EQ(bytes.pixels[2], 0);
  // 0.998 x 255 = 254.49, which rounds down to 254.
  EXPECT_EQ(bytes.pixels[3], 254);

  TexMgrImgBuffer16bit<4> halves;
  halves.setSize(1, 1);
  ASSERT_TRUE(halves.allocate());
  // Unpacks to alpha 255, red 0, green 255 and blue 128, and each byte is scaled by about 1/255
  // before it becomes a half.
  halves.setPixelARGB(0, 0, 0xFF00FF80);
  EXPECT_EQ(halves.pixels[0], floatToHalf(0.0f));
  EXPECT_EQ(halves.pixels[1], floatToHalf(1.0f));
  EXPECT_EQ(halves.pixels[2], floatToHalf(128 * 0.003921569f));
  EXPECT_EQ(halves.pixels[3], floatToHalf(1.0f));
  EXPECT_EQ(halves.isOpaque, 1);

  TexMgrImgBufferFloat<2> floats;
  floats.setSize(1, 1);
  ASSERT_TRUE(floats.allocate());
  // Two channels keep red and alpha; green and blue are dropped. Float storage does not round
  // 0.9999 up to opaque.
  floats.setPixelAColor(0, 0, AColor{{0.25f, 0.5f, 0.75f}, 0.9999f});
  EXPECT_FLOAT_EQ(floats.pixels[0], 0.25f);
  EXPECT_FLOAT_EQ(floats.pixels[1], 0.9999f);
  EXPECT_EQ(floats.isOpaque, 0);
}

// Lays the texels out as a single row, so the reversed row order plays no part. It returns void
// because ASSERT_TRUE can only be used in such a function.
template <class C>
void fill(C& c, const std::vector<AColor>& texels) {
  c.setSize(static_cast<int32_t>(texels.size()), 1);
  ASSERT_TRUE(c.allocate());
  for (size_t x = 0; x < texels.size(); ++x) c.setPixelAColor(static_cast<int32_t>(x), 0, texels[x]);
}

// Compared as a whole, in the order grey, opaque, uniform. For uniform, 1 means all texels were
// equal and 2 that some differed.
struct Verdicts {
  int mono, opaque, uniform;
  bool operator==(const Verdicts&) const = default;
};
template <class C>
Verdicts verdicts(const std::vector<AColor>& texels) {
  C c;
  fill(c, texels);
  return {c.isMonochrome, c.isOpaque, c.uniformState};
}

TEST(TexMgrImgBuffer, Verdicts) {
  const AColor grey{{0.5f, 0.5f, 0.5f}, 1.0f};
  const AColor greyAlpha254{{0.5f, 0.5f, 0.5f}, 254.0f / 255.0f};
  const AColor nearlyGrey{{0.5f, 0.5000004f, 0.5f}, 1.0f};
  const AColor otherAlpha{{0.5f, 0.5f, 0.5f}, 0.25f};
  const AColor red{{1.0f, 0.0f, 0.0f}, 1.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();

  // One 8-bit step below full alpha is enough to lose the opaque verdict, and the differing alpha
  // also ends uniformity.
  EXPECT_EQ(verdicts<TexMgrImgBuffer8bit<4>>({grey, greyAlpha254}), (Verdicts{1, 0, 2}));
  EXPECT_EQ(verdicts<TexMgrImgBuffer8bit<4>>({grey, red}), (Verdicts{0, 1, 2}));
  EXPECT_EQ(verdicts<TexMgrImgBuffer8bit<4>>({grey, grey, grey}), (Verdicts{1, 1, 1}));
  // Grey allows a small tolerance between channels, but uniformity does not: 0.5000004 still
  // passes as grey and yet counts as a different texel.
  EXPECT_EQ(verdicts<TexMgrImgBufferFloat<3>>({grey, nearlyGrey}), (Verdicts{1, 1, 2}));
  EXPECT_EQ(verdicts<TexMgrImgBufferFloat<3>>({grey, red}), (Verdicts{0, 1, 2}));
  EXPECT_EQ(verdicts<TexMgrImgBufferFloat<4>>({AColor{{0.5f, 0.5f, 0.5f}, 0.9999f}}), (Verdicts{1, 0, 1}));
  // Half storage accepts 0.999 as opaque but not 0.99, whereas float storage above refuses even
  // 0.9999.
  EXPECT_EQ(verdicts<TexMgrImgBuffer16bit<2>>({AColor{{0.2f, 0.2f, 0.2f}, 0.999f}}), (Verdicts{1, 1, 1}));
  EXPECT_EQ(verdicts<TexMgrImgBuffer16bit<2>>({AColor{{0.2f, 0.2f, 0.2f}, 0.99f}}), (Verdicts{1, 0, 1}));
  // Alpha decides uniformity even where it is not stored; one channel never
  // clears the other verdicts.
  EXPECT_EQ(verdicts<TexMgrImgBuffer8bit<1>>({grey, otherAlpha}), (Verdicts{1, 1, 2}));
  EXPECT_EQ(verdicts<TexMgrImgBufferFloat<1>>({red, grey}), (Verdicts{1, 1, 2}));
  // A NaN differs even from itself.
  const AColor nanTexel{{nan, 0.0f, 0.0f}, 1.0f};
  EXPECT_EQ(verdicts<TexMgrImgBufferFloat<1>>({nanTexel, nanTexel}).uniform, 2);
  EXPECT_EQ(verdicts<TexMgrImgBuffer16bit<1>>({nanTexel, nanTexel}).uniform, 2);
}

}  // namespace
