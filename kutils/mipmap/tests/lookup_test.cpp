/*
 * Checks lookups on in-memory mip-map buffers against a separate double-precision calculation and
 * against small images whose answers can be worked out by hand. The model takes a uv, wraps or
 * rejects it, picks taps and weights for each axis on its own and sums the weighted texels of an
 * image holding the same values as the buffer. Tests across levels instead compare footprint
 * lookups with blends of the buffer's own single-level answers. The filter is state kept on the
 * buffer, so it must be set before the lookups that depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "mip_test_support.h"

namespace {

using KUtils::AColor;
using KUtils::Vector2;
using miptest::makeBuffer;
using miptest::rgba;

// ---- a double-precision model of the one-level filters --------------------

struct Image {
  int32_t w, h;
  std::vector<double> values;  // four channels per pixel, row-major
  // Does no bounds check, so the indices must already have gone through tap. Pixel (2, 1), channel
  // 3, of a 7-wide image is (1 * 7 + 2) * 4 + 3 = 39.
  double at(int32_t x, int32_t y, int32_t c) const { return values[(size_t(y) * w + x) * 4 + c]; }
};

// Brings a texel index into 0..size-1; size must be positive. The C++ remainder keeps the sign of
// i, hence the second step: -1 with size 7 gives -1, then 6. Without wrap the border texel
// repeats.
int32_t tap(int32_t i, int32_t size, bool wrap) {
  if (wrap) return ((i % size) + size) % size;
  return i < 0 ? 0 : (i > size - 1 ? size - 1 : i);
}

// Cubic convolution weight at distance x. It is 1 at 0 and 0 at 1 and 2, so a sample on a texel
// returns that texel, and negative between 1 and 2, which causes overshoot at edges. Halfway
// between texels the four weights are -0.0625, 0.5625, 0.5625, -0.0625.
double keys(double x) {
  x = std::fabs(x);
  if (x < 1.0) return 1.5 * x * x * x - 2.5 * x * x + 1.0;
  if (x < 2.0) return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
  return 0.0;
}

// Taps and weights of one axis for a filter, at texel coordinate p.
struct AxisTaps {
  int32_t index[4];
  double weight[4];
  int32_t count;
};

bool axisTaps(double p, int32_t size, bool wrap, int32_t filter, AxisTaps& out) {
  int32_t x0 = static_cast<int32_t>(std::floor(p));
  double f = p - x0;
  if (!wrap) {
    // For u in 0..1, p runs from -0.5 to size - 0.5, so the first half texel floors to -1 and is
    // snapped onto texel 0 with no blending. The upper end differs: u = 1 gives x0 = size - 1 with
    // f = 0.5, and the taps beyond it are clamped.
    if (x0 == -1 || x0 == size) {
      x0 = x0 == -1 ? 0 : size - 1;
      f = 0.0;
    }
    if (x0 < 0 || x0 >= size) return false;
  }
  if (filter == 1) {
    out.count = 4;
    for (int32_t k = 0; k < 4; ++k) {
      out.index[k] = tap(x0 - 1 + k, size, wrap);
      // Tap k lies k - 1 texels from x0, so f = 0.25 gives distances 1.25, 0.25, -0.75 and -1.75.
      out.weight[k] = keys(f - (k - 1));
    }
  } else if (filter == 2) {
    // The three taps centre on the nearest texel, and t is the position across it from 0 to 1: f =
    // 0.25 gives x0 and t = 0.75, f = 0.75 gives x0 + 1 and t = 0.25.
    const int32_t centre = x0 + (f >= 0.5 ? 1 : 0);
    const double t = f + 0.5 - (f >= 0.5 ? 1.0 : 0.0);
    out.count = 3;
    // Quadratic B-spline weights, which sum to 1. On a texel centre, t = 0.5, they are 0.125,
    // 0.75, 0.125, so this filter blurs even there.
    const double w[3] = {(1 - t) * (1 - t) / 2, (1 + 2 * t - 2 * t * t) / 2, t * t / 2};
    for (int32_t k = 0; k < 3; ++k) {
      out.index[k] = tap(centre - 1 + k, size, wrap);
      out.weight[k] = w[k];
    }
  } else {
    out.count = 2;
    out.index[0] = tap(x0, size, wrap);
    out.index[1] = tap(x0 + 1, size, wrap);
    out.weight[0] = 1.0 - f;
    out.weight[1] = f;
  }
  return true;
}

// The model's answer; false for transparent black outside the image.
bool oracle(const Image& img, Vector2 uv, int32_t wrapMode, int32_t filter, double out[4]) {
  // Row 0 is the top, so v is flipped. The subtraction stays in float because its rounding is part
  // of the expected coordinate.
  double u = uv.x, v = static_cast<double>(1.0f - uv.y);
  // A nonzero mode folds both coordinates, even when only one axis wraps its taps below. Mode 0
  // accepts both 0 and 1.
  if (wrapMode != 0) {
    u -= std::floor(u);
    v -= std::floor(v);
  } else if (u < 0 || u > 1 || v < 0 || v > 1) {
    return false;
  }
  AxisTaps xs{}, ys{};
  // Texel centres lie at half-integers, hence the 0.5: width 8 and u = 0.5 give 3.5, between
  // columns 3 and 4. Mode 1 wraps taps on both axes, 2 across columns only, 3 across rows only.
  if (!axisTaps(img.w * u - 0.5, img.w, wrapMode == 1 || wrapMode == 2, filter, xs)) return false;
  if (!axisTaps(img.h * v - 0.5, img.h, wrapMode == 1 || wrapMode == 3, filter, ys)) return false;
  for (int32_t c = 0; c < 4; ++c) {
    out[c] = 0.0;
    for (int32_t j = 0; j < ys.count; ++j) {
      for (int32_t i = 0; i < xs.count; ++i) out[c] += ys.weight[j] * xs.weight[i] * img.at(xs.index[i], ys.index[j], c);
    }
  }
  return true;
}

// Gives the same random values twice, as stored pixels and as doubles. Braces evaluate the four
// draws from left to right, so a seed fixes which channel gets which value.
Image randomImage(int32_t w, int32_t h, uint32_t seed, std::vector<KUtils::AColorBmp>& pixels) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  Image img{w, h, {}};
  pixels.resize(size_t(w) * h);
  for (auto& p : pixels) {
    p = KUtils::AColorBmp{{dist(rng), dist(rng), dist(rng), dist(rng)}};
    for (float c : {p.r, p.g, p.b, p.a}) img.values.push_back(c);
  }
  return img;
}

TEST(OneLevelLookup, MatchesTheDoubleModelForEveryFilterAndWrapMode) {
  std::vector<KUtils::AColorBmp> pixels;
  const Image img = randomImage(7, 5, 11, pixels);
  auto buffer = makeBuffer<KUtils::AColorBmp>(pixels, 7, 5);
  ASSERT_TRUE(buffer);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> inside(0.0f, 1.0f), wide(-0.4f, 1.4f);
  for (int32_t filter = 0; filter < 3; ++filter) {
    buffer->setFilterType(filter);
    for (int32_t wrapMode = 0; wrapMode < 4; ++wrapMode) {
      for (int32_t n = 0; n < 400; ++n) {
        const Vector2 uv = wrapMode == 0 ? Vector2{inside(rng), inside(rng)} : Vector2{wide(rng), wide(rng)};
        double expected[4];
        const AColor got = buffer->getLevelColor(uv, 0, wrapMode);
        // When the model returns false, expected is not filled, so the channel comparison has to
        // be skipped.
        if (!oracle(img, uv, wrapMode, filter, expected)) {
          EXPECT_EQ(AColor{}, got);
          continue;
        }
        const float c[4] = {got.color.r, got.color.g, got.color.b, got.alpha};
        for (int32_t k = 0; k < 4; ++k) {
          ASSERT_NEAR(expected[k], c[k], 1e-6) << "filter " << filter << " wrap " << wrapMode << " uv " << uv.x << ","
                                               << uv.y << " channel " << k;
        }
      }
    }
  }
}

TEST(OneLevelLookup, IntegerFormatsComeBackOnTheUnitScaleAndClamped) {
  // A sharp black-to-white edge: bicubic overshoots in float, not in 8 bits.
  std::vector<KUtils::RGB32Bmp> bytes;
  std::vector<KUtils::AColorBmp> floats;
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const uint8_t v = x < 4 ? 0 : 255;
      bytes.push_back(KUtils::RGB32Bmp{{v, v, v, 255}});
      const float f = x < 4 ? 0.0f : 1.0f;
      floats.push_back(KUtils::AColorBmp{{f, f, f, 1.0f}});
    }
  }
  auto b8 = makeBuffer<KUtils::RGB32Bmp>(bytes, 8, 4);
  auto bf = makeBuffer<KUtils::AColorBmp>(floats, 8, 4);
  ASSERT_TRUE(b8 && bf);
  b8->setFilterType(1);
  bf->setFilterType(1);
  float lowF = 1, highF = 0;
  // A step of 1/64 across 8 columns is an eighth of a texel, fine enough to land on the overshoot
  // beside the edge.
  for (int32_t i = 0; i <= 64; ++i) {
    const Vector2 uv{i / 64.0f, 0.5f};
    const AColor c8 = b8->getLevelColor(uv, 0, 0);
    EXPECT_GE(c8.color.r, 0.0f);
    EXPECT_LE(c8.color.r, 1.0f);
    EXPECT_EQ(1.0f, c8.alpha);
    lowF = std::min(lowF, bf->getLevelColor(uv, 0, 0).color.r);
    highF = std::max(highF, bf->getLevelColor(uv, 0, 0).color.r);
  }
  // The float image must leave 0..1 on both sides; otherwise the byte checks above would pass
  // without any clamping.
  EXPECT_LT(lowF, 0.0f);
  EXPECT_GT(highF, 1.0f);
  // A uniform signed area of -128 clamps to -1.
  auto s8 = makeBuffer<KUtils::MonoS8BmpMaya>(std::vector<KUtils::MonoS8BmpMaya>(4, {-128}), 2, 2);
  ASSERT_TRUE(s8);
  // -128 / 127 is about -1.0079 before the clamp. This format repeats its value in alpha, so alpha
  // is clamped too.
  EXPECT_EQ(rgba(-1, -1, -1, -1), s8->getLevelColor(Vector2{0.3f, 0.3f}, 0, 0));
}

// The row holds 1, 2, 5, 10, 17, 26, so a result shows which columns were read and with what
// weights.
TEST(OneLevelLookup, EdgesUnderClampAndWrap) {
  std::vector<KUtils::MonoFPBmp> pixels;
  for (int32_t x = 0; x < 6; ++x) pixels.push_back({static_cast<float>(x * x + 1)});
  auto buffer = makeBuffer<KUtils::MonoFPBmp>(pixels, 6, 1);
  ASSERT_TRUE(buffer);
  // The filter stays set after the call, so the direct lookups at the end of the test run with the
  // last one chosen here.
  const auto at = [&](float u, int32_t filter, int32_t wrapMode) {
    buffer->setFilterType(filter);
    return buffer->getLevelColor(Vector2{u, 0.5f}, 0, wrapMode).color.r;
  };
  // u = 0 without wrap: bilinear and bicubic read column 0 alone, the
  // B-spline 0.875 of column 0 and 0.125 of column 1.
  EXPECT_EQ(1.0f, at(0.0f, 0, 0));
  EXPECT_EQ(1.0f, at(0.0f, 1, 0));
  // The tap at column -1 clamps to column 0, which joins its 0.125 to the centre's 0.75.
  EXPECT_FLOAT_EQ(0.875f * 1 + 0.125f * 2, at(0.0f, 2, 0));
  // u = 1: the last column, and for bicubic -0.0625 of the one before.
  EXPECT_EQ(26.0f, at(1.0f, 0, 0));
  EXPECT_EQ(26.0f, at(1.0f, 2, 0));
  // The taps are columns 4, 5, 6 and 7, the last two clamped to 5: 0.5625 + 0.5625 - 0.0625 =
  // 1.0625.
  EXPECT_FLOAT_EQ(-0.0625f * 17 + 1.0625f * 26, at(1.0f, 1, 0));
  // Wrapping: u = 0 lies between the last and the first column.
  EXPECT_EQ(13.5f, at(0.0f, 0, 1));
  // A coordinate past the edge: black without wrap, wrapped with it.
  EXPECT_EQ(AColor{}, buffer->getLevelColor(Vector2{0.5f, 1.25f}, 0, 0));
  EXPECT_EQ(buffer->getLevelColor(Vector2{0.5f, 0.25f}, 0, 2), buffer->getLevelColor(Vector2{0.5f, 1.25f}, 0, 2));
}

TEST(OneLevelLookup, LevelsAreClamped) {
  std::vector<KUtils::MonoFPBmp> pixels(16 * 16);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i].v = static_cast<float>(i % 5);
  auto buffer = makeBuffer<KUtils::MonoFPBmp>(pixels, 16, 16);
  ASSERT_TRUE(buffer);
  // Sizes 16, 8, 4, 2 and 1 make five levels; lower requests read level 0 and higher ones level 4.
  ASSERT_EQ(5, buffer->getNumLevels());
  const Vector2 uv{0.3f, 0.6f};
  EXPECT_EQ(buffer->getLevelColor(uv, 0, 1), buffer->getLevelColor(uv, -3, 1));
  EXPECT_EQ(buffer->getLevelColor(uv, 4, 1), buffer->getLevelColor(uv, 100, 1));
  EXPECT_NE(buffer->getLevelColor(uv, 0, 1), buffer->getLevelColor(uv, 4, 1));
  EXPECT_EQ(buffer->getLevelColor(uv, 0, 1), buffer->lookupBilinear(uv, 1));
}

TEST(MipMappedLookup, ChoosesLevelsByTheFootprint) {
  std::vector<KUtils::AColorBmp> pixels;
  randomImage(256, 256, 5, pixels);
  auto buffer = makeBuffer<KUtils::AColorBmp>(pixels, 256, 256);
  ASSERT_TRUE(buffer);
  // Levels 0 to 8. The expectations below fit a level of log2(extent in pixels) - 0.5: 2 pixels
  // give 0.5, 4 give 1.5 and 256 give 7.5. An extent of 1.4 pixels falls just below 0.
  ASSERT_EQ(9, buffer->getNumLevels());
  const Vector2 uv{0.37f, 0.61f};
  const auto level = [&](int32_t l) { return buffer->getLevelColor(uv, l, 0); };
  const auto blend = [](const AColor& a, const AColor& b, float t) {
    return rgba(a.color.r + t * (b.color.r - a.color.r), a.color.g + t * (b.color.g - a.color.g),
                a.color.b + t * (b.color.b - a.color.b), a.alpha + t * (b.alpha - a.alpha));
  };
  const auto near = [](const AColor& a, const AColor& b) {
    return std::fabs(a.color.r - b.color.r) < 1e-6f && std::fabs(a.color.g - b.color.g) < 1e-6f &&
           std::fabs(a.color.b - b.color.b) < 1e-6f && std::fabs(a.alpha - b.alpha) < 1e-6f;
  };
  // Degenerate footprints read level 0.
  EXPECT_EQ(level(0), buffer->lookupBox(uv, Vector2{0, 0}, 0));
  EXPECT_EQ(level(0), buffer->lookupBox(uv, Vector2{-0.01f, 0.01f}, 0));
  EXPECT_EQ(level(0), buffer->lookupBox(uv, Vector2{1.4f / 256, 1.4f / 256}, 0));
  // Footprints of 2 and 4 pixels: half-and-half of levels 0 and 1, 1 and 2.
  EXPECT_TRUE(near(blend(level(0), level(1), 0.5f), buffer->lookupBox(uv, Vector2{2.0f / 256, 2.0f / 256}, 0)));
  EXPECT_TRUE(near(blend(level(1), level(2), 0.5f), buffer->lookupBox(uv, Vector2{4.0f / 256, 4.0f / 256}, 0)));
  // The geometric mean of the two extents decides: 1 × 16 pixels is 4.
  EXPECT_TRUE(near(blend(level(1), level(2), 0.5f), buffer->lookupBox(uv, Vector2{1.0f / 256, 16.0f / 256}, 0)));
  // The whole texture: level 7.5; beyond the last level: the last alone.
  EXPECT_TRUE(near(blend(level(7), level(8), 0.5f), buffer->lookupBox(uv, Vector2{1, 1}, 0)));
  // Four texture widths are 1024 pixels, level 9.5, past level 8.
  EXPECT_EQ(level(8), buffer->lookupBox(uv, Vector2{4, 4}, 0));
  EXPECT_EQ(AColor{}, buffer->lookupBox(Vector2{1.0001f, 0.5f}, Vector2{0.01f, 0.01f}, 0));
}

TEST(MipMappedLookup, OnePixelImageAnswers) {
  auto buffer = makeBuffer<KUtils::ColorBmp>({{0.25f, 0.5f, 0.75f}}, 1, 1);
  ASSERT_TRUE(buffer);
  // The footprint is three times the image, yet there is only one pixel to read. The format has no
  // alpha, so alpha is 1.
  EXPECT_EQ(rgba(0.25f, 0.5f, 0.75f, 1), buffer->lookupBox(Vector2{0.5f, 0.5f}, Vector2{3, 3}, 1));
  EXPECT_EQ(rgba(0.25f, 0.5f, 0.75f, 1), buffer->lookupNearest(Vector2{0.5f, 0.5f}, 0));
}

TEST(MipMappedLookup, NotSetUpAnswersNoData) {
  KUtils::MipMapBmpBuf<KUtils::HalfBmp> empty(nullptr, nullptr, 0);
  // The no-data colour differs from the transparent black returned outside a loaded image.
  EXPECT_EQ(KUtils::kNoDataColor, empty.lookupBox(Vector2{0.5f, 0.5f}, Vector2{0.1f, 0.1f}, 0));
  EXPECT_EQ(KUtils::kNoDataColor, empty.lookupBilinear(Vector2{0.5f, 0.5f}, 0));
  EXPECT_EQ(0xDD5E0B6Bu, std::bit_cast<uint32_t>(KUtils::kNoDataColor.alpha));
}

TEST(PointLookup, WrapsOrClampsPerAxis) {
  std::vector<KUtils::MonoU8Bmp> pixels;
  for (uint8_t i = 0; i < 12; ++i) pixels.push_back({static_cast<uint8_t>(i * 20)});
  auto buffer = makeBuffer<KUtils::MonoU8Bmp>(pixels, 4, 3);
  ASSERT_TRUE(buffer);
  // Row 0 is the top: v = 0.9 reads row 0, column 2 for u = 0.6.
  EXPECT_EQ(40.0f * KUtils::pixel::kInv255, buffer->lookupNearest(Vector2{0.6f, 0.9f}, 0).color.r);
  // Point lookup treats u = 1 as outside without wrap, since 1 * 4 is past column 3; the filtered
  // lookups accept it.
  EXPECT_EQ(AColor{}, buffer->lookupNearest(Vector2{1.0f, 0.9f}, 0));
  // u = 1.1 wraps to column 0.
  EXPECT_EQ(0.0f, buffer->lookupNearest(Vector2{1.1f, 0.9f}, 2).color.r);
}

TEST(FilterSettings, PreferredFilterAndStoredValues) {
  KUtils::MipMapBmpBuf<KUtils::HalfBmp> half(nullptr, nullptr, 0);
  KUtils::MipMapBmpBuf<KUtils::RGB24Bmp> bytes(nullptr, nullptr, 0);
  // Type 3 is replaced by a filter that depends on the pixel format. Other values are stored as
  // given, even 7 and -1.
  half.setFilterType(3);
  bytes.setFilterType(3);
  EXPECT_EQ(0, half.getFilterType());
  EXPECT_EQ(1, bytes.getFilterType());
  for (int32_t t : {7, -1, 2}) {
    bytes.setFilterType(t);
    EXPECT_EQ(t, bytes.getFilterType());
  }
  EXPECT_EQ(0, bytes.getFootprintFilter());
  const KUtils::EWAParams defaults = bytes.getFilterParams();
  EXPECT_EQ(1.0f, defaults.footprintScale);
  EXPECT_EQ(2.0f, defaults.alpha);
  EXPECT_EQ(16.0f, defaults.maxAnisotropy);
  EXPECT_EQ(0, defaults.singleLevel);
}

// Run with KELO_TEX_FILTERING set by the test registration; the expected
// filter comes beside it. Without either, the buffer's own filter holds.
TEST(TexFilteringOverride, ReadOncePerProcess) {
  const char* expected = std::getenv("PELLORN_EXPECTED_TEX_FILTER");
  const int32_t want1 = expected ? std::atoi(expected) : 1;
  const int32_t want7 = expected ? std::atoi(expected) : 7;
  EXPECT_EQ(want1, KUtils::getTexFilteringOverride(1));
  EXPECT_EQ(want7, KUtils::getTexFilteringOverride(7));
  // Changing the variable after the first call must have no effect, as the value is kept for the
  // life of the process.
  setenv("KELO_TEX_FILTERING", "1", 1);
  EXPECT_EQ(want7, KUtils::getTexFilteringOverride(7));
}

}  // namespace
