/*
 * Checks SATBmpFloatBuf, which answers box lookups from a table, for 8-bit, float and RGBE pixels.
 * Small images are loaded from memory or files, prepareFiltering(1) builds the table, and box
 * means are compared with BruteForce, which adds up texel overlaps without it. The order matters:
 * lookupBox needs both pixels and table, while nearest and bilinear lookups need just the pixels.
 * Freeing or resizing the buffer takes the table away. Two answers are kept apart throughout:
 * kInvalid where the buffer cannot answer, kZero where a point lies outside an image that is not
 * wrapped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kelo/valloc.h"
#include "kutils/bitmgr/sat_bmp_float_buf.h"
#include "kutils/mipmap/memory_layouts.h"

namespace {

using namespace KUtils;

// Returned when pixels or table are missing. The hugely negative alpha cannot come from a colour
// stored by these tests, unlike kZero, which a working lookup gives outside the image.
constexpr AColor kInvalid{{0.0f, 0.0f, 0.0f}, -1e18f};
constexpr AColor kZero{};

// A pattern of distinct colours, alpha below 1 so that it is summed too.
AColor patternColour(int x, int y) {
  // Red grows with x and green falls with y, so swapped or mirrored axes show up. At (2, 1) the
  // colour is 0.27, 0.77, 0.07 * (11 mod 7) = 0.28 with alpha 0.2 + 0.1 * 3 = 0.5. At the small
  // sizes used here the channels stay between 0 and 1, as 8-bit pixels need.
  return AColor{{0.05f + 0.11f * static_cast<float>(x), 0.9f - 0.13f * static_cast<float>(y),
                 0.07f * static_cast<float>((x * 3 + y * 5) % 7)},
                0.2f + 0.1f * static_cast<float>((x + y) % 5)};
}

template <class T>
std::unique_ptr<SATBmpFloatBuf<T>> makeBuffer(int w, int h, const std::function<AColor(int, int)>& colour,
                                              TransferFunction* transfer = nullptr) {
  std::vector<T> pixels(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) T::fromAColor(pixels[static_cast<size_t>(y) * w + x], colour(x, y));
  }
  auto buffer = std::make_unique<SATBmpFloatBuf<T>>(transfer, 0);
  // Layout 0 takes an array of the buffer's own pixel type. The vector dies on return while the
  // buffer is read later, so the tests rely on the buffer keeping its own pixels.
  EXPECT_FALSE(buffer->loadFromMemory(pixels.data(), w, h, 0));
  return buffer;
}

// The stored colour of texel (x, y), read without the table.
AColor texel(const BmpFloatBuf& buffer, int x, int y) {
  const float w = static_cast<float>(buffer.getWidth()), h = static_cast<float>(buffer.getHeight());
  // Rows are stored from the top but v grows upwards, hence 1 - (y + 0.5) / h. In a 4 x 4 image
  // texel (1, 0) is read at (0.375, 0.875); the half texel aims at the centre, so rounding cannot
  // reach a neighbour.
  return buffer.lookupNearest(Vector2{(static_cast<float>(x) + 0.5f) / w, 1.0f - (static_cast<float>(y) + 0.5f) / h}, 0);
}

// Centre and size are fractions of the image, with v upwards. wrap is 0 for none, 1 for both axes,
// 2 for u alone and 3 for v alone.
struct Box {
  float u, v, bw, bh;
  int wrap;
  const char* what;
};

// The mean over a box in texel units of a piecewise-constant image, by
// summing the overlap with every texel; outside a clamped axis the image
// adds nothing, a wrapped axis repeats it. The divisor is the box area.
struct BruteForce {
  int width, height;
  std::function<AColor(int, int)> value;

  std::array<double, 4> mean(double x0, double x1, double y0, double y1, bool wrapX, bool wrapY) const {
    std::array<double, 4> sum{};
    for (int cy = static_cast<int>(std::floor(y0)); cy < std::ceil(y1); ++cy) {
      // Overlap of row cy with the box. For y0 = 1.5 and y1 = 3.25, rows 1, 2 and 3 get 0.5, 1 and
      // 0.25, together the height 1.75.
      const double oy = std::min(y1, cy + 1.0) - std::max(y0, static_cast<double>(cy));
      int row = cy;
      // A C++ remainder keeps the sign of the dividend, so the height is added before the second
      // one: row -1 of 5 becomes 4, the last row.
      if (wrapY) row = ((cy % height) + height) % height;
      if (oy <= 0.0 || row < 0 || row >= height) continue;
      for (int cx = static_cast<int>(std::floor(x0)); cx < std::ceil(x1); ++cx) {
        const double ox = std::min(x1, cx + 1.0) - std::max(x0, static_cast<double>(cx));
        int col = cx;
        if (wrapX) col = ((cx % width) + width) % width;
        if (ox <= 0.0 || col < 0 || col >= width) continue;
        const AColor c = value(col, row);
        const double a = ox * oy;
        sum[0] += a * c.color.r;
        sum[1] += a * c.color.g;
        sum[2] += a * c.color.b;
        sum[3] += a * c.alpha;
      }
    }
    const double area = (x1 - x0) * (y1 - y0);
    for (double& s : sum) s /= area;
    return sum;
  }

  // A box centred at normalised stored-image coordinates (U, V).
  std::array<double, 4> box(double U, double V, const Box& b) const {
    // A side is at least one texel and at most the whole image: for width 7, 0.05 becomes 1/7 and
    // 2.0 becomes 1. Without the lower bound a zero-sized box would divide by an area of zero.
    const float bw = std::min(std::max(b.bw, 1.0f / static_cast<float>(width)), 1.0f);
    const float bh = std::min(std::max(b.bh, 1.0f / static_cast<float>(height)), 1.0f);
    // In texels: U = 0.5 and bw = 0.3 on a width of 7 give 2.45 to 4.55.
    const double x0 = (U - bw / 2.0) * width, x1 = (U + bw / 2.0) * width;
    const double y0 = (V - bh / 2.0) * height, y1 = (V + bh / 2.0) * height;
    return mean(x0, x1, y0, y1, b.wrap == 1 || b.wrap == 2, b.wrap == 1 || b.wrap == 3);
  }
};

void expectNear(const std::array<double, 4>& expected, const AColor& got, const std::string& what) {
  const float g[4] = {got.color.r, got.color.g, got.color.b, got.alpha};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(expected[static_cast<size_t>(k)], g[k], 2e-6 * std::max(1.0, std::fabs(expected[static_cast<size_t>(k)])))
        << what << " channel " << k;
  }
}

// The right-edge box spans u from 0.75 to 1.15. Clamped, the 0.15 outside adds nothing yet stays
// in the divisor, so the mean gets smaller; wrapped, that part reads the columns at the left edge.
const Box kBoxes[] = {
    {0.5f, 0.5f, 0.3f, 0.4f, 0, "inside"},
    {0.31f, 0.77f, 0.05f, 0.02f, 0, "below one texel: one texel"},
    {0.42f, 0.58f, 0.0f, 0.0f, 0, "zero size: one texel"},
    {0.5f, 0.5f, 2.0f, 3.0f, 0, "larger than the image: the whole image"},
    {0.95f, 0.5f, 0.4f, 0.2f, 0, "right edge, clamped: the outside adds nothing"},
    {0.95f, 0.5f, 0.4f, 0.2f, 1, "right edge, wrapped"},
    {0.03f, 0.97f, 0.5f, 0.6f, 1, "top-left corner, wrapped both ways"},
    {0.03f, 0.97f, 0.5f, 0.6f, 2, "top-left corner, u wrapped only"},
    {0.03f, 0.97f, 0.5f, 0.6f, 3, "top-left corner, v wrapped only"},
    {0.9f, 0.05f, 1.0f, 1.0f, 1, "whole image wide, wrapped"},
    {1.37f, -0.41f, 0.33f, 0.27f, 1, "outside [0, 1], wrapped"},
    {0.0f, 1.0f, 0.25f, 0.25f, 0, "on the corner, clamped"},
};

template <class T>
class SATBoxes : public ::testing::Test {};
using Formats = ::testing::Types<RGB32Bmp, RGBE32Bmp<0>, AColorBmp>;
TYPED_TEST_SUITE(SATBoxes, Formats);

TYPED_TEST(SATBoxes, BoxMeansMatchBruteForce) {
  constexpr int w = 7, h = 5;
  auto buffer = makeBuffer<TypeParam>(w, h, patternColour);
  buffer->prepareFiltering(1);
  ASSERT_TRUE(buffer->hasTable());
  // The oracle sums what the buffer stores, read texel by texel.
  const BruteForce oracle{w, h, [&](int x, int y) { return texel(*buffer, x, y); }};
  for (const Box& b : kBoxes) {
    // The oracle takes V downwards. With wrap the centre is folded into one image, so (1.37,
    // -0.41) becomes U = 0.37 and V = 0.41; without wrap it must stay outside, where the image
    // adds nothing.
    double U = b.u, V = 1.0f - b.v;
    if (b.wrap) {
      U -= std::floor(U);
      V -= std::floor(V);
    }
    expectNear(oracle.box(U, V, b), buffer->lookupBox(Vector2{b.u, b.v}, Vector2{b.bw, b.bh}, b.wrap), b.what);
  }
}

TYPED_TEST(SATBoxes, LookupsWithoutPixelsOrTable) {
  SATBmpFloatBuf<TypeParam> empty(nullptr, 0);
  const Vector2 uv{0.5f, 0.5f};
  EXPECT_EQ(kInvalid, empty.lookupNearest(uv, 0));
  EXPECT_EQ(kInvalid, empty.lookupBilinear(uv, 1));
  EXPECT_EQ(kInvalid, empty.lookupBox(uv, Vector2{0.1f, 0.1f}, 0));
  auto buffer = makeBuffer<TypeParam>(3, 3, patternColour);
  EXPECT_EQ(kInvalid, buffer->lookupBox(uv, Vector2{0.1f, 0.1f}, 0));  // not prepared
  // Argument 0 builds no table, so box lookups stay invalid until the call with 1.
  buffer->prepareFiltering(0);
  EXPECT_EQ(kInvalid, buffer->lookupBox(uv, Vector2{0.1f, 0.1f}, 0));
  buffer->prepareFiltering(1);
  EXPECT_NE(kInvalid, buffer->lookupBox(uv, Vector2{0.1f, 0.1f}, 0));
  buffer->freeMem();
  EXPECT_EQ(0, buffer->getWidth());
  EXPECT_EQ(kInvalid, buffer->lookupBox(uv, Vector2{0.1f, 0.1f}, 0));
  // Outside the image without wrap: transparent black, not the invalid colour.
  buffer = makeBuffer<TypeParam>(3, 3, patternColour);
  buffer->prepareFiltering(1);
  // This box lies wholly outside, spanning u from 1.45 to 1.55. A box crossing the edge would
  // return part of the colour instead.
  EXPECT_EQ(kZero, buffer->lookupBox(Vector2{1.5f, 0.5f}, Vector2{0.1f, 0.1f}, 0));
  EXPECT_EQ(kZero, buffer->lookupBilinear(Vector2{0.5f, -0.5f}, 0));
  EXPECT_EQ(kZero, buffer->lookupNearest(Vector2{1.0f, 0.5f}, 0));  // u = 1 maps past the last column
}

TYPED_TEST(SATBoxes, CoordinatesFarOutsideOrNotFinite) {
  auto buffer = makeBuffer<TypeParam>(5, 3, patternColour);
  buffer->prepareFiltering(1);
  const float inf = std::numeric_limits<float>::infinity();
  // NaN, the infinities and magnitudes beyond 32-bit integers: converting such a float to a 32-bit
  // int is undefined in C++, so a lookup has to bound the coordinate before it makes an index of
  // it.
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -3.0e9f};
  for (const float bad : values) {
    for (const Vector2 uv : {Vector2{bad, 0.5f}, Vector2{0.5f, bad}, Vector2{bad, bad}}) {
      for (int wrap = 0; wrap < 4; ++wrap) {
        // Every wrap mode reads inside the image (the sanitizers watch);
        // without wrap such a point lies outside.
        const AColor nearest = buffer->lookupNearest(uv, wrap);
        const AColor bilinear = buffer->lookupBilinear(uv, wrap);
        const AColor box = buffer->lookupBox(uv, Vector2{0.2f, 0.2f}, wrap);
        if (wrap == 0) {
          EXPECT_EQ(kZero, nearest);
          EXPECT_EQ(kZero, bilinear);
          EXPECT_EQ(kZero, box);
        }
      }
    }
  }
}

TYPED_TEST(SATBoxes, NamesAndFlags) {
  char text[50];
  std::memset(text, 'x', sizeof text);
  const std::string format = std::is_same_v<TypeParam, RGB32Bmp> ? "RBG32Bmp"
                             : std::is_same_v<TypeParam, AColorBmp> ? "AColorBmp"
                                                                    : "RGBE32Bmp";
  SATBmpFloatBuf<TypeParam> plain(nullptr, 0), srgb(nullptr, 1);
  EXPECT_EQ(text, plain.getName(text, sizeof text));
  EXPECT_EQ("SATBmpFloatBuf<" + format + ">", std::string(text));
  // Bit 1 is set for the two formats other than the 8-bit one, bit 4 by the second constructor
  // argument: an AColorBmp buffer made with 1 reports 5.
  const int floatBit = std::is_same_v<TypeParam, RGB32Bmp> ? 0 : 1;
  EXPECT_EQ(floatBit, plain.getFlags());
  EXPECT_EQ(4 | floatBit, srgb.getFlags());
  EXPECT_EQ(1.0f, plain.getScale());
  EXPECT_EQ(0, plain.getAuxValue());
  EXPECT_EQ(0, plain.getMemoryUsage());
  EXPECT_EQ(nullptr, plain.optimize(0));
}

TEST(SATBmpFloatBuf, DataWindowApartFromDisplayWindow) {
  imgtest::ScratchDir dir;
  imgtest::ExrSpec exr;
  // Full floats, with multiples of 0.125 as values, let the oracle use the formula itself instead
  // of texel(), whose coordinates would pass through the display window.
  exr.half = false;
  exr.dataX = 2;
  exr.dataY = 1;
  const auto value = [](int x, int y, int c) { return 0.125f * static_cast<float>((x * 5 + y * 3 + c) % 9); };
  exr.value = [&](int, int x, int y, int c) { return value(x, y, c); };
  imgtest::writeExr(dir.file("window.exr"), exr);
  SATBmpFloatBuf<AColorBmp> buffer(nullptr, 0);
  ASSERT_FALSE(buffer.load(dir.file("window.exr").c_str(), nullptr, nullptr, nullptr, 1));
  ASSERT_EQ(1, buffer.windows().windowsDiffer);
  const int w = buffer.getWidth(), h = buffer.getHeight();
  ASSERT_EQ(6, w);
  ASSERT_EQ(4, h);
  buffer.prepareFiltering(1);
  const BruteForce oracle{w, h, [&](int x, int y) { return AColor{{value(x, y, 0), value(x, y, 1), value(x, y, 2)}, value(x, y, 3)}; }};
  const TexWindow display = buffer.windows().displayWindow;
  const TexWindow data = buffer.windows().dataWindow;
  const Box boxes[] = {
      {0.7f, 0.3f, 0.2f, 0.3f, 0, "inside the data window"},
      {0.9f, 0.4f, 0.3f, 0.3f, 0, "data window's right edge, clamped"},
      {0.5f, 0.5f, 0.1f, 0.2f, 1, "wrapped"},
  };
  for (const Box& b : boxes) {
    // Display-window texels, moved into the data window.
    double a = b.u * display.width, c = display.height - display.height * static_cast<double>(b.v);
    if (b.wrap) {
      // Wrapping repeats the display window, so it has to happen before the move into the data
      // window. fmod is enough because no coordinate in this table is negative.
      a = std::fmod(a, display.width);
      c = std::fmod(c, display.height);
    }
    // With the display window at 0 and the data window at 2, six wide, display texel 3 gives (0 -
    // 2 + 3) / 6 = 1/6. Only the centre is converted: the box size is already taken as a fraction
    // of the data window.
    const double U = (display.x - data.x + a) / data.width, V = (display.y - data.y + c) / data.height;
    expectNear(oracle.box(U, V, b), buffer.lookupBox(Vector2{b.u, b.v}, Vector2{b.bw, b.bh}, b.wrap), b.what);
  }
  // Left of the data window: outside, in every lookup.
  EXPECT_EQ(kZero, buffer.lookupBox(Vector2{0.1f, 0.5f}, Vector2{0.1f, 0.1f}, 0));
  EXPECT_EQ(kZero, buffer.lookupNearest(Vector2{0.1f, 0.5f}, 0));
  // Without the load option both windows are the stored image.
  SATBmpFloatBuf<AColorBmp> plain(nullptr, 0);
  ASSERT_FALSE(plain.load(dir.file("window.exr").c_str(), nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(0, plain.windows().windowsDiffer);
  EXPECT_EQ((TexWindow{0, 0, 6, 4}), plain.windows().displayWindow);
}

TEST(SATBmpFloatBuf, ConstantImageAndEdges) {
  const AColor c{{0.25f, 0.5f, 0.75f}, 1.0f};
  auto buffer = makeBuffer<AColorBmp>(4, 4, [&](int, int) { return c; });
  buffer->prepareFiltering(1);
  struct Case {
    Vector2 uv, box;
    int wrap;
    float fraction;  // of c expected
  };
  // The fraction is the share of the box that lies inside the image: at the corner (0, 1) half of
  // each side does, so 0.5 * 0.5 = 0.25.
  const Case cases[] = {
      {{0.5f, 0.5f}, {0.5f, 0.5f}, 0, 1.0f},  {{0.3f, 0.6f}, {0.25f, 0.1f}, 0, 1.0f},
      {{0.5f, 0.5f}, {2.0f, 2.0f}, 0, 1.0f},  // clamped to the whole image
      {{1.0f, 0.5f}, {0.5f, 0.25f}, 0, 0.5f},  // half the box lies beyond the edge
      {{1.0f, 0.5f}, {0.5f, 0.25f}, 1, 1.0f},  // wrapped from the left edge
      {{0.0f, 1.0f}, {0.5f, 0.5f}, 0, 0.25f},
  };
  for (const Case& k : cases) {
    const AColor got = buffer->lookupBox(k.uv, k.box, k.wrap);
    EXPECT_NEAR(c.color.g * k.fraction, got.color.g, 1e-6f) << k.uv.x << "," << k.uv.y << " wrap " << k.wrap;
    EXPECT_NEAR(c.alpha * k.fraction, got.alpha, 1e-6f);
  }
}

TEST(SATBmpFloatBuf, NearestAndBilinear) {
  constexpr int w = 5, h = 4;
  auto buffer = makeBuffer<AColorBmp>(w, h, patternColour);
  EXPECT_EQ(patternColour(0, 0), buffer->lookupNearest(Vector2{0.0f, 1.0f}, 0));
  // 0.999 * 5 = 4.995 gives column 4 and (1 - 0.001) * 4 = 3.996 gives row 3.
  EXPECT_EQ(patternColour(w - 1, h - 1), buffer->lookupNearest(Vector2{0.999f, 0.001f}, 0));
  EXPECT_EQ(patternColour(0, 1), buffer->lookupNearest(Vector2{1.0f, 0.7f}, 1));  // wraps to the first column
  // The centre of texel (0, 0) reads that texel exactly.
  const AColor centre = buffer->lookupBilinear(Vector2{0.5f / w, 1.0f - 0.5f / h}, 0);
  EXPECT_NEAR(patternColour(0, 0).color.r, centre.color.r, 1e-6f);
  EXPECT_NEAR(patternColour(0, 0).color.b, centre.color.b, 1e-6f);
  EXPECT_NEAR(patternColour(0, 0).alpha, centre.alpha, 1e-6f);
  // Half-way between texels (1, 2) and (2, 2).
  const AColor mid = buffer->lookupBilinear(Vector2{2.0f / w, 1.0f - 2.5f / h}, 0);
  EXPECT_NEAR(0.5f * (patternColour(1, 2).color.r + patternColour(2, 2).color.r), mid.color.r, 1e-6f);
  // Before the first texel on a clamped axis: the first column alone.
  const AColor left = buffer->lookupBilinear(Vector2{0.0f, 1.0f - 0.5f / h}, 0);
  EXPECT_NEAR(patternColour(0, 0).color.r, left.color.r, 1e-6f);
  // Wrapped, the same place blends the last column in.
  const AColor wrapped = buffer->lookupBilinear(Vector2{0.0f, 1.0f - 0.5f / h}, 1);
  EXPECT_NEAR(0.5f * (patternColour(0, 0).color.r + patternColour(w - 1, 0).color.r), wrapped.color.r, 1e-6f);
}

TEST(SATBmpFloatBuf, AlphaFromLuminance) {
  auto opaque = [](uint8_t r, uint8_t g, uint8_t b) { return AColor{{r / 255.0f, g / 255.0f, b / 255.0f}, 1.0f}; };
  auto eight = makeBuffer<RGB32Bmp>(2, 1, [&](int x, int) { return x == 0 ? opaque(255, 255, 255) : opaque(255, 0, 0); });
  eight->alphaFromLuminance();
  EXPECT_FLOAT_EQ(1.0f, texel(*eight, 0, 0).alpha);
  // Pure red has luminance 0.3 * 255 = 76.5, kept as 76.
  EXPECT_FLOAT_EQ(76.0f / 255.0f, texel(*eight, 1, 0).alpha);
  EXPECT_FLOAT_EQ(1.0f, texel(*eight, 1, 0).color.r);  // colour kept

  // One alpha of 254 is enough to make the image count as having its own alpha, so the opaque
  // texel keeps 1 instead of getting 76/255.
  auto partly = makeBuffer<RGB32Bmp>(2, 1, [&](int x, int) {
    AColor c = opaque(255, 0, 0);
    if (x == 1) c.alpha = 254.0f / 255.0f;
    return c;
  });
  partly->alphaFromLuminance();
  EXPECT_FLOAT_EQ(1.0f, texel(*partly, 0, 0).alpha);

  auto floats = makeBuffer<AColorBmp>(1, 1, [](int, int) { return AColor{{0.5f, 0.25f, 1.0f}, 1.0f}; });
  floats->alphaFromLuminance();
  EXPECT_FLOAT_EQ(0.3f * 0.5f + 0.59f * 0.25f + 0.11f * 1.0f, texel(*floats, 0, 0).alpha);

  // RGBE pixels have no room for an alpha, so the call must leave them alone.
  auto rgbe = makeBuffer<RGBE32Bmp<0>>(1, 1, [](int, int) { return AColor{{2.0f, 0.5f, 0.25f}, 1.0f}; });
  const AColor before = texel(*rgbe, 0, 0);
  rgbe->alphaFromLuminance();
  EXPECT_EQ(before, texel(*rgbe, 0, 0));
}

TEST(SATBmpFloatBuf, LoadFromMemoryLayouts) {
  // Layout 0 of the 8-bit buffer: 0xAARRGGBB words.
  const uint32_t words[2] = {0x80FF4000u, 0xFF0000FFu};
  SATBmpFloatBuf<RGB32Bmp> eight(nullptr, 0);
  ASSERT_FALSE(eight.loadFromMemory(words, 2, 1, 0));
  EXPECT_EQ((AColor{{1.0f, 64 / 255.0f, 0.0f}, 128 / 255.0f}), texel(eight, 0, 0));
  EXPECT_EQ((AColor{{0.0f, 0.0f, 1.0f}, 1.0f}), texel(eight, 1, 0));

  // Colour and alpha apart: B, G, R and an ignored byte; one alpha for all
  // (layout 1), one each (layout 2) or none (opaque).
  const uint8_t bgrx[8] = {10, 20, 30, 99, 40, 50, 60, 99};
  // 51/255 is 0.2 and 102/255 is 0.4; layout 1 uses the first for both pixels.
  const uint8_t alphas[2] = {51, 102};
  struct Case {
    int32_t layout;
    const void* alphas;
    float a0, a1;
  };
  for (const Case& c : {Case{1, alphas, 0.2f, 0.2f}, Case{2, alphas, 0.2f, 0.4f}, Case{2, nullptr, 1.0f, 1.0f}}) {
    const ColourAlphaPixels pair{bgrx, c.alphas};
    ASSERT_FALSE(eight.loadFromMemory(&pair, 2, 1, c.layout));
    EXPECT_FLOAT_EQ(30 / 255.0f, texel(eight, 0, 0).color.r);
    EXPECT_FLOAT_EQ(10 / 255.0f, texel(eight, 0, 0).color.b);
    EXPECT_FLOAT_EQ(c.a0, texel(eight, 0, 0).alpha) << c.layout;
    EXPECT_FLOAT_EQ(c.a1, texel(eight, 1, 0).alpha) << c.layout;
  }

  const float rgb[3] = {0.5f, 1.5f, 2.5f};
  const float alpha = 0.75f;
  const ColourAlphaPixels floats{rgb, &alpha};
  SATBmpFloatBuf<AColorBmp> f(nullptr, 0);
  ASSERT_FALSE(f.loadFromMemory(&floats, 1, 1, 1));
  EXPECT_EQ((AColor{{0.5f, 1.5f, 2.5f}, 0.75f}), texel(f, 0, 0));
  AColor min, max;
  f.getColorRange(min, max);
  EXPECT_EQ(2.5f, max.color.b);

  // RGBE ignores the alphas: its pixels are opaque.
  RGBE32Bmp<0> word{};
  // Powers of two survive the RGBE encoding, so the comparison can be exact. The alpha of 0 given
  // here and the 0.75 passed with the pixels must both be dropped.
  RGBE32Bmp<0>::fromAColor(word, AColor{{1.0f, 0.5f, 0.25f}, 0.0f});
  const ColourAlphaPixels rgbePair{&word, &alpha};
  SATBmpFloatBuf<RGBE32Bmp<0>> e(nullptr, 0);
  ASSERT_FALSE(e.loadFromMemory(&rgbePair, 1, 1, 2));
  EXPECT_EQ((AColor{{1.0f, 0.5f, 0.25f}, 1.0f}), texel(e, 0, 0));

  // Refusals: no source, no colours (code 3), no memory (code 4).
  const ColourAlphaPixels noColours{nullptr, alphas};
  EXPECT_EQ(3, f.loadFromMemory(nullptr, 1, 1, 0).head()->code);
  EXPECT_EQ(3, f.loadFromMemory(&noColours, 1, 1, 1).head()->code);
  // With 1 the next allocation fails; the call with 0 ends this and has to follow, or the setting
  // could reach into later tests.
  kelo::vallocFailAllocation(1);
  EXPECT_EQ(4, f.loadFromMemory(rgb, 1, 1, 0).head()->code);
  kelo::vallocFailAllocation(0);
  // The buffer held an image before; after the failed load it must report none rather than the old
  // one.
  EXPECT_EQ(kInvalid, f.lookupNearest(Vector2{0.5f, 0.5f}, 0));
}

TEST(SATBmpFloatBuf, TableWithoutMemoryAnswersInvalid) {
  auto buffer = makeBuffer<AColorBmp>(4, 4, patternColour);
  kelo::vallocFailAllocation(1);
  buffer->prepareFiltering(1);
  kelo::vallocFailAllocation(0);
  EXPECT_FALSE(buffer->hasTable());
  EXPECT_EQ(kInvalid, buffer->lookupBox(Vector2{0.5f, 0.5f}, Vector2{0.1f, 0.1f}, 0));
  EXPECT_NE(kInvalid, buffer->lookupNearest(Vector2{0.5f, 0.5f}, 0));
  buffer->prepareFiltering(1);  // tried again
  EXPECT_TRUE(buffer->hasTable());
}

TEST(SATBmpFloatBuf, TransferFunctions) {
  // Declared before the buffers because they are given its address and are destroyed first.
  TransferFunction srgb(TransferFunction::Description{TransferFunction::kSRGB, 1.0f}, 1);
  // 8-bit pixels are corrected on every read; the table by formula.
  auto eight = makeBuffer<RGB32Bmp>(2, 2, [](int, int) { return AColor{{0.5f, 0.5f, 0.5f}, 0.5f}; });
  // Taken before the function is set, as later reads return the corrected value. 8 bits cannot
  // hold 0.5 exactly, so the expected result is derived from the value really stored.
  const float stored = texel(*eight, 0, 0).color.r;
  eight->setTransferFunction(&srgb);
  eight->prepareFiltering(1);
  const float decoded = srgbDecode(stored);
  EXPECT_NEAR(decoded, texel(*eight, 0, 0).color.r, 1e-4f);
  EXPECT_NEAR(decoded, eight->lookupBox(Vector2{0.5f, 0.5f}, Vector2{1.0f, 1.0f}, 0).color.r, 1e-5f);
  EXPECT_NEAR(stored, eight->lookupBox(Vector2{0.5f, 0.5f}, Vector2{1.0f, 1.0f}, 0).alpha, 1e-6f);  // alpha as stored
  AColor min, max;
  eight->getColorRange(min, max);
  EXPECT_NEAR(decoded, max.color.r, 1e-4f);

  // Float pixels are corrected once, when they are loaded.
  auto floats = makeBuffer<AColorBmp>(1, 1, [](int, int) { return AColor{{0.5f, 0.5f, 0.5f}, 0.5f}; }, &srgb);
  EXPECT_NEAR(srgbDecode(0.5f), texel(*floats, 0, 0).color.r, 1e-6f);
  EXPECT_EQ(0.5f, texel(*floats, 0, 0).alpha);
}

TEST(SATBmpFloatBuf, SetSizeAndFactory) {
  auto buffer = makeBuffer<AColorBmp>(4, 4, patternColour);
  buffer->prepareFiltering(1);
  buffer->setSize(4, 4);  // unchanged: nothing happens
  EXPECT_TRUE(buffer->hasTable());
  // A new size drops the table and leaves transparent black pixels.
  buffer->setSize(3, 2);
  EXPECT_FALSE(buffer->hasTable());
  EXPECT_EQ(3, buffer->getWidth());
  EXPECT_EQ(kZero, texel(*buffer, 2, 1));

  imgtest::ScratchDir dir;
  imgtest::PngSpec png;
  png.colorType = 6;  // RGBA
  imgtest::writeBytes(dir.file("rgba.png"), imgtest::makePng(png));
  imgtest::ExrSpec exr;
  exr.value = [](int, int x, int, int) { return 0.25f * static_cast<float>(x); };
  imgtest::writeExr(dir.file("float.exr"), exr);
  // A Radiance file of one pixel, written by hand: (1.0, 0.5, 0.25).
  const std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x40\x20\x81";
  imgtest::writeBytes(dir.file("one.hdr"), std::vector<uint8_t>(hdr.begin(), hdr.end()));
  struct Case {
    const char* file;
    const char* name;
    int flags;
  };
  const Case cases[] = {{"rgba.png", "SATBmpFloatBuf<RBG32Bmp>", 4},
                        {"float.exr", "SATBmpFloatBuf<AColorBmp>", 1},
                        {"one.hdr", "SATBmpFloatBuf<RGBE32Bmp>", 1}};
  for (const Case& c : cases) {
    // The factory chooses the pixel format to suit the file and returns an unloaded buffer that
    // the caller owns, so load must follow before a lookup can answer.
    std::unique_ptr<BmpFloatBuf> made(newSATBmpFloatBuf(dir.file(c.file).c_str(), nullptr));
    ASSERT_NE(nullptr, made) << c.file;
    char text[50];
    EXPECT_STREQ(c.name, made->getName(text, sizeof text));
    EXPECT_EQ(c.flags, made->getFlags()) << c.file;
    EXPECT_EQ(0, made->getWidth());  // unloaded
    ASSERT_FALSE(made->load(dir.file(c.file).c_str(), nullptr, nullptr, nullptr, 1)) << c.file;
    EXPECT_GT(made->getWidth(), 0);
  }
  SATBmpFloatBuf<AColorBmp> missing(nullptr, 0);
  // The result of load converts to true on an error, and the buffer is then left without pixels.
  EXPECT_TRUE(missing.load(dir.file("absent.exr").c_str(), nullptr, nullptr, nullptr, 1));
  EXPECT_EQ(kInvalid, missing.lookupBilinear(Vector2{0.5f, 0.5f}, 0));
}

}  // namespace
