// Navigating the viewport in the window on a private X display: a look
// with the right mouse button held is one step of the camera history, which
// Edit > Undo Camera takes back; an orbit shows its pivot in the view, and
// a wheel zoom until its turns stop.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWheelEvent>

#include <QDeadlineTimer>
#include <QImage>

#include <cmath>

#include "app/render/viewport/core_viewport_rendering.h"
#include "gui/widgets/render/viewport_widget.h"
#include "kldx/hub/core/tirsel_core.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowNavigationTest : public WindowAppTest {
 protected:
  void sendMouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* view = window->viewport();
    QMouseEvent event(type, QPointF(at), QPointF(view->mapToGlobal(at)), button, held, modifiers);
    QApplication::sendEvent(view, &event);
  }
  void turnWheel(QPoint at, int notches) {
    QWidget* view = window->viewport();
    QWheelEvent event(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
  }
  // The Edit menu's `entry` chosen from the menu bar under the name it
  // shows now (Undo Camera names the step it takes back).
  void chooseFromEditMenu(const QAction& entry) {
    ASSERT_TRUE(entry.isEnabled()) << entry.text().toStdString();
    chooseFromMenuBar(QStringLiteral("Edit"), entry.text().remove(QLatin1Char('&')));
  }
  kldx::TirselCore& core() const { return dynamic_cast<CoreViewportRendering&>(*renderer).core(); }
  // Pixels of the presented frame in the pivot marker's cyan.
  int markerPixels() const {
    const QImage frame = window->viewport()->frame();
    int count = 0;
    for (int y = 0; y < frame.height(); ++y)
      for (int x = 0; x < frame.width(); ++x) {
        const QColor c = frame.pixelColor(x, y);
        count += c.red() < 100 && c.green() > 170 && c.blue() > 220 && c.green() - c.red() > 100 ? 1 : 0;
      }
    return count;
  }
  // The sample opened and its first frame shown, without a pivot marker.
  void openSampleShown() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    const QDeadlineTimer loaded(30000);
    while (window->viewport()->frame().isNull() && !loaded.hasExpired()) runFor(50);
    runFor(300);
    ASSERT_FALSE(window->viewport()->frame().isNull());
    ASSERT_EQ(markerPixels(), 0);
  }
  // Waits up to `ms` for the count of marker pixels to pass (or stay under) `least`.
  bool waitForMarker(bool shown, int least, int ms) {
    const QDeadlineTimer deadline(ms);
    do {
      if ((markerPixels() >= least) == shown) return true;
      runFor(50);
    } while (!deadline.hasExpired());
    return false;
  }
};

bool sameView(const KUtils::Transform& a, const KUtils::Transform& b) {
  const auto near = [](const KUtils::Vector& u, const KUtils::Vector& v) {
    return std::abs(u.x - v.x) < 1e-4f && std::abs(u.y - v.y) < 1e-4f && std::abs(u.z - v.z) < 1e-4f;
  };
  return near(a.m.c0, b.m.c0) && near(a.m.c1, b.m.c1) && near(a.m.c2, b.m.c2) && near(a.offset, b.offset);
}

TEST_F(WindowNavigationTest, ARightMouseLookIsUndoneByUndoCamera) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(100);
  QAction* undoCamera = menuAction("Edit", "Undo Camera");
  ASSERT_TRUE(undoCamera);
  EXPECT_FALSE(undoCamera->isEnabled());
  const KUtils::Transform start = renderer->renderCameraPose().transform;

  const QPoint centre = window->viewport()->rect().center();
  sendMouse(QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton);
  for (int step = 1; step <= 5; ++step) {
    sendMouse(QEvent::MouseMove, centre + QPoint(12 * step, 4 * step), Qt::NoButton, Qt::RightButton);
    runFor(20);
  }
  sendMouse(QEvent::MouseButtonRelease, centre + QPoint(60, 20), Qt::RightButton, Qt::NoButton);
  runFor(50);
  ASSERT_FALSE(sameView(renderer->renderCameraPose().transform, start)) << "the look did not turn the camera";

  EXPECT_TRUE(undoCamera->isEnabled());
  chooseFromEditMenu(*undoCamera);
  runFor(500);
  EXPECT_TRUE(sameView(renderer->renderCameraPose().transform, start));
}

TEST_F(WindowNavigationTest, AnOrbitShowsItsPivotInTheViewUntilTheGestureEnds) {
  openSampleShown();
  if (HasFatalFailure()) return;

  // Alt and the middle button orbit about the surface under the cursor.
  const QPoint centre = window->viewport()->rect().center();
  sendMouse(QEvent::MouseButtonPress, centre, Qt::MiddleButton, Qt::MiddleButton, Qt::AltModifier);
  for (int step = 1; step <= 3; ++step) {
    sendMouse(QEvent::MouseMove, centre + QPoint(3 * step, 0), Qt::NoButton, Qt::MiddleButton, Qt::AltModifier);
    runFor(20);
  }
  EXPECT_EQ(core().gizmoSwitches.navigationMode, 1);
  EXPECT_TRUE(waitForMarker(true, 6, 10000)) << markerPixels();
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  window->viewport()->frame().save(QString(PELLORN_SHOTS_DIR) + "/navigation_pivot_marker.png");

  // The gesture ends with the next move after the release.
  sendMouse(QEvent::MouseButtonRelease, centre + QPoint(9, 0), Qt::MiddleButton, Qt::NoButton, Qt::AltModifier);
  sendMouse(QEvent::MouseMove, centre + QPoint(12, 0), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(core().gizmoSwitches.navigationMode, -1);
  EXPECT_TRUE(waitForMarker(false, 1, 10000)) << markerPixels();
}

TEST_F(WindowNavigationTest, PickFocusPointPutsTheFocusOnTheSurfaceClicked) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  // The Camera tool panel, opened by its launcher button, holds the tool.
  const MainWindowPanelWidgets& panels = window->panelWidgets();
  QWidget* launcher = panels.launcher.bar->widgetForAction(panels.launcher.actions[kCameraToolPanel]);
  ASSERT_TRUE(launcher);
  // The button's left part: its right part drops the launcher's menu.
  clickOn(*launcher, QPoint(4, launcher->height() / 2));
  runFor(50);
  ASSERT_TRUE(panels.launcher.panels[kCameraToolPanel]->isVisible());
  QAction* pickFocus = panels.toolPanels.camera.pickFocus;
  ASSERT_TRUE(pickFocus);
  EXPECT_EQ(pickFocus->text().remove(QLatin1Char('&')), QStringLiteral("Pick Focus Point"));
  QWidget* pickButton = panels.toolPanels.camera.bar->widgetForAction(pickFocus);
  ASSERT_TRUE(pickButton);
  clickOn(*pickButton);
  EXPECT_TRUE(pickFocus->isChecked());
  QAction* undoCamera = menuAction("Edit", "Undo Camera");
  ASSERT_TRUE(undoCamera);
  const double before = app->sceneProps().camFocusDistance();
  // The sample's floor fills the lower part of the view.
  const QPoint floor(window->viewport()->width() / 2, window->viewport()->height() * 9 / 10);
  sendMouse(QEvent::MouseButtonPress, floor, Qt::LeftButton, Qt::LeftButton);
  sendMouse(QEvent::MouseButtonRelease, floor, Qt::LeftButton, Qt::NoButton);
  runFor(50);
  const double picked = app->sceneProps().camFocusDistance();
  EXPECT_GT(picked, 0.0);
  EXPECT_NE(picked, before);
  // The pick is a step of the camera history.
  chooseFromEditMenu(*undoCamera);
  runFor(500);
  EXPECT_DOUBLE_EQ(app->sceneProps().camFocusDistance(), before);
}

TEST_F(WindowNavigationTest, AWheelZoomShowsItsPivotUntilItsTurnsStop) {
  openSampleShown();
  if (HasFatalFailure()) return;
  QAction* undoCamera = menuAction("Edit", "Undo Camera");
  ASSERT_TRUE(undoCamera);
  ASSERT_FALSE(undoCamera->isEnabled());
  const KUtils::Transform start = renderer->renderCameraPose().transform;

  // Two notches towards the surface under the cursor, and the pointer
  // stays where it is.
  const QPoint centre = window->viewport()->rect().center();
  turnWheel(centre, 1);
  runFor(20);
  turnWheel(centre, 1);
  EXPECT_EQ(core().gizmoSwitches.navigationMode, 5);
  EXPECT_TRUE(waitForMarker(true, 6, 10000)) << markerPixels();
  ASSERT_FALSE(sameView(renderer->renderCameraPose().transform, start)) << "the wheel did not zoom";

  // With no further input the zoom ends: the marker goes and the zoom is
  // one camera step.
  EXPECT_TRUE(QTest::qWaitFor([&] { return core().gizmoSwitches.navigationMode == -1; }, 10000));
  EXPECT_TRUE(waitForMarker(false, 1, 10000)) << markerPixels();
  EXPECT_TRUE(undoCamera->isEnabled());
  chooseFromEditMenu(*undoCamera);
  EXPECT_TRUE(QTest::qWaitFor([&] { return sameView(renderer->renderCameraPose().transform, start); }, 5000));
}

}  // namespace
