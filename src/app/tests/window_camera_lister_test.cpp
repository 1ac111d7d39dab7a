// The camera lister of the Camera page on a private X display, over the
// bundled sample: two cameras made with the lister's create button go into
// a group made with its new-group button (by drops, as a drag ends), the
// group is saved with the configuration and comes back when it is opened.
// The lister is photographed for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "gui/widgets/camera_drag_data.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_tile.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowCameraListerTest : public WindowAppTest {
 protected:
  static void showPageOf(QWidget* widget) {
    for (QWidget* child = widget; child != nullptr && child->parentWidget() != nullptr; child = child->parentWidget()) {
      if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget())) stack->setCurrentWidget(child);
    }
  }
  // A drop on the group, as a drag of the camera's tile ends there.
  static void dropInto(TirselCameraGroup* group, CameraConfig* cam) {
    TirselMimeData data(CameraConfigGroupIdxPair{cam, cam->cameraGroupIndex});
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(group)->event(&drop);
  }
  QTemporaryDir dir;
};

TEST_F(WindowCameraListerTest, TwoNewCamerasInAGroupComeBackWithTheSavedConfiguration) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(150);
  TirselCameraLister* lister = window->cameraLister();
  ASSERT_NE(lister, nullptr);
  const int before = lister->cameraCount();
  ASSERT_NE(window->panelWidgets().createCamera, nullptr);
  window->panelWidgets().createCamera->click();
  window->panelWidgets().createCamera->click();
  runFor(50);
  ASSERT_EQ(lister->cameraCount(), before + 2);
  CameraConfig* first = lister->cameraAt(before);
  CameraConfig* second = lister->cameraAt(before + 1);
  auto* newGroup = window->findChild<QAbstractButton*>(QStringLiteral("newCameraGroup"));
  ASSERT_NE(newGroup, nullptr);
  int created = 0;
  const QObject scope;  // ends the connection with the local it counts in
  QObject::connect(window, &TirselMainWindow::cameraGroupCreated, &scope, [&created] { ++created; });
  newGroup->click();
  ASSERT_EQ(lister->cameraGroups().size(), 1);
  EXPECT_EQ(created, 1);
  TirselCameraGroup* group = lister->cameraGroups()[0];
  dropInto(group, first);
  dropInto(group, second);
  ASSERT_EQ(group->tiles()->tileList().size(), 2);
  EXPECT_EQ(first->cameraGroupIndex, 0);
  const std::vector<kldx::CameraGroupEntry> groups = app->cameraGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].count, 2);
  EXPECT_STREQ(groups[0].name.ptr(), "Group 0");
  // The application's order is the lister's: the grouped cameras last.
  ASSERT_EQ(app->cameraSlots().size(), static_cast<size_t>(before + 2));
  EXPECT_EQ(app->cameraSlots()[static_cast<size_t>(before)], first);
  showPageOf(lister);
  runFor(100);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  EXPECT_TRUE(window->grab().save(QStringLiteral(PELLORN_SHOTS_DIR "/camera_lister.png")));

  const QString saved = dir.filePath(QStringLiteral("groups.pellorn"));
  chooseFile(saved);
  trigger("File", "Save Scene As...");
  ASSERT_TRUE(QFileInfo::exists(saved));
  trigger("File", "New Scene");
  EXPECT_EQ(lister->cameraGroups().size(), 0);
  chooseFile(saved);
  trigger("File", "Open Scene...");
  runFor(100);
  ASSERT_EQ(lister->cameraGroups().size(), 1);
  EXPECT_EQ(lister->cameraGroups()[0]->headerControl()->groupName(), QStringLiteral("Group 0"));
  EXPECT_EQ(lister->cameraGroups()[0]->tiles()->tileList().size(), 2);
}

}  // namespace
