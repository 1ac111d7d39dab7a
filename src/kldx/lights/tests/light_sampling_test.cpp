// The shaders' light picking over trees the light tree builds: leaf
// probabilities, their sum, sampled frequencies, and what a picked light
// contributes.

#include "gpu/light_sampling.h"

#include <gtest/gtest.h>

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
// slot 3 alone has one.
class HalvesLightTexture final : public gpu::shaders::LightTextureLookup {
 public:
  std::optional<gpu::float4> texel(INT texture, float u, float) const override {
    if (texture != 3) return std::nullopt;
    return u < 0.5f ? gpu::float4{1, 0, 0, 1} : gpu::float4{0, 0, 1, 1};
  }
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

// A mesh light's sample falls on one of its own triangles, which emits
// towards the side its normal faces; averaged over its points it gives the
// square's irradiance.
TEST(LightSampling, AMeshLightIsSampledOverItsTriangles) {
  kldx::GPULight mesh;
  mesh.flags = 11;
  mesh.emission[0] = mesh.emission[1] = mesh.emission[2] = 1;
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

}  // namespace
