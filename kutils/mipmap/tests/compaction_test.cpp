/*
 * Checks the compaction of a mipmapped image into a smaller pixel format when its alpha or colour
 * carries nothing. The first tests run the per-pixel conversion rules over the stored integer
 * values and pin the exact results, including the values that rounding moves by one. The later
 * ones call optimize on whole buffers, compare the chosen format with a table, and check that the
 * new buffer has the settings, range and pixels of its source. The copy holds level 0 alone until
 * prepareFiltering builds its chain. optimize returns a new buffer that the caller owns, or null
 * when nothing can be dropped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kutils/mipmap/compact_pixels.h"
#include "mip_test_support.h"

namespace {

using namespace KUtils;
using miptest::makeBuffer;
using miptest::rgba;

// ---- the constants and the per-pixel rules over every stored value ---------

TEST(CompactPixels, ConstantsAreOneUnitAboveTheNearestFloats) {
  // The divisors are three times a channel maximum: 765 is 3 × 255, 196605 is 3 × 65535 and 381 is
  // 3 × 127, so one multiplication averages a sum of three channels and rescales it. The
  // comparisons are exact because results close to a whole number depend on the last bit of the
  // factor.
  EXPECT_EQ(std::nextafter(static_cast<float>(256.0 / 765.0), 1.0f), compact::k8);
  EXPECT_EQ(std::nextafter(static_cast<float>(65536.0 / 196605.0), 1.0f), compact::k16);
  EXPECT_EQ(std::nextafter(static_cast<float>(1.0 / 196605.0), 1.0f), compact::k64);
  EXPECT_EQ(static_cast<float>(128.0 / 381.0), compact::ks);
  EXPECT_EQ(static_cast<float>(1.0 / 381.0), compact::ks1);
  EXPECT_EQ(static_cast<float>(256.0 / 255.0), compact::a8);
  EXPECT_EQ(static_cast<float>(65536.0 / 65535.0), compact::a16);
  EXPECT_EQ(static_cast<float>(128.0 / 127.0), compact::s8);
}

// Every unsigned 8-bit rule leaves every value as it was.
TEST(CompactPixels, Unsigned8BitRulesKeepEveryValue) {
  struct Rule {
    const char* name;
    std::function<std::pair<int, int>(uint8_t)> run;  // (intensity or channel, alpha or -1)
  };
  const Rule rules[] = {
      {"RGB24 to MonoU8", [](uint8_t v) { MonoU8Bmp d{}; compact::convert(RGB24Bmp{v, v, v}, d); return std::pair<int, int>(d.v, -1); }},
      {"RGB24Maya to MonoU8Maya", [](uint8_t v) { MonoU8BmpMaya d{}; compact::convert(RGB24BmpMaya{v, v, v}, d); return std::pair<int, int>(d.v, -1); }},
      {"MonoAlphaU8 to MonoU8", [](uint8_t v) { MonoU8Bmp d{}; compact::convert(MonoAlphaU8Bmp{v, 7}, d); return std::pair<int, int>(d.v, -1); }},
      {"RGB32 to MonoU8Maya", [](uint8_t v) { MonoU8BmpMaya d{}; compact::convert(RGB32Bmp{{v, v, v, 255}}, d); return std::pair<int, int>(d.v, -1); }},
      {"RGB32 to MonoAlphaU8", [](uint8_t v) { MonoAlphaU8Bmp d{}; compact::convert(RGB32Bmp{{v, v, v, v}}, d); return std::pair<int, int>(d.v, d.a); }},
      {"RGB32 to RGB24", [](uint8_t v) {
         RGB24Bmp d{};
         compact::convert(RGB32Bmp{{v, v, v, 0}}, d);
         // -2 lies outside 0 to 255, so a wrong blue or green fails for every v.
         return std::pair<int, int>(d.b == v && d.g == v ? d.r : -2, -1);
       }},
  };
  for (const Rule& rule : rules) {
    for (int v = 0; v < 256; ++v) {
      const auto [value, alpha] = rule.run(static_cast<uint8_t>(v));
      ASSERT_EQ(v, value) << rule.name;
      // -1 marks a rule without alpha; only the rule with a MonoAlphaU8 target returns one to
      // compare.
      if (alpha >= 0) {
        ASSERT_EQ(v, alpha) << rule.name;
      }
    }
  }
  // The channel copy keeps the storage order.
  RGB24Bmp d{};
  compact::convert(RGB32Bmp{{10, 20, 30, 255}}, d);
  EXPECT_EQ(10, d.b);
  EXPECT_EQ(20, d.g);
  EXPECT_EQ(30, d.r);
}

// Negative samples from -126 to -1 come out one lower; -127 and -128 give
// -127; the positive ones stay.
int expectedSigned(int v) {
  // The results match the floor of v × 128/127 clamped at -127: -5 gives -5.04 and so -6, 5 gives
  // 5.04 and stays 5, and -127 gives -128, which the clamp brings back to -127.
  if (v <= -127) return -127;
  return v < 0 ? v - 1 : v;
}

TEST(CompactPixels, Signed8BitRulesLowerNegativeValues) {
  const std::pair<const char*, std::function<int(int8_t)>> rules[] = {
      {"RGB24Signed to MonoS8", [](int8_t v) { MonoS8Bmp d{}; compact::convert(RGB24BmpSigned{v, v, v}, d); return int{d.v}; }},
      {"RGB24MayaSigned to MonoS8Maya", [](int8_t v) { MonoS8BmpMaya d{}; compact::convert(RGB24BmpMayaSigned{v, v, v}, d); return int{d.v}; }},
      {"RGB32Signed to MonoS8", [](int8_t v) { MonoS8Bmp d{}; compact::convert(RGB32BmpSigned{{v, v, v, 127}}, d); return int{d.v}; }},
      {"RGB32Signed to MonoS8Maya", [](int8_t v) { MonoS8BmpMaya d{}; compact::convert(RGB32BmpSigned{{v, v, v, 127}}, d); return int{d.v}; }},
      {"RGB32Signed to RGB24Signed", [](int8_t v) {
         RGB24BmpSigned d{};
         compact::convert(RGB32BmpSigned{{v, v, v, 127}}, d);
         // 1000 is no int8_t value, so unequal channels fail for every v.
         return d.r == d.g && d.g == d.b ? int{d.r} : 1000;
       }},
  };
  for (const auto& [name, run] : rules) {
    // The counter is an int because an int8_t cannot reach 128 and the loop would not end.
    for (int v = -128; v < 128; ++v) ASSERT_EQ(expectedSigned(v), run(static_cast<int8_t>(v))) << name << " " << v;
  }
  // Red, green and blue keep their meaning across the two storage orders.
  RGB24BmpMayaSigned d{};
  // The blue of -5 ends as -6 by the same rule as grey, which also shows that blue landed in d.b.
  compact::convert(RGB32BmpSigned{{-5, 20, 60, 127}}, d);  // b, g, r, a
  EXPECT_EQ(60, d.r);
  EXPECT_EQ(20, d.g);
  EXPECT_EQ(-6, d.b);
}

TEST(CompactPixels, Sixteen16BitRules) {
  // Through the fused form: up to 65089 unchanged, 381 values above it
  // raised by one, 65535 unchanged.
  const std::pair<const char*, std::function<int(uint16_t)>> fused[] = {
      {"MonoAlphaU16 to MonoU16", [](uint16_t v) { MonoU16Bmp d{}; compact::convert(MonoAlphaU16Bmp{v, 9}, d); return int{d.v}; }},
      {"RGB48 to MonoU16", [](uint16_t v) { MonoU16Bmp d{}; compact::convert(RGB48Bmp{v, v, v}, d); return int{d.v}; }},
      {"RGB48Maya to MonoU16Maya", [](uint16_t v) { MonoU16BmpMaya d{}; compact::convert(RGB48BmpMaya{v, v, v}, d); return int{d.v}; }},
  };
  for (const auto& [name, run] : fused) {
    // Each rise is 0 or 1, so their sum counts the raised values. Of the 445 values from 65090 to
    // 65534, 381 rise and 64 stay.
    int raised = 0;
    for (int v = 0; v < 65536; ++v) {
      const int got = run(static_cast<uint16_t>(v));
      if (v <= 65089 || v == 65535) {
        ASSERT_EQ(v, got) << name;
      } else {
        ASSERT_TRUE(got == v || got == v + 1) << name << " " << v;
        raised += got - v;
      }
    }
    EXPECT_EQ(381, raised) << name;
    EXPECT_EQ(65091, run(65090)) << name;
    EXPECT_EQ(65094, run(65093)) << name;
  }
  // The grey sum form and the channel copies fold 65536/65535 into single
  // precision constants as the 16-bit encoder does, so values near the top
  // move up by one: from 65154 (381 of them) through the sum form, from
  // 65408 (127) through the copies. 65535 stays through the clamp.
  auto sumLift = [](int v) {
    // The sum is exact in a float, since 3 × 65535 = 196605 is below 2^24, so only the product
    // with k64 rounds. For 65154 the ideal value is 65154.994, which the slightly large k64
    // carries up to 65155. At 65535 the product reaches 65536 and min brings it back.
    const float f = static_cast<float>(v);
    return std::min(65535, static_cast<int>(std::floor((((f + f) + f) * compact::k64) * 65536.0f)));
  };
  // 65408 × 65536/65535 is 65408.998, nearer to 65409 than to the float below it, as floats of
  // this size are 1/256 apart. The ideal value for 65407 falls just short of that halfway point.
  auto lift = [](int v) { return v >= 65408 && v < 65535 ? v + 1 : v; };
  int lifted = 0, sumLifted = 0;
  for (int v = 0; v < 65536; ++v) {
    const auto s = static_cast<uint16_t>(v);
    MonoU16BmpMaya grey{};
    compact::convert(RGB64Bmp{{s, s, s, 65535}}, grey);
    ASSERT_EQ(sumLift(v), grey.v);
    ASSERT_TRUE(v < 65154 || v == 65535 ? grey.v == v : grey.v - v <= 1) << v;
    sumLifted += grey.v - v;
    MonoAlphaU16Bmp greyAlpha{};
    compact::convert(RGB64Bmp{{s, s, s, s}}, greyAlpha);
    ASSERT_EQ(grey.v, greyAlpha.v);
    RGB48Bmp colour{};
    // Green runs opposite to red and blue so that a channel swap shows, and alpha 0 must not
    // affect the colours. The two values are never equal because 65535 is odd.
    compact::convert(RGB64Bmp{{s, static_cast<uint16_t>(65535 - v), s, 0}}, colour);
    ASSERT_EQ(lift(v), greyAlpha.a);
    ASSERT_EQ(lift(v), colour.r);
    ASSERT_EQ(lift(65535 - v), colour.g);
    lifted += colour.r - v;
  }
  EXPECT_EQ(127, lifted);
  EXPECT_EQ(381, sumLifted);
}

TEST(CompactPixels, FloatRules) {
  ColorBmp c{};
  // Below the smallest normal float, about 1.18e-38, so arithmetic that flushes denormals would
  // turn it into 0. A plain move keeps it, and 2.0 is likewise not clamped to 1.
  const float denormal = 1e-40f;
  compact::convert(AColorBmp{{denormal, 0.5f, 2.0f, 0.25f}}, c);
  EXPECT_EQ(denormal, c.r);  // moved unchanged
  EXPECT_EQ(2.0f, c.b);
  MonoFPBmp m{};
  compact::convert(AColorBmp{{0.1f, 0.1f, 0.1f, 1.0f}}, m);
  // Float addition depends on grouping, so the expected value repeats the order of the sum and the
  // single-precision third.
  EXPECT_EQ(((0.1f + 0.1f) + 0.1f) * 0.33333334f, m.v);
  MonoHalfBmpMaya h{};
  compact::convert(HalfBmp{{Half(0.75f), Half(0.75f), Half(0.75f), Half(1.0f)}}, h);
  EXPECT_EQ(0.75f, h.v.toFloat());
}

// ---- the decision over formats and images ------------------------------------

// A 2 × 2 image of `kind`: 0 opaque and grey, 1 opaque and coloured, 2 grey
// with varying alpha, 3 neither.
std::vector<AColor> sample(int kind) {
  // Alpha differs at the second pixel alone and colour at the first alone, so looking at one pixel
  // is not enough to decide.
  const float a = kind >= 2 ? 0.5f : 1.0f;
  if (kind == 0 || kind == 2) return {rgba(0.2f, 0.2f, 0.2f, 1.0f), rgba(0.6f, 0.6f, 0.6f, a), rgba(0, 0, 0, 1.0f), rgba(1, 1, 1, 1.0f)};
  return {rgba(0.2f, 0.4f, 0.2f, 1.0f), rgba(0.6f, 0.6f, 0.6f, a), rgba(0, 0, 0, 1.0f), rgba(1, 1, 1, 1.0f)};
}

// Encodes the sample into T, loads it as a 2 × 2 buffer and names the format that optimize picks.
// A T without alpha or colour drops that part of the sample, so what counts is the image as T
// stores it. The unique_ptr deletes the result, which the caller of optimize owns.
template <class T>
std::string decide(int kind, int maya) {
  std::vector<T> pixels(4);
  const auto colours = sample(kind);
  for (int i = 0; i < 4; ++i) T::fromAColor(pixels[i], colours[i]);
  auto buffer = makeBuffer<T>(pixels, 2, 2);
  std::unique_ptr<BmpFloatBuf> result(buffer->optimize(maya));
  if (!result) return "none";
  char text[64];
  return result->getName(text, sizeof text);
}

TEST(Compaction, DecisionOverFormatsImagesAndMaya) {
  struct Row {
    const char* format;
    std::function<std::string(int, int)> decide;
    // opaque-grey, opaque, grey, neither; without then with Maya alpha
    const char* plain[4];
    const char* maya[4];
  };
  const char* none = "none";
  // RGB32Bmp shows the full pattern: opaque grey gives one channel, opaque colour three, grey with
  // alpha two, and the rest stays as it is. The maya flag changes the result only for sources with
  // stored alpha; RGB24Bmp becomes MonoU8Bmp either way.
  const Row rows[] = {
      {"AColorBmp", decide<AColorBmp>, {"MonoFPBmp", "ColorBmp", none, none}, {"MonoFPBmpMaya", none, none, none}},
      {"ColorBmp", decide<ColorBmp>, {"MonoFPBmp", none, "MonoFPBmp", none}, {"MonoFPBmp", none, "MonoFPBmp", none}},
      {"HalfBmp", decide<HalfBmp>, {"MonoHalfBmp", none, none, none}, {"MonoHalfBmpMaya", none, none, none}},
      {"MonoAlphaU16Bmp", decide<MonoAlphaU16Bmp>, {"MonoU16Bmp", "MonoU16Bmp", none, none}, {"MonoU16BmpMaya", "MonoU16BmpMaya", none, none}},
      {"MonoAlphaU8Bmp", decide<MonoAlphaU8Bmp>, {"MonoU8Bmp", "MonoU8Bmp", none, none}, {"MonoU8BmpMaya", "MonoU8BmpMaya", none, none}},
      {"RGB24Bmp", decide<RGB24Bmp>, {"MonoU8Bmp", none, "MonoU8Bmp", none}, {"MonoU8Bmp", none, "MonoU8Bmp", none}},
      {"RGB24BmpMaya", decide<RGB24BmpMaya>, {"MonoU8BmpMaya", none, "MonoU8BmpMaya", none}, {"MonoU8BmpMaya", none, "MonoU8BmpMaya", none}},
      {"RGB24BmpSigned", decide<RGB24BmpSigned>, {"MonoS8Bmp", none, "MonoS8Bmp", none}, {"MonoS8Bmp", none, "MonoS8Bmp", none}},
      {"RGB24BmpMayaSigned", decide<RGB24BmpMayaSigned>, {"MonoS8BmpMaya", none, "MonoS8BmpMaya", none}, {"MonoS8BmpMaya", none, "MonoS8BmpMaya", none}},
      {"RGB32Bmp", decide<RGB32Bmp>, {"MonoU8Bmp", "RGB24Bmp", "MonoAlphaU8Bmp", none}, {"MonoU8BmpMaya", "RGB24BmpMaya", "MonoAlphaU8Bmp", none}},
      {"RGB32BmpSigned", decide<RGB32BmpSigned>, {"MonoS8Bmp", "RGB24BmpSigned", none, none}, {"MonoS8BmpMaya", "RGB24BmpMayaSigned", none, none}},
      {"RGB48Bmp", decide<RGB48Bmp>, {"MonoU16Bmp", none, "MonoU16Bmp", none}, {"MonoU16Bmp", none, "MonoU16Bmp", none}},
      {"RGB48BmpMaya", decide<RGB48BmpMaya>, {"MonoU16BmpMaya", none, "MonoU16BmpMaya", none}, {"MonoU16BmpMaya", none, "MonoU16BmpMaya", none}},
      {"RGB64Bmp", decide<RGB64Bmp>, {"MonoU16Bmp", "RGB48Bmp", "MonoAlphaU16Bmp", none}, {"MonoU16BmpMaya", "RGB48BmpMaya", "MonoAlphaU16Bmp", none}},
      {"RGB64BmpSigned", decide<RGB64BmpSigned>, {none, none, none, none}, {none, none, none, none}},
      {"MonoU8Bmp", decide<MonoU8Bmp>, {none, none, none, none}, {none, none, none, none}},
      {"MonoFPBmp", decide<MonoFPBmp>, {none, none, none, none}, {none, none, none, none}},
      {"Float2Bmp", decide<Float2Bmp>, {none, none, none, none}, {none, none, none, none}},
      {"RGBE32Bmp", decide<RGBE32Bmp<0>>, {none, none, none, none}, {none, none, none, none}},
  };
  for (const Row& row : rows) {
    for (int kind = 0; kind < 4; ++kind) {
      // The grey formats with alpha are grey whatever the image; the colour
      // formats without alpha are opaque whatever it is.
      for (int maya = 0; maya < 2; ++maya) {
        const char* want = maya ? row.maya[kind] : row.plain[kind];
        // Compares pointers, not text: the table entries are copies of this same none pointer.
        const std::string expected = want == none ? "none" : "MipMapBmpBuf<" + std::string(want) + ">";
        EXPECT_EQ(expected, row.decide(kind, maya)) << row.format << " image " << kind << " maya " << maya;
      }
    }
  }
}

TEST(Compaction, CopyCarriesTheSettingsAndTheRange) {
  // The buffers keep this pointer rather than a copy, as the check on transfer() shows, so gamma
  // is declared first and outlives them.
  TransferFunction gamma({TransferFunction::kGamma, 2.2f}, 1);
  std::vector<RGB64Bmp> pixels(12 * 5);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // The largest value is 59 × 1000 = 59000, which fits 16 bits and lies below 65408, where the
    // copy rule starts to raise values. That is why the pixels can be compared exactly further
    // down.
    const auto v = static_cast<uint16_t>(1000 * i);
    pixels[i] = RGB64Bmp{{v, static_cast<uint16_t>(v / 2), 7, 65535}};
  }
  auto source = makeBuffer<RGB64Bmp>(pixels, 12, 5, &gamma);
  source->setFilterType(1);
  source->setFootprintFilter(2);
  EWAParams params{0.5f, 3.0f, 8.0f, 1};
  source->setFilterParams(params);
  ASSERT_GT(source->getNumLevels(), 1);
  std::unique_ptr<BmpFloatBuf> made(source->optimize(0));
  // Blue v, green v / 2 and red 7 make the image coloured and full alpha makes it opaque, so
  // RGB48Bmp is the format expected.
  auto* copy = dynamic_cast<MipMapBmpBuf<RGB48Bmp>*>(made.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(12, copy->getWidth());
  EXPECT_EQ(5, copy->getHeight());
  EXPECT_EQ(1, copy->getNumLevels());
  EXPECT_EQ(1, copy->getFilterType());
  EXPECT_EQ(2, copy->getFootprintFilter());
  const EWAParams got = copy->getFilterParams();
  EXPECT_EQ(0, std::memcmp(&params, &got, sizeof params));
  EXPECT_EQ(&gamma, copy->colorCorrector().transfer());
  EXPECT_EQ(gamma.getInverse(), copy->colorCorrector().inverseTransfer());
  AColor smin, smax, cmin, cmax;
  source->levelZeroImage()->getRange(smin, smax);
  copy->levelZeroImage()->getRange(cmin, cmax);
  EXPECT_EQ(smin, cmin);
  EXPECT_EQ(smax, cmax);  // alpha included, though the copy has none
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 12; ++x) {
      const AColor s = source->getLevelPixel(x, y, 0), c = copy->getLevelPixel(x, y, 0);
      ASSERT_EQ(s.color.r, c.color.r);
      ASSERT_EQ(s.color.g, c.color.g);
      ASSERT_EQ(s.color.b, c.color.b);
    }
  }
  // Its chain comes with its own set-up, built from the converted level 0.
  copy->prepareFiltering(1);
  EXPECT_EQ(source->getNumLevels(), copy->getNumLevels());
  EXPECT_EQ(source->getLevelPixel(0, 0, 2).color.g, copy->getLevelPixel(0, 0, 2).color.g);
}

TEST(Compaction, SRGBGreyOpaqueImageSamplesTheSame) {
  TransferFunction srgb({TransferFunction::kSRGB, 1.0f}, 1);
  std::vector<RGB32Bmp> pixels(37 * 29);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // 37 is odd, so i × 37 runs through all 256 values before repeating, and the 1073 pixels hold
    // every grey.
    const auto v = static_cast<uint8_t>((i * 37) % 256);
    pixels[i] = RGB32Bmp{{v, v, v, 255}};
  }
  auto source = makeBuffer<RGB32Bmp>(pixels, 37, 29, &srgb);
  std::unique_ptr<BmpFloatBuf> made(source->optimize(0));
  auto* copy = dynamic_cast<MipMapBmpBuf<MonoU8Bmp>*>(made.get());
  ASSERT_NE(nullptr, copy);
  copy->prepareFiltering(1);
  for (int filter = 0; filter < 3; ++filter) {
    source->setFilterType(filter);
    copy->setFilterType(filter);
    for (int i = 0; i < 50; ++i) {
      const Vector2 uv{0.02f * i, 1.0f - 0.017f * i};
      const AColor s = source->lookupBox(uv, Vector2{0.01f * (i % 7), 0.02f}, 1);
      const AColor c = copy->lookupBox(uv, Vector2{0.01f * (i % 7), 0.02f}, 1);
      ASSERT_NEAR(s.color.r, c.color.r, 1e-6) << filter << " " << i;
      ASSERT_NEAR(s.color.b, c.color.b, 1e-6);
      ASSERT_EQ(s.alpha, c.alpha);
    }
  }
}

TEST(Compaction, NothingToCompact) {
  // No pixels, or a 0 × 0 image.
  MipMapBmpBuf<RGB32Bmp> empty(nullptr, nullptr, 0);
  EXPECT_EQ(nullptr, empty.optimize(0));
  MipMapBmpBuf<RGB32Bmp> zero(nullptr, nullptr, 0);
  RGB32Bmp none{};
  // A false ErrorCode means success: loading 0 × 0 pixels is accepted, and optimize must then cope
  // with an empty image.
  ASSERT_FALSE(zero.loadFromMemory(&none, 0, 0, 0));
  EXPECT_EQ(nullptr, zero.optimize(0));
  // The copy refuses a source without pixels and leaves nothing behind.
  MipMapBmpBuf<MonoU8Bmp> target(nullptr, nullptr, 0);
  EXPECT_FALSE(target.copyLevelZero(empty));
  EXPECT_EQ(KUtils::kNoDataColor, target.lookupNearest(Vector2{0.5f, 0.5f}, 0));
}

}  // namespace
