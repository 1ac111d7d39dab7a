// The application's answers to the light lister over the program's own
// renderer and the bundled sample: its lights listed with their values,
// and a lister edit one undo step of the scene.
#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <vector>

#include "app/core_viewport_rendering.h"
#include "app_fixture.h"
#include "test_paths.h"

namespace {

class SampleSceneLightsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    makeAppOn(makeSystemRenderer({}));
    ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
  }

  // The listed light of that name; an entry with id -1 for none.
  ListedSceneLight listed(const char* name) const {
    const std::vector<ListedSceneLight> lights = app->sceneLights();
    const auto found = std::find_if(lights.begin(), lights.end(),
                                    [name](const ListedSceneLight& light) { return light.name == QLatin1String(name); });
    return found != lights.end() ? *found : ListedSceneLight{};
  }
};

TEST_F(SampleSceneLightsTest, TheRectangleLightIsListedAndSwitchingItOffIsOneUndoStep) {
  const ListedSceneLight key = listed("key_light");
  ASSERT_GE(key.id, 0);
  EXPECT_EQ(key.type, 7);
  EXPECT_FALSE(key.disc);
  EXPECT_FALSE(key.sun);
  EXPECT_TRUE(key.enabled);

  app->changeLightsWithUndo({key.id}, QByteArrayLiteral("enabled"), false);
  EXPECT_FALSE(listed("key_light").enabled);
  app->onEditUndo(false);
  EXPECT_TRUE(listed("key_light").enabled);
  app->onEditRedo(false);
  EXPECT_FALSE(listed("key_light").enabled);
}

TEST_F(SampleSceneLightsTest, IntensityEditsInARowMergeAndAColourTakesThePropertysType) {
  const ListedSceneLight key = listed("key_light");
  ASSERT_GE(key.id, 0);
  for (const double intensity : {key.intensity + 1.0, key.intensity + 2.0, key.intensity + 3.0})
    app->changeLightsWithUndo({key.id}, QByteArrayLiteral("intensity"), intensity);
  EXPECT_DOUBLE_EQ(listed("key_light").intensity, key.intensity + 3.0);
  app->onEditUndo(false);
  EXPECT_DOUBLE_EQ(listed("key_light").intensity, key.intensity);

  app->changeLightsWithUndo({key.id}, QByteArrayLiteral("color"), QColor(255, 0, 0));
  EXPECT_EQ(listed("key_light").color, QColor(255, 0, 0));
  // A value the property cannot take changes nothing.
  app->changeLightsWithUndo({key.id}, QByteArrayLiteral("color"), QStringLiteral("not a colour"));
  EXPECT_EQ(listed("key_light").color, QColor(255, 0, 0));
}

}  // namespace
