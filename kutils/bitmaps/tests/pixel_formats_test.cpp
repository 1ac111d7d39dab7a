/*
 * Checks the pixel formats byte by byte and value by value, together with the half-float
 * conversions under them. Colours are encoded into a pixel, its raw bytes are compared with a
 * table, and the same bytes are decoded again, so layout, quantisation and the alpha made up by
 * formats without one are covered in one pass. Further tests cover saturation, NaN, the format
 * traits and the order of the format list.
 */
#include "kutils/bitmaps/pixel_formats.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using KUtils::AColor;

AColor rgba(float r, float g, float b, float a) { return AColor{{r, g, b}, a}; }

template <class T>
std::vector<uint8_t> encode(const AColor& c) {
  // Zeroed first, so a member that an encoder left alone would show as zero and not as a random
  // byte.
  T p{};
  T::fromAColor(p, c);
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &p, sizeof(T));
  return bytes;
}

template <class T>
AColor decodeBytes(const std::vector<uint8_t>& bytes) {
  T p{};
  // Copying avoids reading a pixel type through a byte pointer, which would raise alignment and
  // aliasing questions.
  std::memcpy(&p, bytes.data(), sizeof(T));
  return T::decode(p);
}

void expectColor(const AColor& expected, const AColor& actual, const std::string& what) {
  // This macro allows four units in the last place, which absorbs the rounding in expected values
  // computed here from float constants.
  EXPECT_FLOAT_EQ(expected.color.r, actual.color.r) << what;
  EXPECT_FLOAT_EQ(expected.color.g, actual.color.g) << what;
  EXPECT_FLOAT_EQ(expected.color.b, actual.color.b) << what;
  EXPECT_FLOAT_EQ(expected.alpha, actual.alpha) << what;
}

// One row of the table. The two function pointers hide the pixel type, so formats of different
// types fit in one vector. An empty stored list means that the bytes are not compared.
struct Case {
  std::string name;
  std::vector<uint8_t> (*encode)(const AColor&);
  AColor (*decode)(const std::vector<uint8_t>&);
  AColor input;
  std::vector<uint8_t> stored;
  AColor decoded;
};

template <class T>
Case row(const char* name, AColor in, std::vector<uint8_t> stored, AColor decoded) {
  return Case{name, &encode<T>, &decodeBytes<T>, in, std::move(stored), decoded};
}

// The steps between neighbouring sample values: 1/255, 1/127 and 1/65535.
constexpr float k255 = 0.003921569f;
constexpr float k127 = 0.007874016f;
constexpr float k65535 = 1.5259022e-5f;

// Stored bytes are little-endian; 0.1 + 0.2 + 0.3 is the grey sum 0.6.
TEST(PixelFormats, EncodeThenDecodeEveryFormat) {
  const AColor c = rgba(0.1f, 0.2f, 0.3f, 0.5f);
  // The luminance is taken from the quantised samples 25, 51 and 76 and not from the input 0.1,
  // 0.2 and 0.3, because the Maya variant derives alpha while decoding.
  const float lumC = 0.3f * (25 * k255) + 0.59f * (51 * k255) + 0.11f * (76 * k255);
  // The expected bytes fit a scale of 256, a floor and a clamp: 0.1 gives 25.6 and so 25, 0.3
  // gives 76.8 and so 76, 0.5 gives 128. Decoding divides by 255, so 0.5 returns as about 0.50196.
  // Grey formats store the channel mean, here 0.2 and so 51. Plain formats without alpha decode it
  // as 1, while Maya variants use luminance or grey. For the shared exponent, 128 with exponent
  // 129 means 128/256 * 2 = 1.
  const std::vector<Case> cases = {
      row<KUtils::RGB32Bmp>("RGB32Bmp", rgba(1.0f, 0.5f, -0.1f, 1.0f), {0, 128, 255, 255},
                            rgba(1.0f, 128 * k255, 0.0f, 1.0f)),
      row<KUtils::RGB32BmpSigned>("RGB32BmpSigned", rgba(1.0f, -1.0f, 0.5f, -2.0f), {64, 0x81, 127, 0x81},
                                  rgba(1.0f, -1.0f, 64 * k127, -1.0f)),
      row<KUtils::RGB24Bmp>("RGB24Bmp", c, {76, 51, 25}, rgba(25 * k255, 51 * k255, 76 * k255, 1.0f)),
      row<KUtils::RGB24BmpMaya>("RGB24BmpMaya", c, {76, 51, 25}, rgba(25 * k255, 51 * k255, 76 * k255, lumC)),
      row<KUtils::RGB24BmpSigned>("RGB24BmpSigned", rgba(1.0f, -1.0f, 0.5f, 0.0f), {127, 0x81, 64},
                                  rgba(1.0f, -1.0f, 64 * k127, 1.0f)),
      row<KUtils::RGB24BmpMayaSigned>("RGB24BmpMayaSigned", rgba(-2.0f, 0.0f, 0.0f, 0.0f), {0x81, 0, 0},
                                      rgba(-1.0f, 0.0f, 0.0f, -0.3f)),
      row<KUtils::RGB48Bmp>("RGB48Bmp", rgba(1.0f, 0.5f, 0.0f, 0.0f), {0xFF, 0xFF, 0x00, 0x80, 0, 0},
                            rgba(1.0f, 32768 * k65535, 0.0f, 1.0f)),
      row<KUtils::RGB64Bmp>("RGB64Bmp", rgba(1.0f, 0.0f, 2.0f, 0.25f),
                            {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0x00, 0x40}, rgba(1.0f, 0.0f, 1.0f, 16384 * k65535)),
      row<KUtils::RGB64BmpSigned>("RGB64BmpSigned", rgba(-1.0f, 1.0f, 0.5f, -5.0f),
                                  {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0x01, 0x80},
                                  rgba(-1.0f, 1.0f, 16384 * 3.0518509e-5f, -1.0f)),
      row<KUtils::MonoU8Bmp>("MonoU8Bmp", c, {51}, rgba(51 * k255, 51 * k255, 51 * k255, 1.0f)),
      row<KUtils::MonoU8BmpMaya>("MonoU8BmpMaya", c, {51}, rgba(51 * k255, 51 * k255, 51 * k255, 51 * k255)),
      row<KUtils::MonoU16Bmp>("MonoU16Bmp", rgba(1.0f, 1.0f, 1.0f, 0.0f), {0xFF, 0xFF},
                              rgba(1.0f, 1.0f, 1.0f, 1.0f)),
      row<KUtils::MonoS8Bmp>("MonoS8Bmp", rgba(-1.0f, -1.0f, -1.0f, 0.0f), {0x81}, rgba(-1.0f, -1.0f, -1.0f, 1.0f)),
      row<KUtils::MonoS8BmpMaya>("MonoS8BmpMaya", c, {25}, rgba(25 * k127, 25 * k127, 25 * k127, 25 * k127)),
      row<KUtils::MonoAlphaU8Bmp>("MonoAlphaU8Bmp", c, {51, 128},
                                  rgba(51 * k255, 51 * k255, 51 * k255, 128 * k255)),
      row<KUtils::MonoAlphaU16Bmp>("MonoAlphaU16Bmp", rgba(1.0f, 1.0f, 1.0f, 0.5f), {0xFF, 0xFF, 0x00, 0x80},
                                   rgba(1.0f, 1.0f, 1.0f, 32768 * k65535)),
      row<KUtils::MonoHalfBmp>("MonoHalfBmp", rgba(1.0f, 1.0f, 1.0f, 0.0f), {0x00, 0x3C}, rgba(1, 1, 1, 1)),
      row<KUtils::MonoHalfBmpMaya>("MonoHalfBmpMaya", rgba(0.5f, 0.5f, 0.5f, 0.0f), {0x00, 0x38},
                                   rgba(0.5f, 0.5f, 0.5f, 0.5f)),
      row<KUtils::HalfBmp>("HalfBmp", rgba(1.0f, -2.0f, 0.5f, 65504.0f), {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x38, 0xFF, 0x7B},
                           rgba(1.0f, -2.0f, 0.5f, 65504.0f)),
      row<KUtils::RGBE32Bmp<0>>("RGBE32Bmp", rgba(1.0f, 0.5f, 0.25f, 0.3f), {128, 64, 32, 129},
                                rgba(1.0f, 0.5f, 0.25f, 1.0f)),
      row<KUtils::RGBE32Bmp<1>>("RGBE32BmpMaya", rgba(1.0f, 0.5f, 0.25f, 0.3f), {128, 64, 32, 129},
                                rgba(1.0f, 0.5f, 0.25f, 0.3f + 0.295f + 0.0275f)),
      row<KUtils::RGBE32Bmp<0>>("RGBE32Bmp zero", rgba(0, 0, 0, 1), {0, 0, 0, 0}, rgba(0, 0, 0, 1)),
      row<KUtils::RGBE32Bmp<1>>("RGBE32BmpMaya zero", rgba(0, 0, 0, 1), {0, 0, 0, 0}, rgba(0, 0, 0, 0)),
      row<KUtils::Float2Bmp>("Float2Bmp", c, {}, rgba(0.1f, 0.2f, 0.0f, 1.0f)),
      row<KUtils::ColorBmp>("ColorBmp", c, {}, rgba(0.1f, 0.2f, 0.3f, 1.0f)),
      row<KUtils::AColorBmp>("AColorBmp", c, {}, c),
      row<KUtils::MonoFPBmp>("MonoFPBmp", rgba(0.3f, 0.3f, 0.3f, 0.0f), {}, rgba(0.3f, 0.3f, 0.3f, 1.0f)),
      row<KUtils::MonoFPBmpMaya>("MonoFPBmpMaya", rgba(0.3f, 0.3f, 0.3f, 0.0f), {},
                                 rgba(0.3f, 0.3f, 0.3f, 0.3f)),
  };
  for (const Case& k : cases) {
    const std::vector<uint8_t> bytes = k.encode(k.input);
    if (!k.stored.empty()) {
      EXPECT_EQ(k.stored, bytes) << k.name;
    }
    // Decodes the bytes just produced rather than the table's, which also covers rows without
    // stored bytes.
    expectColor(k.decoded, k.decode(bytes), k.name);
  }
}

TEST(PixelFormats, IntegerEncodersSaturateAndNaNGoesLow) {
  const float nan = std::nanf("");
  // Blue comes first in memory, so the NaN given as red lands in the last byte. Unsigned formats
  // send it to 0, and signed ones to 0x81, which is -127.
  EXPECT_EQ(encode<KUtils::RGB24Bmp>(rgba(nan, 1e30f, -1e30f, 0)), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(encode<KUtils::RGB24BmpSigned>(rgba(nan, 1e30f, -1e30f, 0)), (std::vector<uint8_t>{0x81, 127, 0x81}));
  // One NaN channel is enough to make the grey sum NaN, and the result drops to the low limit.
  EXPECT_EQ(encode<KUtils::MonoU16Bmp>(rgba(nan, 0, 0, 0)), (std::vector<uint8_t>{0, 0}));
  // The plain signed grey limits in floating point before the floor (NaN
  // gives -127); its Maya twin floors first and clamps after.
  EXPECT_EQ(encode<KUtils::MonoS8Bmp>(rgba(nan, 0, 0, 0)), (std::vector<uint8_t>{0x81}));
  EXPECT_EQ(encode<KUtils::MonoS8Bmp>(rgba(2.0f, 2.0f, 2.0f, 0)), (std::vector<uint8_t>{127}));
  EXPECT_EQ(encode<KUtils::MonoS8BmpMaya>(rgba(nan, 0, 0, 0)), (std::vector<uint8_t>{0x81}));
}

TEST(PixelFormats, NativeTriplesAndFixedOrder) {
  std::vector<std::string> names;
  int maya = 0;
  // The callback receives the format as an explicit template argument, so its traits can be read
  // without a pixel object.
  KUtils::forEachPixelFormat([&]<class T>(const char* name) {
    names.emplace_back(name);
    maya += T::maya ? 1 : 0;
  });
  ASSERT_EQ(28u, names.size());
  // Checking both ends and the count catches a format that is added, dropped or moved past either
  // end.
  EXPECT_EQ("RGBE32BmpMaya", names.front());
  EXPECT_EQ("RGB64BmpSigned", names.back());
  EXPECT_EQ(9, maya);
  EXPECT_EQ(4, KUtils::RGB32Bmp::channels);
  EXPECT_EQ(KUtils::kSampleSigned, KUtils::RGB64BmpSigned::sampleType);
  EXPECT_EQ(-1, KUtils::RGBE32Bmp<0>::channels);
  EXPECT_EQ(16, KUtils::MonoHalfBmp::bits);
}

struct HalfCase {
  float in;
  uint16_t bits;
};

TEST(PixelFormats, HalfFromFloatRoundsTiesAwayWithoutSubnormals) {
  // 65504 is the largest finite half; 65520 lies midway to 65536 and its rounding carry pushes it
  // to infinity. 1e-5 is below the smallest normal half, 2^-14, so it becomes zero. The tie 1 +
  // 2^-11 has bits 0x3F801000: adding 0x1000 gives 0x3F802000, whose kept mantissa is 1, hence
  // 0x3C01.
  const HalfCase cases[] = {
      {1.0f, 0x3C00},   {65504.0f, 0x7BFF}, {65520.0f, 0x7C00}, {1e-5f, 0x0000},      {-0.0f, 0x8000},
      {-2.0f, 0xC000},  {6.1035156e-5f, 0x0400}, {1e9f, 0x7C00}, {-1e9f, 0xFC00},
      // 1 + 2^-11 is a tie between 1 and 1 + 2^-10: away from zero.
      {1.00048828125f, 0x3C01}, {std::bit_cast<float>(0x7F800000u), 0x7C00},
  };
  for (const HalfCase& c : cases) EXPECT_EQ(c.bits, Half::fromFloat(c.in)) << c.in;
  const uint16_t nan = Half::fromFloat(std::nanf(""));
  EXPECT_EQ(0x7C00, nan & 0x7C00);
  // A full exponent alone would be infinity; a nonzero mantissa is what makes it a NaN.
  EXPECT_NE(0, nan & 0x03FF);
  // A NaN whose payload is only in the low bits stays a NaN.
  EXPECT_EQ(0x7C01, Half::fromFloat(std::bit_cast<float>(0x7F800001u)));
}

TEST(PixelFormats, HalfToFloatReadsSubnormalsAsZero) {
  EXPECT_EQ(0.0f, Half::toFloat(0x0001));
  // Zero and negative zero compare equal, so only the sign bit can show that the sign outlives the
  // dropped mantissa.
  EXPECT_TRUE(std::signbit(Half::toFloat(0x8001)));
  EXPECT_EQ(1.0f, Half::toFloat(0x3C00));
  EXPECT_TRUE(std::isinf(Half::toFloat(0x7C00)));
  EXPECT_TRUE(std::isnan(Half::toFloat(0x7E00)));
  const Half rgb[3] = {Half(1.0f), Half(0.5f), Half(-2.0f)};
  const AColor c = KUtils::halfToAColor(rgb, Half(0.25f));
  expectColor(rgba(1.0f, 0.5f, -2.0f, 0.25f), c, "halfToAColor");
}

}  // namespace
