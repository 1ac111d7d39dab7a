// The shaders' light picking over trees the light tree builds: leaf
// probabilities, their sum, sampled frequencies, and what a picked light
// contributes.

#include "gpu/lights/light_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "kldx/lights/gpu_light.h"
#include "kldx/lights/light_tree.h"

namespace {

using gpu::shaders::float3;
using gpu::shaders::LightTreeRecord;

static_assert(sizeof(LightTreeRecord) == sizeof(kldx::LightTreeNode));
constexpr std::span<const LightTreeRecord> kNoNodes;
static_assert(sizeof(gpu::shaders::LightRecord) == sizeof(kldx::GPULight));

// The uploaded nodes of a tree over `boxes` (minimum, maximum), its leaves
// numbered from `firstLight`.
std::vector<LightTreeRecord> treeOver(const std::vector<std::pair<KUtils::Vector, KUtils::Vector>>& boxes,
                                      int32_t firstLight = 0) {
  kldx::LightTree tree;
  tree.reset(static_cast<int>(boxes.size()));
  for (size_t i = 0; i < boxes.size(); ++i) {
    kldx::LightTreeEntry& e = tree.entry(static_cast<int>(i));
    e.light = static_cast<int32_t>(i);
    e.boundsMin = boxes[i].first;
    e.boundsMax = boxes[i].second;
  }
  tree.build();
  const std::vector<kldx::LightTreeNode> nodes = tree.gpuNodes(firstLight);
  std::vector<LightTreeRecord> records(nodes.size());
  std::memcpy(records.data(), nodes.data(), nodes.size() * sizeof(LightTreeRecord));
  return records;
}

std::vector<std::pair<KUtils::Vector, KUtils::Vector>> scattered(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> u(-10, 10), size(0, 1);
  std::vector<std::pair<KUtils::Vector, KUtils::Vector>> boxes;
  for (size_t i = 0; i < count; ++i) {
    const KUtils::Vector lo{u(random), u(random), u(random)};
    // Every other light is a point.
    const float s = i % 2 ? size(random) : 0.0f;
    boxes.emplace_back(lo, lo + KUtils::Vector{s, s, s});
  }
  return boxes;
}

// Leaf node of each light.
std::vector<UINT> leavesOf(std::span<const LightTreeRecord> nodes, size_t lights, int32_t firstLight) {
  std::vector<UINT> leaves(lights);
  for (size_t n = 0; n < nodes.size(); ++n) {
    if (nodes[n].link >= 0) leaves[static_cast<size_t>(nodes[n].link - firstLight)] = static_cast<UINT>(n);
  }
  return leaves;
}

TEST(LightSampling, LeafProbabilitiesSumToOneAndMatchTheWalk) {
  const struct {
    const char* name;
    std::vector<std::pair<KUtils::Vector, KUtils::Vector>> boxes;
  } cases[] = {
      {"scattered", scattered(300, 3)},
      {"one light", {{{1, 2, 3}, {1, 2, 3}}}},
      {"coincident chain", std::vector<std::pair<KUtils::Vector, KUtils::Vector>>(200, {{1, 1, 1}, {1, 1, 1}})},
  };
  const float3 points[] = {{0, 0, 0}, {9, -9, 9}, {1, 1, 1}, {100, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto nodes = treeOver(c.boxes, 3);
    const auto leaves = leavesOf(nodes, c.boxes.size(), 3);
    for (const float3& p : points) {
      double sum = 0;
      for (UINT leaf : leaves) sum += gpu::shaders::lightTreeProbability(nodes, p, leaf);
      EXPECT_NEAR(sum, 1.0, 1e-4);
      for (float u : {0.0f, 0.3f, 0.999f}) {
        const auto pick = gpu::shaders::sampleLightTree(nodes, p, u);
        ASSERT_TRUE(pick);
        ASSERT_GE(pick->light, 3u);
        EXPECT_NEAR(pick->probability,
                    gpu::shaders::lightTreeProbability(nodes, p, leaves[pick->light - 3]),
                    1e-6f * std::max(1.0f, pick->probability));
      }
    }
  }
  EXPECT_FALSE(gpu::shaders::sampleLightTree(kNoNodes, float3{0, 0, 0}, 0.5f));
}

TEST(LightSampling, SampledFrequenciesMatchTheProbabilities) {
  const auto boxes = scattered(8, 11);
  const auto nodes = treeOver(boxes);
  const auto leaves = leavesOf(nodes, boxes.size(), 0);
  const float3 point{2, 1, -3};
  constexpr int kSamples = 1000000;
  std::vector<int> counts(boxes.size());
  std::mt19937 random(5);
  std::uniform_real_distribution<float> u(0, 1);
  for (int s = 0; s < kSamples; ++s) ++counts[gpu::shaders::sampleLightTree(nodes, point, u(random))->light];
  for (size_t light = 0; light < boxes.size(); ++light) {
    const double p = gpu::shaders::lightTreeProbability(nodes, point, leaves[light]);
    const double seen = static_cast<double>(counts[light]) / kSamples;
    // Within 1 %, or four standard deviations for rare lights.
    EXPECT_NEAR(seen, p, std::max(0.01 * p, 4 * std::sqrt(p * (1 - p) / kSamples))) << light;
  }
}

TEST(LightSampling, NearerLightsAreLikelier) {
  const auto nodes = treeOver({{{0, 0, 0}, {0, 0, 0}}, {{10, 0, 0}, {10, 0, 0}}});
  const float3 nearFirst{1, 0, 0};
  // Weights 1/1 and 1/81.
  EXPECT_NEAR(gpu::shaders::lightTreeProbability(nodes, nearFirst, 1), 81.0f / 82, 1e-6f);
  // Inside a box the weight stops at its quarter squared diagonal.
  const auto boxed = treeOver({{{-1, -1, -1}, {1, 1, 1}}, {{10, 0, 0}, {10, 0, 0}}});
  EXPECT_NEAR(gpu::shaders::lightTreeProbability(boxed, float3{0, 0, 0}, 1), 1.0f / (1 + 3.0f / 100), 1e-6f);
}

// Pairs of one-sided squares of random places and facings under one node:
// the node's bound at a point on a surface is above 0 wherever a point of
// either square sends it light from above the surface, and 0 where the
// merged cone and the normal say no square can. Every case of the table
// comes up among the pairs; a bound that dropped a reaching light would
// leave its light unpicked there, and the image dark.
TEST(LightSampling, ANodesOrientationBoundKeepsEveryLightThatReachesThePoint) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> u(-1, 1), unit(0, 1);
  const auto direction = [&] {
    for (;;) {
      const float3 d{u(random), u(random), u(random)};
      const float size = std::sqrt(dot(d, d));
      if (size > 0.1f && size <= 1) return d * (1 / size);
    }
  };
  int reached = 0, dropped = 0;
  for (int pair = 0; pair < 400; ++pair) {
    struct Square {
      float3 centre, axis, edgeU, edgeV;
    } squares[2];
    float3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (Square& q : squares) {
      q.centre = float3{u(random), u(random), u(random)} * 3.0f;
      q.axis = direction();
      const float3 helper = std::fabs(q.axis.x) < 0.9f ? float3{1, 0, 0} : float3{0, 1, 0};
      q.edgeU = normalize(cross(helper, q.axis)) * 0.5f;
      q.edgeV = cross(q.axis, q.edgeU);
      for (float a : {-1.0f, 1.0f}) {
        for (float b : {-1.0f, 1.0f}) {
          const float3 corner = q.centre + q.edgeU * a + q.edgeV * b;
          lo = float3{std::min(lo.x, corner.x), std::min(lo.y, corner.y), std::min(lo.z, corner.z)};
          hi = float3{std::max(hi.x, corner.x), std::max(hi.y, corner.y), std::max(hi.z, corner.z)};
        }
      }
    }
    const float3 diagonal = hi - lo, centre = (lo + hi) * 0.5f;
    const LightTreeRecord node{-1, -1, {centre.x, centre.y, centre.z}, dot(diagonal, diagonal)};
    const gpu::shaders::LightTreeCone cone =
        gpu::shaders::mergedCone({squares[0].axis, 0, 1}, {squares[1].axis, 0, 1});
    for (int k = 0; k < 20; ++k) {
      const float3 point = centre + direction() * (1 + 6 * unit(random)), normal = direction();
      bool reaches = false;
      for (const Square& q : squares) {
        for (int i = 0; i < 9 && !reaches; ++i) {
          const float3 on = q.centre + q.edgeU * (i % 3 - 1.0f) + q.edgeV * (i / 3 - 1.0f);
          const float3 l = on - point;
          // Above the surface, and on the side the square shines to.
          reaches = dot(normal, l) > 0 && dot(q.axis, l) < 0;
        }
      }
      const float bound = gpu::shaders::lightTreeOrientationBound(cone, node, point, normal);
      EXPECT_GE(bound, 0);
      EXPECT_LE(bound, 1);
      if (reaches) {
        ++reached;
        EXPECT_GT(bound, 0) << "pair " << pair << " point " << k;
      } else if (bound == 0) {
        ++dropped;
      }
      // Without a surface the cone alone bounds it, no tighter.
      EXPECT_GE(gpu::shaders::lightTreeOrientationBound(cone, node, point, float3{}), bound);
    }
  }
  // Both kinds of point came up.
  EXPECT_GT(reached, 1000);
  EXPECT_GT(dropped, 500);
}

TEST(LightSampling, MergedConesHoldBothAndGrowOnlyAsFarAsTheyMust) {
  constexpr float kPi = 3.14159265f;
  const struct {
    const char* name;
    float3 a, b;
    float spread;  // the merged cone's
  } cases[] = {
      {"same axis", {0, 0, 1}, {0, 0, 1}, 0},
      {"a right angle apart", {0, 0, 1}, {1, 0, 0}, kPi / 4},
      {"opposite", {0, 0, 1}, {0, 0, -1}, kPi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const gpu::shaders::LightTreeCone m = gpu::shaders::mergedCone({c.a, 0, 1}, {c.b, 0, 1});
    EXPECT_NEAR(m.spread, c.spread, 1e-4f);
    EXPECT_NEAR(m.cosSpread, std::cos(c.spread), 1e-4f);
    if (m.spread < kPi) {
      for (const float3& axis : {c.a, c.b}) EXPECT_LE(std::acos(std::min(dot(m.axis, axis), 1.0f)), m.spread + 1e-4f);
    }
  }
  // A cone of every way holds any other whole.
  EXPECT_GE(gpu::shaders::mergedCone({{0, 0, 1}, 0, 1}, gpu::shaders::LightTreeCone{}).spread, kPi);
}

TEST(LightSampling, InfiniteLightsByIndexAndTheTreeAsOneChoice) {
  const auto nodes = treeOver({{{0, 0, 0}, {0, 0, 0}}, {{10, 0, 0}, {10, 0, 0}}}, 2);
  const float3 p{1, 0, 0};
  const struct {
    float u;
    UINT light;
    float probability;
  } cases[] = {{0.1f, 0, 1.0f / 3}, {0.5f, 1, 1.0f / 3}, {0.7f, 2, 81.0f / 82 / 3}, {0.9999f, 3, 1.0f / 82 / 3}};
  for (const auto& c : cases) {
    const auto pick = gpu::shaders::pickLight(2, nodes, p, c.u);
    ASSERT_TRUE(pick) << c.u;
    EXPECT_EQ(pick->light, c.light) << c.u;
    EXPECT_NEAR(pick->probability, c.probability, 1e-6f) << c.u;
  }
  EXPECT_EQ(gpu::shaders::pickLight(3, kNoNodes, p, 0.99f)->light, 2u);
  EXPECT_FALSE(gpu::shaders::pickLight(0, kNoNodes, p, 0.5f));
}

TEST(LightSampling, WhatAPickedLightContributes) {
  kldx::GPULight point;
  point.flags = 0;
  point.emission[0] = point.emission[1] = point.emission[2] = 8;
  point.setTransform({KUtils::Matrix::identity(), {0, 0, 2}});
  gpu::shaders::LightRecord r;
  std::memcpy(&r, &point, sizeof r);
  auto c = gpu::shaders::lightSampleAt(r, 0.5f, float3{0, 0, 0}, 0.3f, 0.3f);
  ASSERT_TRUE(c);
  EXPECT_FLOAT_EQ(c->distance, 2);
  EXPECT_FLOAT_EQ(c->direction[2], 1);
  EXPECT_FLOAT_EQ(c->value[0], 8 / 4.0f / 0.5f);

  // A direct light shines along its -z axis: its light comes from +z
  // wherever the point is, undimmed.
  kldx::GPULight direct;
  direct.flags = 2;
  direct.emission[0] = direct.emission[1] = direct.emission[2] = 3;
  direct.setTransform({KUtils::Matrix::identity(), {0, 0, -5}});
  std::memcpy(&r, &direct, sizeof r);
  c = gpu::shaders::lightSampleAt(r, 0.5f, float3{7, 1, 0}, 0.3f, 0.3f);
  ASSERT_TRUE(c);
  EXPECT_FLOAT_EQ(c->direction[2], 1);
  EXPECT_FLOAT_EQ(c->value[0], 3 / 0.5f);

  // A sun's light comes from its frame's direction, the block's third
  // column (here 3/5 up y, 4/5 up z, scaled), undimmed by distance.
  kldx::GPULight sun;
  sun.flags = 10;
  sun.emission[0] = sun.emission[1] = sun.emission[2] = 4;
  const float sunRows[9] = {1, 0, 0, 0, 0.8f, 1.2f, 0, -0.6f, 1.6f};
  std::memcpy(&sun.kindBlock[(148 - 132) / 4], sunRows, sizeof sunRows);
  std::memcpy(&r, &sun, sizeof r);
  c = gpu::shaders::lightSampleAt(r, 0.25f, float3{100, -3, 2}, 0.3f, 0.3f);
  ASSERT_TRUE(c);
  EXPECT_FLOAT_EQ(c->direction[0], 0);
  EXPECT_FLOAT_EQ(c->direction[1], 0.6f);
  EXPECT_FLOAT_EQ(c->direction[2], 0.8f);
  EXPECT_FLOAT_EQ(c->value[0], 4 / 0.25f);
  EXPECT_GT(c->distance, 1e20f);

  // A 2 x 2 rectangle 2 above, facing down (it shines along its -z axis):
  // averaged over its points, L cos area / d² approaches its solid-angle
  // integral.
  kldx::GPULight rect;
  rect.flags = 7;
  rect.emission[0] = rect.emission[1] = rect.emission[2] = 1;
  rect.setTransform({KUtils::Matrix::identity(), {0, 0, 2}});
  const KUtils::Vector corners[4] = {{-1, 1, 2}, {1, 1, 2}, {1, -1, 2}, {-1, -1, 2}};
  for (int k = 0; k < 4; ++k) {
    std::memcpy(&rect.kindBlock[4 + 3 * k], &corners[k], sizeof(KUtils::Vector));
  }
  std::memcpy(&r, &rect, sizeof r);
  double sum = 0;
  constexpr int kSteps = 200;
  for (int i = 0; i < kSteps; ++i) {
    for (int j = 0; j < kSteps; ++j) {
      const float u1 = (i + 0.5f) / kSteps, u2 = (j + 0.5f) / kSteps;
      c = gpu::shaders::lightSampleAt(r, 1, float3{0, 0, 0}, u1, u2);
      ASSERT_TRUE(c);
      sum += c->value[0] * c->direction[2];
    }
  }
  // Irradiance under a square of side 2a at height h: 4 a / sqrt(a² + h²) atan(a / sqrt(a² + h²)), a = 1, h = 2.
  const double s = std::sqrt(5.0);
  EXPECT_NEAR(sum / (kSteps * kSteps), 4 / s * std::atan(1 / s), 1e-3);
  // Behind a one-sided rectangle nothing arrives.
  EXPECT_FALSE(gpu::shaders::lightSampleAt(r, 1, float3{0, 0, 4}, 0.5f, 0.5f));
}

// A baked texture red on the left half of its face and blue on the right;
// slot 3 alone has one. Read with wrapping its left edge takes the right
// edge's blue, as a bilinear filter there does.
class HalvesLightTexture final : public gpu::shaders::LightTextureLookup {
 public:
  std::optional<gpu::float4> texel(INT texture, float u, float v) const override {
    return u < 0.01f ? edgeTexel(texture, 0.99f, v, false) : edgeTexel(texture, u, v, false);
  }
  std::optional<gpu::float4> edgeTexel(INT texture, float u, float, bool) const override {
    if (texture != 3) return std::nullopt;
    return u < 0.5f ? gpu::float4{1, 0, 0, 1} : gpu::float4{0, 0, 1, 1};
  }
  bool srgbEncoded(INT) const override { return false; }
};

// A textured rectangle's samples and its body take the colour of the
// baked texture where they fall: u runs from its first corner to its second.
TEST(LightSampling, ABakedRectangleTextureScalesTheEmissionWhereTheSampleFalls) {
  kldx::GPULight rect;
  rect.flags = 7 | (1u << 20);
  rect.texture = 3;
  rect.emission[0] = rect.emission[1] = rect.emission[2] = 2;
  rect.setTransform({KUtils::Matrix::identity(), {0, 0, 2}});
  const KUtils::Vector corners[4] = {{-1, 1, 2}, {1, 1, 2}, {1, -1, 2}, {-1, -1, 2}};
  for (int k = 0; k < 4; ++k) std::memcpy(&rect.kindBlock[4 + 3 * k], &corners[k], sizeof(KUtils::Vector));
  const HalvesLightTexture halves;
  struct TexturedSampleCase {
    uint32_t flags;
    int32_t texture;
    bool lookup;
    float u1;
    float red, blue;  // of the value, over its untextured value
  };
  const TexturedSampleCase cases[] = {
      {7 | (1u << 20), 3, true, 0.25f, 1, 0},  {7 | (1u << 20), 3, true, 0.75f, 0, 1},
      // At its left edge it is red, not wrapped round to the right's blue.
      {7 | (1u << 20), 3, true, 0.001f, 1, 0},
      {7, 3, true, 0.25f, 1, 1},               {7 | (1u << 20), -1, true, 0.25f, 1, 1},
      {7 | (1u << 20), 5, true, 0.25f, 1, 1},  {7 | (1u << 20), 3, false, 0.75f, 1, 1},
  };
  for (const TexturedSampleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.texture << " " << c.lookup << " " << c.u1);
    rect.flags = c.flags;
    rect.texture = c.texture;
    gpu::shaders::LightRecord r;
    std::memcpy(&r, &rect, sizeof r);
    const auto plain = gpu::shaders::lightSampleAt(r, 1, float3{0, 0, 0}, c.u1, 0.5f);
    const auto textured = gpu::shaders::lightSampleAt(r, 1, float3{0, 0, 0}, c.u1, 0.5f, c.lookup ? &halves : nullptr);
    ASSERT_TRUE(plain && textured);
    EXPECT_FLOAT_EQ(textured->value[0], plain->value[0] * c.red);
    EXPECT_FLOAT_EQ(textured->value[2], plain->value[2] * c.blue);
    // The body seen from below at the same place of the face.
    const float3 at{-1 + 2 * c.u1, 0, 2};
    const float3 body = gpu::shaders::lightBodyRadiance(r, float3{0, 0, 1}, at, c.lookup ? &halves : nullptr);
    EXPECT_FLOAT_EQ(body[0], 2 * c.red);
    EXPECT_FLOAT_EQ(body[2], 2 * c.blue);
  }
}

// Two triangles of a mesh light, a unit square 2 above the origin facing
// down, after one unrelated triangle.
class SquareLightTriangles final : public gpu::shaders::LightTriangles {
 public:
  UINT size() const override { return 3; }
  gpu::shaders::TriangleLightRecord operator[](UINT index) const override {
    if (index == 0) return {{9, 9, 9}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, 0.5f, 7, 0};
    // Edges x then z: their cross product points down.
    const float x0 = index == 1 ? 0.0f : 1.0f;
    const float dx = index == 1 ? 1.0f : -1.0f;
    return {{x0, 2, x0}, {dx, 0, 0}, {0, 0, dx}, {1, 1, 1}, 0.5f, 0, 0};
  }
};

// A mesh light's sample falls on one of its own triangles, which emits its
// own emission towards the side its normal faces; averaged over its points
// it gives the square's irradiance.
TEST(LightSampling, AMeshLightIsSampledOverItsTriangles) {
  kldx::GPULight mesh;
  mesh.flags = 11;
  // Not its triangles' 1, which the triangle pass may have textured.
  mesh.emission[0] = mesh.emission[1] = mesh.emission[2] = 7;
  const int32_t block[2] = {1, 2};
  std::memcpy(&mesh.kindBlock[1], block, sizeof block);
  gpu::shaders::LightRecord r;
  std::memcpy(&r, &mesh, sizeof r);
  const SquareLightTriangles triangles;
  const float3 below{0.5f, 0, 0.5f};
  EXPECT_FALSE(gpu::shaders::lightSampleAt(r, 1, below, 0.5f, 0.5f)) << "no triangles, no sample";
  double sum = 0;
  constexpr int kMeshSteps = 200;
  for (int i = 0; i < kMeshSteps; ++i) {
    for (int j = 0; j < kMeshSteps; ++j) {
      const auto c = gpu::shaders::lightSampleAt(r, 1, below, (i + 0.5f) / kMeshSteps, (j + 0.5f) / kMeshSteps,
                                                 nullptr, &triangles);
      ASSERT_TRUE(c);
      EXPECT_GE(c->direction[1], 0.0f);
      sum += c->value[0] * c->direction[1];
    }
  }
  // The unit square's irradiance at its centre's foot, 2 below: as for the
  // rectangle, with a = 0.5 and h = 2.
  const double s = std::sqrt(0.25 + 4.0);
  EXPECT_NEAR(sum / (kMeshSteps * kMeshSteps), 4 * 0.5 / s * std::atan(0.5 / s), 2e-3);
  // Above the square nothing arrives; double-sided, it does.
  EXPECT_FALSE(gpu::shaders::lightSampleAt(r, 1, float3{0.5f, 4, 0.5f}, 0.5f, 0.5f, nullptr, &triangles));
  r.flags |= 1u << 11;
  EXPECT_TRUE(gpu::shaders::lightSampleAt(r, 1, float3{0.5f, 4, 0.5f}, 0.5f, 0.5f, nullptr, &triangles));
  // Triangles past the list give nothing.
  const int32_t past[2] = {2, 2};
  std::memcpy(&r.kindBlock[1], past, sizeof past);
  EXPECT_FALSE(gpu::shaders::lightSampleAt(r, 1, below, 0.5f, 0.5f, nullptr, &triangles));
}

// The same unit square, 2 above the origin facing down, as a fan of three
// triangles from its corner (0, 2, 0) of areas 0.05, 0.45 and 0.5, after one
// triangle of no area.
class FanLightTriangles final : public gpu::shaders::LightTriangles {
 public:
  UINT size() const override { return 4; }
  gpu::shaders::TriangleLightRecord operator[](UINT index) const override {
    static constexpr float kFar[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0.1f}, {1, 0, 1}};
    static constexpr float kNear[4][3] = {{0, 0, 0}, {1, 0, 0.1f}, {1, 0, 1}, {0, 0, 1}};
    static constexpr float kAreas[4] = {0, 0.05f, 0.45f, 0.5f};
    const auto& a = kFar[index];
    const auto& b = kNear[index];
    return {{0, 2, 0}, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {1, 1, 1}, kAreas[index], 0, 0};
  }
};

// A mesh light picks its triangles by their areas, so every point of it is
// as likely and each sample from far off carries about the same light: the
// picks' frequencies are the triangles' shares of the area, and the
// samples' mean is the square's irradiance below it.
TEST(LightSampling, AMeshLightPicksItsTrianglesByArea) {
  const FanLightTriangles triangles;
  std::array<int, 4> picks{};
  constexpr int kPicks = 10000;
  for (int i = 0; i < kPicks; ++i) {
    const auto pick = triangles.pickByArea(0, 4, (i + 0.5f) / kPicks);
    ASSERT_TRUE(pick);
    ASSERT_LT(pick->index, 4u);
    ++picks[pick->index];
    EXPECT_NEAR(pick->probability, triangles[pick->index].area, 1e-6f);
    EXPECT_GE(pick->rest, 0.0f);
    EXPECT_LT(pick->rest, 1.0f);
  }
  EXPECT_EQ(picks[0], 0) << "a triangle of no area is never picked";
  EXPECT_NEAR(picks[1], 0.05 * kPicks, 2);
  EXPECT_NEAR(picks[2], 0.45 * kPicks, 2);
  EXPECT_NEAR(picks[3], 0.5 * kPicks, 2);
  EXPECT_FALSE(triangles.pickByArea(0, 1, 0.5f)) << "a run of no area";
  EXPECT_FALSE(triangles.pickByArea(2, 3, 0.5f)) << "a run past the list";

  kldx::GPULight mesh;
  mesh.flags = 11;
  const int32_t block[2] = {0, 4};
  std::memcpy(&mesh.kindBlock[1], block, sizeof block);
  gpu::shaders::LightRecord r;
  std::memcpy(&r, &mesh, sizeof r);
  const float3 below{0.5f, 0, 0.5f};
  double sum = 0;
  float least = 1e30f, most = 0;
  constexpr int kSteps = 200;
  for (int i = 0; i < kSteps; ++i) {
    for (int j = 0; j < kSteps; ++j) {
      const auto c =
          gpu::shaders::lightSampleAt(r, 1, below, (i + 0.5f) / kSteps, (j + 0.5f) / kSteps, nullptr, &triangles);
      ASSERT_TRUE(c);
      const float e = c->value[0] * c->direction[1];
      sum += e;
      least = std::min(least, e);
      most = std::max(most, e);
    }
  }
  const double s = std::sqrt(0.25 + 4.0);
  EXPECT_NEAR(sum / (kSteps * kSteps), 4 * 0.5 / s * std::atan(0.5 / s), 2e-3);
  // Picked uniformly, the small triangle's samples would carry ten times the
  // large ones'; by area only the distance and angles to the points differ.
  EXPECT_LT(most / least, 1.5f);
}

// A record of `kind` at the origin, its axes the world's, with kind block
// floats 140 and 144 (the projector's scales).
gpu::shaders::LightRecord projectorRecord(uint32_t flags, float scaleX, float scaleY,
                                          const KUtils::Transform& frame = {KUtils::Matrix::identity(), {}}) {
  kldx::GPULight light;
  light.flags = flags;
  light.texture = 4;
  light.emission[0] = light.emission[1] = light.emission[2] = 8;
  light.setTransform(frame);
  light.kindBlock[(140 - 132) / 4] = std::bit_cast<uint32_t>(scaleX);
  light.kindBlock[(144 - 132) / 4] = std::bit_cast<uint32_t>(scaleY);
  gpu::shaders::LightRecord r;
  std::memcpy(&r, &light, sizeof r);
  return r;
}

// Where points fall on the image of each projector kind: a spot projects
// through its falloff (1 / tan of its half angle at 140, the aspect at
// 144), a direct light straight along its axis, an omni all round it; the
// image's top (v = 1, file textures keeping their bottom row first) lies
// towards the light's +y axis.
TEST(LightSampling, APointFallsOnAProjectorsImageAsItsKindProjects) {
  // Pointing down a y-up world from 5 above the origin: its x axis the
  // world's, its y axis towards -z.
  const KUtils::Transform down{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {0, 5, 0}};
  const struct {
    const char* name;
    gpu::shaders::LightRecord light;
    float3 point;
    std::optional<std::array<float, 2>> uv;
  } cases[] = {
      {"spot on its axis", projectorRecord(4, 1, 2), {0, 0, -2}, {{0.5f, 0.5f}}},
      {"spot, +x", projectorRecord(4, 1, 2), {1, 0, -2}, {{0.75f, 0.5f}}},
      {"spot, +y with the aspect", projectorRecord(4, 1, 2), {0, 0.5f, -2}, {{0.5f, 0.75f}}},
      {"spot, at the falloff's edge", projectorRecord(4, 1, 2), {-2, 0, -2}, {{0.0f, 0.5f}}},
      {"spot, past the falloff", projectorRecord(4, 1, 2), {3, 0, -2}, std::nullopt},
      {"spot, behind", projectorRecord(4, 1, 2), {0, 0, 2}, std::nullopt},
      {"spot, at the light", projectorRecord(4, 1, 2), {0, 0, 0}, std::nullopt},
      {"spot turned down, +x", projectorRecord(4, 1, 1, down), {1, 3, 0}, {{0.75f, 0.5f}}},
      {"spot turned down, -z is the top", projectorRecord(4, 1, 1, down), {0, 3, -1}, {{0.5f, 0.75f}}},
      {"direct, any distance", projectorRecord(5, 0.5f, 0.25f), {1, 2, 7}, {{0.75f, 0.75f}}},
      {"direct, outside", projectorRecord(5, 0.5f, 0.25f), {0, -5, 0}, std::nullopt},
      // A zero falloff leaves an image of no size: it covers no point.
      {"spot of no falloff, on its axis", projectorRecord(4, 0, 0), {0, 0, -2}, std::nullopt},
      {"spot of no falloff along y", projectorRecord(4, 1, 0), {0, 0, -2}, std::nullopt},
      {"direct of no falloff, on its axis", projectorRecord(5, 0, 0), {0, 0, 3}, std::nullopt},
      {"omni, its zenith", projectorRecord(3, 0, 0), {0, 0, 5}, {{0.5f, 1.0f}}},
      {"omni, +x", projectorRecord(3, 0, 0), {2, 0, 0}, {{0.5f, 0.5f}}},
      {"omni, +y", projectorRecord(3, 0, 0), {0, 2, 0}, {{0.25f, 0.5f}}},
      {"omni, -y, below", projectorRecord(3, 0, 0), {0, -1, -1}, {{0.75f, 0.25f}}},
      {"first-family omni", projectorRecord(0, 1, 1), {0, 0, -2}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<gpu::shaders::float2> uv = gpu::shaders::projectorCoordinates(c.light, c.point);
    ASSERT_EQ(uv.has_value(), c.uv.has_value());
    if (!uv) continue;
    EXPECT_NEAR(uv->x, (*c.uv)[0], 1e-6f);
    EXPECT_NEAR(uv->y, (*c.uv)[1], 1e-6f);
  }
}

// A projector image whose texel at (u, v) is (u, v, 0.5) in slot 4 alone
// when read without wrapping, sRGB-encoded or not; with u wrapping round
// its blue is 0.25.
class GradientImage final : public gpu::shaders::LightTextureLookup {
 public:
  explicit GradientImage(bool encoded) : encoded_(encoded) {}
  std::optional<gpu::float4> texel(INT, float, float) const override { return gpu::float4{9, 9, 9, 1}; }
  std::optional<gpu::float4> edgeTexel(INT texture, float u, float v, bool wrapU) const override {
    if (texture != 4) return std::nullopt;
    return gpu::float4{u, v, wrapU ? 0.25f : 0.5f, 1};
  }
  bool srgbEncoded(INT) const override { return encoded_; }

 private:
  const bool encoded_;
};

// The projector's image scales what its light sends where the point falls
// on it, decoded from sRGB as its gamma flags say; outside the image no
// light arrives, and without an image the light is as before.
TEST(LightSampling, AProjectorsImageScalesItsLightWhereThePointFallsOnIt) {
  constexpr float kSrgbHalf = 0.21404114f, kSrgbThreeQuarters = 0.52252155f;
  constexpr uint32_t kSrgb = 1u << 18, kAuto = 1u << 19, kOvershoot = 1u << 22;
  const GradientImage linearImage(false), encodedImage(true);
  const struct {
    const char* name;
    uint32_t flags;
    INT texture;
    const gpu::shaders::LightTextureLookup* image;
    float3 point;
    std::optional<std::array<float, 3>> scale;  // of the value, over the untextured value
  } cases[] = {
      {"spot", 4, 4, &linearImage, {1, 0, -2}, {{0.75f, 0.5f, 0.5f}}},
      {"spot, sRGB", 4 | kSrgb, 4, &linearImage, {1, 0, -2}, {{kSrgbThreeQuarters, kSrgbHalf, kSrgbHalf}}},
      {"spot, automatic, linear texels", 4 | kAuto, 4, &linearImage, {1, 0, -2}, {{0.75f, 0.5f, 0.5f}}},
      {"spot, automatic, encoded texels", 4 | kAuto, 4, &encodedImage, {1, 0, -2},
       {{kSrgbThreeQuarters, kSrgbHalf, kSrgbHalf}}},
      {"spot outside its image", 4, 4, &linearImage, {3, 0, -2}, std::nullopt},
      {"spot without an image", 4, -1, &linearImage, {3, 0, -2}, {{1, 1, 1}}},
      {"spot, image not read", 4, 4, nullptr, {3, 0, -2}, {{1, 1, 1}}},
      {"spot, nothing to sample", 4, 9, &linearImage, {1, 0, -2}, {{1, 1, 1}}},
      {"spot outside, nothing to sample", 4, 9, &linearImage, {3, 0, -2}, {{1, 1, 1}}},
      // Overshoot: a spot's light reaches behind it only beyond its cone.
      {"spot behind, nothing to sample", 4 | kOvershoot, 9, &linearImage, {0, 0, 2}, {{1, 1, 1}}},
      {"direct outside, nothing to sample", 5, 9, &linearImage, {-3, 0, 3}, {{1, 1, 1}}},
      {"direct", 5, 4, &linearImage, {-0.5f, 0.5f, 3}, {{0.25f, 0.75f, 0.5f}}},
      {"direct outside its image", 5, 4, &linearImage, {-3, 0, 3}, std::nullopt},
      // Its lat-long image goes round it: u wraps across the seam.
      {"omni", 3, 4, &linearImage, {0, 2, 0}, {{0.25f, 0.5f, 0.25f}}},
      {"first-family spot", 1, 4, &linearImage, {3, 0, -2}, {{1, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gpu::shaders::LightRecord r = projectorRecord(c.flags, 1, 1);
    r.texture = -1;
    const auto plain = gpu::shaders::lightSampleAt(r, 0.5f, c.point, 0.5f, 0.5f);
    ASSERT_TRUE(plain);
    r.texture = c.texture;
    const auto shown = gpu::shaders::lightSampleAt(r, 0.5f, c.point, 0.5f, 0.5f, c.image);
    ASSERT_EQ(shown.has_value(), c.scale.has_value());
    if (!shown) continue;
    EXPECT_FLOAT_EQ(shown->distance, plain->distance);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(shown->value[k], plain->value[k] * (*c.scale)[k], 1e-5f) << k;
  }
}

// A texture red where u is below 0.5, blue elsewhere, in slot 3 alone,
// counting its reads.
class CountedHalves final : public gpu::shaders::LightTextureLookup {
 public:
  std::optional<gpu::float4> texel(INT texture, float u, float) const override {
    ++reads;
    if (texture != 3) return std::nullopt;
    return u < 0.5f ? gpu::float4{1, 0, 0, 1} : gpu::float4{0, 0, 1, 1};
  }
  // Not read for triangles.
  std::optional<gpu::float4> edgeTexel(INT, float, float, bool) const override { return std::nullopt; }
  bool srgbEncoded(INT) const override { return false; }
  mutable int reads = 0;
};

// A mesh light's triangle takes its texture's mean over the part of the
// texture its UVs cover, read at more points the more texels it covers.
TEST(LightSampling, ATrianglesTextureMeanCoversItsUVs) {
  using gpu::shaders::float2;
  const std::array<float2, 3> half{float2{0, 0}, float2{1, 0}, float2{0, 1}};
  const struct {
    const char* name;
    std::array<float2, 3> uv;
    float texels;
    int reads;
    float red;  // the blue is the rest
  } cases[] = {
      // Splits k = ceil(sqrt(texels covered)), 1 to 8; red covers 3/4 of
      // the triangle, met exactly where a split line lies on u = 0.5.
      {"large: 8 splits", half, 1e6f, 64, 48.0f / 64},
      {"10 texels: 4 splits", half, 20, 16, 12.0f / 16},
      {"9 texels: 3 splits", half, 18, 9, 7.0f / 9},
      {"one texel: its centroid alone", half, 2, 1, 1},
      {"all in the blue half", {float2{0.6f, 0}, float2{1, 0}, float2{0.6f, 1}}, 1e6f, 64, 0},
      {"one point", {float2{0.2f, 0.2f}, float2{0.2f, 0.2f}, float2{0.2f, 0.2f}}, 1e6f, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CountedHalves halves;
    const std::optional<float3> mean = gpu::shaders::triangleTextureMean(halves, 3, c.uv, c.texels);
    ASSERT_TRUE(mean);
    EXPECT_EQ(halves.reads, c.reads);
    EXPECT_NEAR((*mean)[0], c.red, 1e-5f);
    EXPECT_NEAR((*mean)[2], 1 - c.red, 1e-5f);
  }
  EXPECT_FALSE(gpu::shaders::triangleTextureMean(CountedHalves(), 5, half, 64)) << "a slot with nothing to sample";
}

// A textured mesh light's body shows its texture at the hit's UVs.
TEST(LightSampling, ATexturedMeshLightsBodyShowsItsTextureAtTheHit) {
  kldx::GPULight mesh;
  mesh.flags = 11 | (1u << 20);
  mesh.texture = 3;
  mesh.emission[0] = mesh.emission[1] = mesh.emission[2] = 2;
  gpu::shaders::LightRecord r;
  std::memcpy(&r, &mesh, sizeof r);
  const HalvesLightTexture halves;
  const float3 down{0, 0, -1}, facingUp{0, 0, 1};
  const float3 left = gpu::shaders::meshLightRadiance(r, down, facingUp, {0.25f, 0.5f}, &halves);
  EXPECT_FLOAT_EQ(left[0], 2);
  EXPECT_FLOAT_EQ(left[2], 0);
  const float3 right = gpu::shaders::meshLightRadiance(r, down, facingUp, {0.75f, 0.5f}, &halves);
  EXPECT_FLOAT_EQ(right[0], 0);
  EXPECT_FLOAT_EQ(right[2], 2);
  EXPECT_FLOAT_EQ(gpu::shaders::meshLightRadiance(r, down, facingUp)[2], 2) << "without the textures";
  EXPECT_FLOAT_EQ(gpu::shaders::meshLightRadiance(r, down, facingUp, {0.001f, 0.5f}, &halves)[2], 2)
      << "UVs tile the texture";
  EXPECT_FLOAT_EQ(gpu::shaders::meshLightRadiance(r, facingUp, facingUp, {0.25f, 0.5f}, &halves)[0], 0)
      << "from behind";
}

}  // namespace
