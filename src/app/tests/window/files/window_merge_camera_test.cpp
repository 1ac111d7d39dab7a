// A merge into a scene whose camera the user has moved, in the window on a
// private X display: the view stays where the user took it (the merged
// file's own camera only joins the camera list).
#include <gtest/gtest.h>

#include <QWheelEvent>

#include "test_paths.h"
#include "window_merge_fixture.h"

namespace {

class WindowMergeCameraTest : public WindowMergeTest {
 protected:
  void turnWheel(QPoint at, int notches) {
    QWidget* view = window->viewport();
    QWheelEvent event(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
  }
  static float distance(const KUtils::Transform& a, const KUtils::Transform& b) {
    return KUtils::length(a.offset - b.offset) + KUtils::length(a.m.c2 - b.m.c2);
  }
};

TEST_F(WindowMergeCameraTest, AMergeKeepsTheViewTheUserMovedTo) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  const KUtils::Transform original = renderer->renderCameraPose().transform;
  const QPoint centre = window->viewport()->rect().center();
  clickOn(*window->viewport(), centre);
  turnWheel(centre, 2);
  runFor(300);
  const KUtils::Transform moved = renderer->renderCameraPose().transform;
  ASSERT_GT(distance(moved, original), 1e-3f) << "the wheel did not move the camera";

  const size_t slotsBefore = app->cameraSlots().size();
  mergeFromFileMenu(QString(SAMPLE_SCENE));
  runFor(300);
  EXPECT_GT(app->cameraSlots().size(), slotsBefore) << "the merged file's camera joins the list";
  EXPECT_LT(distance(renderer->renderCameraPose().transform, moved), 1e-4f) << "the merge moved the view";
}

}  // namespace
