// The render setup opened from the Tools menu on a private X display: a
// size typed that no preset names shows in the Preset box as itself, and
// a camera's name wider than the camera box shows its start, and queued
// stills of one camera tell their outputs apart.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QStyleOptionComboBox>

#include <cstdio>

#include "gui/dialogs/render/render_queue_item_widget.h"
#include "gui/dialogs/render/render_start_dialog.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowRenderSetupBoxesTest : public WindowAppTest {
 protected:
  WindowRenderSetupBoxesTest() { keepsApplication = true; }
  // The sample opened, then the render setup, from the menu bar.
  TirselRenderStartDialog* openSampleAndSetup() {
    chooseFile(SAMPLE_SCENE);
    trigger("File", "Open Scene...");
    runFor(300);
    chooseFromMenuBar(QStringLiteral("Tools"), QStringLiteral("High Quality Render..."));
    runFor(50);
    return window->renderStartDialog();
  }
  // The pixels of the box's text field that are not its background.
  static int drawnPixels(QComboBox& box) {
    const QImage shown = box.grab().toImage();
    QStyleOptionComboBox option;
    option.initFrom(&box);
    const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    const QRgb background = shown.pixel(field.left() + 1, field.center().y());
    int drawn = 0;
    for (int y = field.top(); y <= field.bottom(); ++y)
      for (int x = field.left(); x <= field.right(); ++x) drawn += shown.pixel(x, y) != background ? 1 : 0;
    return drawn;
  }
};

TEST_F(WindowRenderSetupBoxesTest, ASizeNoPresetNamesShowsAsItself) {
  TirselRenderStartDialog* dialog = openSampleAndSetup();
  ASSERT_TRUE(dialog && dialog->isVisible());
  chooseInCombo(*dialog->resolutionPresetCombo, QStringLiteral("PC Video"));
  clickOn(*dialog->lockAspectButton);
  ASSERT_FALSE(dialog->lockAspectAction->isChecked());
  typeInto(*dialog->widthSpin, QStringLiteral("320"), Qt::Key_Tab);
  typeInto(*dialog->heightSpin, QStringLiteral("180"), Qt::Key_Tab);
  runFor(50);
  QComboBox& preset = *dialog->resolutionPresetCombo;
  EXPECT_EQ(preset.currentIndex(), -1);
  EXPECT_EQ(preset.placeholderText(), QStringLiteral("320x180"));
  EXPECT_GT(drawnPixels(preset), 20) << "the Preset box is blank";
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  preset.grab().save(QString(PELLORN_SHOTS_DIR) + "/render_setup_preset_320x180.png");
}

TEST_F(WindowRenderSetupBoxesTest, ALongCameraNameShowsItsStart) {
  TirselRenderStartDialog* dialog = openSampleAndSetup();
  ASSERT_TRUE(dialog && dialog->isVisible());
  // A still of the current view queued: its camera is saved for the queue.
  clickOn(*dialog->addToQueueButton);
  runFor(100);
  // Opened again, the setup lists that camera.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
  runFor(50);
  ASSERT_FALSE(dialog->isVisible());
  chooseFromMenuBar(QStringLiteral("Tools"), QStringLiteral("High Quality Render..."));
  runFor(50);
  ASSERT_TRUE(dialog->isVisible());
  QComboBox& cameras = *dialog->cameraCombo;
  QString queued;
  for (int row = 0; row < cameras.count(); ++row)
    if (cameras.itemText(row).endsWith(QStringLiteral("(render queue)"))) queued = cameras.itemText(row);
  ASSERT_FALSE(queued.isEmpty()) << "no camera of the queue";
  chooseInCombo(cameras, queued);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  const QImage shown = cameras.grab().toImage();
  shown.save(QString(PELLORN_SHOTS_DIR) + "/render_setup_camera_name.png");
  QStyleOptionComboBox option;
  option.initFrom(&cameras);
  const QRect field = cameras.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &cameras);
  const QRgb background = shown.pixel(field.left() + 1, field.top() + 1);
  std::printf("[ camera box ] '%s' needs %d px, the field has %d\n", qPrintable(queued),
              cameras.fontMetrics().horizontalAdvance(queued), field.width());
  // The field's first columns hold no cut glyph: the name starts inside.
  int inkAtTheEdge = 0;
  for (int y = field.top(); y <= field.bottom(); ++y) inkAtTheEdge += shown.pixel(field.left(), y) != background ? 1 : 0;
  EXPECT_EQ(inkAtTheEdge, 0) << "the name is cut at the left";
}

TEST_F(WindowRenderSetupBoxesTest, QueuedStillsOfOneCameraTellTheirOutputsApart) {
  TirselRenderStartDialog* dialog = openSampleAndSetup();
  ASSERT_TRUE(dialog && dialog->isVisible());
  const QDir scratch(QString(PELLORN_SCRATCH_DIR));
  for (const char* name : {"still.png", "still.jpg", "still.exr"}) {
    typeInto(*dialog->outputFileEdit, scratch.filePath(QString::fromLatin1(name)), Qt::Key_Tab);
    clickOn(*dialog->addToQueueButton);
    runFor(100);
  }
  QStringList rows;
  for (RenderQueueItemWidget* row : dialog->findChildren<RenderQueueItemWidget*>())
    if (row->isVisible()) rows << row->summaryLabel->text();
  ASSERT_EQ(rows.size(), 3) << rows.join(QStringLiteral(" | ")).toStdString();
  rows.removeDuplicates();
  EXPECT_EQ(rows.size(), 3) << "rows alike: " << rows.join(QStringLiteral(" | ")).toStdString();
  for (const char* name : {"still.png", "still.jpg", "still.exr"})
    EXPECT_TRUE(rows.join(QLatin1Char('\n')).contains(QLatin1String(name))) << name;
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  dialog->grab().save(QString(PELLORN_SHOTS_DIR) + "/render_setup_queued_outputs.png");
}

}  // namespace
