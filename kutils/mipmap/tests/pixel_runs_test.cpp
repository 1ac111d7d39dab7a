/*
 * Pins the conversions between stored pixels and float colours. Without a transfer, runs keep
 * integer formats on their stored scale, while the single-pixel conversion puts them on the unit
 * scale; ResultScale takes results from the first scale to the second and clamps them. With a
 * transfer, both paths must agree bit for bit. Encoding of level pixels and float-to-integer
 * conversion are checked at their limits, NaN included.
 */
#include "kutils/mipmap/pixel_runs.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <cmath>
#include <random>

#include "mip_test_support.h"

namespace {

using KUtils::AColor;
using KUtils::BmpColorCorrector;

// Takes the run path with a single pixel and no transfer, so integer formats keep their stored
// scale.
template <class T>
AColor units(const T& p) {
  BmpColorCorrector<T> corrector;
  AColor out{};
  KUtils::toAColors(corrector, &p, &out, 1);
  return out;
}

// Takes the single-pixel path, which scales integers but does not clamp them.
template <class T>
AColor normalised(const T& p) {
  BmpColorCorrector<T> corrector;
  AColor out{};
  return corrector.toAColor(out, p);
}

using miptest::rgba;

TEST(StoredUnits, IntegerFormatsKeepTheirScale) {
  // A format without alpha gets the full value of its own scale: 255 here, 127 for signed bytes
  // and 65535 for 16 bits.
  EXPECT_EQ(rgba(200, 200, 200, 255), units(KUtils::MonoU8Bmp{200}));
  EXPECT_EQ(rgba(0.7843137979507446f, 0.7843137979507446f, 0.7843137979507446f, 1),
            normalised(KUtils::MonoU8Bmp{200}));
  EXPECT_EQ(rgba(200, 200, 200, 200), units(KUtils::MonoU8BmpMaya{200}));
  EXPECT_EQ(rgba(-5, -5, -5, 127), units(KUtils::MonoS8Bmp{{-5}}));
  EXPECT_EQ(rgba(7, 7, 7, 65535), units(KUtils::MonoU16Bmp{7}));
  EXPECT_EQ(rgba(9, 9, 9, 3), units(KUtils::MonoAlphaU8Bmp{9, 3}));
  // RGB24Bmp stores blue first; the signed 24-bit formats red first.
  EXPECT_EQ(rgba(30, 20, 10, 255), units(KUtils::RGB24Bmp{10, 20, 30}));
  EXPECT_EQ(rgba(10, 20, 30, 127), units(KUtils::RGB24BmpSigned{10, 20, 30}));
  EXPECT_EQ(rgba(1, 2, 3, 65535), units(KUtils::RGB48Bmp{1, 2, 3}));
  // Maya RGB: the luminance of the stored values, (0.3r + 0.59g) + 0.11b.
  const float y = (0.3f * 100.0f + 0.59f * 50.0f) + 0.11f * 20.0f;
  EXPECT_EQ(rgba(100, 50, 20, y), units(KUtils::RGB48BmpMaya{100, 50, 20}));
  const KUtils::RGB32Bmp p32{{0, 0, 255, 128}};
  EXPECT_EQ(rgba(255, 0, 0, 128), units(p32));
  EXPECT_EQ(rgba(1, 0, 0, 0.501960813999176f), normalised(p32));
  EXPECT_EQ(rgba(-32768, 1, 2, 3), units(KUtils::RGB64BmpSigned{{-32768, 1, 2, 3}}));
  // -32768 / 32767 falls just below -1, and this conversion leaves it there.
  EXPECT_EQ(-1.000030517578125f, normalised(KUtils::RGB64BmpSigned{{-32768, 1, 2, 3}}).color.r);
  EXPECT_EQ(-1.0078740119934082f, normalised(KUtils::MonoS8Bmp{{-128}}).color.r);
}

TEST(StoredUnits, FloatFormatsAreTheirValues) {
  // Exponent 136 makes the scale 1, so the channels equal their bytes. Alpha is the luminance,
  // 38.4 + 37.76 + 3.52 = 79.68.
  const KUtils::RGBE32Bmp<1> e1{128, 64, 32, 136};
  EXPECT_EQ(rgba(128, 64, 32, 79.68000030517578f), units(e1));
  EXPECT_EQ(rgba(0, 0, 0, 0), units(KUtils::RGBE32Bmp<1>{0, 0, 0, 0}));
  EXPECT_EQ(rgba(0, 0, 0, 1), units(KUtils::RGBE32Bmp<0>{0, 0, 0, 0}));
  EXPECT_EQ(rgba(1.5f, -2, 0, 1), units(KUtils::Float2Bmp{1.5f, -2.0f}));
  KUtils::HalfBmp h{};
  h.r.bits = 0x3C00;
  h.g.bits = 0x0001;
  h.b.bits = 0x8001;
  h.a.bits = 0x7C00;
  const AColor c = units(h);
  EXPECT_EQ(1.0f, c.color.r);
  // The smallest subnormal halves become zero and keep their sign. Bits are compared because -0 ==
  // 0 would hide a lost sign.
  EXPECT_EQ(0u, std::bit_cast<uint32_t>(c.color.g));
  EXPECT_EQ(0x80000000u, std::bit_cast<uint32_t>(c.color.b));
  EXPECT_EQ(INFINITY, c.alpha);
  KUtils::MonoHalfBmpMaya m{};
  m.v.bits = 0x7E00;
  EXPECT_TRUE(std::isnan(units(m).alpha));
}

// With a transfer the runs answer exactly what the single-pixel conversion
// answers, pixel by pixel, for any run length.
template <class T>
void expectRunsMatchPixels(KUtils::TransferFunction* transfer, uint32_t seed) {
  BmpColorCorrector<T> corrector;
  corrector.setTransferFunction(transfer);
  // Without correction the runs would stay on the stored scale and could not be compared with
  // single pixels.
  ASSERT_EQ(1, corrector.enabled());
  std::mt19937 rng(seed);
  T pixels[17];
  auto* bytes = reinterpret_cast<unsigned char*>(pixels);
  // Clearing each top bit keeps signed channels non-negative and floats finite, since a float's
  // exponent can then never be all ones. Halves can still be NaN.
  for (size_t i = 0; i < sizeof pixels; ++i) bytes[i] = static_cast<unsigned char>(rng() & 0x7F);
  // Lengths 1 to 17 give every remainder for groups of up to 16 pixels.
  for (int32_t n = 1; n <= 17; ++n) {
    AColor run[17];
    KUtils::toAColors(corrector, pixels, run, n);
    for (int32_t i = 0; i < n; ++i) {
      AColor one{};
      corrector.toAColor(one, pixels[i]);
      // Bit for bit: random half bits include NaNs.
      EXPECT_EQ(0, std::memcmp(&one, &run[i], sizeof one)) << "run " << n << " pixel " << i;
    }
  }
}

TEST(StoredUnits, CorrectedRunsEqualSinglePixels) {
  KUtils::TransferFunction srgb({KUtils::TransferFunction::kSRGB, 1.0f}, 1);
  KUtils::TransferFunction gamma({KUtils::TransferFunction::kGamma, 2.2f}, 1);
  for (KUtils::TransferFunction* t : {&srgb, &gamma}) {
    expectRunsMatchPixels<KUtils::MonoU8Bmp>(t, 1);
    expectRunsMatchPixels<KUtils::MonoU8BmpMaya>(t, 2);
    expectRunsMatchPixels<KUtils::RGB24Bmp>(t, 3);
    expectRunsMatchPixels<KUtils::RGB32Bmp>(t, 4);
    expectRunsMatchPixels<KUtils::RGB64Bmp>(t, 5);
    expectRunsMatchPixels<KUtils::RGB48Bmp>(t, 6);
    expectRunsMatchPixels<KUtils::MonoS8BmpMaya>(t, 7);
    expectRunsMatchPixels<KUtils::HalfBmp>(t, 8);
    expectRunsMatchPixels<KUtils::Float2Bmp>(t, 9);
  }
}

TEST(ResultScale, IntegerFormatsComeBackNormalisedAndClamped) {
  using U8 = KUtils::ResultScale<KUtils::RGB24Bmp>;
  // The flag says whether the values are already on the unit scale. With false, 128 becomes 128 /
  // 255 = 0.50196 and then the clamp applies; with true there is only the clamp.
  EXPECT_EQ(rgba(1, 0, 0.5019608f, 1), U8::apply(rgba(255, -3, 128, 255), false));
  EXPECT_EQ(rgba(1, 0, 0.25f, 1), U8::apply(rgba(1.5f, -0.5f, 0.25f, 1), true));
  using S16 = KUtils::ResultScale<KUtils::RGB64BmpSigned>;
  EXPECT_EQ(rgba(-1, 1, 0, -1), S16::apply(rgba(-32768, 32767, 0, -32767), false));
  using S8 = KUtils::ResultScale<KUtils::MonoS8Bmp>;
  EXPECT_EQ(-1.0f, S8::apply(rgba(-127, -128, 0, 0), false).color.r);
  EXPECT_EQ(-1.0f, S8::apply(rgba(-127, -128, 0, 0), false).color.g);
  using F = KUtils::ResultScale<KUtils::AColorBmp>;
  // Float formats pass through unchanged, without a clamp.
  EXPECT_EQ(rgba(-3, 7, 1e30f, 2), F::apply(rgba(-3, 7, 1e30f, 2), false));
  EXPECT_EQ(0x3B808081u, std::bit_cast<uint32_t>(U8::factor));
  EXPECT_EQ(0x37800080u, std::bit_cast<uint32_t>(KUtils::ResultScale<KUtils::RGB48Bmp>::factor));
  EXPECT_EQ(0x3C010204u, std::bit_cast<uint32_t>(S8::factor));
  EXPECT_EQ(0x38000100u, std::bit_cast<uint32_t>(S16::factor));
}

TEST(FloatToInt, NaNAndOutOfRangeGiveTheMostNegativeInt) {
  // A plain cast of NaN or of a value beyond the int range is undefined in C++, so these results
  // have to come from the function itself.
  EXPECT_EQ(INT_MIN, KUtils::truncToInt(NAN));
  EXPECT_EQ(INT_MIN, KUtils::truncToInt(3e9f));
  EXPECT_EQ(INT_MIN, KUtils::truncToInt(-3e9));
  EXPECT_EQ(-2, KUtils::floorToInt(-1.5f));
  // Truncation alone would give 0 here; the floor must step down to -1.
  EXPECT_EQ(-1, KUtils::floorToInt(-0.0001));
  EXPECT_EQ(3, KUtils::floorToInt(3.0f));
  EXPECT_EQ(INT_MIN, KUtils::floorToInt(NAN));
}

// The grey formats of built levels sum with fused steps; integer greys take
// the floor and clamp, NaN reaching the lower bound.
TEST(LevelEncoding, GreyFormats) {
  KUtils::MonoU8Bmp u8{};
  KUtils::encodeLevelPixel(u8, rgba(0.5f, 0.5f, 0.5f, 1));
  // 0.5 * 255 = 127.5 goes up to 128.
  EXPECT_EQ(128, u8.v);
  KUtils::encodeLevelPixel(u8, rgba(NAN, 0, 0, 1));
  EXPECT_EQ(0, u8.v);
  KUtils::MonoS8BmpMaya s8m{};
  KUtils::encodeLevelPixel(s8m, rgba(NAN, 0, 0, 1));
  EXPECT_EQ(-127, s8m.v);
  KUtils::MonoS8Bmp s8{};
  // -2 is clamped to -1 and stored as -127, so -128 is not produced.
  KUtils::encodeLevelPixel(s8, rgba(-2, -2, -2, 1));
  EXPECT_EQ(-127, s8.v);
  KUtils::MonoFPBmp fp{};
  KUtils::encodeLevelPixel(fp, rgba(0.1f, 0.2f, 0.7f, 1));
  // The sum repeats the fused steps in red, green, blue order; rounding each product separately
  // could change the last bit.
  float s = 0.1f * KUtils::pixel::kThird;
  s = std::fma(0.2f, KUtils::pixel::kThird, s);
  s = std::fma(0.7f, KUtils::pixel::kThird, s);
  EXPECT_EQ(s, fp.v);
  KUtils::MonoAlphaU16Bmp ma{};
  KUtils::encodeLevelPixel(ma, rgba(1, 1, 1, 0.5f));
  EXPECT_EQ(65535, ma.v);
  EXPECT_EQ(32768, ma.a);
  KUtils::RGBE32Bmp<0> e{};
  KUtils::encodeLevelPixel(e, rgba(1.0f, 0.5f, 0.25f, 1));
  // Exponent 129 means a scale of 1/128, so 128, 64 and 32 stand for 1, 0.5 and 0.25.
  EXPECT_EQ((std::array<int, 4>{128, 64, 32, 129}), (std::array<int, 4>{e.r, e.g, e.b, e.e}));
  // A colour too small for the format becomes an all-zero pixel.
  KUtils::encodeLevelPixel(e, rgba(1e-33f, 0, 0, 1));
  EXPECT_EQ((std::array<int, 4>{0, 0, 0, 0}), (std::array<int, 4>{e.r, e.g, e.b, e.e}));
}

}  // namespace
