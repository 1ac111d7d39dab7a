#include <gtest/gtest.h>

#include <QComboBox>

#include "gui/panels/camera/camera_options.h"
#include "gui/panels/camera/camera_options_panel.h"
#include "gui/widgets/buttons/adv_setting_button.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "main_window_fixture.h"

namespace {

class MainWindowResolution : public gui_test::MainWindowTest {};

// The user's way: with the advanced settings in dialogs, the Camera page's
// toggle opens the editor beside it, a
// preset and a typed width reach the application, and the window's render
// resolution comes back into the editor.
TEST_F(MainWindowResolution, TheCameraPageToggleOpensTheEditorThatAppliesThroughTheApplication) {
  props.setAdvCamParamsDialogs(true);
  TirselMainWindow& main = makeWindow();
  main.show();
  const CameraOptionsWidgets& camera = main.panelWidgets().cameraPanel.widgets;
  ASSERT_NE(camera.resolutionToggle, nullptr);
  EXPECT_EQ(camera.resolutionPreset->itemText(0), QStringLiteral("Custom"));
  EXPECT_EQ(camera.resolutionPreset->currentIndex(), 3);
  TirselToolDialog* dialog = main.resolutionToolDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->isVisible());
  camera.resolutionToggle->click();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->stayOpen());

  TirselResolutionWidget* editor = main.resolutionWidget();
  camera.resolutionPreset->setCurrentIndex(5);  // FHD 1080p
  ASSERT_EQ(calls.resolutionChanges.size(), 1u);
  EXPECT_EQ(calls.resolutionChanges.back(), QSize(1920, 1080));
  editor->widthSpin->setValue(1000);
  EXPECT_EQ(calls.resolutionChanges.back(), QSize(1000, 562));
  EXPECT_EQ(camera.resolutionPreset->currentIndex(), 0);

  main.setRenderResolution(800, 400);
  EXPECT_EQ(editor->renderSize, QSize(800, 400));
  EXPECT_DOUBLE_EQ(editor->aspectSpin->value(), 2.0);
  EXPECT_EQ(editor->viewportSize, main.viewport()->size());

  camera.resolutionToggle->click();
  EXPECT_FALSE(dialog->isVisible());
}

// Inline, the same toggle unfolds the editor below the preset.
TEST_F(MainWindowResolution, InlineTheToggleUnfoldsTheEditorBelowThePreset) {
  TirselMainWindow& main = makeWindow();
  main.show();
  const CameraOptionsPanel& panel = main.panelWidgets().cameraPanel;
  TirselResolutionWidget* editor = main.resolutionWidget();
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->isVisible());
  panel.widgets.resolutionToggle->click();
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(panel.box->isAncestorOf(editor));
  EXPECT_FALSE(main.resolutionToolDialog()->isVisible());
  EXPECT_GT(editor->mapTo(panel.box, QPoint(0, 0)).y(),
            panel.widgets.resolutionPreset->mapTo(panel.box, QPoint(0, 0)).y());
}

}  // namespace

namespace {

// The side stacks float: leaving one hides it, which their hiders learn
// from hover events.
TEST_F(MainWindowResolution, TheSideStacksHearHoverEvents) {
  TirselMainWindow& main = makeWindow();
  for (QWidget* stack : {main.panelWidgets().leftSideBar, main.panelWidgets().rightSideBar})
    EXPECT_TRUE(stack->testAttribute(Qt::WA_Hover));
}

}  // namespace
