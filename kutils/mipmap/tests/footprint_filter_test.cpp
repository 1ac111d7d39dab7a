/*
 * Tests filtered texture lookups over a footprint given by two derivative vectors. The elliptical
 * filter is taken in stages: the level choice, the ellipse set-up at one level, and the weighted
 * sum, which is compared with a double-precision model and then bit for bit with a
 * single-precision one. The anisotropic probes run over a buffer that records its lookups, so
 * their number, positions and levels can be read back. The last tests check which filter a lookup
 * reaches and that sharpness changes do not disturb running lookups. An ellipse context needs
 * buffer, weights and level before its set-up, which must succeed before a sum.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "kutils/mipmap/ellipse_footprint.h"
#include "kutils/mipmap/footprint_filters.h"
#include "mip_test_support.h"

namespace {

using KUtils::AColor;
using KUtils::EllipseFilterContext;
using KUtils::FootprintFilter;
using KUtils::Vector2;
using miptest::makeBuffer;

// Smooth and periodic, so that footprints wrapping around an edge see no
// seam.
std::unique_ptr<KUtils::MipMapBmpBuf<KUtils::AColorBmp>> smoothImage(int32_t w, int32_t h) {
  // One full turn across the image makes column w equal to column 0. The four channels follow
  // different waves, so a channel mix-up shows.
  const float tau = 6.2831853f;
  std::vector<KUtils::AColorBmp> pixels;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const float u = tau * static_cast<float>(x) / static_cast<float>(w);
      const float v = tau * static_cast<float>(y) / static_cast<float>(h);
      pixels.push_back(KUtils::AColorBmp{{0.5f + 0.3f * std::sin(u), 0.4f + 0.2f * std::cos(v),
                                          0.3f + 0.2f * std::sin(u + 2.0f * v), 0.8f + 0.1f * std::cos(u - v)}});
    }
  }
  return makeBuffer<KUtils::AColorBmp>(pixels, w, h);
}

EllipseFilterContext contextFor(const KUtils::MipMapBmpFloatBuf& buffer, float maxAnisotropy = 16.0f) {
  // Holds just what the level choice needs. Callers set weights and level before setupEllipse, and
  // the buffer has to outlive the context, which keeps its address.
  EllipseFilterContext c;
  c.buffer = &buffer;
  c.maxAnisotropy = maxAnisotropy;
  return c;
}

TEST(EllipseLevel, LevelOfDetailFromTheDerivatives) {
  auto image = smoothImage(256, 256);  // nine levels
  struct Case {
    Vector2 d1, d2;
    float lod;
  };
  // The level is log2 of the shorter axis in pixels of level 0, so 4 pixels give log2 4 = 2. The
  // shorter axis is first raised to at least the longer one divided by maxAnisotropy, here 16.
  const Case cases[] = {
      {{1.0f / 256, 0}, {0, 1.0f / 256}, 0.0f},   // one pixel a side
      {{64.0f / 256, 0}, {0, 1.0f / 256}, 2.0f},  // 64:1, the minor axis widened to 64 / 16 = 4
      {{0, 0}, {0, 0}, 0.0f},                     // minor raised to 0.01, log below 0
      {{4.0f / 256, 0}, {0, 4.0f / 256}, 2.0f},
      {{1e6f, 0}, {0, 1e6f}, 8.0f},  // clamped to the last level
  };
  for (const Case& c : cases) {
    EllipseFilterContext context = contextFor(*image);
    ASSERT_TRUE(KUtils::getEllipseLevel(c.d1, c.d2, context));
    EXPECT_FLOAT_EQ(c.lod, context.lod) << c.d1.x << " " << c.d2.y;
  }
  // Not finite: infinite or NaN components.
  for (const Vector2 bad : {Vector2{INFINITY, 0}, Vector2{NAN, 0}}) {
    EllipseFilterContext context = contextFor(*image);
    EXPECT_FALSE(KUtils::getEllipseLevel(bad, Vector2{0, 1.0f / 256}, context));
  }
}

TEST(EllipseLevel, SetupAtOneLevel) {
  auto image = smoothImage(256, 256);
  KUtils::EllipseWeights weights;  // radius 1
  EllipseFilterContext c = contextFor(*image);
  c.weights = &weights;
  c.level = 0;
  ASSERT_TRUE(KUtils::setupEllipse(Vector2{0.5f, 0.5f}, Vector2{1.0f / 256, 0}, Vector2{0, 1.0f / 256}, c));
  EXPECT_EQ(256, c.levelWidth);
  // The centre is 0.5 × 256 - 0.5 = 127.5, as pixel centres lie at half positions. With A = C =
  // 1500 and a threshold of 3000 the ellipse is a circle of radius sqrt(2), reaching from 126.09
  // to 128.91, and rounding outwards gives columns 126 to 129.
  EXPECT_FLOAT_EQ(127.5f, c.centerX);
  EXPECT_FLOAT_EQ(127.5f, c.centerY);
  EXPECT_EQ(126, c.x0);
  EXPECT_EQ(129, c.x1);
  EXPECT_EQ(126, c.y0);
  EXPECT_EQ(129, c.y1);
  EXPECT_EQ(126, c.x0Wrapped);
  EXPECT_FLOAT_EQ(1500.0f, c.coefA);
  EXPECT_FLOAT_EQ(0.0f, c.coefB);
  EXPECT_FLOAT_EQ(1500.0f, c.coefC);
  EXPECT_FLOAT_EQ(3000.0f, c.coefF);

  // A box starting left of the image wraps its first column.
  ASSERT_TRUE(KUtils::setupEllipse(Vector2{0.0f, 0.5f}, Vector2{1.0f / 256, 0}, Vector2{0, 1.0f / 256}, c));
  // The centre is now -0.5, so the left edge at -1.91 rounds down to -2, and -2 + 256 = 254 is the
  // column to read first.
  EXPECT_EQ(-2, c.x0);
  EXPECT_EQ(254, c.x0Wrapped);

  // Level 1 of a 4 × 1024 image is 2 × 512: too small.
  auto thin = smoothImage(4, 1024);
  EllipseFilterContext t = contextFor(*thin);
  t.weights = &weights;
  t.level = 1;
  // A marker value: a refused set-up must leave the coefficients as they were.
  t.coefA = 7.0f;
  EXPECT_FALSE(KUtils::setupEllipse(Vector2{0.5f, 0.5f}, Vector2{0, 0}, Vector2{0, 0}, t));
  EXPECT_EQ(7.0f, t.coefA);
}

// ---- a double-precision model of the elliptical sum -----------------------

AColor modelLevel(const KUtils::MipMapBmpBuf<KUtils::AColorBmp>& buffer, const EllipseFilterContext& c) {
  // Evaluates A dx² + B dx dy + C dy² directly at each pixel of the box, with no running sums, so
  // rounding cannot build up along a row. The context must come from a successful setupEllipse.
  const double threshold = double(c.radius) * c.radius * c.coefF;
  double sum[4] = {0, 0, 0, 0}, weightSum = 0;
  for (int32_t y = c.y0; y <= c.y1; ++y) {
    for (int32_t x = c.x0; x <= c.x1; ++x) {
      const double dx = x - double(c.centerX), dy = y - double(c.centerY);
      const double q = c.coefA * dx * dx + c.coefB * dx * dy + c.coefC * dy * dy;
      // Written as a negation so that a NaN q is skipped as well.
      if (!(q < threshold)) continue;
      // q is the table index itself: 750.4 reads entry 750, and a q just under 3000 reads the last
      // entry, 2999.
      const int32_t i = std::clamp(static_cast<int32_t>(std::floor(q)), 0, 2999);
      const double w = c.weights->values[i];
      // % keeps the sign of x, so the width is added before the second %: -2 at width 256 gives -2
      // + 256 = 254.
      const int32_t col = ((x % c.levelWidth) + c.levelWidth) % c.levelWidth;
      const int32_t row = ((y % c.levelHeight) + c.levelHeight) % c.levelHeight;
      const AColor p = buffer.getLevelPixel(col, row, c.level);
      sum[0] += w * p.color.r;
      sum[1] += w * p.color.g;
      sum[2] += w * p.color.b;
      sum[3] += w * p.alpha;
      weightSum += w;
    }
  }
  return AColor{{float(sum[0] / weightSum), float(sum[1] / weightSum), float(sum[2] / weightSum)},
                float(sum[3] / weightSum)};
}

TEST(EllipticalFilter, MatchesADoublePrecisionModel) {
  auto image = smoothImage(96, 64);
  image->setFootprintFilter(static_cast<int32_t>(FootprintFilter::Elliptical));
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coord(-0.2f, 1.2f);
  std::uniform_real_distribution<float> deriv(-0.05f, 0.05f);
  const auto& weights = image->ellipseWeights();
  for (int32_t n = 0; n < 300; ++n) {
    const Vector2 uv{coord(rng), coord(rng)};
    // Every third footprint is shrunk to under a tenth of a pixel per component (0.001 × 96 =
    // 0.096), which keeps it on level 0; the others have components of up to 4.8 pixels.
    const float scale = n % 3 == 0 ? 0.02f : 1.0f;
    const Vector2 d1{deriv(rng) * scale, deriv(rng) * scale}, d2{deriv(rng) * scale, deriv(rng) * scale};
    const AColor got = image->lookupFiltered(uv, d1, d2, 1);

    // The model: the same level choice, then each level summed in double.
    double u = 0, v = 0;
    KUtils::mapUVToWindow(image->windows(), uv, u, v, 1);
    // Lookups count v upwards while rows count downwards, so the v components of the derivatives
    // change sign along with the position.
    const Vector2 p{float(u), float(v)}, e1{d1.x, -d1.y}, e2{d2.x, -d2.y};
    EllipseFilterContext c = contextFor(*image);
    c.weights = &weights;
    if (!KUtils::getEllipseLevel(e1, e2, c)) {  // nearly parallel vectors
      EXPECT_EQ(KUtils::getCoarsestColor(*image), got);
      continue;
    }
    const int32_t level = static_cast<int32_t>(std::floor(c.lod));
    c.level = level;
    ASSERT_TRUE(KUtils::setupEllipse(p, e1, e2, c));
    AColor want = modelLevel(*image, c);
    const float frac = c.lod - level;
    if (frac != 0.0f && c.lod != image->getNumLevels() - 1.0f) {
      c.level = level + 1;
      // Blends towards the coarser level: a lod of 1.25 lies a quarter of the way from level 1 to
      // level 2. A coarser level too small for an ellipse contributes the coarsest colour instead.
      const AColor c1 = KUtils::setupEllipse(p, e1, e2, c) ? modelLevel(*image, c) : KUtils::getCoarsestColor(*image);
      want = AColor{{want.color.r + frac * (c1.color.r - want.color.r), want.color.g + frac * (c1.color.g - want.color.g),
                     want.color.b + frac * (c1.color.b - want.color.b)},
                    want.alpha + frac * (c1.alpha - want.alpha)};
    }
    EXPECT_NEAR(want.color.r, got.color.r, 1e-5) << n;
    EXPECT_NEAR(want.color.g, got.color.g, 1e-5) << n;
    EXPECT_NEAR(want.color.b, got.color.b, 1e-5) << n;
    EXPECT_NEAR(want.alpha, got.alpha, 1e-5) << n;
  }
}

// The one-level sum in single precision, each product and sum rounded on
// its own (no fused multiply-adds), Q advanced by forward differences.
AColor singlePrecisionLevel(const KUtils::MipMapBmpBuf<KUtils::AColorBmp>& buffer, const EllipseFilterContext& c) {
  const float threshold = (c.radius * c.radius) * c.coefF;
  const float dx0 = static_cast<float>(c.x0) - c.centerX;
  float sum[4] = {0, 0, 0, 0}, weightSum = 0;
  for (int32_t y = c.y0; y <= c.y1; ++y) {
    const float dy = static_cast<float>(y) - c.centerY;
    const float a = c.coefA * (dx0 * dx0);
    const float inner = c.coefB * dx0 + c.coefC * dy;
    // q at the first column; from there it advances by dq and dq by 2A, since Q(dx + 1) - Q(dx) =
    // A(2 dx + 1) + B dy. With A = C = 1500, B = 0, dx0 = -1.5 and dy = -0.5, q runs 3750, 750,
    // 750, 3750.
    float q = a + dy * inner;
    const float step = 2.0f * dx0 + 1.0f;
    const float b = c.coefB * dy;
    float dq = c.coefA * step + b;
    for (int32_t x = c.x0; x <= c.x1; ++x) {
      if (q < threshold) {
        // Tested before the cast: rounding in the running sum can leave q slightly below 0, and
        // the index must stay within 0 to 2999.
        const int32_t i = q >= 2999.0f ? 2999 : (q > 0.0f ? static_cast<int32_t>(q) : 0);
        const float w = c.weights->values[i];
        const int32_t col = ((x % c.levelWidth) + c.levelWidth) % c.levelWidth;
        const int32_t row = ((y % c.levelHeight) + c.levelHeight) % c.levelHeight;
        const AColor p = buffer.getLevelPixel(col, row, c.level);
        const float terms[4] = {w * p.color.r, w * p.color.g, w * p.color.b, w * p.alpha};
        for (int k = 0; k < 4; ++k) sum[k] += terms[k];
        weightSum += w;
      }
      // Outside the if, because q has to move on for skipped pixels too.
      q += dq;
      const float twoA = 2.0f * c.coefA;
      dq += twoA;
    }
  }
  // One reciprocal and four products round differently from four divisions, and the results are
  // compared exactly.
  const float inv = 1.0f / weightSum;
  return AColor{{sum[0] * inv, sum[1] * inv, sum[2] * inv}, sum[3] * inv};
}

TEST(EllipticalFilter, LevelSumRoundsEachOperationOnItsOwn) {
  auto image = smoothImage(96, 64);
  image->setFootprintFilter(static_cast<int32_t>(FootprintFilter::Elliptical));
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-0.2f, 1.2f);
  std::uniform_real_distribution<float> deriv(-0.05f, 0.05f);
  for (int32_t n = 0; n < 200; ++n) {
    const Vector2 uv{coord(rng), coord(rng)};
    const Vector2 d1{deriv(rng), deriv(rng)}, d2{deriv(rng), deriv(rng)};
    EllipseFilterContext c = contextFor(*image);
    c.weights = &image->ellipseWeights();
    // The level is set by hand, giving 96 × 64, 48 × 32 and 24 × 16 in turn, so no lod or blend
    // enters the comparison.
    c.level = n % 3;
    if (!KUtils::setupEllipse(uv, d1, d2, c)) continue;
    const AColor want = singlePrecisionLevel(*image, c);
    const AColor got = image->ellipseLevelColor(c);
    // Bit for bit: the rounding of every step is part of the result.
    EXPECT_EQ(want.color.r, got.color.r) << n;
    EXPECT_EQ(want.color.g, got.color.g) << n;
    EXPECT_EQ(want.color.b, got.color.b) << n;
    EXPECT_EQ(want.alpha, got.alpha) << n;
  }
}

TEST(EllipticalFilter, ZeroDerivativesGiveTheGaussianAroundTheTexel) {
  // A single bright texel at (8, 8) of a 16 × 16 image; a lookup at its
  // centre with alpha 2 and radius 2.146 weighs its neighbours at distance
  // d by about exp(-2 d²).
  std::vector<KUtils::MonoFPBmp> pixels(256, KUtils::MonoFPBmp{0.0f});
  pixels[8 * 16 + 8] = KUtils::MonoFPBmp{1.0f};
  auto image = makeBuffer<KUtils::MonoFPBmp>(pixels, 16, 16);
  image->setFootprintFilter(static_cast<int32_t>(FootprintFilter::Elliptical));
  // Row 8 has its centre 8.5 rows from the top, and v counts from the bottom.
  const Vector2 centre{8.5f / 16, 1.0f - 8.5f / 16};
  const float at = image->lookupFiltered(centre, Vector2{0, 0}, Vector2{0, 0}, 0).color.r;
  double total = 0;
  for (int32_t dy = -3; dy <= 3; ++dy) {
    for (int32_t dx = -3; dx <= 3; ++dx) {
      // The +1 terms widen the footprint to one texel: r² = d² / 1.
      const double r2 = dx * dx + dy * dy;
      // Thirteen texels pass, with d² of 0, 1, 2 and 4, and total = 1 + 4 × 0.1353 + 4 × 0.0183 +
      // 4 × 0.0003 = 1.616. As the other texels are 0, the result is the bright texel's own share,
      // 1 / 1.616 = 0.619.
      if (r2 < 2.146 * 2.146) total += std::exp(-2.0 * r2);
    }
  }
  EXPECT_NEAR(1.0 / total, at, 2e-3);
  // Outside the texture without wrapping: zero, and no weight table made.
  auto fresh = makeBuffer<KUtils::MonoFPBmp>(pixels, 16, 16);
  fresh->setFootprintFilter(static_cast<int32_t>(FootprintFilter::Elliptical));
  EXPECT_EQ(AColor{}, fresh->lookupFiltered(Vector2{1.5f, 0.5f}, Vector2{0.01f, 0}, Vector2{0, 0.01f}, 0));
}

TEST(EllipticalFilter, DegenerateFootprintsGiveTheCoarsestColour) {
  auto image = smoothImage(64, 64);
  image->setFootprintFilter(static_cast<int32_t>(FootprintFilter::Elliptical));
  const AColor coarsest = image->getLevelPixel(0, 0, image->getNumLevels() - 1);
  EXPECT_EQ(coarsest, KUtils::getCoarsestColor(*image));
  EXPECT_EQ(coarsest, image->lookupFiltered(Vector2{0.3f, 0.3f}, Vector2{NAN, 0}, Vector2{0, 0.1f}, 1));
  // Huge derivatives: the last level, 1 × 1, contributes its fallback.
  EXPECT_EQ(coarsest, image->lookupFiltered(Vector2{0.3f, 0.3f}, Vector2{1e3f, 0}, Vector2{0, 1e3f}, 1));
  // A buffer without pixels answers the no-data colour.
  KUtils::MipMapBmpBuf<KUtils::AColorBmp> empty(nullptr, nullptr, 0);
  empty.setFootprintFilter(1);
  EXPECT_EQ(KUtils::kNoDataColor, empty.lookupFiltered(Vector2{0.3f, 0.3f}, Vector2{0, 0}, Vector2{0, 0}, 1));
}

TEST(EllipticalFilter, SingleLevelSumsOnlyTheFloorLevel) {
  auto image = smoothImage(64, 64);
  image->setFootprintFilter(1);
  const Vector2 uv{0.4f, 0.6f}, d1{3.0f / 64, 0}, d2{0, 3.0f / 64};  // lod log2 3
  // log2 3 = 1.585, so the default setting blends levels 1 and 2, while singleLevel keeps level 1
  // alone.
  const AColor blended = image->lookupFiltered(uv, d1, d2, 1);
  KUtils::EWAParams params;
  params.singleLevel = 1;
  image->setFilterParams(params);
  const AColor single = image->lookupFiltered(uv, d1, d2, 1);
  EXPECT_NE(blended, single);
  EllipseFilterContext c = contextFor(*image);
  c.weights = &image->ellipseWeights();
  c.level = 1;
  // setupEllipse takes the position and derivatives already flipped: v = 1 - 0.6 = 0.4 and a
  // negated d2.
  ASSERT_TRUE(KUtils::setupEllipse(Vector2{0.4f, 0.4f}, d1, Vector2{0, -3.0f / 64}, c));
  EXPECT_EQ(image->ellipseLevelColor(c), single);
}

// ---- the dispatch and the filters over a recording buffer ----------------

// Answers every lookup with a colour that tells the call apart, and
// records the one-level lookups.
class RecordingBuffer final : public KUtils::MipMapBmpFloatBuf {
 public:
  RecordingBuffer(int32_t w, int32_t h, int32_t levels) : w_(w), h_(h), levels_(levels) {}

  struct Call {
    Vector2 uv;
    int32_t level;
  };
  // mutable because the lookups that append to these lists are const. Appending is not
  // synchronised, so only one thread may use a buffer at a time.
  mutable std::vector<Call> calls;
  mutable std::vector<Vector2> boxes;
  mutable std::vector<int32_t> pixelLevels;

  AColor getLevelColor(const Vector2& uv, int32_t level, int32_t) const override {
    calls.push_back({uv, level});
    // Returning the position as the colour turns an average over probes into their average
    // position, which the tests can check.
    return AColor{{uv.x, uv.y, float(level)}, 1.0f};
  }
  AColor lookupBox(const Vector2& uv, const Vector2& box, int32_t) const override {
    boxes.push_back(box);
    return AColor{{uv.x, uv.y, -1.0f}, 1.0f};
  }
  AColor getLevelPixel(int32_t, int32_t, int32_t level) const override {
    pixelLevels.push_back(level);
    return AColor{{0.25f, 0.25f, 0.25f}, 1.0f};
  }
  int getWidth() const override { return w_; }
  int getHeight() const override { return h_; }
  int32_t getNumLevels() const override { return levels_; }

  void freeMem() override {}
  KUtils::ErrorCode load(const char*, const char*, const char*, KUtils::BmpLog*, int32_t) override { return {}; }
  KUtils::ErrorCode loadFromMemory(const void*, int32_t, int32_t, int32_t) override { return {}; }
  void alphaFromLuminance() override {}
  void prepareFiltering(int32_t) override {}
  AColor lookupNearest(const Vector2&, int32_t) const override { return {}; }
  AColor lookupBilinear(const Vector2&, int32_t) const override { return {}; }
  void setSize(int32_t, int32_t) override {}
  int getAuxValue() const override { return 0; }
  float getScale() const override { return 1.0f; }
  void getColorRange(AColor&, AColor&) const override {}
  int getFlags() const override { return 0; }
  void setTransferFunction(KUtils::TransferFunction*) override {}
  const int32_t* getLevelPixelCounts() const override { return nullptr; }
  const int32_t* getLevelWidths() const override { return nullptr; }
  const int32_t* getLevelHeights() const override { return nullptr; }

 private:
  int32_t w_, h_, levels_;
};

TEST(AnisotropicProbes, CountsAndPositions) {
  struct Case {
    int32_t w, h;
    Vector2 d1, d2;
    std::vector<float> offsets;  // in pixels along the major axis
    bool alongV;
  };
  // The number of probes is floor(2 M/m - 0.5): 7 for a ratio of 4, and 4 for 2.5. An odd count
  // puts one probe at the centre, an even one straddles it.
  const Case cases[] = {
      // M / m = 4: seven probes one pixel apart (step (M - m) / 3).
      {256, 256, {4.0f / 256, 0}, {0, 1.0f / 256}, {0, 1, -1, 2, -2, 3, -3}, false},
      // M / m = 2.5: four probes at half steps.
      {256, 256, {2.5f / 256, 0}, {0, 1.0f / 256}, {0.5f, -0.5f, 1.5f, -1.5f}, false},
      // Major axis along v on a 512 × 256 image: offsets in v are pixels / 256.
      {512, 256, {1.0f / 512, 0}, {0, 4.0f / 256}, {0, 1, -1, 2, -2, 3, -3}, true},
  };
  for (const Case& c : cases) {
    RecordingBuffer buffer(c.w, c.h, 9);
    const Vector2 uv{0.5f, 0.5f};
    const AColor result = KUtils::getAnisotropicProbeColor(buffer, uv, c.d1, c.d2, KUtils::EWAParams{}, 1);
    // Each probe reads two neighbouring levels, so the calls come in pairs; a minor axis of 1
    // pixel gives levels 0 and 1.
    ASSERT_EQ(2 * c.offsets.size(), buffer.calls.size());
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      const auto& c0 = buffer.calls[2 * i];
      const auto& c1 = buffer.calls[2 * i + 1];
      EXPECT_EQ(0, c0.level);
      EXPECT_EQ(1, c1.level);
      // Turns uv offsets into pixels, with the width for u and the height for v.
      const float along = c.alongV ? (c0.uv.y - uv.y) * c.h : (c0.uv.x - uv.x) * c.w;
      const float across = c.alongV ? (c0.uv.x - uv.x) * c.w : (c0.uv.y - uv.y) * c.h;
      EXPECT_NEAR(std::fabs(c.offsets[i]), std::fabs(along), 1e-4) << i;
      EXPECT_NEAR(0.0f, across, 1e-4);
    }
    // Symmetric probes about the centre average back to it.
    EXPECT_NEAR(uv.x, result.color.r, 1e-6);
    EXPECT_NEAR(uv.y, result.color.g, 1e-6);
  }
}

TEST(AnisotropicProbes, EqualAxesCoarseLevelsAndDegenerateVectors) {
  {
    RecordingBuffer buffer(256, 256, 9);
    KUtils::getAnisotropicProbeColor(buffer, Vector2{0.5f, 0.5f}, Vector2{-1.0f / 256, 0}, Vector2{0, 2.0f / 256},
                                     KUtils::EWAParams{}, 1);
    // M / m = 2: N = floor(3.5) = 3 probes.
    EXPECT_EQ(6u, buffer.calls.size());
  }
  {
    RecordingBuffer buffer(256, 256, 9);
    KUtils::getAnisotropicProbeColor(buffer, Vector2{0.5f, 0.5f}, Vector2{-1.0f / 256, 0}, Vector2{0, 1.0f / 256},
                                     KUtils::EWAParams{}, 1);
    // Equal axes need no row of probes, so one box lookup does. Its sides are positive although d1
    // points towards negative u.
    ASSERT_EQ(1u, buffer.boxes.size());
    EXPECT_EQ((Vector2{1.0f / 256, 1.0f / 256}), buffer.boxes[0]);
  }
  {
    RecordingBuffer buffer(256, 256, 2);  // log2 8 = 3 reaches the level count
    const AColor c = KUtils::getAnisotropicProbeColor(buffer, Vector2{0.5f, 0.5f}, Vector2{8.0f / 256, 0},
                                                      Vector2{0, 8.0f / 256}, KUtils::EWAParams{}, 1);
    // The wanted level lies past the end of the chain, so the pixel of the last level, 1, is the
    // answer and no probe is made.
    EXPECT_EQ(std::vector<int32_t>{1}, buffer.pixelLevels);
    EXPECT_EQ(0.25f, c.color.r);
    EXPECT_TRUE(buffer.calls.empty());
  }
  {
    RecordingBuffer buffer(256, 256, 9);
    KUtils::getAnisotropicProbeColor(buffer, Vector2{0.5f, 0.5f}, Vector2{0, 0}, Vector2{0, 0}, KUtils::EWAParams{}, 1);
    EXPECT_EQ(std::vector<int32_t>{8}, buffer.pixelLevels);
  }
}

TEST(AnisotropicProbes, AnisotropyIsBounded) {
  // A 1000:1 footprint with an unbounded setting still takes at most
  // 2 × 64 probes.
  RecordingBuffer buffer(4096, 4096, 13);
  KUtils::EWAParams params;
  params.maxAnisotropy = 1e9f;
  KUtils::getAnisotropicProbeColor(buffer, Vector2{0.5f, 0.5f}, Vector2{1000.0f / 4096, 0}, Vector2{0, 1.0f / 4096},
                                   params, 1);
  // The ratio is held at 64, so floor(127.5) = 127 probes read two levels each.
  EXPECT_EQ(2u * 127u, buffer.calls.size());
  EXPECT_EQ(64.0f, KUtils::usableAnisotropy(1e9f));
  EXPECT_EQ(1.0f, KUtils::usableAnisotropy(NAN));
  EXPECT_EQ(1.0f, KUtils::usableAnisotropy(0.25f));
  EXPECT_EQ(16.0f, KUtils::usableAnisotropy(16.0f));
}

TEST(FilteredLookup, DispatchOnTheFootprintFilter) {
  auto image = smoothImage(256, 256);
  const Vector2 uv{0.3f, 0.7f};
  struct Case {
    int32_t filter;
    Vector2 d1, d2;
    Vector2 box;  // the box lookup the filter amounts to
  };
  // For the box filter the box is the extent of d1, d2 and the origin. With (0.01, 0.02) and (0,
  // 0.005), v runs from 0 to 0.02 and not from 0.005, which gives (0.01, 0.02).
  const Case cases[] = {
      {0, {1.0f / 256, 0}, {0, 1.0f / 256}, {1.0f / 256, 1.0f / 256}},
      {0, {0.01f, 0}, {-0.01f, 0}, {0.02f, 0}},  // opposite vectors span both
      {7, {0.01f, 0.02f}, {0, 0.005f}, {0.01f, 0.02f}},  // unknown filters are the box
      {3, {1.0f / 256, 0}, {0, 1.0f / 256}, {1.0f / 256, 1.0f / 256}},
      // 64:1 with maxAnisotropy 16: the minor axis widened to 2 pixels.
      {3, {64.0f / 256, 0}, {0, 1.0f / 256}, {2.0f / 256, 2.0f / 256}},
  };
  for (const Case& c : cases) {
    image->setFootprintFilter(c.filter);
    EXPECT_EQ(image->lookupBox(uv, c.box, 1), image->lookupFiltered(uv, c.d1, c.d2, 1)) << c.filter;
  }
  image->setFootprintFilter(3);
  // Both v components zero: level 0 in one level; u components zero: the
  // degenerate ellipse's coarsest colour.
  EXPECT_EQ(image->getLevelColor(uv, 0, 1), image->lookupFiltered(uv, Vector2{0.01f, 0}, Vector2{0.02f, 0}, 1));
  EXPECT_EQ(KUtils::getCoarsestColor(*image), image->lookupFiltered(uv, Vector2{0, 0.01f}, Vector2{0, 0.02f}, 1));
  image->setFootprintFilter(2);
  EXPECT_EQ(KUtils::getAnisotropicProbeColor(*image, uv, Vector2{0.05f, 0.01f}, Vector2{0, 0.004f},
                                             KUtils::EWAParams{}, 1),
            image->lookupFiltered(uv, Vector2{0.05f, 0.01f}, Vector2{0, 0.004f}, 1));
}

TEST(FilteredLookupConcurrency, SharpnessToggledDuringEllipticalLookups) {
  auto image = smoothImage(64, 64);
  image->setFootprintFilter(1);
  const Vector2 uv{0.37f, 0.61f}, d1{0.03f, 0.01f}, d2{-0.005f, 0.02f};
  KUtils::EWAParams soft, sharp;
  sharp.alpha = 8.0f;
  // Both reference colours are taken before any thread starts. They must differ, or the readers
  // could not tell the two tables apart.
  image->setFilterParams(sharp);
  const AColor sharpResult = image->lookupFiltered(uv, d1, d2, 1);
  image->setFilterParams(soft);
  const AColor softResult = image->lookupFiltered(uv, d1, d2, 1);
  ASSERT_NE(sharpResult, softResult);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> strange{0};
  std::thread toggler([&] {
    for (int32_t i = 0; i < 200; ++i) image->setFilterParams(i % 2 ? soft : sharp);
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int32_t t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      // The do-while gives every reader at least one lookup even if the toggler has already
      // finished.
      do {
        const AColor c = image->lookupFiltered(uv, d1, d2, 1);
        // A lookup that took one table for its first level and the other for its second would
        // match neither colour.
        if (!(c == sharpResult) && !(c == softResult)) strange.fetch_add(1);
      } while (!stop.load());
    });
  }
  // The toggler sets stop as its last step, so once it has been joined the readers are bound to
  // end.
  toggler.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, strange.load());
}

}  // namespace
