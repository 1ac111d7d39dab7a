/*
 * Checks how Array2D splits its rows into memory blocks, stores pixels in them and reports layout,
 * colour range, native format and manager entry. The tests follow the order that the array
 * expects: set a size, allocate, then read or write pixels. Row pointers and layout block pointers
 * are compared with each other, so both views must describe the same memory.
 */
#include "kutils/bitmaps/array2d.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using KUtils::AColor;
using KUtils::Array2D;

// The shift is the base-2 logarithm of the rows in a full block; the last entry of rows may be
// smaller because it holds the remainder.
struct BlockCase {
  int32_t width, height;
  int32_t shift;
  int32_t blocks;
  std::vector<int32_t> rows;  // of getMemoryLayout
};

TEST(Array2D, BlockRuleOfRGB32) {
  // In these cases a block takes the largest power-of-two row count that stays below 2 MiB, and at
  // least one row. 3000 pixels of 4 bytes make 12000 bytes a row: 128 rows are 1536000 bytes,
  // while 256 would be 3072000. Two rows of 262144 pixels are exactly 2 MiB, which already counts
  // as too much.
  const BlockCase cases[] = {
      {3000, 1000, 7, 8, {128, 128, 128, 128, 128, 128, 128, 104}},
      {1000, 1000, 9, 2, {512, 488}},
      {262144, 3, 0, 3, {1, 1, 1}},
      {300000, 2, 0, 2, {1, 1}},
      {10, 5, 15, 1, {5}},
  };
  for (const BlockCase& c : cases) {
    Array2D<KUtils::RGB32Bmp> a;
    a.setSize(c.width, c.height);
    ASSERT_TRUE(a.allocate()) << c.width;
    EXPECT_EQ(c.shift, a.blockShift()) << c.width;
    EXPECT_EQ(c.blocks, a.numBlocks()) << c.width;
    ImgBufferLayout layout;
    ASSERT_TRUE(a.getMemoryLayout(layout));
    EXPECT_EQ(1, layout.kind);
    EXPECT_EQ(static_cast<uint32_t>(c.width), layout.width);
    EXPECT_EQ(0, layout.mayaVariant);
    ASSERT_EQ(static_cast<int32_t>(c.rows.size()), layout.blockRows.count());
    ASSERT_EQ(layout.blockRows.count(), layout.blocks.count());
    for (int32_t i = 0; i < layout.blockRows.count(); ++i) {
      EXPECT_EQ(c.rows[i], layout.blockRows[i]) << c.width << " block " << i;
      // Shifting the block index left gives the first row of that block, so this ties the row
      // lookup to the reported block start.
      EXPECT_EQ(a.getRow(i << c.shift), layout.blocks[i]);
    }
    EXPECT_EQ(int64_t{c.width} * c.height * 4, a.getMemUsage());
  }
}

TEST(Array2D, EmptyAndImpossibleSizes) {
  Array2D<KUtils::RGB32Bmp> a;
  a.setSize(0, 100);
  // A size with no pixels allocates successfully but has no layout to report, whereas a negative
  // size is refused.
  EXPECT_TRUE(a.allocate());
  EXPECT_TRUE(a.isEmpty());
  ImgBufferLayout layout;
  EXPECT_FALSE(a.getMemoryLayout(layout));
  EXPECT_EQ(0, a.getMemUsage());
  a.setSize(-1, 10);
  EXPECT_FALSE(a.allocate());
  // 2^31 - 1 square of 16-byte pixels: far more than any heap, refused cleanly.
  Array2D<KUtils::AColorBmp> huge;
  huge.setSize(2147483647, 2147483647);
  EXPECT_FALSE(huge.allocate());
  EXPECT_TRUE(huge.isEmpty());
}

TEST(Array2D, PixelsLandInTheirBlocksAndStartZeroed) {
  Array2D<KUtils::RGB32Bmp> a;
  a.setSize(1000, 1000);
  ASSERT_TRUE(a.allocate());
  EXPECT_EQ(0u, reinterpret_cast<const uint32_t&>(*a.getPixel(999, 999)));
  a.setPixelARGB(3, 700, 0x80FF4000u);
  const auto* row = static_cast<const uint8_t*>(a.getRow(700));
  // The bytes lie in the order blue, green, red, alpha, so a little-endian 32-bit read gives the
  // ARGB value back unchanged.
  EXPECT_EQ(0x80FF4000u, *reinterpret_cast<const uint32_t*>(row + 3 * 4));
  EXPECT_EQ(a.getPixel(3, 700), reinterpret_cast<const KUtils::RGB32Bmp*>(row) + 3);
  ImgBufferLayout layout;
  ASSERT_TRUE(a.getMemoryLayout(layout));
  const auto* block1 = static_cast<const uint8_t*>(layout.blocks[1]);
  // Blocks hold 512 rows at this width, so row 700 is row 188 of block 1, 752000 bytes in.
  EXPECT_EQ(row, block1 + (700 - 512) * 1000 * 4);
}

TEST(Array2D, RangeFollowsWhatWasGivenNotWhatWasStored) {
  Array2D<KUtils::ColorBmp> a;
  a.setSize(2, 2);
  ASSERT_TRUE(a.allocate());
  AColor min, max;
  a.getRange(min, max);
  EXPECT_EQ(KUtils::kEmptyRangeMin, min);
  EXPECT_EQ(KUtils::kEmptyRangeMax, max);
  a.setPixelARGB(0, 0, 0x80FF0000u);
  const KUtils::ColorBmp& p = *a.getPixel(0, 0);
  EXPECT_EQ(1.0f, p.r);
  EXPECT_EQ(0.0f, p.g);
  a.getRange(min, max);
  // ColorBmp stores no alpha, yet the range records the 0x80 / 255 that was passed in.
  EXPECT_FLOAT_EQ(0.5019608f, max.alpha);
  EXPECT_FLOAT_EQ(0.5019608f, min.alpha);
  a.setPixelAColor(1, 1, AColor{{-2.0f, 0.5f, 0.5f}, 3.0f});
  // The merged range supplies the red minimum, green maximum and alpha minimum, while the alpha
  // maximum of 3 survives from the pixel before it.
  a.mergeRange(AColor{{-5.0f, 0.0f, 0.0f}, 0.0f}, AColor{{0.0f, 9.0f, 0.0f}, 0.0f});
  a.getRange(min, max);
  EXPECT_EQ(-5.0f, min.color.r);
  EXPECT_EQ(9.0f, max.color.g);
  EXPECT_EQ(3.0f, max.alpha);
  EXPECT_EQ(0.0f, min.alpha);
}

TEST(Array2D, NativeFormatAndMayaLayout) {
  Array2D<KUtils::RGB48BmpMaya> a;
  EXPECT_TRUE(a.isNativeFormat(3, 16, KUtils::kSampleUnsigned));
  EXPECT_FALSE(a.isNativeFormat(3, 16, KUtils::kSampleSigned));
  EXPECT_FALSE(a.isNativeFormat(4, 16, KUtils::kSampleUnsigned));
  a.setSize(4, 4);
  ASSERT_TRUE(a.allocate());
  ImgBufferLayout layout;
  ASSERT_TRUE(a.getMemoryLayout(layout));
  EXPECT_EQ(1, layout.mayaVariant);
  Array2D<KUtils::RGBE32Bmp<0>> rgbe;
  EXPECT_FALSE(rgbe.isNativeFormat(3, 8, KUtils::kSampleUnsigned));
  // The shared-exponent format matches on -1 for channels and bits, not on its byte layout.
  EXPECT_TRUE(rgbe.isNativeFormat(-1, -1, KUtils::kSampleFloat));
}

TEST(Array2D, ResourceEntryFlag) {
  Array2D<KUtils::MonoU8Bmp> a;
  EXPECT_EQ(0, a.flags());
  EXPECT_EQ(0, a.isReloadable());
  int entry = 0;
  a.setManagerEntry(&entry);
  // Bit 0 of the flags follows the manager entry: set with a pointer, cleared again with null.
  EXPECT_EQ(1, a.flags() & 1);
  EXPECT_EQ(&entry, a.getManagerEntry());
  a.setManagerEntry(nullptr);
  EXPECT_EQ(0, a.flags());
  EXPECT_EQ(0, a.load(nullptr, 0, nullptr));
  EXPECT_EQ(0, a.auxiliaryQuery());
}

}  // namespace
