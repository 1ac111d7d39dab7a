// An orthographic view zoomed with the mouse wheel in the window on a
// private X display: the zoom is one step of the camera history, and
// Edit > Undo Camera gives the view its width back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QWheelEvent>

#include <cmath>

#include "gui/panels/camera/camera_options_panel.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowOrthoUndoTest : public WindowAppTest {
 protected:
  // The pointer over the viewport at `at`: a move without a button, or a
  // wheel turn of `notches`.
  void moveOverViewport(QPoint at) {
    QWidget* view = window->viewport();
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  }
  void turnWheel(QPoint at, int notches) {
    QWidget* view = window->viewport();
    QWheelEvent event(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
  }
};

TEST_F(WindowOrthoUndoTest, AWheelZoomOfAnOrthographicViewIsUndoneByUndoCamera) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  // The Camera page of the left side bar, and its camera type.
  const MainWindowPanelWidgets& panels = window->panelWidgets();
  auto* stack = static_cast<QStackedWidget*>(panels.leftSideBar);
  if (stack->currentIndex() != 0 || !stack->widget(0)->isVisible())
    QTest::mouseClick(panels.leftTabs, Qt::LeftButton, Qt::NoModifier, panels.leftTabs->tabRect(0).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack->widget(0)->isVisible(); }, 10000));
  runFor(50);
  QComboBox* type = panels.cameraPanel.widgets.cameraType;
  chooseInCombo(*type, QStringLiteral("Orthographic"));
  runFor(100);
  const double width = app->sceneProps().camOrthoWidth();
  ASSERT_GT(width, 0.0);
  QAction* undoCamera = nullptr;
  for (QMenu* menu : window->findChildren<QMenu*>())
    if (menu->title().remove(QLatin1Char('&')) == QLatin1String("Edit"))
      for (QAction* entry : menu->actions())
        if (entry->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Undo Camera"))) undoCamera = entry;
  ASSERT_TRUE(undoCamera);
  const bool undoBefore = undoCamera->isEnabled();

  // Two notches in, then the pointer moves on, which ends the zoom.
  const QPoint centre = window->viewport()->rect().center();
  moveOverViewport(centre);
  turnWheel(centre, 1);
  runFor(20);
  turnWheel(centre, 1);
  runFor(20);
  moveOverViewport(centre + QPoint(5, 0));
  runFor(50);
  const double zoomed = app->sceneProps().camOrthoWidth();
  ASSERT_LT(zoomed, width * 0.9) << "the wheel did not zoom";
  EXPECT_TRUE(undoCamera->isEnabled());

  // The entry names the step it takes back.
  trigger("Edit", undoCamera->text().remove(QLatin1Char('&')));
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(app->sceneProps().camOrthoWidth() - width) < 1e-3; }, 5000))
      << zoomed << " stayed " << app->sceneProps().camOrthoWidth() << ", not " << width;
  // The camera history holds only what came before the zoom.
  EXPECT_EQ(undoCamera->isEnabled(), undoBefore);
}

}  // namespace
