// The render setup opened from the Tools menu on a private X display: a
// size typed that no preset names shows in the Preset box as itself.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSpinBox>
#include <QStyleOptionComboBox>

#include "gui/dialogs/render_start_dialog.h"
#include "gui/widgets/resolution_combo_box.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowRenderSetupPresetTest : public WindowAppTest {
 protected:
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

TEST_F(WindowRenderSetupPresetTest, ASizeNoPresetNamesShowsAsItself) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(300);
  chooseFromMenuBar(QStringLiteral("Tools"), QStringLiteral("High Quality Render..."));
  runFor(50);
  TirselRenderStartDialog* dialog = window->renderStartDialog();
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
  preset.grab().save(QStringLiteral(PELLORN_SHOTS_DIR "/render_setup_preset_320x180.png"));
}

}  // namespace
