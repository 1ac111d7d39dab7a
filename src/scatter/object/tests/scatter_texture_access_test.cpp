// The baked maps of a scatter object: nearest-texel lookup over the baked
// rectangle, the values evaluators give with and without a texel, and the
// bake of an image over a rectangle with and without tiling.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "scatter/object/scatter_texture_access.h"

namespace kldx {
namespace {

// A 4 x 2 image whose pixels hold 0..7 in their first value, bottom row
// first.
ScatterMapImage countingImage() {
  ScatterMapImage image;
  image.width = 4;
  image.height = 2;
  for (int i = 0; i < 8; ++i) image.rgba.insert(image.rgba.end(), {static_cast<float>(i), 0, 0, 1});
  return image;
}

// A width x height raster over [minU, maxU] x [minV, maxV] whose texel
// (col, row) holds (col, row, 10 col + row, 7).
ScatterTextureData raster(int32_t width, int32_t height, float minU, float maxU, float minV, float maxV) {
  ScatterTextureData slot;
  slot.width = width;
  slot.height = height;
  slot.rowPitch = width * 4 + 8;
  slot.minU = minU;
  slot.maxU = maxU;
  slot.minV = minV;
  slot.maxV = maxV;
  auto texels = std::make_shared<std::vector<float>>(static_cast<size_t>(slot.rowPitch) * static_cast<size_t>(height));
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t col = 0; col < width; ++col) {
      float* t = texels->data() + static_cast<size_t>(row * slot.rowPitch + col * 4);
      t[0] = static_cast<float>(col);
      t[1] = static_cast<float>(row);
      t[2] = static_cast<float>(10 * col + row);
      t[3] = 7;
    }
  }
  slot.texels = texels;
  return slot;
}

// The shading library's types registered while it lives: without them a
// map setting does not know its entity as a map.
struct ShadingTypes {
  ShadingTypes() { Harnel::ShadingLib::registerDataTypes(); }
  ~ShadingTypes() { Harnel::ShadingLib::unregisterDataTypes(); }
  ShadingTypes(const ShadingTypes&) = delete;
  ShadingTypes& operator=(const ShadingTypes&) = delete;
};

Harnel::Scatter::ShadeContext at(float u0, float v0, float u1, float v1) {
  Harnel::Scatter::ShadeContext context;
  context.uvw = {{u0, v0, 0}, {u1, v1, 0}};
  return context;
}

TEST(ScatterTextureAccess, TheLookupTakesTheNearestTexelAndTheEdgeOutsideTheRectangle) {
  const ScatterTextureData slot = raster(5, 3, 2.0f, 4.0f, -1.0f, 1.0f);
  const struct {
    float u, v;
    int col, row;
  } cases[] = {
      {2.0f, -1.0f, 0, 0},  {4.0f, 1.0f, 4, 2},   {1.0f, -5.0f, 0, 0},  {9.0f, 9.0f, 4, 2},
      {2.74f, 0.0f, 1, 1},  {2.76f, 0.0f, 2, 1},  {3.0f, 0.49f, 2, 1},  {3.0f, 0.51f, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
    const float* texel = lookupTexel(slot, c.u, c.v);
    ASSERT_NE(texel, nullptr);
    EXPECT_EQ(texel[0], static_cast<float>(c.col));
    EXPECT_EQ(texel[1], static_cast<float>(c.row));
  }
}

// All targets' coordinates at one value: the range has zero width and the
// lookup takes the first column (row) rather than dividing by zero.
TEST(ScatterTextureAccess, AZeroWidthRangeTakesTheFirstColumnAndRow) {
  const ScatterTextureData slot = raster(4, 4, 0.5f, 0.5f, 0.25f, 0.25f);
  for (const float u : {0.5f, 0.0f, 3.0f}) {
    const float* texel = lookupTexel(slot, u, u);
    ASSERT_NE(texel, nullptr);
    EXPECT_EQ(texel[0], 0.0f);
    EXPECT_EQ(texel[1], 0.0f);
  }
}

TEST(ScatterTextureAccess, EvaluatorsReadTheirChannelAndGiveTheirOwnValuesWithoutATexel) {
  const ScatterTextureData slot = raster(5, 3, 0.0f, 4.0f, 0.0f, 2.0f);
  // Channel 0 with planar mapping, channel 1 otherwise; the colour is the
  // texel with alpha 1.
  const ScatterTextureEvaluator planar(slot, true), uv(slot, false);
  EXPECT_EQ(planar.evaluateColor(at(1, 2, 3, 0)), (Harnel::AColor{1, 2, 12, 1}));
  EXPECT_EQ(uv.evaluateColor(at(1, 2, 3, 0))[0], 3.0f);
  // The float is the texel's first value, weight 1.
  EXPECT_EQ(uv.evaluateFloat(at(0, 0, 4, 2)), (std::array<float, 2>{4, 1}));

  // Not baked: float 1 (a density scatters everywhere), colour black.
  const ScatterTextureData unbaked;
  const ScatterTextureEvaluator none(unbaked, true);
  EXPECT_EQ(none.evaluateFloat(at(0.5f, 0.5f, 0.5f, 0.5f)), (std::array<float, 2>{1, 1}));
  EXPECT_EQ(none.evaluateColor(at(0.5f, 0.5f, 0.5f, 0.5f)), (Harnel::AColor{0, 0, 0, 1}));
  // A context without channels stands at coordinate (0, 0): the last
  // texel of a raster over [-4, 0] x [-2, 0].
  const Harnel::Scatter::ShadeContext bare;
  const ScatterTextureEvaluator ending(raster(5, 3, -4.0f, 0.0f, -2.0f, 0.0f), false);
  EXPECT_EQ(ending.evaluateColor(bare), (Harnel::AColor{4, 2, 42, 1}));
  EXPECT_EQ(uv.evaluateColor(at(0, 0, 0, 0.8f))[1], 1.0f);
}

// The engine reaches a slot through a map setting on its handler: each new
// evaluator reads the slot as it is when made, so a generation keeps the
// raster it began with.
TEST(ScatterTextureAccess, TheHandlerIsAMapWhoseEvaluatorsReadTheSlotWhenMade) {
  const ShadingTypes registered;
  ScatterTextureData slot;
  const Harnel::ColorOrMap map(Harnel::makeSharedPtr<ScatterTextureHandler>(slot, true));
  ASSERT_TRUE(map.isMap());
  const Harnel::ColorOrMap::Evaluator before = map.evaluator();
  slot = raster(5, 3, 0.0f, 4.0f, 0.0f, 2.0f);
  const Harnel::ColorOrMap::Evaluator after = map.evaluator();
  const Harnel::Scatter::ShadeContext point = at(4, 2, 0, 0);
  EXPECT_EQ(before.evaluateFloat(point), 1.0f);
  EXPECT_EQ(after.evaluateFloat(point), 4.0f);
  EXPECT_EQ(after.evaluateColor(point), (Harnel::AColor{4, 2, 42, 1}));
}

// A 4 x 2 image of pixel values 0..7 (bottom row first) baked over a
// rectangle: with tiling the part of the rectangle past the unit square
// repeats the image, without it takes the edge pixels.
TEST(ScatterTextureAccess, TheBakeSamplesTheImageOverTheRectangle) {
  const ScatterMapImage image = countingImage();
  ScatterBakeRequest request;
  request.width = 9;
  request.height = 2;
  request.minU = 0;
  request.maxU = 2;
  request.minV = 0;
  request.maxV = 1;
  for (const bool tile : {true, false}) {
    SCOPED_TRACE(tile);
    ScatterMapSource source;
    source.tileU = source.tileV = tile;
    int32_t pitch = 0;
    const std::vector<float> texels = bakeMapImage(image, source, request, pitch);
    ASSERT_EQ(pitch, 36);
    ASSERT_EQ(texels.size(), 72u);
    // Texel k of the first row stands at u = k / 4; 1 is the image's right
    // edge, 2 with tiling the start of a third repeat.
    const std::vector<float> expected =
        tile ? std::vector<float>{0, 1, 2, 3, 3, 1, 2, 3, 0} : std::vector<float>{0, 1, 2, 3, 3, 3, 3, 3, 3};
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(texels[k * 4], expected[k]) << k;
    // The second row is the image's top row.
    EXPECT_EQ(texels[36], 4.0f);
  }
  ScatterMapSource source;
  int32_t pitch = 5;
  EXPECT_TRUE(bakeMapImage(ScatterMapImage{}, source, request, pitch).empty());
  EXPECT_EQ(pitch, 0);
}

// The bitmap's UVW transform places the image before the tiling: the
// first row of a bake over u from 0 to 1 in five texels of the 4 x 2
// image above.
TEST(ScatterTextureAccess, TheBakeReadsTheImageThroughTheUVWTransform) {
  const ScatterMapImage image = countingImage();
  ScatterBakeRequest request;
  request.width = 5;
  request.height = 2;
  const struct {
    const char* name;
    KUtils::Transform transform;
    std::vector<float> firstRow;
    float secondRow;
  } cases[] = {
      {"identity", {KUtils::Matrix::identity(), {}}, {0, 1, 2, 3, 3}, 4},
      // Twice in u: u 0.5 to 2 run over the image twice.
      {"tiled", {{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}, {0, 2, 3, 2, 0}, 4},
      // A quarter on in u, and half the image up in v.
      {"offset", {KUtils::Matrix::identity(), {0.25f, 0.5f, 0}}, {5, 6, 7, 7, 5}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScatterMapSource source;
    source.placement.uvwTransform = c.transform;
    int32_t pitch = 0;
    const std::vector<float> texels = bakeMapImage(image, source, request, pitch);
    ASSERT_EQ(pitch, 20);
    ASSERT_EQ(texels.size(), 40u);
    for (size_t k = 0; k < c.firstRow.size(); ++k) EXPECT_EQ(texels[k * 4], c.firstRow[k]) << k;
    EXPECT_EQ(texels[20], c.secondRow);
  }
}

// The UVW generator's fields and the bitmap's region in the order the
// device applies them: the
// first row and the first texel of the second row of a bake over u and v
// from 0 to 1 in 5 x 2 texels of the 4 x 2 image above (the bitmap tiles);
// -1 stands for the no-uvw colour.
TEST(ScatterTextureAccess, TheBakeHonoursTheGeneratorsPlacement) {
  const ScatterMapImage image = countingImage();
  ScatterBakeRequest request;
  request.width = 5;
  request.height = 2;
  const KUtils::Transform identity{KUtils::Matrix::identity(), {}};
  const KUtils::Transform twiceInU{{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}};
  const KUtils::Transform halfOnInU{KUtils::Matrix::identity(), {0.5f, 0, 0}};
  const KUtils::Transform halfUpInV{KUtils::Matrix::identity(), {0, 0.5f, 0}};
  const std::array<bool, 3> inU{true, false, false}, inV{false, true, false}, none{};
  const struct {
    const char* name;
    ScatterUVWPlacement placement;
    std::vector<float> firstRow;
    float secondRow;
  } cases[] = {
      {"none", {}, {0, 1, 2, 3, 3}, 4},
      // 2u + 0.5: the texture transform follows the UVW transform.
      {"both transforms", {twiceInU, halfOnInU, {1, 1, 1}, none, none}, {2, 3, 2, 0, 2}, 6},
      {"half coverage in u", {identity, identity, {0.5f, 1, 1}, none, none}, {0, 2, 3, 2, 0}, 4},
      // The generator's wrap takes 1 to 0, where the bitmap's tiling holds
      // it at the last pixel.
      {"wrapped", {twiceInU, identity, {1, 1, 1}, inU, none}, {0, 2, 0, 2, 0}, 4},
      {"cropped in u", {twiceInU, identity, {1, 1, 1}, none, inU}, {0, 2, 3, -1, -1}, 4},
      // The crop looks at the uvw before the wrap.
      {"cropped and wrapped", {twiceInU, identity, {1, 1, 1}, inU, inU}, {0, 2, 0, -1, -1}, 4},
      {"cropped in v", {halfUpInV, identity, {1, 1, 1}, none, inV}, {4, 5, 6, 7, 7}, -1},
      {"no coverage, cropped", {identity, identity, {0, 1, 1}, none, inU}, {-1, -1, -1, -1, -1}, -1},
      // The bitmap's region, the right half of the image in u, after the
      // generator: cropped to it, and placed on it (the bitmap tiles).
      {"region cropped", {identity, identity, {1, 1, 1}, none, none, 1, {0.5f, 0, 0.5f, 1}}, {2, 2, 3, 3, 3}, 6},
      {"region placed", {identity, identity, {1, 1, 1}, none, none, 2, {0.5f, 0, 0.5f, 1}}, {0, 2, 0, 2, 3}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScatterMapSource source;
    source.placement = c.placement;
    source.noUvwColor = {-1, 0, 0, 1};
    int32_t pitch = 0;
    const std::vector<float> texels = bakeMapImage(image, source, request, pitch);
    ASSERT_EQ(texels.size(), 40u);
    for (size_t k = 0; k < c.firstRow.size(); ++k) EXPECT_EQ(texels[k * 4], c.firstRow[k]) << k;
    EXPECT_EQ(texels[20], c.secondRow);
  }
}

}  // namespace
}  // namespace kldx
