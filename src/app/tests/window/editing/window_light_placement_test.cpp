// Placing a light from the window's creation tool bar on a private X
// display: leaving the light tool before the light is dropped, by Escape or
// by another tool, takes the light that followed the cursor out of the scene;
// the light that follows the cursor, the first and each next one after a
// click, is the outliner's current row and the transform rows' object.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <cmath>

#include "app/editing/app_editing_session.h"
#include "app/editing/creation/object_creation.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/transform_panel.h"
#include "gui/widgets/render/viewport_widget.h"
#include "kldx/core_editing.h"
#include "kldx/scene_editing.h"
#include "kldx/transform_tree_access.h"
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

class WindowLightPreviewTest : public WindowAppTest {
 protected:
  // The sample open on the Objects page and a point light chosen from the
  // creation bar's light menu, following the pointer over the floor; the
  // light's id, -1 when none follows it.
  int32_t placePointLight() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(200);
    clickRightTab(QStringLiteral("Objects"));
    QToolButton* lightButton = window->panelWidgets().creation.lightButton;
    if (lightButton == nullptr) return -1;
    chooseFromMenu(*lightButton, QStringLiteral("Point"));
    runFor(100);
    moveOverFloor();
    return preview();
  }
  QPoint floor() const { return {window->viewport()->width() / 2, window->viewport()->height() * 7 / 8}; }
  void moveOverFloor() {
    QTest::mouseMove(window->viewport(), floor() - QPoint(0, 4));
    runFor(30);
    QTest::mouseMove(window->viewport(), floor());
    runFor(50);
  }
  int32_t preview() const {
    ObjectCreation* creation = app->editing() ? app->editing()->objectCreation() : nullptr;
    return creation ? creation->pendingLight() : -1;
  }
  KUtils::Vector placeOf(int32_t id) { return app->editing()->core().scene().transformTree().getTransform(id).offset; }
  QDoubleSpinBox* translate(int axis) const {
    return window->panelWidgets().transformPanel.groups[TransformFieldEditing::kTranslateRow].values[static_cast<size_t>(axis)];
  }
  // The transform rows show `id`'s position.
  void expectRowsShow(int32_t id, const char* when) {
    const KUtils::Vector at = placeOf(id);
    const float axes[] = {at.x, at.y, at.z};
    for (int axis = 0; axis < 3; ++axis) {
      ASSERT_TRUE(translate(axis) && translate(axis)->isVisible()) << when;
      EXPECT_NEAR(translate(axis)->value(), static_cast<double>(axes[axis]), 0.01) << when << ", axis " << axis;
    }
  }
  // The outliner's current and only selected row is `id`'s.
  void expectCurrentRow(int32_t id, const char* when) {
    TirselTreeWidget& tree = window->sceneOutliner()->tree();
    QTreeWidgetItem* current = tree.currentItem();
    ASSERT_NE(current, nullptr) << when;
    EXPECT_EQ(current->data(0, Qt::UserRole).toInt(), id) << when;
    ASSERT_EQ(tree.selectedItems().size(), 1) << when;
    EXPECT_EQ(tree.selectedItems().front(), current) << when;
  }
};

// The light following the pointer, the first and the next after a click,
// is the outliner's current row, and the transform rows show where it
// stands: 3 typed into X puts it at 3.
TEST_F(WindowLightPreviewTest, TheLightBeingPlacedIsTheCurrentRowAndTheTransformRowsObject) {
  const int32_t first = placePointLight();
  ASSERT_GE(first, 0);
  ASSERT_GT(KUtils::length(placeOf(first)), 0.1f) << "the light did not leave the origin";
  expectCurrentRow(first, "the first light");
  expectRowsShow(first, "the first light");

  QTest::mouseClick(window->viewport(), Qt::LeftButton, Qt::NoModifier, floor());
  runFor(100);
  const int32_t next = preview();
  ASSERT_GE(next, 0);
  ASSERT_NE(next, first);
  expectCurrentRow(next, "the next light");
  expectRowsShow(next, "the next light");

  const KUtils::Vector before = placeOf(next);
  typeInto(*translate(0), QStringLiteral("3"));
  runFor(100);
  const KUtils::Vector after = placeOf(next);
  EXPECT_NEAR(after.x, 3.0f, 1e-3f);
  EXPECT_NEAR(after.y, before.y, 1e-3f);
  EXPECT_NEAR(after.z, before.z, 1e-3f);
  expectRowsShow(next, "after the typed X");
}

// A typed move of the light following the pointer that Escape then gives
// up leaves nothing to save: Quit closes without a question.
TEST_F(WindowLightPreviewTest, ATypedMoveOfAGivenUpLightIsNoChange) {
  const int32_t light = placePointLight();
  ASSERT_GE(light, 0);
  typeInto(*translate(0), QStringLiteral("3"));
  runFor(100);
  ASSERT_NEAR(placeOf(light).x, 3.0f, 0.01f);
  window->viewport()->setFocus();
  QTest::keyClick(window->viewport(), Qt::Key_Escape);
  runFor(100);
  ASSERT_LT(preview(), 0);
  const DeclinedBoxes boxes;
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  runFor(100);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
