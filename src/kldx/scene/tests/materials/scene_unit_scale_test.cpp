// The scene's unit scale as its materials read it from the material
// manager: from the scene's making on, and across a clear.
#include <gtest/gtest.h>

#include "kldx/materials/material_manager.h"
#include "kldx/scene/scene.h"
#include "scene_file_fixture.h"

namespace kldx_test {
namespace {

class SceneUnitScaleTest : public SceneFileTest {
 protected:
  float sharedScale() const { return materials->manager().getSceneScale(scene->sceneIndex); }
};

TEST_F(SceneUnitScaleTest, TheManagerKnowsTheScalesOfScenesWithAndWithoutUnitSettings) {
  // A scene without unit settings: the default scale.
  EXPECT_FLOAT_EQ(sharedScale(), scene->metresPerUnit);
  EXPECT_FLOAT_EQ(sharedScale(), 0.01f);
  const KUtils::ErrorCode error = open(writeScene(
      "units.klscene", R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 2}})"));
  ASSERT_FALSE(error) << error.toString().ptr();
  EXPECT_FLOAT_EQ(sharedScale(), 2.0f);
  // The clear keeps the scene's scale, and so does the manager.
  scene->clear(kldx::Scene::kUsable);
  EXPECT_FLOAT_EQ(sharedScale(), scene->metresPerUnit);
  EXPECT_FLOAT_EQ(sharedScale(), 2.0f);
}

}  // namespace
}  // namespace kldx_test
