// The engine's configuration from the user settings, the scattering mode,
// the counted library start-up.
#include "scatter/engine/cached_config.h"

#include <gtest/gtest.h>

#include <cmath>

#include "harnel/stop_exception.h"
#include "harnel/system.h"
#include "harnel/trace.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/engine/scatter_library.h"

namespace {

using namespace Harnel;
using namespace Harnel::Scatter;

// Needs a start count of 0 on entry and leaves it at 0. Two start-ups need two shutdowns: the
// first only lowers the count to 1, so the in-house library keeps running and a core can still be
// created.
TEST(ScatterLibraryStartup, IsCountedAndCoreCreationFollowsIt) {
  EXPECT_FALSE(isStarted());
  EXPECT_EQ(createScatterCore(), nullptr);
  startup();
  startup();
  EXPECT_TRUE(Lib::isStarted());
  shutdown();
  EXPECT_TRUE(isStarted());
  EXPECT_TRUE(Lib::isStarted());
  EXPECT_NE(createScatterCore(), nullptr);
  shutdown();
  EXPECT_FALSE(isStarted());
  EXPECT_FALSE(Lib::isStarted());
  EXPECT_EQ(createScatterCore(), nullptr);
}

TEST(ScatterMode, FromSelectionAndSurfaceMode) {
  EXPECT_EQ(getScatteringMode(ScatteringSelection::OneD, SurfaceMode::Uv), ScatteringMode::Spline);
  EXPECT_EQ(getScatteringMode(ScatteringSelection::TwoD, SurfaceMode::Random), ScatteringMode::SurfaceRandom);
  EXPECT_EQ(getScatteringMode(ScatteringSelection::TwoD, SurfaceMode::Uv), ScatteringMode::SurfaceUvGrid);
  EXPECT_EQ(getScatteringMode(ScatteringSelection::ThreeD, SurfaceMode::Random), ScatteringMode::VolumeRandom);
  // Either value can be undeclared, the surface mode under TwoD or the selection itself, and both
  // must stop at the same place. The function has no fallback of its own; replacing bad scene
  // values by defaults is tested through makeCachedConfig below.
  for (const auto& [selection, mode] : {std::pair{ScatteringSelection::TwoD, static_cast<SurfaceMode>(3)},
                                        std::pair{static_cast<ScatteringSelection>(5), SurfaceMode::Random}}) {
    try {
      getScatteringMode(selection, mode);
      ADD_FAILURE() << "no stop";
    } catch (const StopException& stop) {
      EXPECT_EQ(stop.line(), 1152);
      EXPECT_EQ(stop.path(), "ScatterCore/ScatterCore");
    }
  }
}

// One settings object is carried through all the modes, so whatever an earlier step enabled is
// still set later. The empty parts therefore show that the mode decides what is filled, not the
// switches alone.
TEST(ScatterCachedConfig, ModesFillTheirPartsOnly) {
  UserConfigData user;
  user.common.seed = 9;
  user.common.instanceCountLimit = 77;
  user.surfaceScattering.slopeLimitation.enabled = true;
  user.surfaceScattering.altitudeLimitation.enabled = true;
  user.common.scatteringSelection = ScatteringSelection::OneD;
  CachedConfig c = makeCachedConfig(user, {});
  EXPECT_EQ(c.seed, 9);
  EXPECT_EQ(c.instanceCountLimit, 77);
  ASSERT_TRUE(c.spline);
  EXPECT_EQ(c.spline->spacing, 0.5f);
  EXPECT_FALSE(c.amount || c.uv || c.slopeLimitation || c.altitudeLimitation);

  user.common.scatteringSelection = ScatteringSelection::TwoD;
  user.surfaceScattering.randomScattering.useDensity = true;
  user.surfaceScattering.randomScattering.instanceCount = 100;
  user.surfaceScattering.randomScattering.edgeSize = 10;
  c = makeCachedConfig(user, {});
  ASSERT_TRUE(c.amount && c.slopeLimitation && c.altitudeLimitation);
  // On a surface the density is the count over the edge squared: 100 / (10 * 10) = 1.
  EXPECT_FLOAT_EQ(std::get<1>(*c.amount), 1.0f);
  EXPECT_FALSE(c.spline || c.uv);

  user.common.scatteringSelection = ScatteringSelection::ThreeD;
  user.volumeRandomScattering.useDensity = true;
  user.volumeRandomScattering.instanceCount = 100;
  user.volumeRandomScattering.edgeSize = 10;
  c = makeCachedConfig(user, {});
  // In a volume the edge is cubed: 100 / (10 * 10 * 10) = 0.1.
  EXPECT_FLOAT_EQ(std::get<1>(*c.amount), 0.1f);
  // The slope limitation is still enabled in the settings; the volume mode leaves it out.
  EXPECT_FALSE(c.slopeLimitation);

  user.common.scatteringSelection = ScatteringSelection::TwoD;
  user.surfaceScattering.mode = SurfaceMode::Uv;
  user.surfaceScattering.uvScattering.spacing = {};
  user.surfaceScattering.uvScattering.spacing.u = 0.3f;
  user.surfaceScattering.uvScattering.spacing.v = 0.7f;
  user.surfaceScattering.uvScattering.mapChannel = 3;
  c = makeCachedConfig(user, {});
  ASSERT_TRUE(c.uv);
  EXPECT_EQ(c.uv->spacing, (Vector2{0.3f, 0.3f}));  // locked
  EXPECT_EQ(c.uv->mapChannel, 3);
  user.surfaceScattering.uvScattering.uvLock = false;
  user.surfaceScattering.uvScattering.planarMapping = true;
  c = makeCachedConfig(user, {});
  EXPECT_EQ(c.uv->spacing, (Vector2{0.3f, 0.7f}));
  // Planar mapping takes channel 0 although the settings still ask for channel 3.
  EXPECT_EQ(c.uv->mapChannel, 0);
  // Spacings the declaration cannot bound in scene data are taken at the
  // smallest one.
  for (const float asked : {0.0f, -1.0f, 1e-7f, std::nanf("")}) {
    // The lock is off by now, so v must stay at 0.7 while u is raised. NaN is among the values
    // because it fails every ordered comparison and could slip through a plain minimum check.
    user.surfaceScattering.uvScattering.spacing.u = asked;
    c = makeCachedConfig(user, {});
    EXPECT_EQ(c.uv->spacing, (Vector2{0.0001f, 0.7f})) << asked;
  }
}

TEST(ScatterCachedConfig, CollisionsCameraAndEdgeTrimming) {
  UserConfigData user;
  CachedConfig c = makeCachedConfig(user, {});
  EXPECT_FALSE(c.collisionStrictness || c.cameraClipping || c.edgeTrimmingPerformed);
  user.common.collisionDetection.avoidCollisions = true;
  user.common.collisionDetection.strictness = 2;
  user.common.cameraClipping.enabled = true;
  user.common.cameraClipping.extendView = 5;
  user.common.cameraClipping.nearFarClipping.enabled = true;
  user.common.cameraClipping.nearFarClipping.nearDistance = 3;
  user.common.cameraClipping.nearFarClipping.farDistance = 50;
  DependentConfig dependent;
  dependent.edgeTrimming = true;
  dependent.edgeTrimmingAllowed = true;
  c = makeCachedConfig(user, dependent);
  EXPECT_EQ(c.collisionStrictness, 2.0f);
  ASSERT_TRUE(c.cameraClipping && c.cameraClipping->nearFar);
  // Extending the view by 5 widens the range at both ends: near is 3 - 5 = -2, held at 0, and far
  // is 50 + 5 = 55.
  EXPECT_EQ(c.cameraClipping->nearFar->near, 0.0f);
  EXPECT_EQ(c.cameraClipping->nearFar->far, 55.0f);
  EXPECT_TRUE(c.edgeTrimmingPerformed);
  user.common.scatteringSelection = ScatteringSelection::ThreeD;
  // Both edge trimming flags are still set, so the change to the volume mode alone turns trimming
  // off.
  EXPECT_FALSE(makeCachedConfig(user, dependent).edgeTrimmingPerformed);
}

// Bad values in scene data must not stop the conversion: each is replaced by its default and
// reported in one line that names the setting by its path.
TEST(ScatterCachedConfig, AnUndeclaredEnumerationFromSceneDataTakesTheDefaultWithAWarning) {
  std::vector<std::string> lines;
  setTraceOutput([&](const std::string& line) { lines.push_back(line); });
  UserConfigData user;
  user.common.scatteringSelection = static_cast<ScatteringSelection>(99);
  user.transforms.scale.mapMode = static_cast<TransformMapMode>(-4);
  const CachedConfig c = makeCachedConfig(user, {});
  // The output is reset before any check, because a failing ASSERT returns at once and would leave
  // the trace calling a lambda that refers to a destroyed vector.
  setTraceOutput(nullptr);
  EXPECT_EQ(c.scatteringMode, ScatteringMode::SurfaceRandom);
  EXPECT_EQ(c.transforms.scale.mapMode, TransformMapMode::MapFixed);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("common.scatteringSelection"), std::string::npos);
  EXPECT_NE(lines[1].find("transforms.scale.mapMode"), std::string::npos);
}

// Being enabled is not enough. A zero orientation keeps look-at inactive, and with a free vector a
// usable orientation does not suffice either until the focus direction is set.
TEST(ScatterCachedConfig, LookAtIsActiveOnlyWithADirection) {
  TransformsData data;
  data.rotation.lookAt.enabled = true;
  data.rotation.lookAt.orientation = {0, 0, 0};
  EXPECT_FALSE(makeTransformsCachedConfig(data).lookAt.active);
  data.rotation.lookAt.orientation = {0, 3, 4};
  data.rotation.lookAt.directionType = LookAtDirectionType::FreeVector;
  EXPECT_FALSE(makeTransformsCachedConfig(data).lookAt.active);
  data.rotation.lookAt.focusDirection = {1, 0, 0};
  const TransformsCachedConfig c = makeTransformsCachedConfig(data);
  EXPECT_TRUE(c.lookAt.active);
  EXPECT_NEAR(c.lookAt.horizontalAxis.y, 1.0f, 1e-6);
  EXPECT_EQ(c.lookAt.horizontalAxis.z, 0.0f);
}

}  // namespace
