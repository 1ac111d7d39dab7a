// Displaced meshes of a scene file: the texture on the displacement
// parameter becomes a displacement-texture material of the manager, bound to
// the mesh's structure, and the frame update's displacement moves the mesh
// by it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "gpu/testing.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/materials/material_manager.h"
#include "displaced_scene_fixture.h"

namespace kldx_test {
namespace {

// A flat quad facing +z with UVs from 0 to 0.75, and the textures it can be
// displaced by.
const char* const kDisplacedQuadPlugins = R"(
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]},
    "map_channels": {"list": [{"list": [1, {"vectors": [[0, 0, 0], [0.75, 0, 0], [0, 0.75, 0], [0.75, 0.75, 0]]},
      {"ints": [0, 1, 2, 1, 3, 2]}]}]}}},
  {"type": "TexAColor", "name": "grey", "params": {"texture": {"acolor": [0.25, 0.25, 0.25, 1]}}},
  {"type": "TexFloat", "name": "value", "params": {"input": 0.75}},
  {"type": "TexChecker", "name": "checker", "params": {}},
  {"type": "SklShaderOceanTex", "name": "ocean", "params": {"vector": 0, "wind": 3, "rgbmult": 0.2}},)";

// The node over the quad displaced by `texture` on `parameter` with amount
// 2 and shift 0.1; `extra` adds parameters of the displaced mesh.
std::string displacedQuadNode(const std::string& parameter, const std::string& texture, const std::string& extra) {
  return R"({"type": "GeomDisplacedMesh", "name": "lifted", "params": {"mesh": {"plugin": "quad"}, ")" + parameter +
         R"(": {"plugin": ")" + texture + R"("}, "displacement_amount": 2, "displacement_shift": 0.1)" + extra + R"(}},
  {"type": "Node", "name": "node", "params": {"geometry": {"plugin": "lifted"}}})";
}

// A grid of `columns` x `rows` cells over x from -halfWidth to halfWidth
// and y from y0 to y1, facing +z, as the mesh "quad", and the texture
// "value" of 0.75.
std::string gridQuadPlugins(int columns, int rows, double halfWidth, double y0, double y1) {
  std::string vertices, faces;
  for (int y = 0; y <= rows; ++y) {
    for (int x = 0; x <= columns; ++x) {
      vertices += (vertices.empty() ? "[" : ", [") + std::to_string(halfWidth * (2.0 * x / columns - 1.0)) + ", " +
                  std::to_string(y0 + (y1 - y0) * y / rows) + ", 0]";
    }
  }
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const int a = y * (columns + 1) + x, b = a + 1, c = a + columns + 1, d = c + 1;
      for (const int corner : {a, b, c, b, d, c}) faces += (faces.empty() ? "" : ", ") + std::to_string(corner);
    }
  }
  return R"({"type": "GeomStaticMesh", "name": "quad", "params": {"vertices": {"vectors": [)" + vertices +
         R"(]}, "faces": {"ints": [)" + faces + R"(]}}},
  {"type": "TexFloat", "name": "value", "params": {"input": 0.75}},)";
}

class SceneDisplacedMeshTest : public DisplacedSceneTest {
 protected:
  explicit SceneDisplacedMeshTest(int32_t width = 8, int32_t height = 8) : DisplacedSceneTest(width, height) {}
  void remakeScene() override { makeDisplacedScene({KUtils::Matrix::identity(), {0, 0, 10}}); }

  // Where a ray straight down over (x, y) meets the loaded structures; NaN
  // for a miss.
  float heightAt(float x, float y) {
    const kldx::GpuBufferRef& top = scene->loadStructures->deviceBuffers(0).kinds[0].structure;
    if (!top) return std::numeric_limits<float>::quiet_NaN();
    const gpu::testing::RayHit hit =
        gpu::testing::traceRay(d3dDevice.get(), top->resource->GetGPUVirtualAddress(), {x, y, 50}, {0, 0, -1});
    return hit.hit ? 50 - hit.t : std::numeric_limits<float>::quiet_NaN();
  }
};

TEST_F(SceneDisplacedMeshTest, TheMeshMovesAlongItsNormalByTheAmountTimesItsTexturePlusTheShift) {
  struct Sample {
    float x, y, height;
  };
  struct Case {
    const char* parameter;
    const char* texture;
    const char* extra;
    std::vector<Sample> samples;
  };
  constexpr float kHigh = 2 * 1.0f + 0.1f, kLow = 0.1f, kNearCorner = 0.995f;
  // No surface under the ray.
  constexpr float kMiss = -1.0f;
  const Case cases[] = {
      // A colour moves by its mean, a float by its value.
      {"displacement_tex_color", "grey", "", {{-0.5f, 0.1f, 0.6f}, {0.25f, 0.1f, 0.6f}, {0.75f, -0.6f, 0.6f}}},
      {"displacement_tex_float", "value", "", {{-0.5f, 0.1f, 1.6f}, {0.75f, -0.6f, 1.6f}}},
      // A vector displacement moves by amount times the colour, without the
      // shift: the quad lies at height 0.5, half a unit over in x and y.
      {"displacement_tex_color",
       "grey",
       R"(, "vector_displacement": 3)",
       {{1.4f, 1.4f, 0.5f}, {-0.4f, -0.4f, 0.5f}, {-0.6f, 0.0f, kMiss}}},
      // A checker over the quad's UVs: white at UV (0, 0) and (0.75, 0.75),
      // black at the other two corners.
      {"displacement_tex_color",
       "checker",
       "",
       {{-kNearCorner, -kNearCorner, kHigh},
        {kNearCorner, -kNearCorner, kLow},
        {-kNearCorner, kNearCorner, kLow},
        {kNearCorner, kNearCorner, kHigh}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texture);
    remakeScene();
    ASSERT_FALSE(open(
        writeScene("displaced.klscene", kDisplacedQuadPlugins + displacedQuadNode(c.parameter, c.texture, c.extra))))
        << ::testing::PrintToString(log.texts());
    ASSERT_EQ(context->geometries.size(), 1u);
    const int32_t id = context->geometries[0]->displacement().materialId;
    const kldx::MaterialManager::MaterialEx* record = materials->manager().getMaterial(id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->paramKind, 2);
    EXPECT_EQ(scene->displacement.displacedMeshes.count(context->geometries[0]), 1u) << "waits for the frame update";
    ASSERT_TRUE(buildLoadedStructures(context->geometries, *scene->loadStructures));
    frame();
    for (const Sample& s : c.samples) {
      const float height = heightAt(s.x, s.y);
      if (s.height == kMiss) {
        EXPECT_TRUE(std::isnan(height)) << s.x << ", " << s.y << ": " << height;
      } else {
        EXPECT_NEAR(height, s.height, 0.02f) << s.x << ", " << s.y;
      }
    }
  }
}

// A mesh of 51,200 triangles, more than a uniform level makes the prepass
// read-back weigh against an adaptive tessellation: the prepass's factors
// (one per triangle) keep it uniform, and the whole mesh is displaced.
TEST_F(SceneDisplacedMeshTest, ALargeMeshStaysUniformlyTessellatedAndDisplaced) {
  const std::string grid = gridQuadPlugins(160, 160, 1.0, -1.0, 1.0);
  ASSERT_FALSE(open(writeScene("large.klscene", grid + displacedQuadNode("displacement_tex_float", "value", ""))))
      << ::testing::PrintToString(log.texts());
  ASSERT_EQ(context->geometries.size(), 1u);
  ASSERT_TRUE(buildLoadedStructures(context->geometries, *scene->loadStructures));
  frame();
  EXPECT_NE(context->geometries[0]->geometry(0)->constants.subdivisionLevel, kldx::kAdaptiveSubdivision);
  for (const auto& [x, y] : {std::pair{0.3f, 0.2f}, std::pair{-0.7f, 0.55f}}) {
    EXPECT_NEAR(heightAt(x, y), 1.6f, 0.02f) << x << ", " << y;
  }
}

// A grid of 8 x 64 cells, 2 by 16 units, seen over its near edge at a
// grazing angle in a picture 64 pixels wide: its triangles are tessellated
// each by its own factor, fewer in all than the uniform level would make,
// and the displaced surface has no hole, on the cells' edges either.
// The view's pixels as a picture 64 wide has them.
class SceneDisplacedMeshSeenWide : public SceneDisplacedMeshTest {
 protected:
  SceneDisplacedMeshSeenWide() : SceneDisplacedMeshTest(64, 48) {}
};

TEST_F(SceneDisplacedMeshSeenWide, AGrazingViewTessellatesPerTriangleAndKeepsTheSurfaceWhole) {
  // Looking along +y, a little down, from half a unit before the grid.
  const KUtils::Transform grazing{{{1, 0, 0}, {0, 0.1961f, 0.9806f}, {0, -0.9806f, 0.1961f}}, {0, -0.5f, 0.45f}};
  makeDisplacedScene(grazing);
  const std::string grid = gridQuadPlugins(8, 64, 1.0, 0.0, 16.0);
  ASSERT_FALSE(open(writeScene("grazing.klscene", grid + displacedQuadNode("displacement_tex_float", "value", ""))))
      << ::testing::PrintToString(log.texts());
  ASSERT_EQ(context->geometries.size(), 1u);
  kldx::BLASWrapper& structure = *context->geometries[0];
  // The highest quality, the variable rate on.
  EXPECT_TRUE(scene->timedContent.setDisplacementOptions(true, 3));
  ASSERT_TRUE(buildLoadedStructures(context->geometries, *scene->loadStructures));
  scene->timedContent.updateViewDependentTessellation();
  frame();
  const kldx::BLASGeometry& g = *structure.geometry(0);
  ASSERT_EQ(g.constants.subdivisionLevel, kldx::kAdaptiveSubdivision);
  const int64_t adaptive = g.adaptiveTriangleCount;
  EXPECT_GT(adaptive, g.triangleCount);
  const auto expectWhole = [&] {
    // Inside cells, on their edges and diagonals, near and far.
    for (const auto& [x, y] : {std::pair{0.1f, 0.1f}, std::pair{0.25f, 0.3f}, std::pair{-0.5f, 0.5f},
                               std::pair{0.37f, 0.13f}, std::pair{0.5f, 4.0f}, std::pair{-0.63f, 9.12f},
                               std::pair{0.75f, 15.75f}, std::pair{0.125f, 0.375f}}) {
      EXPECT_NEAR(heightAt(x, y), 1.6f, 0.02f) << x << ", " << y;
    }
  };
  {
    SCOPED_TRACE("per triangle");
    expectWhole();
  }

  // The uniform rate at the same quality makes more than twice as many.
  EXPECT_TRUE(scene->timedContent.setDisplacementOptions(false, 3));
  EXPECT_TRUE(scene->dirtyRebuildPending);
  scene->timedContent.updateViewDependentTessellation();
  frame();
  const int64_t level = -g.constants.subdivisionLevel;
  ASSERT_GT(level, 0);
  EXPECT_GT(level * level * g.triangleCount, 2 * adaptive);
  SCOPED_TRACE("uniform");
  expectWhole();
}

// A displacement texture that changes with the time makes its structure
// displaced again at every time step: an ocean's waves move the mesh.
TEST_F(SceneDisplacedMeshTest, ATimeDependentTextureDisplacesItsMeshAgainAtEveryTimeStep) {
  ASSERT_FALSE(open(writeScene("ocean.klscene", kDisplacedQuadPlugins + displacedQuadNode("displacement_tex_color",
                                                                                           "ocean", ""))));
  ASSERT_EQ(context->geometries.size(), 1u);
  const int32_t id = context->geometries[0]->displacement().materialId;
  EXPECT_EQ(scene->displacement.animatedDisplacementTextures, (std::unordered_set<int32_t>{id}));
  ASSERT_TRUE(buildLoadedStructures(context->geometries, *scene->loadStructures));
  frame();
  const std::array<float, 2> place{0.25f, -0.3f};
  const float before = heightAt(place[0], place[1]);
  ASSERT_FALSE(std::isnan(before));

  scene->setAnimationTime(1.5, 255);
  scene->timedContent.updateAnimatedMeshesAndSequences(1.5);
  EXPECT_TRUE(scene->dirtyRebuildPending);
  frame();
  const float after = heightAt(place[0], place[1]);
  ASSERT_FALSE(std::isnan(after));
  EXPECT_GT(std::fabs(after - before), 1e-3f) << before << " then " << after;

  // Released, the structure leaves the texture nothing to displace: it is
  // no longer followed in time.
  scene->removal.releaseGeometry(context->geometries[0], nullptr);
  EXPECT_TRUE(scene->displacement.displacementMap.empty());
  EXPECT_TRUE(scene->displacement.animatedDisplacementTextures.empty());
}

}  // namespace
}  // namespace kldx_test
