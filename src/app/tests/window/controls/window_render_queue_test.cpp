// The render queue in the window on a private X display, set up as a user
// does: two saved cameras of different views dropped on the timeline's
// camera row make two shots; the render setup offers the timeline's frames
// as a sequence, which is queued beside a still of the current view and
// started; every frame of the sequence is written, the first showing the
// first shot's view and the last the second's, the still's saved camera
// carries its queue name in the outliner too, and a still of the second
// saved camera shows that camera's view.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>

#include "anim/camera_animation.h"
#include "app/editing/app_editing_session.h"
#include "app/editing/object_editing_host.h"
#include "gui/animation_bar.h"
#include "gui/dialogs/render/render_queue_item_widget.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "gui/widgets/render/camera_drag_data.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/layout/side_bar.h"
#include "test_paths.h"
#include "timeline_camera_drop.h"
#include "window_app_fixture.h"

namespace {

class WindowRenderQueueTest : public WindowAppTest {
 protected:
  // Clicks into `field` of the window it lies in, selects its text, types
  // `text` and leaves with Tab (Return would press a dialog's default
  // button).
  static void typeIntoField(QWidget& field, const QString& text) {
    QWidget* top = field.window();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(field.width() / 3, field.height() / 2));
    ASSERT_TRUE(field.hasFocus()) << field.metaObject()->className();
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&field, text);
    QTest::keyClick(&field, Qt::Key_Tab);
  }
  static void clickOn(QWidget& widget) {
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, widget.rect().center());
  }
  // A look with the right mouse button held, dragged by `dx` pixels.
  void lookAcross(int dx) {
    QWidget* view = window->viewport();
    const QPoint centre = view->rect().center();
    const auto send = [view](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent event(type, QPointF(at), QPointF(view->mapToGlobal(at)), button, held, Qt::NoModifier);
      QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton);
    for (int step = 1; step <= 5; ++step) {
      send(QEvent::MouseMove, centre + QPoint(dx * step / 5, 0), Qt::NoButton, Qt::RightButton);
      runFor(20);
    }
    send(QEvent::MouseButtonRelease, centre + QPoint(dx, 0), Qt::RightButton, Qt::NoButton);
    runFor(50);
  }
  // Two saved cameras of views turned apart, dropped on the timeline
  // editor's camera row: two shots with a transition between them, played
  // at 2 frames a second.
  void makeTwoShotTimeline() {
    // Two saved cameras, the view turned between them.
    QAbstractButton* create = window->panelWidgets().createCamera;
    ASSERT_TRUE(create);
    if (!create->isVisible()) {
      TirselSideBar* tabs = window->panelWidgets().leftTabs;
      const int tab = tabs->tabIndexForKey(QStringLiteral("Camera"));
      ASSERT_GE(tab, 0);
      QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(tab).center());
      runFor(50);
    }
    const std::size_t before = app->cameraSlots().size();
    clickOn(*create);
    runFor(50);
    lookAcross(160);
    clickOn(*create);
    runFor(50);
    ASSERT_EQ(app->cameraSlots().size(), before + 2);
    CameraConfig* first = app->cameraSlots()[before];
    CameraConfig* second = app->cameraSlots()[before + 1];

    // The editor opened from the bar, both cameras dropped on its camera
    // row.
    AnimationBar* bar = window->animationControls();
    TirselAnimationEditor* editor = openTimelineEditor();
    ASSERT_TRUE(bar && editor);
    const QRect row = editor->region(TirselAnimationEditor::RegionCameraTrack).rect;
    dropCameraOnTimeline(*editor, first, row.center());
    runFor(50);
    dropCameraOnTimeline(*editor, second, {row.right() - 2, row.center().y()});
    runFor(50);
    ASSERT_EQ(app->animationTracks().cameras->children().size(), 3);
    ASSERT_TRUE(bar->fpsBox()->isVisible());
    typeIntoField(*bar->fpsBox(), QStringLiteral("2"));
    runFor(50);
    ASSERT_DOUBLE_EQ(app->animationTracks().root->fps(), 2.0);
    firstShot = first;
    secondShot = second;
  }
  // The mean difference of two images of one size, per channel (0-255).
  static double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return -1.0;
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QColor p = a.pixelColor(x, y);
        const QColor q = b.pixelColor(x, y);
        sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
      }
    return sum / (3.0 * a.width() * a.height());
  }

  // The saved cameras of the two shots makeTwoShotTimeline made.
  CameraConfig* firstShot = nullptr;
  CameraConfig* secondShot = nullptr;
};

TEST_F(WindowRenderQueueTest, ATwoShotTimelineQueuedAsASequenceWritesEveryFrameOfBothShots) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  ASSERT_TRUE(app->editing());
  makeTwoShotTimeline();
  CameraConfig* const first = firstShot;
  CameraConfig* const second = secondShot;
  ASSERT_TRUE(first && second);

  // The render setup offers the timeline's frames as a sequence.
  chooseFromMenuBar("Tools", "High Quality Render...");
  runFor(100);
  TirselRenderStartDialog* dialog = window->renderStartDialog();
  ASSERT_TRUE(dialog && dialog->isVisible());
  ASSERT_TRUE(dialog->sequenceRadio->isEnabled()) << "a camera animation renders as a sequence";
  clickOn(*dialog->sequenceRadio);
  ASSERT_TRUE(dialog->sequenceRadio->isChecked());
  EXPECT_EQ(dialog->firstFrameSpin->value(), 0);
  const int last = dialog->lastFrameSpin->value();
  EXPECT_EQ(last, 2) << "a transition of a second at 2 frames a second";
  EXPECT_DOUBLE_EQ(dialog->fpsSpin->value(), 2.0);
  typeIntoField(*dialog->samplesSpin, QStringLiteral("2"));
  if (dialog->lockAspectAction->isChecked()) clickOn(*dialog->lockAspectButton);
  typeIntoField(*dialog->widthSpin, QStringLiteral("160"));
  typeIntoField(*dialog->heightSpin, QStringLiteral("128"));
  const QString sequence = dir.filePath("shots.png");
  typeIntoField(*dialog->outputFileEdit, sequence);
  clickOn(*dialog->addToQueueButton);
  runFor(50);
  ASSERT_EQ(dialog->renderQueue.size(), 1);

  // A still of the current view beside it, which saves a camera for it.
  clickOn(*dialog->stillImageRadio);
  ASSERT_TRUE(dialog->stillImageRadio->isChecked());
  typeIntoField(*dialog->outputFileEdit, dir.filePath("view.png"));
  clickOn(*dialog->addToQueueButton);
  runFor(50);
  ASSERT_EQ(dialog->renderQueue.size(), 2);
  CameraConfig* queued = dialog->renderQueue[1]->camera;
  ASSERT_TRUE(queued);
  EXPECT_TRUE(queued->objectName().endsWith(" (render queue)")) << queued->objectName().toStdString();
  ASSERT_GE(queued->sceneCamera, 0) << "the saved camera has its camera object";
  const KUtils::CharString outlined = app->editing()->objects().objectName(queued->sceneCamera);
  EXPECT_EQ(std::string(outlined.ptr() ? outlined.ptr() : ""), queued->objectName().toStdString())
      << "the outliner shows the queue's name";

  // A still of the second saved camera, chosen in the list: it renders
  // that camera's view at the timeline's current time, not the first shot.
  ASSERT_TRUE(dialog->cameraCombo->isVisible());
  chooseInCombo(*dialog->cameraCombo, second->objectName());
  typeIntoField(*dialog->outputFileEdit, dir.filePath("second.png"));
  clickOn(*dialog->addToQueueButton);
  runFor(50);
  ASSERT_EQ(dialog->renderQueue.size(), 3);
  EXPECT_EQ(dialog->renderQueue[2]->camera, second);

  clickOn(*dialog->startButton);
  runFor(50);
  EXPECT_FALSE(dialog->isVisible());
  const auto written = [this] { return QDir(dir.path()).entryList({"shots*.png"}, QDir::Files, QDir::Name); };
  const int frames = last + 1;
  const QDeadlineTimer deadline(60000);
  const auto stillsWritten = [this] {
    return QFileInfo::exists(dir.filePath("view.png")) && QFileInfo::exists(dir.filePath("second.png"));
  };
  while ((written().size() < frames || !stillsWritten()) && !deadline.hasExpired()) runFor(100);
  const QStringList files = written();
  ASSERT_EQ(files.size(), frames) << files.join(' ').toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("view.png")));
  runFor(200);

  // The first frame is the first shot's view, the last the second's: the
  // two differ where the view turned, and each frame's neighbours differ
  // less than the two ends.
  const QImage opening(dir.filePath(files.front()));
  const QImage closing(dir.filePath(files.back()));
  ASSERT_EQ(opening.size(), QSize(160, 128));
  ASSERT_EQ(closing.size(), QSize(160, 128));
  const double across = meanDifference(opening, closing);
  EXPECT_GT(across, 8.0) << "both shots' views";
  for (int frame = 1; frame < frames; ++frame) {
    const double step = meanDifference(QImage(dir.filePath(files[frame - 1])), QImage(dir.filePath(files[frame])));
    EXPECT_LT(step, across) << files[frame].toStdString();
  }

  // The second camera's still shows the second shot's view.
  const QImage still(dir.filePath("second.png"));
  ASSERT_EQ(still.size(), QSize(160, 128));
  const double toSecond = meanDifference(still, closing);
  const double toFirst = meanDifference(still, opening);
  EXPECT_LT(toSecond, toFirst / 2) << "second camera's still: " << toSecond << " from its view, " << toFirst
                                   << " from the first shot's";
}

// The render setup opened before the timeline had its shots offers the
// timeline's frames once it has them. A batch started with the timeline a
// third of its length in gives it that time back, not the sequence's last
// frame.
TEST_F(WindowRenderQueueTest, TheSetupOffersTheChangedTimelineAndABatchGivesItsTimeBack) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  ASSERT_TRUE(app->editing());
  chooseFromMenuBar("Tools", "High Quality Render...");
  runFor(100);
  TirselRenderStartDialog* dialog = window->renderStartDialog();
  ASSERT_TRUE(dialog && dialog->isVisible());
  clickOn(*dialog->cancelButton);
  runFor(50);
  ASSERT_FALSE(dialog->isVisible());
  makeTwoShotTimeline();
  ASSERT_TRUE(firstShot && secondShot);
  TirselAnimationEditor& editor = *window->animationEditor();
  const QRect timeBar = editor.region(TirselAnimationEditor::RegionTimeBar).rect;
  const auto& root = app->animationTracks().root;
  // A third of the way from the timeline's start to its end handle, with
  // Shift so that the time is not snapped to a frame (the batch's last
  // frames would otherwise end there by chance).
  const int start = editor.region(TirselAnimationEditor::RegionRangeStartHandle).rect.center().x();
  const int end = editor.region(TirselAnimationEditor::RegionRangeEndHandle).rect.center().x();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::mouseClick(&editor, Qt::LeftButton, Qt::ShiftModifier, QPoint(start + (end - start) / 3, timeBar.center().y()));
  runFor(50);
  const double before = root->time();
  ASSERT_GT(before, 0.2);
  ASSERT_LT(before, 0.45);

  chooseFromMenuBar("Tools", "High Quality Render...");
  runFor(100);
  ASSERT_TRUE(dialog->isVisible());
  clickOn(*dialog->sequenceRadio);
  ASSERT_TRUE(dialog->sequenceRadio->isChecked());
  EXPECT_EQ(dialog->firstFrameSpin->value(), 0);
  EXPECT_EQ(dialog->lastFrameSpin->value(), 2) << "the timeline's second at 2 frames a second";
  typeIntoField(*dialog->samplesSpin, QStringLiteral("1"));
  if (dialog->lockAspectAction->isChecked()) clickOn(*dialog->lockAspectButton);
  typeIntoField(*dialog->widthSpin, QStringLiteral("64"));
  typeIntoField(*dialog->heightSpin, QStringLiteral("48"));
  typeIntoField(*dialog->outputFileEdit, dir.filePath("half.png"));
  clickOn(*dialog->startButton);
  runFor(50);
  const auto written = [this] { return QDir(dir.path()).entryList({"half*.png"}, QDir::Files).size(); };
  const QDeadlineTimer deadline(60000);
  while ((written() < 3 || std::abs(root->time() - before) > 1e-6) && !deadline.hasExpired()) runFor(100);
  EXPECT_EQ(written(), 3);
  EXPECT_NEAR(root->time(), before, 1e-6);
}

// The mean red, green and blue of a picture.
std::array<double, 3> meanColour(const QImage& picture) {
  std::array<double, 3> sum{};
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb p = rgb.pixel(x, y);
      sum[0] += qRed(p);
      sum[1] += qGreen(p);
      sum[2] += qBlue(p);
    }
  const double count = std::max(1, rgb.width() * rgb.height());
  for (double& level : sum) level /= count;
  return sum;
}

// The still of the current view shows the view's picture, not a black one,
// beside the setup's camera list and in its queue entry.
TEST_F(WindowRenderQueueTest, AStillOfTheCurrentViewShowsTheViewsPictureInTheSetupAndTheQueue) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  const QDeadlineTimer drawn(30000);
  while (!manyColours(window->viewport()->grab().toImage()) && !drawn.hasExpired()) runFor(50);
  runFor(500);
  const std::array<double, 3> view = meanColour(window->viewport()->grab().toImage());
  ASSERT_GT(view[0] + view[1] + view[2], 60) << "the sample is not drawn";
  const auto showsTheView = [&view](const QPixmap& picture) {
    if (picture.isNull()) return ::testing::AssertionFailure() << "no picture";
    const std::array<double, 3> shown = meanColour(picture.toImage());
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(shown[c] - view[c]) > 0.2 * view[c] + 8)
        return ::testing::AssertionFailure() << "shown " << shown[0] << ", " << shown[1] << ", " << shown[2]
                                             << "; the view " << view[0] << ", " << view[1] << ", " << view[2];
    return ::testing::AssertionSuccess();
  };

  TirselRenderStartDialog* dialog = openStillRenderSetup();
  ASSERT_TRUE(dialog) << "the render setup in its still mode";
  ASSERT_EQ(dialog->cameraCombo->currentIndex(), 0) << "the current view";
  EXPECT_TRUE(showsTheView(dialog->cameraThumbnail->pixmap()));

  typeIntoField(*dialog->outputFileEdit, dir.filePath("view.png"));
  clickOn(*dialog->addToQueueButton);
  runFor(50);
  const QList<RenderQueueItemWidget*> entries = dialog->findChildren<RenderQueueItemWidget*>();
  ASSERT_EQ(entries.size(), 1);
  EXPECT_TRUE(entries.front()->isVisible());
  EXPECT_TRUE(showsTheView(entries.front()->thumbnailLabel->pixmap()));
  clickOn(*dialog->cancelButton);
}

}  // namespace
