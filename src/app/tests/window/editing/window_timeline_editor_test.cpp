// The timeline editor in the window on a private X display: "Toggle
// Animation Editor" opens it beside the animation bar, saved cameras
// dropped on its camera row become shots with a transition between them,
// each drop one undo step, and the three filled tracks are photographed; a
// camera dragged there by the display's own pointer becomes a shot too.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <set>

#include "anim/camera_animation.h"
#include "anim/scene_animation.h"
#include "anim/sun_animation.h"
#include "gui/animation_bar.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_tile.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/widgets/render/camera_drag_data.h"
#include "test_paths.h"
#include "timeline_camera_drop.h"
#include "window_app_fixture.h"
#include "window_real_pointer.h"

namespace {

class WindowTimelineEditorTest : public WindowAppTest {
 protected:
  CameraConfig* slotAt(float x, const QString& name) {
    renderer->placeCamera({KUtils::Matrix::identity(), {x, 1.0f, 12.0f}}, 0.0f);
    CameraConfig* slot = app->addCameraSlot(name);
    EXPECT_TRUE(slot);
    return slot;
  }
  // A thumbnail of one colour, in place of the rendered one that may come
  // at any later frame.
  static void paintThumbnail(CameraConfig& slot, QColor colour) {
    QPixmap picture(144, 81);
    picture.fill(colour);
    slot.setPixmap(picture);
  }
};

TEST_F(WindowTimelineEditorTest, TheBarOpensTheEditorAndDroppedCamerasBecomeUndoableShots) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(100);
  CameraConfig* first = slotAt(-3.0f, "First");
  CameraConfig* second = slotAt(4.0f, "Second");
  ASSERT_TRUE(first && second);

  AnimationBar* bar = window->animationControls();
  TirselAnimationEditor* editor = window->animationEditor();
  ASSERT_TRUE(bar && editor);
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->height(), 36) << "collapsed, only the time bar and ruler";
  QToolButton* toggle = nullptr;
  for (QToolButton* button : bar->findChildren<QToolButton*>())
    if (button->defaultAction() == bar->editorAction()) toggle = button;
  ASSERT_TRUE(toggle);
  toggle->click();
  const QDeadlineTimer laidOut(5000);
  while (editor->height() != 196 && !laidOut.hasExpired()) runFor(20);
  EXPECT_TRUE(editor->isExpanded());
  EXPECT_EQ(editor->height(), 196);
  EXPECT_TRUE(bar->editorSettingsPanel()->isVisible());
  // The play button heads the editor's toolbar column.
  auto* play = editor->toolbarWidget()->findChild<QToolButton*>();
  ASSERT_TRUE(play);
  EXPECT_EQ(play->defaultAction(), bar->playAction());

  const int before = app->undoHistory().stack(false).count();
  const QRect row = editor->region(TirselAnimationEditor::RegionCameraTrack).rect;
  dropCameraOnTimeline(*editor, first, {row.center().x(), row.center().y()});
  runFor(50);
  dropCameraOnTimeline(*editor, second, {row.right() - 2, row.center().y()});
  runFor(50);
  AnimationGroupSequential& cameras = *app->animationTracks().cameras;
  ASSERT_EQ(cameras.children().size(), 3);
  EXPECT_EQ(qobject_cast<CameraAnimation*>(cameras.children()[0])->camera, first);
  EXPECT_TRUE(qobject_cast<CameraTransitionAnimation*>(cameras.children()[1])) << "an automatic transition";
  EXPECT_EQ(qobject_cast<CameraAnimation*>(cameras.children()[2])->camera, second);
  EXPECT_EQ(app->undoHistory().stack(false).count(), before + 2);

  // Slots of one view make still shots; these hold for a second each.
  for (Animation* item : cameras.children())
    if (qobject_cast<CameraAnimation*>(item)) item->setSpan(0.0, 1.0);
  // The scene's and the sun's rows filled too.
  app->animationTracks().sceneAnimation->setSpan(0.0, 2.0);
  app->animationTracks().sunAnimation->setSpan(0.0, cameras.duration());
  editor->onChange();
  runFor(100);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  paintThumbnail(*first, QColor(200, 40, 40));
  paintThumbnail(*second, QColor(40, 200, 60));
  const QPixmap shot = bar->grab();
  shot.save(QString(PELLORN_SHOTS_DIR) + "/timeline_editor.png");
  const QImage image = editor->grab().toImage();
  std::set<QRgb> colours;
  for (int x = row.left(); x <= row.right(); x += 2) colours.insert(image.pixel(x, row.center().y()));
  EXPECT_GE(colours.size(), 3u) << "the camera row shows its shots, thumbnails and transition";
  EXPECT_TRUE(colours.count(QColor(200, 40, 40).rgb()) && colours.count(QColor(40, 200, 60).rgb()))
      << "both shots' thumbnails";

  app->undoHistory().undo(false);
  runFor(50);
  EXPECT_EQ(app->animationTracks().cameras->children().size(), 1) << "one drop undone";
}

// A saved camera dragged from its tile in the camera lister by the
// display's own pointer and let go over the editor's camera row becomes a
// shot there, one undo step.
TEST_F(WindowTimelineEditorTest, ACameraDraggedByThePointerOntoTheCameraRowBecomesAShot) {
  RealPointer pointer;
  ASSERT_TRUE(pointer.usable()) << "the display offers no test extension";
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(100);
  CameraConfig* first = slotAt(-3.0f, "First");
  ASSERT_TRUE(first);
  runFor(100);
  AnimationBar* bar = window->animationControls();
  TirselAnimationEditor* editor = window->animationEditor();
  ASSERT_TRUE(bar && editor);
  QToolButton* toggle = nullptr;
  for (QToolButton* button : bar->findChildren<QToolButton*>())
    if (button->defaultAction() == bar->editorAction()) toggle = button;
  ASSERT_TRUE(toggle);
  clickOn(*toggle);
  const QDeadlineTimer laidOut(5000);
  while (!editor->isExpanded() && !laidOut.hasExpired()) runFor(20);
  ASSERT_TRUE(editor->isExpanded());
  runFor(100);
  TirselCameraWidget* tile = window->cameraLister()->tileOf(first);
  ASSERT_TRUE(tile && tile->thumbnailLabel() && tile->thumbnailLabel()->isVisible());
  QWidget& thumbnail = *tile->thumbnailLabel();
  // The lister scrolled to the tile, as a person scrolls to it.
  for (QWidget* up = tile->parentWidget(); up != nullptr; up = up->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(tile);
  runFor(100);
  const QPoint from = thumbnail.mapToGlobal(thumbnail.rect().center());
  const QPoint to = editor->mapToGlobal(editor->region(TirselAnimationEditor::RegionCameraTrack).rect.center());
  const AnimationGroupSequential& cameras = *app->animationTracks().cameras;
  const int shotsBefore = static_cast<int>(cameras.children().size());
  const int before = app->undoHistory().stack(false).count();

  pointer.moveTo(from);
  runFor(100);
  pointer.press();
  runFor(100);
  // The drag runs its own loop once the pointer has moved far enough: the
  // rest of the way and the release come from a timer inside it.
  constexpr int kSteps = 12;
  int step = 0;
  QTimer path;
  QObject::connect(&path, &QTimer::timeout, [&] {
    if (++step <= kSteps) {
      pointer.moveTo(from + (to - from) * step / kSteps);
      return;
    }
    pointer.release();
    path.stop();
  });
  path.start(40);
  pointer.moveTo(from + QPoint(12, 0));
  const QDeadlineTimer dropped(10000);
  while ((path.isActive() || static_cast<int>(cameras.children().size()) == shotsBefore) && !dropped.hasExpired())
    runFor(50);
  ASSERT_EQ(static_cast<int>(cameras.children().size()), shotsBefore + 1);
  EXPECT_EQ(qobject_cast<CameraAnimation*>(cameras.children().back())->camera, first);
  EXPECT_EQ(app->undoHistory().stack(false).count(), before + 1);
}

}  // namespace
