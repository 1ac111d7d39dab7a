// A new scene time reaches what depends on it without keyed animation: the
// frame of light image sequences, water surfaces, and the view-dependent
// tessellation of displaced structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/light_ex.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "object_kind_probe.h"
#include "scene_fixture.h"

namespace kldx_test {
namespace {

// The scene is 4 by 4, and the tessellation test below divides the field of view by that width of
// 4, so the two must change together. The light set belongs to the scene; the fixture keeps a
// plain pointer to it.
class SceneTimeUpdateTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    makeReadyScene(4, 4);
    scene->createMainTopLevel();
    lights = scene->ownLights();
    ASSERT_TRUE(lights);
  }
  // A light whose projector shows an image sequence.
  kldx::LightEx& sequenceLight() {
    kldx::LightEx& light = *lights->lightAt(lights->allocateLightIndex(true));
    lights->setProjectorAnimated(light, true);
    return light;
  }

  // An object of `kind` on a node of its own, in the time-dependent list
  // when `listed`.
  kldx::MovableUID timedObject(int32_t kind, bool listed) {
    // The -1 stands where other nodes pass an instance index, so this node has no top-level
    // instance and is known through its object and, if listed, its list entry.
    const kldx::MovableUID id = scene->tree.addNode({KUtils::Matrix::identity(), {}}, {}, "timed", "", kldx::kRootId,
                                                    false, -1, kldx::Graph::kFlagProgram);
    // The tree owns it.
    scene->tree.setObject(id, new ObjectKindProbe(kind, *scene, id));
    if (listed) {
      scene->graph().connect({kldx::Graph::kMovable, id, nullptr}, {kldx::Graph::kTimeDependantList, 0, nullptr},
                             kldx::Graph::kFlagProgram);
    }
    return id;
  }

  kldx::SceneLightSet* lights = nullptr;
};

TEST_F(SceneTimeUpdateTest, WithoutTimeDependentContentNothingChanges) {
  timedObject(kldx::ObjectKind::kWaterSurface, false);
  // Creating the node may already have marked something as changed. Clearing both records first
  // means that a mark found below comes from the update itself.
  scene->changedObjects.clear();
  scene->lightsChanged = false;
  EXPECT_FALSE(scene->timedContent.updateAnimatedMeshesAndSequences(1.0));
  EXPECT_FALSE(scene->lightsChanged);
  EXPECT_TRUE(scene->changedObjects.empty());
}

TEST_F(SceneTimeUpdateTest, SequenceFramesRoundToAThousandthOfAFrameFirst) {
  const struct {
    double seconds;
    double framesPerSecond;
    int32_t frame;
  } cases[] = {
      {1.0, 24.0, 24},
      {1.02, 24.0, 24},   // 24.48
      {1.021, 24.0, 25},  // 24.504
      {0.0, 24.0, 0},
      {1.0, 30.0, 30},
      // 12.4996 is 12.5 to a thousandth, which rounds up.
      {12.4996 / 24.0, 24.0, 13},
  };
  // 1.02 s at 24 frames per second is 24.48 and gives 24, while 1.021 s is 24.504 and gives 25. In
  // the last row 12.4996 first becomes 12.500 and then 13; rounding straight to a whole frame
  // would give 12.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(kldx::SceneTimedContent::sequenceFrameAt(c.seconds, c.framesPerSecond), c.frame);
  }
}

TEST_F(SceneTimeUpdateTest, LightSequencesShowTheFrameOfTheTimeAtTheScenesRate) {
  kldx::LightEx& light = sequenceLight();
  scene->animation.frameRate = 24.0;
  const struct {
    double seconds;
    int32_t frame;
  } times[] = {{1.0, 24}, {1.02, 24}, {1.021, 25}};
  for (const auto& t : times) {
    SCOPED_TRACE(t.seconds);
    scene->lightsChanged = false;
    // 1.0 s and 1.02 s both give frame 24, so without this reset the second pass would succeed
    // even if nothing were written.
    light.imageSequence.currentFrame = -1;
    // The result is false although the sequence moved to another frame: the change is told through
    // lightsChanged, and a caller that looks at the result alone would miss it.
    EXPECT_FALSE(scene->timedContent.updateAnimatedMeshesAndSequences(t.seconds));
    EXPECT_EQ(light.imageSequence.currentFrame, t.frame);
    EXPECT_TRUE(scene->lightsChanged);
  }
  // The scene's rate drives every sequence.
  scene->animation.frameRate = 30.0;
  scene->timedContent.updateAnimatedMeshesAndSequences(1.0);
  EXPECT_EQ(light.imageSequence.currentFrame, 30);
}

TEST_F(SceneTimeUpdateTest, ListedWaterSurfacesAreMarkedForTheNewTime) {
  const kldx::MovableUID water = timedObject(kldx::ObjectKind::kWaterSurface, true);
  const kldx::MovableUID unlisted = timedObject(kldx::ObjectKind::kWaterSurface, false);
  const kldx::MovableUID decal = timedObject(kldx::ObjectKind::kDecal, true);
  scene->changedObjects.clear();
  scene->timedContent.updateAnimatedMeshesAndSequences(2.0);
  ASSERT_TRUE(scene->changedObjects.contains(water));
  // Equality instead of a bit test: no change bit besides the time may be set.
  EXPECT_EQ(scene->changedObjects.at(water), kldx::ChangeBits::kAnimationTime);
  EXPECT_FALSE(scene->changedObjects.contains(unlisted));
  EXPECT_FALSE(scene->changedObjects.contains(decal));
}

TEST_F(SceneTimeUpdateTest, DisplacedStructuresAreRetessellatedForTheRenderCameraAndItsPixelAngle) {
  kldx::TLASWrapper& top = *scene->loadStructures;
  kldx::BLASWrapper* displaced = top.createBLAS("displaced", nullptr);
  ASSERT_GE(displaced->addCubeGeometry(2.0f), 0);
  kldx::BLASGeometry& g = *displaced->firstGeometry();
  // Both structures hold a cube made with the same size, and these hand-set values tell them
  // apart. The plain one is the counter-example that must stay out of dirtyBLASes.
  g.constants.subdivisionLevel = -1;
  g.triangleCount = 100;
  g.meanTrianglePerimeter = 10;
  g.tessellationEdgeScale = 0.01f;
  g.objectScale = 1;
  g.tessellationQuality = 2;
  kldx::BLASWrapper* plain = top.createBLAS("plain", nullptr);
  ASSERT_GE(plain->addCubeGeometry(2.0f), 0);
  const KUtils::Transform origin{KUtils::Matrix::identity(), {}};
  ASSERT_GE(top.addInstance(displaced, &origin, 0, nullptr, nullptr), 0);
  ASSERT_GE(top.addInstance(plain, &origin, 0, nullptr, nullptr), 0);
  scene->renderCam->transform.offset = {10, 0, 0};
  scene->dirtyRebuildPending = false;

  scene->timedContent.updateViewDependentTessellation();
  EXPECT_TRUE(scene->dirtyBLASes.contains(displaced));
  EXPECT_FALSE(scene->dirtyBLASes.contains(plain));
  EXPECT_TRUE(scene->dirtyRebuildPending);
  // The nearest corner of the box stands d away; the view there spans
  // tan(half the angle of one of the 4 pixels) x 4d.
  const auto [lo, hi] = displaced->computeBounds();
  // The camera stands on the x axis at 10, so the nearest corner is one with the largest x. If the
  // box reached 1 on each axis, d would be the root of 81 + 1 + 1, about 9.11.
  const float d = std::sqrt((10 - hi.x) * (10 - hi.x) + hi.y * hi.y + hi.z * hi.z);
  const float pixelAngle = scene->renderCam->getEffectiveFov() / 4.0f;
  EXPECT_NEAR(g.lastViewSize, std::tan(pixelAngle * 0.5f) * 4 * d, 1e-4f);

  // Without a render width there is no angle per pixel.
  scene->dirtyBLASes.clear();
  scene->dirtyRebuildPending = false;
  scene->renderCam->renderWidth = 0;
  scene->timedContent.updateViewDependentTessellation();
  EXPECT_EQ(scene->dirtyBLASes.size(), 0u);
  EXPECT_FALSE(scene->dirtyRebuildPending);
}

TEST_F(SceneTimeUpdateTest, TheRenderingRolesTimeChangeReachesTheSequences) {
  kldx::LightEx& light = sequenceLight();
  // The scene is handed to the adapter, so the fixture's own pointer must not be used after this
  // line. The light was fetched before and is reached through its reference.
  kldx::SceneRenderingAdapter adapter(std::move(scene));
  EXPECT_FALSE(adapter.setAnimationTime(1.021));
  EXPECT_EQ(light.imageSequence.currentFrame, 25);
  // The same time again is no change.
  light.imageSequence.currentFrame = -1;
  // A second update would overwrite the -1 with 25, so its survival shows that a repeated time
  // stops before the sequences.
  adapter.setAnimationTime(1.021);
  EXPECT_EQ(light.imageSequence.currentFrame, -1);
}

}  // namespace
}  // namespace kldx_test
