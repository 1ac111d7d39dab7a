// Water surfaces in the scene: made by kind at the top of the hierarchy,
// built as a grid in the scene's up plane that the path-tracing stage traces
// with the surface's material, re-made as their properties and the time
// change, and given back with their structures and materials.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gpu/graph/material_eval.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/graph/shading_graph_eval.h"
#include "gpu/testing.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/objects/water_surface.h"
#include "kldx/options/option_values.h"
#include "kldx/scene/scene_edit_role.h"
#include "displaced_scene_fixture.h"

namespace kldx_test {
namespace {

constexpr int32_t kWaterImageWidth = 32, kWaterImageHeight = 24;
constexpr size_t kWaterImagePixels = size_t{kWaterImageWidth} * kWaterImageHeight;
constexpr size_t kWaterCentre = size_t{kWaterImageHeight / 2} * kWaterImageWidth + kWaterImageWidth / 2;
constexpr size_t kWaterCorners[] = {0, kWaterImageWidth - 1, kWaterImagePixels - kWaterImageWidth,
                                    kWaterImagePixels - 1};
// The camera looks straight down at the origin from this height.
constexpr float kWaterCameraHeight = 10.0f;

// Two metres per unit, z up: the 10 m grid is 5 units square. The lone box
// far off keeps the loaded scene from being empty.
const char* const kWaterScenePlugins = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 2, "scene_upDir": {"vector": [0, 0, 1]}}},
  {"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
  {"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
  {"type": "GeomStaticMesh", "name": "quad", "params": {
    "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "Node", "name": "far", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "grey"},
    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 500, 500, 0]}}})";

class SceneWaterTest : public DisplacedSceneTest {
 protected:
  SceneWaterTest() : DisplacedSceneTest(kWaterImageWidth, kWaterImageHeight) {}

  // The camera looks straight down at the origin.
  void remakeScene() override { makeDisplacedScene({KUtils::Matrix::identity(), {0, 0, kWaterCameraHeight}}); }

  // Loads the scene with its units and builds it, then makes a water
  // surface as the program does and runs one frame update.
  void loadWithSurface() {
    ASSERT_FALSE(open(writeScene("water.klscene", kWaterScenePlugins)));
    ASSERT_TRUE(buildLoadedStructures(context->geometries, *scene->loadStructures));
    kldx::SceneEditRole edits(*scene);
    node = edits.createObject(kldx::ObjectKind::kWaterSurface, "Water Surface");
    ASSERT_GE(node, 0);
    surface = dynamic_cast<kldx::WaterSurfaceEx*>(scene->tree.getObject(node));
    ASSERT_NE(surface, nullptr);
    // Calm water lies on its grid; the wave test raises its own waves.
    surface->rgbmult->setValue(kldx::floatValue(0.0f));
    frame();
  }

  std::array<float, 4> pixel(size_t kind, size_t at) { return outputPixelFloats(readTraced(kind)[at]); }
  // Whether the centre ray met the surface, at the camera's height.
  bool centreHitsTheSurface() {
    if (pixel(kTracedAlbedo, kWaterCentre)[3] != 1.0f) return false;
    const float depth = pixel(kTracedNormalDepth, kWaterCentre)[3];
    return depth > kWaterCameraHeight - 0.05f && depth < kWaterCameraHeight + 0.05f;
  }
  void expectSkyAtTheCorners() {
    for (size_t corner : kWaterCorners) {
      EXPECT_EQ(pixel(kTracedAlbedo, corner)[3], 0.0f) << corner;
      EXPECT_EQ(pixel(kTracedRgb, corner)[1], gpu::shaders::kPreviewSky) << corner;
    }
  }

  kldx::MaterialManager& manager() { return materials->manager(); }
  std::string materialName(int32_t id) {
    const kldx::MaterialManager::MaterialEx* record = manager().getMaterial(id);
    return record && record->sceneName.ptr() ? record->sceneName.ptr() : "";
  }

  kldx::MovableUID node = -1;
  kldx::WaterSurfaceEx* surface = nullptr;
};

TEST_F(SceneWaterTest, AMadeSurfaceJoinsTheTimeListAndBuildsItsGridInTheScenesUpPlane) {
  loadWithSurface();
  EXPECT_EQ(surface->kind(), kldx::ObjectKind::kWaterSurface);
  EXPECT_TRUE(scene->nodeGraph.isConnected({kldx::Graph::kMovable, node, nullptr},
                                           {kldx::Graph::kTimeDependantList, 0, nullptr}));
  EXPECT_TRUE(scene->nodeGraph.isConnected({kldx::Graph::kMovable, node, nullptr},
                                           {kldx::Graph::kNewObjects, 0, nullptr}));
  // A Z-up scene gives a grid in XY, a Y-up one a grid in XZ; both 10 m at
  // 2 m per unit, and the axis stays with the surface it was made for.
  struct UpCase {
    bool yUp;
    int32_t axis;
    KUtils::Vector half;
  };
  const UpCase cases[] = {{false, 2, {2.5f, 2.5f, 0}}, {true, 1, {2.5f, 0, 2.5f}}};
  kldx::SceneEditRole edits(*scene);
  for (const UpCase& c : cases) {
    SCOPED_TRACE(c.yUp);
    scene->upDirectionFlag = c.yUp;
    const kldx::MovableUID made = edits.createObject(kldx::ObjectKind::kWaterSurface, "Water Surface");
    frame();
    auto* w = dynamic_cast<kldx::WaterSurfaceEx*>(scene->tree.getObject(made));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->upAxisAtCreation->value().asInt(), c.axis);
    ASSERT_NE(w->surfaceBLAS(), nullptr);
    EXPECT_EQ(w->surfaceBLAS()->name(), scene->tree.getName(made));
    ASSERT_EQ(w->surfaceBLAS()->getMeshStats().triangles, 8192);
    const auto [lo, hi] = w->surfaceBLAS()->computeBounds();
    EXPECT_NEAR(hi.x, c.half.x, 1e-5f);
    EXPECT_NEAR(hi.y, c.half.y, 1e-5f);
    EXPECT_NEAR(hi.z, c.half.z, 1e-5f);
    EXPECT_NEAR(lo.x, -c.half.x, 1e-5f);
  }
  EXPECT_EQ(surface->upAxisAtCreation->value().asInt(), 2);
}

TEST_F(SceneWaterTest, TheSurfaceIsTracedWithItsMaterialWhereItLiesAndTheSkyAroundIt) {
  loadWithSurface();
  EXPECT_EQ(scene->sceneState, kldx::Scene::kUsable);
  EXPECT_TRUE(surface->surfaceBLAS()->deviceData(0).built);
  EXPECT_TRUE(surface->surfaceBLAS()->deviceData(0).triangleStructure);
  traceFrame();
  // The built-in water material: no diffuse colour of its own.
  EXPECT_TRUE(centreHitsTheSurface());
  EXPECT_EQ(pixel(kTracedAlbedo, kWaterCentre), (std::array<float, 4>{0, 0, 0, 1}));
  expectSkyAtTheCorners();

  // Without it, the node has no material: the fallback grey.
  surface->useBuiltInMaterial->setValue(kldx::boolValue(false));
  frame();
  traceFrame();
  EXPECT_TRUE(centreHitsTheSurface());
  EXPECT_EQ(pixel(kTracedAlbedo, kWaterCentre), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));

  // Moved off to the side, the centre sees the sky; the node's height along
  // the up axis does not stretch the surface.
  scene->tree.setTransform(node, {KUtils::Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 4}}, {6, 0, 0}});
  scene->onMovableObjectChanged(node, kldx::ChangeBits::kTransform);
  frame();
  traceFrame();
  EXPECT_FALSE(centreHitsTheSurface());
  EXPECT_EQ(pixel(kTracedRgb, kWaterCentre)[1], gpu::shaders::kPreviewSky);
  kldx::TLASInstance moved = *scene->loadStructures->getInstance(surface->surfaceInstance());
  EXPECT_FLOAT_EQ(moved.transform.m.c2.z, 1.0f);
}

TEST_F(SceneWaterTest, TheBuiltInMaterialIsTheWaterOfTheAppearanceProperties) {
  loadWithSurface();
  const int32_t water = surface->builtInMaterialId();
  EXPECT_EQ(materialName(water), "WaterSurfaceMtl_" + std::to_string(node));
  EXPECT_TRUE(manager().getMaterial(water)->isWater);
  EXPECT_EQ(manager().getMaterial(water)->ownerAsset, scene->nonImportedAssets()->assetId);
  const kldx::HLSLBRDFData& clear = manager().brdfData(~water);
  EXPECT_EQ(clear.flags, 141u) << "white fog is no fog";
  EXPECT_FLOAT_EQ(clear.texSlots[kldx::BRDFSlot::RefractionIOR].color[1], 1.333f);

  // "Murky": a fog 15 m deep at 2 m per unit.
  surface->chooseAppearancePreset(4);
  frame();
  const kldx::HLSLBRDFData& murky = manager().brdfData(~water);
  EXPECT_EQ(surface->builtInMaterialId(), water) << "filled again in place";
  EXPECT_EQ(murky.flags, 141u | (1u << 23));
  EXPECT_FLOAT_EQ(murky.fogMultiplier, 1.0f / (15.0f * 2.0f * 100.0f));
  EXPECT_FLOAT_EQ(murky.fogColor[2], 0.85f);
  EXPECT_FLOAT_EQ(murky.texSlots[kldx::BRDFSlot::Refraction].color[0], 0.4f);
  EXPECT_FLOAT_EQ(murky.valueSlots[kldx::BRDFSlot::RefractionGlossiness].value[0], 0.85f);
  surface->fog_mult->setValue(kldx::floatValue(0.0f));
  frame();
  EXPECT_EQ(manager().brdfData(~water).fogMultiplier, std::numeric_limits<float>::max());
}

// A wave property, a time step and a move each make the displacement
// material again and bind it to the rebuilt structure; an appearance change
// does not.
TEST_F(SceneWaterTest, WavesTimeAndMovesRemakeTheDisplacementOfTheSurface) {
  loadWithSurface();
  const int32_t liveSlots = manager().liveBRDFSlots();
  const std::string name = "WaterSurfaceDisplacementMtl_" + std::to_string(node);
  struct RemakeCase {
    const char* what;
    bool remade;
  };
  const RemakeCase cases[] = {{"swell", true}, {"time", true}, {"move", true}, {"reflection", false}};
  for (const RemakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    // The manager hands the freed slot out again: a re-made material is
    // told by its new registration.
    const int32_t registration = manager().getMaterial(surface->displacementMaterialId())->registrationIndex;
    if (what == "swell") surface->wind->setValue(kldx::floatValue(7.0f));
    if (what == "time") scene->timedContent.updateAnimatedMeshesAndSequences(1.5);
    if (what == "move") {
      scene->tree.setTransform(node, {KUtils::Matrix::identity(), {0, 0, 0.5f}});
      scene->onMovableObjectChanged(node, kldx::ChangeBits::kTransform);
    }
    if (what == "reflection") surface->refl_glossiness->setValue(kldx::floatValue(0.5f));
    frame();
    const int32_t displacement = surface->displacementMaterialId();
    EXPECT_EQ(materialName(displacement), name);
    EXPECT_EQ(manager().getMaterial(displacement)->registrationIndex != registration, c.remade);
    EXPECT_EQ(surface->surfaceBLAS()->displacement().materialId, displacement);
    EXPECT_FLOAT_EQ(surface->surfaceBLAS()->displacement().amount, 1.0f);
    EXPECT_EQ(manager().liveBRDFSlots(), liveSlots);
    EXPECT_FALSE(scene->dirtyRebuildPending);
    EXPECT_EQ(scene->dirtyBLASes.size(), 0u);
  }
  // Still traced, where the move put it.
  traceFrame();
  EXPECT_EQ(pixel(kTracedAlbedo, kWaterCentre)[3], 1.0f);
  EXPECT_NEAR(pixel(kTracedNormalDepth, kWaterCentre)[3], kWaterCameraHeight - 0.5f, 0.05f);
}

// High Detail cuts each grid triangle into nine for the displacement, only
// while a displacement is bound; without it the grid keeps its triangles.
TEST_F(SceneWaterTest, HighDetailSubdividesOnlyWhileTheDisplacementIsBound) {
  loadWithSurface();
  kldx::BLASWrapper* grid = surface->surfaceBLAS();
  const auto storedLevel = [grid] { return grid->geometry(0)->constants.subdivisionLevel; };
  EXPECT_EQ(scene->waters.subdivision(grid), (kldx::SceneWater::Subdivision{}));
  EXPECT_EQ(storedLevel(), -1) << "tessellated on the GPU at its own triangles";
  log.take();
  surface->usehqtess->setValue(kldx::boolValue(true));
  frame();
  EXPECT_EQ(scene->waters.subdivision(grid), (kldx::SceneWater::Subdivision{true, 3}));
  EXPECT_EQ(storedLevel(), -3);
  const std::vector<std::string> lines = log.texts();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("producing 73728 triangles from 8192 base triangles") != std::string::npos;
  })) << ::testing::PrintToString(lines);
  scene->waters.bindDisplacementMaterial(grid, kldx::WaterScene::kNoMaterial);
  EXPECT_EQ(scene->waters.subdivision(grid), (kldx::SceneWater::Subdivision{}));
  EXPECT_EQ(grid->geometry(0)->fixedTessellationLevel, 1);
}

// The displacement material's ocean nodes lift each grid vertex along the
// up axis to the height they give at its place and the scene's time: rays
// straight down meet the surface there, the heights vary across it, and
// they move as the time goes on.
TEST_F(SceneWaterTest, TheOceanNodesLiftEachVertexToTheirHeightAtItsPlaceAndTime) {
  loadWithSurface();
  // Short, low waves: a few crests across the 5 units of the grid.
  surface->scale->setValue(kldx::floatValue(0.01f));
  surface->wind->setValue(kldx::floatValue(0.1f));
  surface->rgbmult->setValue(kldx::floatValue(0.02f));
  std::vector<float> first;
  for (const float time : {0.0f, 1.5f}) {
    SCOPED_TRACE(time);
    scene->setAnimationTime(time, 255);
    scene->timedContent.updateAnimatedMeshesAndSequences(time);
    frame();
    const int32_t id = surface->displacementMaterialId();
    const kldx::MaterialManager::MaterialEx* record = manager().getMaterial(id);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->graph, nullptr);
    const int32_t result = manager().brdfData(~id).valueSlots[kldx::BRDFSlot::Diffuse].node;
    ASSERT_GE(result, 0);

    // The graph's height at a place and the time, evaluated here from the
    // node stream.
    const std::vector<uint32_t> words(deviceGraphs->nodeStream().begin(), deviceGraphs->nodeStream().end());
    const std::vector<gpu::shaders::NodeKernel>* kernels = gpu::shaders::publishedNodeKernels();
    ASSERT_NE(kernels, nullptr);
    const auto height = [&](float x, float y) {
      gpu::shaders::ShadingPoint point;
      point.position = {x, y, 0};
      point.hasPosition = true;
      point.time = time;
      std::vector<float> locals(gpu::shaders::kGraphLocalWords, 0.0f);
      gpu::shaders::ShadingEval eval;
      eval.nodes = words.data();
      eval.nodeWords = words.size();
      eval.locals = locals.data();
      eval.localWords = locals.size();
      eval.point = &point;
      EXPECT_TRUE(
          gpu::shaders::evaluateShadingGraph(eval, *kernels, static_cast<uint32_t>(record->graph->streamStart), 0));
      return locals[static_cast<size_t>(result)];
    };

    const kldx::GpuBufferRef& top = scene->loadStructures->deviceBuffers(0).kinds[0].structure;
    ASSERT_TRUE(top);
    std::vector<float> traced;
    // Grid vertices: 64 cells over the 5 units.
    for (const int i : {3, 17, 32, 40, 61}) {
      for (const int j : {5, 29, 50}) {
        const float x = -2.5f + 5.0f * static_cast<float>(i) / 64, y = -2.5f + 5.0f * static_cast<float>(j) / 64;
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        const gpu::testing::RayHit hit =
            gpu::testing::traceRay(d3dDevice.get(), top->resource->GetGPUVirtualAddress(), {x, y, 50}, {0, 0, -1});
        ASSERT_TRUE(hit.hit);
        traced.push_back(50 - hit.t);
        EXPECT_NEAR(traced.back(), height(x, y), 1e-3f);
      }
    }
    const auto [lowest, highest] = std::minmax_element(traced.begin(), traced.end());
    EXPECT_GT(*highest - *lowest, 0.01f) << "waves, not a lifted plane";
    if (first.empty()) {
      first = traced;
    } else {
      float moved = 0;
      for (size_t k = 0; k < traced.size(); ++k) moved = std::max(moved, std::fabs(traced[k] - first[k]));
      EXPECT_GT(moved, 0.01f) << "the waves move with the time";
    }
  }
}

// A clone is a second surface with the source's values and its own
// structure and materials; deleting it takes them and leaves the source.
TEST_F(SceneWaterTest, ACloneIsASurfaceOfItsOwnAndDeletingItLeavesTheSource) {
  loadWithSurface();
  surface->wind->setValue(kldx::floatValue(4.0f));
  frame();
  const int32_t withOne = manager().liveBRDFSlots();
  kldx::SceneEditRole edits(*scene);
  kldx::TransformTree::CloneMap made;
  const kldx::MovableUID copyNode = edits.cloneObject(node, made);
  ASSERT_GE(copyNode, 0);
  frame();
  auto* copy = dynamic_cast<kldx::WaterSurfaceEx*>(scene->tree.getObject(copyNode));
  ASSERT_NE(copy, nullptr);
  EXPECT_FLOAT_EQ(copy->wind->value().asFloat(), 4.0f);
  EXPECT_TRUE(scene->nodeGraph.isConnected({kldx::Graph::kMovable, copyNode, nullptr},
                                           {kldx::Graph::kTimeDependantList, 0, nullptr}));
  ASSERT_NE(copy->surfaceBLAS(), nullptr);
  EXPECT_NE(copy->surfaceBLAS(), surface->surfaceBLAS());
  EXPECT_EQ(materialName(copy->builtInMaterialId()), "WaterSurfaceMtl_" + std::to_string(copyNode));
  EXPECT_EQ(manager().liveBRDFSlots(), withOne + 2);
  const int32_t copyStructure = copy->surfaceBLAS()->id();

  kldx::ObjectIdTable deleted;
  scene->removal.deleteObjects(copyNode, false, deleted);
  frame();
  EXPECT_EQ(scene->loadStructures->getBLAS(copyStructure), nullptr);
  EXPECT_EQ(manager().liveBRDFSlots(), withOne);
  traceFrame();
  EXPECT_TRUE(centreHitsTheSurface());
}

TEST_F(SceneWaterTest, DisablingGivesBackTheStructureAndMaterialsAndEnablingBuildsAgain) {
  loadWithSurface();
  const int32_t withSurface = manager().liveBRDFSlots();
  const int32_t firstId = surface->surfaceBLAS()->id();
  surface->enabled->setValue(kldx::boolValue(false));
  frame();
  EXPECT_EQ(surface->surfaceBLAS(), nullptr);
  EXPECT_EQ(surface->surfaceInstance(), -1);
  EXPECT_EQ(scene->loadStructures->getBLAS(firstId), nullptr);
  EXPECT_EQ(surface->builtInMaterialId(), kldx::WaterScene::kNoMaterial);
  EXPECT_EQ(manager().liveBRDFSlots(), withSurface - 2) << "the shared grey stays";
  traceFrame();
  EXPECT_FALSE(centreHitsTheSurface());

  surface->enabled->setValue(kldx::boolValue(true));
  frame();
  ASSERT_NE(surface->surfaceBLAS(), nullptr);
  EXPECT_EQ(manager().liveBRDFSlots(), withSurface);
  traceFrame();
  EXPECT_TRUE(centreHitsTheSurface());

  // The scene's clear takes the object with its structure and materials;
  // the manager's shared grey is the only material left.
  scene->clear(kldx::Scene::kUsable);
  EXPECT_EQ(manager().liveBRDFSlots(), 1);
}

}  // namespace
}  // namespace kldx_test
