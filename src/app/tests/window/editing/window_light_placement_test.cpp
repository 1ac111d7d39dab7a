// Placing a light from the window's creation tool bar on a private X
// display: leaving the light tool before the light is dropped, by Escape or
// by another tool, takes the light that followed the cursor out of the scene.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include "app/editing/creation/object_creation.h"
#include "gui/widgets/render/viewport_widget.h"
#include "props/app_props.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowLightPlacementTest : public WindowAppTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The creation tool bar's light menu entry `shape`; null for none.
  QAction* lightShape(const QString& shape) const {
    for (QMenu* menu : window->findChildren<QMenu*>())
      for (QAction* entry : menu->actions())
        if (entry->text() == shape && menu->title().isEmpty()) return entry;
    return nullptr;
  }
};

TEST_P(WindowLightPlacementTest, LeavingTheLightToolRemovesTheLightThatWasNotPlaced) {
  const bool byEscape = GetParam();
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  const size_t lights = app->sceneLights().size();
  ASSERT_GT(lights, 0u);
  QAction* point = lightShape(QStringLiteral("Point"));
  ASSERT_TRUE(point);
  point->trigger();
  runFor(100);
  ASSERT_EQ(app->appProps().currentTool(), creation_tool::kPlaceLights);
  ASSERT_EQ(app->sceneLights().size(), lights + 1);

  if (byEscape) {
    window->activateWindow();
    window->viewport()->setFocus();
    QTest::keyClick(window->viewport(), Qt::Key_Escape);
  } else {
    app->appProps().setCurrentTool(creation_tool::kTranslate);
  }
  runFor(100);
  EXPECT_NE(app->appProps().currentTool(), creation_tool::kPlaceLights);
  EXPECT_EQ(app->sceneLights().size(), lights);
  // Nothing of it is left to save or to undo.
  EXPECT_FALSE(app->sceneModified());
}

INSTANTIATE_TEST_SUITE_P(EscapeOrToolChange, WindowLightPlacementTest, ::testing::Bool());

}  // namespace
