/*
 * Checks how a rectangle of one region channel is read, enlarged, colour corrected and converted
 * into a packed destination buffer. Tests build a small region, write pixels straight into its
 * storage and run the copy helper, which hands back the error and the bytes, while a
 * RecordingCorrection notes the calls it receives. Flags have to be set before the copy, since
 * they choose between blending and repeating and between correcting and not. Later tests call the
 * row upsampler directly and compare copies made through a thread pool with the same copy made
 * without one.
 */
#include "kutils/pixels/channel_pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "kutils/threads/thread_manager.h"
#include "support/region_doubles.h"

namespace {

namespace ChannelFlag = KUtils::ChannelFlag;
namespace ChannelType = KUtils::ChannelType;
using KUtils::Color;
using KUtils::ErrorCode;
using KUtils::KLRegionData;
using KUtils::PixelFormat;
using RegionTest::RecordingCorrection;
using RegionTest::rect;

// Result of one request; bytes still holds the 0xCD filler wherever nothing was written.
struct Copy {
  ErrorCode error;
  std::vector<uint8_t> bytes;
};

// Copies with the full request; the destination starts filled with 0xCD.
Copy copy(const KLRegionData& region, int32_t channel, int32_t alpha, const KUtils::RegionRect& r, PixelFormat format,
          std::vector<RecordingCorrection*> corrections = {}, int32_t mode = 3, int32_t enlarge = 1,
          int32_t beginEnd = 1, int32_t exchange = 0, KUtils::ThreadManager* threads = nullptr) {
  Copy out;
  // The product is formed in 64 bits so that a large rectangle does not overflow, and a negative
  // size becomes an empty buffer further down.
  const int64_t size = int64_t{r.width} * r.height * KUtils::bytesPerPixel(format);
  out.bytes.assign(static_cast<size_t>(std::max<int64_t>(size, 0)), 0xCD);
  // The request takes an array of base class pointers. An array of derived pointers cannot stand
  // in for it, so each pointer is converted one by one; null entries are passed on as null.
  std::vector<KUtils::ColCor*> list(corrections.begin(), corrections.end());
  // The size passed is exactly what the rectangle needs, so each successful copy also shows that a
  // buffer without spare bytes is accepted.
  region.getChannelPixels(out.error, channel, alpha, r, format, static_cast<int32_t>(out.bytes.size()),
                          out.bytes.data(), exchange, static_cast<int32_t>(list.size()), list.data(), mode, threads,
                          enlarge, beginEnd, nullptr);
  return out;
}

// Reads the bytes back as values of T. Copying with memcpy avoids reading them through a pointer
// of another type, and trailing bytes that do not fill a whole T are dropped.
template <class T>
std::vector<T> as(const std::vector<uint8_t>& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

// Expects exactly one error with nothing nested inside it. The ASSERT guards the uses of head()
// below, but it leaves just this helper: the calling test carries on with its next check.
void expectError(const ErrorCode& error, int32_t code, const std::string& message) {
  ASSERT_TRUE(error);
  EXPECT_EQ(error.head()->code, code);
  EXPECT_STREQ(error.head()->where, "KUtils::KLRegionData::getChannelPixels");
  EXPECT_EQ(std::string(error.head()->message), message);
  EXPECT_EQ(error.head()->inner, nullptr);
}

TEST(ChannelPixels, RequestErrors) {
  // Channel 1: type 0 with storage lent by its owner; 2: type 0 without
  // storage; 3: an unknown type with lent storage.
  KUtils::ChannelBuffer lent;
  lent.allocate(12, 4, 4);
  KLRegionData region;
  RegionTest::makeRegion(region, 4, 3, {ChannelType::Float, 0, 0, 9});
  // Channels 1 and 2 share type 0 and differ in storage. Channel 1 gets as far as the type error
  // -4 while channel 2 stops at -3, so storage is checked before the type.
  for (const int32_t i : {1, 3}) {
    region.channel(i).flags |= ChannelFlag::LentStorage;
    region.channel(i).storage = &lent;
  }
  struct Case {
    int32_t channel;
    KUtils::RegionRect r;
    PixelFormat format;
    // Bytes taken off the exact size: 1 offers a buffer that is one byte too small, 0 one that
    // just fits.
    int32_t shortBy;
    int32_t code;
    const char* message;
  };
  // Right and bottom edges are exclusive: in an image 4 wide, column 4 is already outside. The
  // fourth case has edges that fit, 2 by 2, but states a size of 3 by 2, and is refused with the
  // same message. Each case breaks one rule, so the expected code does not depend on a second
  // error in the same request.
  const Case cases[] = {
      {0, rect(4, 0, 5, 1), PixelFormat::Grey8, 0, -1, "Region is outside of the image size"},
      {0, rect(-1, 0, 1, 1), PixelFormat::Grey8, 0, -1, "Region is outside of the image size"},
      {0, rect(0, 0, 4, 4), PixelFormat::Grey8, 0, -1, "Region is outside of the image size"},
      {0, {0, 0, 2, 2, 3, 2}, PixelFormat::Grey8, 0, -1, "Region is outside of the image size"},
      {0, rect(0, 0, 4, 3), PixelFormat::Grey8, 1, -2, "Buffer size is not large enough to hold the result"},
      {0, rect(0, 0, 4, 3), PixelFormat::Rgba16, 1, -2, "Buffer size is not large enough to hold the result"},
      {4, rect(0, 0, 4, 3), PixelFormat::Grey8, 0, -3,
       "The specified color channel with index 4 does not exist or has no storage"},
      {-1, rect(0, 0, 4, 3), PixelFormat::Grey8, 0, -3,
       "The specified color channel with index -1 does not exist or has no storage"},
      {2, rect(0, 0, 4, 3), PixelFormat::Grey8, 0, -3,
       "The specified color channel with index 2 does not exist or has no storage"},
      {1, rect(0, 0, 4, 3), PixelFormat::Grey8, 0, -4, "Input channel type 0 is not supported"},
      {3, rect(0, 0, 4, 3), PixelFormat::Grey8, 0, -4, "Input channel type 9 is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const int32_t size = c.r.width * c.r.height * KUtils::bytesPerPixel(c.format);
    // At least one byte is kept so that data() points at real storage.
    std::vector<uint8_t> out(static_cast<size_t>(std::max(size, 1)), 0xCD);
    ErrorCode error;
    region.getChannelPixels(error, c.channel, -1, c.r, c.format, size - c.shortBy, out.data(), 0, 0, nullptr, 0,
                            nullptr, 0, 0, nullptr);
    expectError(error, c.code, c.message);
    // A refused request must fail before its first write, so the filler is still complete.
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xCD)) << "destination touched";
  }
}

TEST(ChannelPixels, CornerPixelIsInside) {
  KLRegionData region;
  RegionTest::makeRegion(region, 4, 3, {ChannelType::Float});
  // Row 2, column 3 is element 11, the last of the 4 by 3 image. Its 0.5 becomes 0.5 * 256 = 128.
  RegionTest::pixels<float>(region, 0)[2 * 4 + 3] = 0.5f;
  const Copy c = copy(region, 0, -1, rect(3, 2, 4, 3), PixelFormat::Grey8);
  EXPECT_FALSE(c.error);
  EXPECT_EQ(c.bytes, std::vector<uint8_t>{128});
  // The interface form: 1 on success, 0 on error.
  uint8_t byte = 0;
  EXPECT_EQ(region.getChannelPixels(0, -1, rect(3, 2, 4, 3), PixelFormat::Grey8, 1, &byte, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(byte, 128);
  EXPECT_EQ(region.getChannelPixels(0, -1, rect(4, 0, 5, 1), PixelFormat::Grey8, 1, &byte, 0, 0, nullptr, 0), 0);
}

TEST(ChannelPixels, RectangleLandsPackedInTheDestination) {
  KLRegionData region;
  RegionTest::makeRegion(region, 4, 3, {ChannelType::Int});
  // Each pixel holds its own index, so the result shows where it was read: columns 1 and 2 of rows
  // 1 and 2 are elements 5, 6, 9 and 10, written with no gap between the rows.
  for (int32_t i = 0; i < 12; ++i) RegionTest::pixels<int32_t>(region, 0)[i] = i;
  const Copy c = copy(region, 0, -1, rect(1, 1, 3, 3), PixelFormat::GreyInt32);
  EXPECT_EQ(as<int32_t>(c.bytes), (std::vector<int32_t>{5, 6, 9, 10}));
  // Ids become id colours in colour formats.
  const Copy colours = copy(region, 0, -1, rect(1, 0, 3, 1), PixelFormat::Rgb8);
  EXPECT_EQ(colours.bytes, (std::vector<uint8_t>{128, 0, 0, 0, 128, 0}));
}

TEST(ChannelPixels, VectorsAreRawInMode2AndDisplayedOtherwise) {
  KLRegionData region;
  RegionTest::makeRegion(region, 1, 1, {ChannelType::Vector, ChannelType::Vector2});
  // The display form maps -1..1 to 0..1 by (v + 1) / 2, so -1, 0, 1 become 0, 0.5, 1. Mode 2 skips
  // that mapping.
  RegionTest::pixels<KUtils::Vector>(region, 0)[0] = {-1.0f, 0.0f, 1.0f};
  RegionTest::pixels<KUtils::Vector2>(region, 1)[0] = {1.0f, -1.0f};
  EXPECT_EQ(as<float>(copy(region, 0, -1, rect(0, 0, 1, 1), PixelFormat::RgbFloat, {}, 2).bytes),
            (std::vector<float>{-1.0f, 0.0f, 1.0f}));
  EXPECT_EQ(as<float>(copy(region, 0, -1, rect(0, 0, 1, 1), PixelFormat::RgbFloat, {}, 3).bytes),
            (std::vector<float>{0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(as<float>(copy(region, 1, -1, rect(0, 0, 1, 1), PixelFormat::RgbFloat, {}, 2).bytes),
            (std::vector<float>{1.0f, -1.0f, 0.0f}));
  // The missing third component counts as 0: raw it stays 0, in the display form it becomes 0.5.
  EXPECT_EQ(as<float>(copy(region, 1, -1, rect(0, 0, 1, 1), PixelFormat::RgbFloat, {}, 0).bytes),
            (std::vector<float>{1.0f, 0.0f, 0.5f}));
}

TEST(ChannelPixels, AlphaComesFromAColourChannel) {
  KLRegionData region;
  RegionTest::makeRegion(region, 2, 1, {ChannelType::Float, ChannelType::Color, ChannelType::Float});
  RegionTest::pixels<float>(region, 0)[0] = 1.0f;
  RegionTest::pixels<float>(region, 0)[1] = 0.5f;
  RegionTest::pixels<Color>(region, 1)[0] = {0.5f, 0.5f, 0.5f};
  // Alpha is the mean of the three components, so this pixel gives 0.75 / 3 = 0.25, stored as 64.
  RegionTest::pixels<Color>(region, 1)[1] = {0.0f, 0.0f, 0.75f};
  EXPECT_EQ(copy(region, 0, 1, rect(0, 0, 2, 1), PixelFormat::Rgba8).bytes,
            (std::vector<uint8_t>{255, 255, 255, 128, 128, 128, 128, 64}));
  // No alpha channel (index outside the table), or one of the wrong size.
  for (const int32_t alpha : {-1, 3, 2}) {
    // Index 3 is one past the table of three channels, and channel 2 holds one float per pixel
    // instead of a colour. Neither is an error: the copy goes on with full alpha, 255.
    EXPECT_EQ(copy(region, 0, alpha, rect(0, 0, 2, 1), PixelFormat::Rgba8).bytes,
              (std::vector<uint8_t>{255, 255, 255, 255, 128, 128, 128, 255}))
        << alpha;
  }
}

TEST(ChannelPixels, ExchangeOnlyForOne) {
  KLRegionData region;
  RegionTest::makeRegion(region, 1, 1, {ChannelType::Color});
  RegionTest::pixels<Color>(region, 0)[0] = {1.0f, 0.5f, 0.0f};
  const auto r = rect(0, 0, 1, 1);
  EXPECT_EQ(copy(region, 0, -1, r, PixelFormat::Rgb8, {}, 3, 1, 1, 1).bytes, (std::vector<uint8_t>{0, 128, 255}));
  // The value 2 is not treated as true; the order stays red, green, blue.
  EXPECT_EQ(copy(region, 0, -1, r, PixelFormat::Rgb8, {}, 3, 1, 1, 2).bytes, (std::vector<uint8_t>{255, 128, 0}));
}

// A region 4 wide and 4 high whose channel 0 is half resolution: a 2 x 2
// image at elements 0, 1 (row 0) and 4, 5 (row 1).
void makeHalfResolution(KLRegionData& region, int32_t type, uint32_t extraFlags = 0) {
  // The region flag is set before makeRegion so that the channels are built with it in place.
  region.flags |= KUtils::RegionFlag::HalfResolution;
  RegionTest::makeRegion(region, 4, 4, {type, ChannelType::Color});
  region.channel(0).flags |= extraFlags;
  // Channel 1 stays at full resolution unless a test sets its flag again, so channel 0 can be
  // enlarged on its own.
  region.channel(1).flags &= ~ChannelFlag::HalfResolution;
}

TEST(ChannelPixels, HalfResolutionFloatsEnlargeBilinearly) {
  KLRegionData region;
  makeHalfResolution(region, ChannelType::Float);
  float* half = RegionTest::pixels<float>(region, 0);
  half[0] = 0.0f;
  half[1] = 1.0f;
  half[4] = 0.0f;
  half[5] = 1.0f;
  // An output pixel takes 0.75 of the source pixel it lies in and 0.25 of the neighbour on its
  // nearer side: column 1 is 0.75 * 0 + 0.25 * 1 = 0.25. The outermost pixels have no such
  // neighbour and repeat the edge.
  EXPECT_EQ(as<float>(copy(region, 0, -1, rect(0, 0, 4, 1), PixelFormat::GreyFloat).bytes),
            (std::vector<float>{0.0f, 0.25f, 0.75f, 1.0f}));
  // Part of a row: columns 1 and 2.
  EXPECT_EQ(as<float>(copy(region, 0, -1, rect(1, 3, 3, 4), PixelFormat::GreyFloat).bytes),
            (std::vector<float>{0.25f, 0.75f}));
  // Rows blend the same way: 0, 0.25, 0.75, 1 down a column.
  half[1] = 0.0f;
  // Together with half[0], still 0, the source now has a row of zeros above a row of ones, so just
  // the vertical blend can change the result.
  half[4] = 1.0f;
  half[5] = 1.0f;
  EXPECT_EQ(as<float>(copy(region, 0, -1, rect(0, 0, 1, 4), PixelFormat::GreyFloat).bytes),
            (std::vector<float>{0.0f, 0.25f, 0.75f, 1.0f}));
  // Without enlargement the elements are read as they are.
  EXPECT_EQ(as<float>(copy(region, 0, -1, rect(0, 1, 4, 2), PixelFormat::GreyFloat, {}, 3, 0).bytes),
            (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f}));
}

TEST(ChannelPixels, HalfResolutionRepeatsIdsAndFlaggedChannels) {
  KLRegionData ids;
  makeHalfResolution(ids, ChannelType::Int);
  // Blending the ids 3 and 8 would give 4.25 and 6.75, which name neither object. Each id
  // therefore covers two columns, and output row 1 still reads source row 0.
  RegionTest::pixels<int32_t>(ids, 0)[0] = 3;
  RegionTest::pixels<int32_t>(ids, 0)[1] = 8;
  EXPECT_EQ(as<int32_t>(copy(ids, 0, -1, rect(0, 1, 4, 2), PixelFormat::GreyInt32).bytes),
            (std::vector<int32_t>{3, 3, 8, 8}));

  KLRegionData floats;
  // The flag makes floats repeat as ids do: 0, 0, 1, 1 in place of 0, 0.25, 0.75, 1.
  makeHalfResolution(floats, ChannelType::Float, ChannelFlag::RepeatWhenEnlarged);
  RegionTest::pixels<float>(floats, 0)[0] = 0.0f;
  RegionTest::pixels<float>(floats, 0)[1] = 1.0f;
  EXPECT_EQ(as<float>(copy(floats, 0, -1, rect(0, 0, 4, 1), PixelFormat::GreyFloat).bytes),
            (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST(ChannelPixels, HalfResolutionColoursAndAlphasEnlarge) {
  KLRegionData region;
  makeHalfResolution(region, ChannelType::Color);
  region.channel(1).flags |= ChannelFlag::HalfResolution;  // the alpha too
  Color* colours = RegionTest::pixels<Color>(region, 0);
  Color* alphas = RegionTest::pixels<Color>(region, 1);
  // Both source rows are equal, so the vertical blend changes nothing and the expected values show
  // the horizontal one. Alpha runs against the colour: column 1 has colour 0.25 and alpha 0.75,
  // which would expose a mix-up of the two.
  colours[0] = colours[4] = {0.0f, 0.0f, 0.0f};
  colours[1] = colours[5] = {1.0f, 1.0f, 1.0f};
  alphas[0] = alphas[4] = {1.0f, 1.0f, 1.0f};
  alphas[1] = alphas[5] = {0.0f, 0.0f, 0.0f};
  const std::vector<float> expected{0.0f,  0.0f,  0.0f,  1.0f,  0.25f, 0.25f, 0.25f, 0.75f,
                                    0.75f, 0.75f, 0.75f, 0.25f, 1.0f,  1.0f,  1.0f,  0.0f};
  // Without corrections through the row reader, with them in chunks.
  RecordingCorrection identity;
  // Both routes have to enlarge alike, so they share one set of expected values; the default
  // correction leaves colours as they are.
  for (const bool corrected : {false, true}) {
    const Copy c = copy(region, 0, 1, rect(0, 2, 4, 3), PixelFormat::RgbaFloat,
                        corrected ? std::vector<RecordingCorrection*>{&identity} : std::vector<RecordingCorrection*>{});
    const std::vector<float> got = as<float>(c.bytes);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6f) << i << " " << corrected;
  }
  // One apply call covers the four pixels, and it comes from the corrected pass alone.
  ASSERT_EQ(identity.applies.size(), 1u);
  EXPECT_TRUE(identity.applies[0].withAlphas);
}

TEST(ChannelPixels, AColorChannelsCarryTheirOwnAlpha) {
  KLRegionData region;
  RegionTest::makeRegion(region, 2, 1, {ChannelType::AColor, ChannelType::Color});
  RegionTest::pixels<KUtils::AColor>(region, 0)[0] = {{1.0f, 0.5f, 0.0f}, 0.5f};
  RegionTest::pixels<KUtils::AColor>(region, 0)[1] = {{0.0f, 0.0f, 1.0f}, 0.25f};
  RegionTest::pixels<Color>(region, 1)[0] = {0.0f, 0.0f, 0.0f};  // ignored as alpha
  RecordingCorrection correction;
  // Channel 1 is named as the alpha channel, but the channel's own alphas win: 0.5 and 0.25 become
  // 128 and 64, where the black channel would have given 0.
  const Copy c = copy(region, 0, 1, rect(0, 0, 2, 1), PixelFormat::Rgba8, {&correction});
  EXPECT_EQ(c.bytes, (std::vector<uint8_t>{255, 128, 0, 128, 0, 0, 255, 64}));
  ASSERT_EQ(correction.applies.size(), 1u);
  // The correction receives the single alpha spread over three equal components, so its mean is
  // still 0.5.
  EXPECT_EQ(correction.applies[0].firstAlpha, (Color{0.5f, 0.5f, 0.5f}));
  ASSERT_EQ(correction.begins.size(), 1u);
  EXPECT_EQ(correction.begins[0].severalThreads, 0);

  // Half resolution: colour and alpha enlarge together, bilinearly or, when
  // flagged, by repetition.
  KLRegionData half;
  half.flags |= KUtils::RegionFlag::HalfResolution;
  RegionTest::makeRegion(half, 4, 2, {ChannelType::AColor});
  // Red with alpha 1 next to blue with alpha 0: column 1 is 0.75 of the first and 0.25 of the
  // second, giving (0.75, 0, 0.25) with alpha 0.75.
  RegionTest::pixels<KUtils::AColor>(half, 0)[0] = {{1.0f, 0.0f, 0.0f}, 1.0f};
  RegionTest::pixels<KUtils::AColor>(half, 0)[1] = {{0.0f, 0.0f, 1.0f}, 0.0f};
  const std::vector<float> got = as<float>(copy(half, 0, -1, rect(0, 0, 4, 1), PixelFormat::RgbaFloat).bytes);
  const std::vector<float> expected{1, 0, 0, 1, 0.75f, 0, 0.25f, 0.75f, 0.25f, 0, 0.75f, 0.25f, 0, 0, 1, 0};
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6f) << i;
  half.channel(0).flags |= ChannelFlag::RepeatWhenEnlarged;
  EXPECT_EQ(as<float>(copy(half, 0, -1, rect(0, 0, 4, 1), PixelFormat::RgbaFloat).bytes),
            (std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0}));
}

TEST(ChannelPixels, CorrectionsAreCalledAroundTheCopy) {
  KLRegionData region;
  region.colorCorrectionContext = 77;
  RegionTest::makeRegion(region, 5000, 2, {ChannelType::Color});
  // Element 4096 is the first pixel of the second chunk in row 0, so a chunk read or written at
  // the wrong offset would miss it.
  RegionTest::pixels<Color>(region, 0)[4096] = {0.25f, 0.0f, 0.0f};
  RecordingCorrection add(0.5f);
  // The null entry in the list must be skipped. Request mode 4 reaches the correction as mode 2.
  const Copy c = copy(region, 0, -1, rect(0, 0, 5000, 2), PixelFormat::Rgb8, {&add, nullptr}, 4);
  ASSERT_FALSE(c.error);
  EXPECT_EQ(c.bytes[4096 * 3], 192);  // 0.25 + 0.5
  EXPECT_EQ(c.bytes[0], 128);
  ASSERT_EQ(add.begins.size(), 1u);
  EXPECT_EQ(add.begins[0].mode, 2);
  EXPECT_EQ(add.begins[0].severalThreads, 0);
  EXPECT_EQ(add.begins[0].context, 77);
  EXPECT_EQ(add.ends, std::vector<int32_t>{2});
  // Rows in chunks of at most 4096 pixels.
  ASSERT_EQ(add.applies.size(), 4u);
  // Count, first column and row of each call: 5000 pixels split into 4096 and 904, and the split
  // starts afresh on each row. The order can be relied on because no thread manager is passed.
  const int32_t expected[4][3] = {{4096, 0, 0}, {904, 4096, 0}, {4096, 0, 1}, {904, 4096, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(add.applies[i].count, expected[i][0]);
    EXPECT_EQ(add.applies[i].x, expected[i][1]);
    EXPECT_EQ(add.applies[i].y, expected[i][2]);
    EXPECT_EQ(add.applies[i].mode, 2);
    EXPECT_FALSE(add.applies[i].withAlphas);
  }
  // Without begin/end only apply runs.
  RecordingCorrection quiet;
  // The 0 after the enlarge flag turns begin and end off; request mode 0 stays 0.
  copy(region, 0, -1, rect(0, 0, 1, 1), PixelFormat::Rgb8, {&quiet}, 0, 1, 0);
  EXPECT_TRUE(quiet.begins.empty());
  EXPECT_TRUE(quiet.ends.empty());
  ASSERT_EQ(quiet.applies.size(), 1u);
  EXPECT_EQ(quiet.applies[0].mode, 0);
}

TEST(ChannelPixels, CorrectionModeOfTheRequestMode) {
  // Pairs of request mode and correction mode. Values without a mapping of their own, 6 and -1
  // here, fall back to 1.
  const std::pair<int32_t, int32_t> table[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 1}, {-1, 1}};
  for (const auto& [mode, expected] : table) EXPECT_EQ(KUtils::correctionMode(mode), expected) << mode;
}

TEST(ChannelPixels, SomeChannelsAreNeverCorrected) {
  for (const bool byAlias : {true, false}) {
    KLRegionData region;
    RegionTest::makeRegion(region, 1, 1, {ChannelType::Color});
    if (byAlias) {
      region.channel(0).alias = 125;
    } else {
      region.channel(0).flags |= ChannelFlag::NoCorrection;
    }
    // The pixel is left black, so a correction that ran by mistake would show as 128 in the
    // result. Begin must not be called either.
    RecordingCorrection add(0.5f);
    const Copy c = copy(region, 0, -1, rect(0, 0, 1, 1), PixelFormat::Rgb8, {&add});
    EXPECT_EQ(c.bytes, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_TRUE(add.applies.empty());
    EXPECT_TRUE(add.begins.empty());
  }
}

TEST(ChannelPixels, ColourSourceDecidesWhatCorrectionsSee) {
  // One setting of the colour source and the colour that the correction must then receive.
  struct Case {
    int32_t mode;
    Color seen;
  };
  // Mode 0: the channel; 1: black; else the work buffer, cleared at first.
  const Case cases[] = {{0, {0.5f, 0.25f, 1.0f}}, {1, {0, 0, 0}}, {2, {0, 0, 0}}};
  for (const Case& c : cases) {
    for (const int32_t type : {ChannelType::Color, ChannelType::AColor}) {
      KLRegionData region;
      RegionTest::makeRegion(region, 1, 1, {type});
      // Four floats serve both types: the element size limits the copy to the first three for
      // Color and takes the fourth as alpha for AColor.
      const float value[4] = {0.5f, 0.25f, 1.0f, 1.0f};
      std::memcpy(region.channel(0).storage->page(0), value, KUtils::channelElementSize(type));
      // The source is declared after the region and so is destroyed first. It has to be removed
      // before the loop body ends, or the region would be left with a pointer to a dead object.
      RegionTest::ColorSource source(c.mode);
      region.addInterface(&source, 0);
      RecordingCorrection seen;
      copy(region, 0, -1, rect(0, 0, 1, 1), PixelFormat::RgbFloat, {&seen});
      ASSERT_EQ(seen.applies.size(), 1u);
      EXPECT_EQ(seen.applies[0].first, c.seen) << c.mode << " type " << type;
      EXPECT_EQ(source.seenAlias, 1000);
      // Without corrections the channel is copied whatever the source says.
      if (type == ChannelType::Color) {
        EXPECT_EQ(as<float>(copy(region, 0, -1, rect(0, 0, 1, 1), PixelFormat::RgbFloat).bytes),
                  (std::vector<float>{0.5f, 0.25f, 1.0f}));
      }
      region.removeInterface(&source);
    }
  }
}

TEST(ChannelPixels, UpsampleRow2xRepeatsEdgesAndBlendsInside) {
  // A 3 x 1 source (width 6, height 2): columns 0, 4, 8.
  KUtils::ChannelBuffer source;
  source.allocate(12, 4, 6);
  const float values[3] = {0.0f, 4.0f, 8.0f};
  source.write(0, 3, values);
  std::vector<float> out(6);
  KUtils::GenericSampleCB<float> samples(source, out.data());
  KUtils::upsampleRow2x(6, 2, 0, 1, 6, samples);
  // Inside the row each output is 0.75 of the nearer value and 0.25 of the other: between 0 and 4
  // that gives 1 and 3, between 4 and 8 it gives 5 and 7. The ends repeat 0 and 8.
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.0f, 3.0f, 5.0f, 7.0f, 8.0f}));
  // A run starting inside the row.
  std::vector<float> tail(2);
  KUtils::GenericSampleCB<float> tailSamples(source, tail.data());
  // Starts at column 3 and produces two values. The output is indexed from the start of the run,
  // not of the row, so tail needs room for two floats.
  KUtils::upsampleRow2x(6, 2, 3, 0, 2, tailSamples);
  EXPECT_EQ(tail, (std::vector<float>{5.0f, 7.0f}));
}

TEST(ChannelPixelsConcurrency, LargeColourCopiesAreSplitOverThePool) {
  struct Case {
    int32_t width, height;
    bool several;
  };
  // 256 * 256 is 65536 pixels and 255 * 257 is 65535, so the two cases lie on either side of the
  // limit at which a copy is split.
  const Case cases[] = {{256, 256, true}, {255, 257, false}};
  KUtils::WinThreadManager pool(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    KLRegionData region;
    RegionTest::makeRegion(region, c.width, c.height, {ChannelType::Color, ChannelType::Color});
    Color* colours = RegionTest::pixels<Color>(region, 0);
    Color* alphas = RegionTest::pixels<Color>(region, 1);
    for (int32_t i = 0; i < c.width * c.height; ++i) {
      // The moduli differ from the row width, so neighbouring rows hold different values and a
      // share written to the wrong row would show up in the comparison.
      colours[i] = {static_cast<float>(i % 251) / 251.0f, static_cast<float>(i % 7) / 7.0f, 0.5f};
      alphas[i] = {static_cast<float>(i % 13) / 13.0f, 0.0f, 1.0f};
    }
    const auto r = rect(0, 0, c.width, c.height);
    // Made without a thread manager, this copy is the reference that the pooled ones must match
    // byte for byte.
    const Copy inline_ = copy(region, 0, 1, r, PixelFormat::Rgba8);
    const Copy threaded = copy(region, 0, 1, r, PixelFormat::Rgba8, {}, 3, 1, 1, 0, &pool);
    EXPECT_FALSE(threaded.error);
    EXPECT_EQ(threaded.bytes, inline_.bytes);

    RecordingCorrection add(0.25f);
    const Copy corrected = copy(region, 0, 1, r, PixelFormat::Rgba8, {&add}, 3, 1, 1, 0, &pool);
    ASSERT_EQ(add.begins.size(), 1u);
    EXPECT_EQ(add.begins[0].severalThreads, c.several ? 1 : 0);
    // Both widths are below 4096, so a row is a single chunk and there is one apply call per row.
    EXPECT_EQ(add.applies.size(), static_cast<size_t>(c.height));
    std::set<std::thread::id> threads;
    std::set<int32_t> rows;
    for (const RecordingCorrection::Apply& a : add.applies) {
      threads.insert(a.thread);
      rows.insert(a.y);
      EXPECT_TRUE(a.withAlphas);
    }
    // As many distinct rows as calls means that no row was corrected twice and none was left out.
    EXPECT_EQ(rows.size(), static_cast<size_t>(c.height));
    // Split copies run on the pool's workers (an idle worker may take
    // several shares), small ones on the calling thread.
    const bool onCaller = threads == std::set<std::thread::id>{std::this_thread::get_id()};
    EXPECT_EQ(onCaller, !c.several);
    // The corrected copy differs from the plain one only where red moved.
    ASSERT_EQ(corrected.bytes.size(), inline_.bytes.size());
    // Steps over whole Rgba8 pixels; within each, offset 1 is green and offset 3 is alpha.
    for (size_t i = 0; i < corrected.bytes.size(); i += 4) {
      EXPECT_EQ(corrected.bytes[i + 1], inline_.bytes[i + 1]);
      EXPECT_EQ(corrected.bytes[i + 3], inline_.bytes[i + 3]);
    }
  }
}

}  // namespace
