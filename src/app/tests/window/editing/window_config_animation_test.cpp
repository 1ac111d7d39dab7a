// A configuration saved from the window keeps the animation as the user left
// it: the time clicked on the timeline, the playback speed typed and the
// timeline editor's time display chosen are written to the file, and
// opening the file again brings the time back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "anim/animation_group.h"
#include "gui/animation_bar.h"
#include "gui/timeline/tirsel_animation_editor.h"
#include "keyed_quad_scene.h"
#include "window_app_fixture.h"

namespace {

class WindowConfigAnimationTest : public WindowAppTest {
 protected:
  QJsonObject savedOptions(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("additional_options")).toObject();
  }
};

TEST_F(WindowConfigAnimationTest, TheTimeSpeedAndTimeDisplayAreSavedAndTheTimeComesBack) {
  const QString scene = dir.filePath("keyed.klscene");
  ASSERT_TRUE(writeKeyedScene(scene));
  chooseFile(scene);
  trigger("File", "Open Scene...");
  runFor(300);
  AnimationBar& bar = *window->animationControls();
  // The editor's settings show with the editor.
  if (!bar.editorSettingsPanel()->isVisible()) bar.editorAction()->trigger();
  runFor(100);
  ASSERT_TRUE(bar.timeDisplayBox()->isVisible());
  chooseInCombo(*bar.timeDisplayBox(), bar.timeDisplayBox()->itemText(bar.timeDisplayBox()->findData(1)));
  typeInto(*bar.speedBox(), QStringLiteral("0.5"));
  TirselAnimationEditor& editor = *window->animationEditor();
  const QRect timeBar = editor.region(TirselAnimationEditor::RegionTimeBar).rect;
  clickOn(editor, QPoint(timeBar.left() + static_cast<int>(0.6 * (timeBar.width() - 1)), timeBar.center().y()));
  const double clicked = app->animationTracks().root->time();
  ASSERT_GT(clicked, 0.1);

  const QString saved = dir.filePath("keyed.pellorn");
  chooseFile(saved);
  trigger("File", "Save Scene As...");
  const QJsonObject options = savedOptions(saved);
  EXPECT_NEAR(options.value(QStringLiteral("anim_current_time")).toDouble(-1), clicked, 1e-6);
  EXPECT_NEAR(options.value(QStringLiteral("anim_mult_playback_speed")).toDouble(-1), 0.5, 1e-9);
  EXPECT_EQ(options.value(QStringLiteral("anim_ed_time_display")).toInt(-1), 1);

  // Opened again, the configuration puts the timeline back at that time.
  trigger("File", "New Scene");
  runFor(200);
  chooseFile(saved);
  trigger("File", "Open Scene...");
  runFor(300);
  EXPECT_NEAR(app->animationTracks().root->time(), clicked, 1e-6);
  EXPECT_NEAR(bar.speedBox()->value(), 0.5, 1e-9);
}

}  // namespace
