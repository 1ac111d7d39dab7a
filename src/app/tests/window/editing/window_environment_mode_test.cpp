// The Environment page's mode row in the window on a private X display:
// a new scene lights itself with the sky, and the row says so, whatever
// mode the scene before it had.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QStackedWidget>

#include "window_app_fixture.h"

namespace {

class WindowEnvironmentModeTest : public WindowAppTest {
 protected:
  // The Environment page opened from its tab, and its mode row: the list
  // that offers a solid colour.
  QComboBox* environmentMode() {
    clickRightTab(QStringLiteral("Environment"));
    const auto* stack = static_cast<QStackedWidget*>(window->panelWidgets().rightSideBar);
    for (QComboBox* box : stack->currentWidget()->findChildren<QComboBox*>())
      if (box->findText(QStringLiteral("Solid color")) >= 0) return box;
    return nullptr;
  }
};

TEST_F(WindowEnvironmentModeTest, ANewSceneShowsItsSkyInTheModeRow) {
  QComboBox* mode = environmentMode();
  ASSERT_TRUE(mode != nullptr && mode->isVisible());
  EXPECT_EQ(mode->currentText(), QStringLiteral("Sky")) << "at start";

  // A solid colour chosen, then File > New Scene, its question answered
  // Yes.
  chooseInCombo(*mode, QStringLiteral("Solid color"));
  ASSERT_EQ(mode->currentText(), QStringLiteral("Solid color"));
  if (app->sceneModified()) pressButton(QMessageBox::Yes);
  trigger("File", "New Scene");
  runFor(200);
  mode = environmentMode();
  ASSERT_TRUE(mode != nullptr);
  EXPECT_EQ(mode->currentText(), QStringLiteral("Sky"));
  EXPECT_GE(mode->currentIndex(), 0);
}

}  // namespace
