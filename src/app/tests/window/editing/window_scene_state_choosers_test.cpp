// The scene-state choosers over the saved cameras' thumbnails in the window
// on a private X display: a camera linked with a state from its chooser's
// menu keeps it when the scene is saved (which puts "SAVED SCENE" into the
// list), and, the scene opened again from the File menu, shows that state's
// name once more, not "NONE" or another state's.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "anim/camera_config.h"
#include "gui/browsers/scene_states_panel.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_tile.h"
#include "gui/widgets/buttons/clickable_label.h"
#include "gui/widgets/render/scene_states_chooser.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowSceneStateChoosersTest : public WindowAppTest {
 protected:
  // The States page's create button, the name typed into the window's
  // pop-up and its Create button clicked.
  void createStateNamed(const QString& name) {
    TirselSceneStatesWidget* panel = window->sceneStatesPanel();
    ASSERT_NE(panel, nullptr);
    if (!panel->isVisible()) clickRightTab(QStringLiteral("States"));
    createNamedThrough(panel->createButton(), name);
    runFor(30);
  }
  // Clicks the chooser's label and, in the menu it opens, the entry `name`.
  void pickInChooser(TirselSceneStatesChooserWidget& chooser, const QString& name) {
    bool picked = false;
    QTimer::singleShot(200, [&picked, name] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* entry : menu->actions())
        if (entry->text() == name) {
          QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
          picked = true;
          return;
        }
      menu->close();
    });
    QTest::mouseClick(&chooser.label(), Qt::LeftButton, Qt::NoModifier, chooser.label().rect().center());
    runFor(50);
    ASSERT_TRUE(picked) << name.toStdString();
  }
  TirselCameraWidget* firstTile() const {
    TirselCameraLister* lister = window->cameraLister();
    if (!lister || lister->cameraCount() == 0) return nullptr;
    return lister->tileOf(lister->cameraAt(0));
  }
};

TEST_F(WindowSceneStateChoosersTest, ACamerasStateIsNamedAgainAfterTheSceneIsOpenedAgain) {
  ASSERT_NO_FATAL_FAILURE(openCopyOf(SAMPLE_SCENE));
  const QString scene = dir.filePath("sample.klscene");
  const QString longName = QStringLiteral("Late evening with every lamp lit");
  createStateNamed(QStringLiteral("Day"));
  createStateNamed(longName);
  ASSERT_TRUE(app->sceneStateNames().contains(longName));

  TirselCameraWidget* tile = firstTile();
  ASSERT_NE(tile, nullptr);
  ASSERT_NE(tile->sceneStateChooserWidget(), nullptr);
  // A click on the thumbnail makes the camera current, whose chooser opens.
  if (!tile->sceneStateChooserWidget()->isEnabled()) {
    QWidget* thumbnail = tile->thumbnailLabel();
    QTest::mouseClick(thumbnail, Qt::LeftButton, Qt::NoModifier, QPoint(thumbnail->width() / 2, thumbnail->height() - 4));
    runFor(100);
  }
  ASSERT_TRUE(tile->sceneStateChooserWidget()->isEnabled());
  pickInChooser(*tile->sceneStateChooserWidget(), longName);
  const QString shown = tile->sceneStateChooserWidget()->label().text();
  EXPECT_NE(shown, longName) << "elided";
  EXPECT_EQ(tile->sceneStateChooserWidget()->label().toolTip(), longName);

  const QString config = dir.filePath("evening.pellorn");
  chooseFile(config);
  trigger("File", "Save Scene As...");
  runFor(200);
  ASSERT_TRUE(QFileInfo::exists(config));
  // Saving puts "SAVED SCENE" into the list: the link follows its state.
  ASSERT_TRUE(app->sceneStateNames().contains(QStringLiteral("SAVED SCENE")));
  const int linked = static_cast<int>(app->sceneStateNames().indexOf(longName));
  EXPECT_EQ(tile->cameraConfig()->sceneStateIndex, linked) << "the link kept over the save";
  EXPECT_EQ(tile->sceneStateChooserWidget()->sceneStateIndex(), linked);
  EXPECT_EQ(tile->sceneStateChooserWidget()->label().text(), shown);

  chooseFile(config);
  trigger("File", "Open Scene...");
  runFor(500);
  tile = firstTile();
  ASSERT_NE(tile, nullptr);
  ASSERT_NE(tile->sceneStateChooserWidget(), nullptr);
  EXPECT_EQ(tile->cameraConfig()->sceneStateIndex, app->sceneStateNames().indexOf(longName));
  // Made before or after the states came back, the chooser names the state.
  const QLabel& label = tile->sceneStateChooserWidget()->label();
  EXPECT_TRUE(label.text() == longName || (label.text() == shown && label.toolTip() == longName))
      << label.text().toStdString() << " (" << label.toolTip().toStdString() << ")";
}

}  // namespace
