// The bitmap node read through the device's texture views: a 2 x 2 float
// texture at scene texture slot 2 whose top row is red and green and whose
// bottom row is blue and (-1, 0.25, 0), all with alpha 0.5, stored bottom
// row first as the texture manager stores files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "gpu/lights/environment_lookup.h"
#include "gpu/kernels.h"
#include "graph_eval_fixture.h"

namespace {

using kldx::ShadingNode;

constexpr int32_t kBitmapTestSlot = 2;
constexpr std::array<float, 4> kNoUvw{0.125f, 0.25f, 0.375f, 1};

class BitmapKernels : public kldx_test::GraphEvalFixture {
 protected:
  BitmapKernels() {
    gpu::BoundView view;
    view.bytes = reinterpret_cast<BYTE*>(texels.data());
    view.size = texels.size() * sizeof(float);
    view.elementSize = 16;
    view.format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    view.texture = true;
    view.width = 2;
    view.height = 2;
    view.rowPitch = 32;
    // A shader resource view lists its levels, as the device's views do.
    view.levels = {{view.bytes, 2, 2, 1, 32, 64}};
    bindings = std::make_unique<gpu::Bindings>(std::vector<gpu::Bindings::Entry>{
        {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, gpu::shaders::kSceneTextureRegister + kBitmapTestSlot}, view, nullptr}});
    textures = bindings.get();
  }

  struct BitmapInputs {
    int32_t slot = kBitmapTestSlot;
    int32_t colorSpace = 0;
    float invGamma = 1;
    bool forceAlpha = false;
    bool negative = false;
    std::vector<int32_t> tiles{};
    int32_t tilesU = 0, tilesV = 0;
  };
  Color4 sample(const BitmapInputs& in, float u, float v) {
    // A graph of its own for each sample.
    kldx_test::GraphBuilder own(*manager.createGraph());
    ShadingNode& bitmap = own.node("TexBitmap", true);
    own.constant(bitmap, "nouvw_color", kNoUvw);
    own.input(bitmap, "bitmap_tex_id").intValue = in.slot;
    own.input(bitmap, "bitmap_color_space").intValue = in.colorSpace;
    own.input(bitmap, "bitmap_inv_gamma").floats[0] = in.invGamma;
    own.input(bitmap, "bitmap_force_alpha_to_one").intValue = in.forceAlpha ? 1 : 0;
    own.input(bitmap, "allow_negative_colors").intValue = in.negative ? 1 : 0;
    kldx::ShadingNodeInput& tiles = own.input(bitmap, "bitmap_tiled_tex_ids");
    tiles.ints = in.tiles;
    tiles.count = static_cast<int32_t>(in.tiles.size());
    own.input(bitmap, "num_tiles_u").intValue = in.tilesU;
    own.input(bitmap, "num_tiles_v").intValue = in.tilesV;
    point.uvw = {u, v, 0};
    return evaluate(bitmap);
  }

  // The test texture as an output bitmap placed by a MappedTexture over
  // `source` (`placement` with a region from (u0, 0), w wide, 1 high).
  static ShadingNode& placedBitmap(kldx_test::GraphBuilder& own, const ShadingNode& source, int32_t placement,
                                   float u0, float w) {
    ShadingNode& mapped = own.node("MappedTexture");
    own.connect(mapped, "uvwgen", source);
    own.input(mapped, "placement_type").intValue = placement;
    own.input(mapped, "u").floats[0] = u0;
    own.input(mapped, "w").floats[0] = w;
    own.input(mapped, "h").floats[0] = 1;
    ShadingNode& bitmap = own.node("TexBitmap", true);
    own.constant(bitmap, "nouvw_color", kNoUvw);
    own.input(bitmap, "bitmap_tex_id").intValue = kBitmapTestSlot;
    own.input(bitmap, "bitmap_inv_gamma").floats[0] = 1;
    own.connect(bitmap, "uvwgen", mapped);
    return bitmap;
  }

  static void expectBitmapColour(const Color4& seen, const Color4& expected) {
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(seen[i], expected[i], 1e-6f) << i;
  }

  std::vector<float> texels{0, 0, 1, 0.5f, -1, 0.25f, 0, 0.5f, 1, 0, 0, 0.5f, 0, 1, 0, 0.5f};
  std::unique_ptr<gpu::Bindings> bindings;
};

TEST_F(BitmapKernels, TexelsAreReadWhereTheUvwPointsAndTheTextureRepeats) {
  struct TexelCase {
    const char* what;
    float u, v;
    Color4 seen;
  };
  const TexelCase cases[] = {
      {"top left", 0.25f, 0.75f, {1, 0, 0, 0.5f}},
      {"top right", 0.75f, 0.75f, {0, 1, 0, 0.5f}},
      {"bottom left", 0.25f, 0.25f, {0, 0, 1, 0.5f}},
      {"bottom right, negative red cut", 0.75f, 0.25f, {0, 0.25f, 0, 0.5f}},
      {"repeated", 1.25f, -0.25f, {1, 0, 0, 0.5f}},
      {"between the wrapped columns", 0.0f, 0.75f, {0.5f, 0.5f, 0, 0.5f}},
  };
  for (const TexelCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectBitmapColour(sample({}, c.u, c.v), c.seen);
  }
}

// Coordinates from a node that divided by zero, or far away, read some
// texel of the texture: never outside it.
TEST_F(BitmapKernels, CoordinatesThatAreNotFiniteOrHugeStayInsideTheTexture) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const std::array<float, 2> uv : {std::array<float, 2>{inf, 0.75f}, {0.25f, nan}, {-inf, -inf},
                                        {1e30f, 0.75f}, {-3e9f, 0.75f}}) {
    SCOPED_TRACE(uv[0]);
    const Color4 seen = sample({}, uv[0], uv[1]);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(std::isfinite(seen[i])) << i;
      EXPECT_GE(seen[i], 0.0f) << i;
      EXPECT_LE(seen[i], 1.0f) << i;
    }
    EXPECT_NEAR(seen[3], 0.5f, 1e-6f);
  }
  EXPECT_TRUE(bindings->firstOutOfRange().empty()) << bindings->firstOutOfRange();
}

TEST_F(BitmapKernels, GammaNegativeColoursAndAlphaFollowTheirInputs) {
  struct ColourCase {
    const char* what;
    BitmapInputs in;
    Color4 seen;
  };
  const ColourCase cases[] = {
      {"a gamma file raised to its inverse gamma", {.colorSpace = 1, .invGamma = 2}, {0, 0.0625f, 0, 0.5f}},
      {"a linear file keeps its texels whatever the gamma", {.invGamma = 2}, {0, 0.25f, 0, 0.5f}},
      {"negative colours kept", {.negative = true}, {-1, 0.25f, 0, 0.5f}},
      {"alpha forced to one", {.forceAlpha = true}, {0, 0.25f, 0, 1}},
      // ((0.25 + 0.055) / 1.055)^2.4; the automatic space reads a texture whose
      // record does not say sRGB-encoded (none here) as stored.
      {"sRGB decoded", {.colorSpace = 2}, {0, 0.0508761f, 0, 0.5f}},
      {"automatic space", {.colorSpace = 3}, {0, 0.25f, 0, 0.5f}},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectBitmapColour(sample(c.in, 0.75f, 0.25f), c.seen);
  }
}

TEST_F(BitmapKernels, TilesTakeTheirSlotsAndMissingTexturesGiveTheNoUvwColour) {
  struct TileCase {
    const char* what;
    BitmapInputs in;
    float u, v;
    Color4 seen;
  };
  const BitmapInputs tiled{.slot = -2, .tiles = {5, kBitmapTestSlot, -1, 7}, .tilesU = 2, .tilesV = 2};
  const TileCase cases[] = {
      {"tile (1, 0) at its own fractions", tiled, 1.75f, 0.25f, {0, 0.25f, 0, 0.5f}},
      {"tile (0, 0): a slot without a view", tiled, 0.25f, 0.25f, kNoUvw},
      {"tile (0, 1): no texture", tiled, 0.25f, 1.25f, kNoUvw},
      {"outside the tiles", tiled, 2.25f, 0.25f, kNoUvw},
      {"below the tiles", tiled, 0.25f, -0.75f, kNoUvw},
      {"no texture", {.slot = -1}, 0.25f, 0.75f, kNoUvw},
  };
  for (const TileCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectBitmapColour(sample(c.in, c.u, c.v), c.seen);
  }
  // Without the device's views every bitmap reads as untextured.
  textures = nullptr;
  expectBitmapColour(sample({}, 0.25f, 0.75f), kNoUvw);
}

// A uvw source of three words (a generator's uvw_coords) has no valid-uvw
// mark after its uvw: the word there, another result's, does not count,
// even as 0.
TEST_F(BitmapKernels, AThreeWordUvwSourceLeavesTheTextureRead) {
  kldx_test::GraphBuilder own(*manager.createGraph());
  ShadingNode& bitmap = own.node("TexBitmap", true);
  own.constant(bitmap, "nouvw_color", kNoUvw);
  own.input(bitmap, "bitmap_tex_id").intValue = kBitmapTestSlot;
  own.input(bitmap, "bitmap_inv_gamma").floats[0] = 1;
  ShadingNode& uvw = own.node("UVWGenExplicit", false, "uvw_coords");
  own.constant(uvw, "uvw", {0.25f, 0.75f, 0, 1});
  own.connect(bitmap, "uvwgen", uvw);
  ASSERT_EQ(uvw.resultSize, 3);
  expectBitmapColour(evaluate(bitmap, 16, 0.0f), {1, 0, 0, 0.5f});
}

// A bitmap placed in a region (a MappedTexture between it and its UVW
// generator) keeps the generator's crop: a uvw the generator scales past
// its square in u is not valid there, and the bitmap gives its
// nouvw_color; uncropped, the region is read. Left half: (0.25, 0.75)
// scaled to (0.5, 0.75), cropped into the region to (0.25, 0.75), the red
// texel; right half: (0.75, 0.75) to (1.5, 0.75), into the region (placed:
// halved; crop of the region: half of it) at (0.75, 0.75), the green one.
TEST_F(BitmapKernels, APlacedBitmapKeepsItsGeneratorsCrop) {
  struct PlacedCase {
    const char* what;
    int32_t placement;
    float u0, w;
    bool crop;
    float u;
    Color4 seen;
  };
  const Color4 red{1, 0, 0, 0.5f}, green{0, 1, 0, 0.5f};
  const PlacedCase cases[] = {
      {"crop region, cropped, inside", 1, 0, 0.5f, true, 0.25f, red},
      {"crop region, cropped, outside", 1, 0, 0.5f, true, 0.75f, kNoUvw},
      {"crop region, not cropped, outside", 1, 0, 0.5f, false, 0.75f, green},
      {"place region, cropped, outside", 2, 0, 2.0f, true, 0.75f, kNoUvw},
      {"place region, not cropped, outside", 2, 0, 2.0f, false, 0.75f, green},
  };
  for (const PlacedCase& c : cases) {
    SCOPED_TRACE(c.what);
    kldx_test::GraphBuilder own(*manager.createGraph());
    ShadingNode& channel = own.node("UVWGenChannel");
    own.input(channel, "uvw_transform").floats = {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    own.input(channel, "tex_transform").floats = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    own.input(channel, "coverage").floats = {1, 1, 1};
    own.input(channel, "crop_u").intValue = c.crop ? 1 : 0;
    ShadingNode& bitmap = placedBitmap(own, channel, c.placement, c.u0, c.w);
    point.uvw = {c.u, 0.75f, 0};
    expectBitmapColour(evaluate(bitmap), c.seen);
  }
}

// A region's uvw source of three words has no valid-uvw mark either: the
// word after it does not make the placed bitmap untextured, even as 0.
TEST_F(BitmapKernels, APlacedBitmapOverAThreeWordUvwSourceIsRead) {
  kldx_test::GraphBuilder own(*manager.createGraph());
  ShadingNode& uvw = own.node("UVWGenExplicit", false, "uvw_coords");
  own.constant(uvw, "uvw", {0.5f, 0.75f, 0, 1});
  ShadingNode& bitmap = placedBitmap(own, uvw, 1, 0, 0.5f);
  ASSERT_EQ(uvw.resultSize, 3);
  expectBitmapColour(evaluate(bitmap, 16, 0.0f), {1, 0, 0, 0.5f});
}

}  // namespace

namespace {

// A material texture slot rebuilt as nodes samples the slot's texture
// under its UV scale and offset and mixes it over the slot's colour by its
// amount, then its result multiplier and invert apply. A cropped slot takes
// no texture off its square: there the slot's colour stays.
TEST_F(BitmapKernels, ATextureSlotAsNodesReadsItsTexelUnderTheSlotsPlacement) {
  struct SlotNodesCase {
    const char* what;
    uint32_t flags;
    float u, v;
    Color4 seen;
  };
  const SlotNodesCase cases[] = {
      // (0.5, 1.5) lands on (0.75, 0.75): the green texel.
      {"mixed and scaled", 0, 0.5f, 1.5f, {0.2f, 1.4f, 0.6f, 0.5f}},
      // (-0.5, 0.5) lands on (0.25, 0.25): the blue texel.
      {"another texel", 0, -0.5f, 0.5f, {0.2f, 0.4f, 1.6f, 0.5f}},
      {"inverted", kldx::HLSLTextureSlot::Invert, 0.5f, 1.5f, {0.8f, -0.4f, 0.4f, 0.5f}},
      {"cropped in u, on its square", kldx::HLSLTextureSlot::CropU, 0.5f, 1.5f, {0.2f, 1.4f, 0.6f, 0.5f}},
      {"cropped in u, off its square", kldx::HLSLTextureSlot::CropU, 1.5f, 1.5f, {0.4f, 0.8f, 1.2f, 1}},
      // (0.5, 2.5) lands on (0.75, 1.25), repeated in v to the texel whose
      // negative red is cut.
      {"cropped in u, repeated in v", kldx::HLSLTextureSlot::CropU, 0.5f, 2.5f, {0.2f, 0.65f, 0.6f, 0.5f}},
      {"cropped in v, off its square", kldx::HLSLTextureSlot::CropV, 0.5f, 2.5f, {0.4f, 0.8f, 1.2f, 1}},
  };
  for (const SlotNodesCase& c : cases) {
    SCOPED_TRACE(c.what);
    kldx::HLSLTextureSlot slot{};
    slot.flags = c.flags;
    slot.color[0] = 0.2f;
    slot.color[1] = 0.4f;
    slot.color[2] = 0.6f;
    slot.amount = 0.5f;
    slot.texture = kBitmapTestSlot;
    slot.resultMultiplier = 2.0f;
    slot.scaleU = 0.5f;
    slot.scaleV = 0.5f;
    slot.offsetU = 0.5f;
    slot.uvChannel = 0;
    kldx::ShadingGraph& g = *manager.createGraph();
    ShadingNode* combine = g.addTextureSlotNodes(slot, false);
    ASSERT_NE(combine, nullptr);
    point.uvw = {c.u, c.v, 0};
    expectBitmapColour(evaluate(*combine), c.seen);
  }
}

}  // namespace
