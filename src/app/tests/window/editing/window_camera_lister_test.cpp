// The camera lister of the Camera page on a private X display, over the
// bundled sample: two cameras made with the lister's create button go into
// a group made with its new-group button (by drops, as a drag ends), the
// group is saved with the configuration and comes back when it is opened.
// The lister is photographed for a person to look at. A scene camera
// deleted in the outliner takes its tile, one deleted from its tile takes
// its outliner row. A camera saved in the window gets an outliner row of
// its own, which comes back once with the saved configuration.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include "gui/browsers/scene_outliner.h"
#include "gui/widgets/render/camera_drag_data.h"
#include "gui/widgets/buttons/delete_tool_button.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_tile.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

class WindowCameraListerTest : public WindowAppTest {
 protected:
  // The Camera page's tab and then its button that saves the view as a
  // new camera, clicked.
  void clickCreateCamera() {
    QAbstractButton* create = window->panelWidgets().createCamera;
    ASSERT_NE(create, nullptr);
    if (!create->isVisible()) clickSideTab(false, QStringLiteral("Camera"));
    clickOn(*create);
    runFor(30);
  }
  // A drop on the group, as a drag of the camera's tile ends there.
  static void dropInto(TirselCameraGroup* group, CameraConfig* cam) {
    TirselMimeData data(CameraConfigGroupIdxPair{cam, cam->cameraGroupIndex});
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(group)->event(&drop);
  }
  // The sample with two more cameras of its own, "Top" and "Side".
  QString sampleWithCameras() const {
    QFile sample(QString(SAMPLE_SCENE));
    EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
    QByteArray text = sample.readAll();
    const QByteArray view = "{\"type\": \"RenderView\"";
    // Before the sample's own view: the views are taken last first, and
    // the first one taken is the original camera.
    const qsizetype at = text.indexOf(view);
    EXPECT_GE(at, 0);
    for (const char* name : {"Side", "Top"}) {
      const QByteArray camera = QByteArray("{\"type\": \"RenderView\", \"name\": \"view_") + name +
                                "\", \"params\": {\"transform\": {\"transform\": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, "
                                "4, 14]}, \"fov\": 0.9, \"scene_name\": \"" + name + "\"}},\n";
      text.insert(at, camera);
    }
    const QString path = dir.filePath(QStringLiteral("cameras.klscene"));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    return path;
  }
  QTreeWidgetItem* outlinerRowNamed(const QString& name) const {
    for (QTreeWidgetItemIterator it(&window->sceneOutliner()->tree()); *it; ++it)
      if ((*it)->text(0) == name) return *it;
    return nullptr;
  }
  int outlinerRowsNamed(const QString& name) const {
    int rows = 0;
    for (QTreeWidgetItemIterator it(&window->sceneOutliner()->tree()); *it; ++it) rows += (*it)->text(0) == name;
    return rows;
  }
  // The lister's cameras of that name.
  int camerasNamed(const QString& name) const {
    int cameras = 0;
    for (int i = 0; i < window->cameraLister()->cameraCount(); ++i)
      cameras += window->cameraLister()->cameraAt(i)->objectName() == name;
    return cameras;
  }
  // The row chosen with the mouse, deleted with the Delete key and
  // confirmed.
  void deleteOutlinerRow(QTreeWidgetItem* row) {
    clickRightTab(QStringLiteral("Objects"));
    runFor(50);
    TirselTreeWidget& tree = window->sceneOutliner()->tree();
    tree.scrollToItem(row);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.visualItemRect(row).center());
    ASSERT_EQ(tree.selectedItems(), QList<QTreeWidgetItem*>{row});
    QString asked;
    pressButton(QMessageBox::Yes, &asked);
    QTest::keyClick(&tree, Qt::Key_Delete);
    runFor(100);
    EXPECT_EQ(asked, QStringLiteral("Confirm delete: This action is irreversible (no undo). Continue?"));
  }
  // The names of the tiles the lister shows.
  QStringList shownTileNames() const {
    QStringList names;
    for (const TirselCameraWidget* tile : window->cameraLister()->findChildren<TirselCameraWidget*>())
      if (tile->isVisible()) names << tile->cameraConfig()->objectName();
    names.sort();
    return names;
  }
  QTemporaryDir dir;
};

TEST_F(WindowCameraListerTest, ASceneCameraDeletedInTheOutlinerOrFromItsTileTakesTheOtherWithIt) {
  chooseFile(sampleWithCameras());
  trigger("File", "Open Scene...");
  runFor(150);
  TirselCameraLister* lister = window->cameraLister();
  ASSERT_NE(lister, nullptr);
  ASSERT_NE(window->sceneOutliner(), nullptr);
  clickSideTab(false, QStringLiteral("Camera"));
  runFor(50);
  ASSERT_EQ(shownTileNames(), (QStringList{"Original Camera", "Side", "Top"}));
  ASSERT_NE(outlinerRowNamed(QStringLiteral("Top")), nullptr);
  ASSERT_NE(outlinerRowNamed(QStringLiteral("Side")), nullptr);
  TirselCameraWidget* topTile = nullptr;
  for (int i = 0; i < lister->cameraCount(); ++i)
    if (lister->cameraAt(i)->objectName() == QStringLiteral("Top")) topTile = lister->tileOf(lister->cameraAt(i));
  ASSERT_NE(topTile, nullptr);
  int reported = 0;
  QObject::connect(topTile, &TirselCameraWidget::cameraDeleted, topTile, [&reported] { ++reported; });

  deleteOutlinerRow(outlinerRowNamed(QStringLiteral("Top")));
  EXPECT_EQ(outlinerRowNamed(QStringLiteral("Top")), nullptr);
  EXPECT_EQ(reported, 1);
  clickSideTab(false, QStringLiteral("Camera"));
  runFor(50);
  EXPECT_EQ(shownTileNames(), (QStringList{"Original Camera", "Side"}));
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  EXPECT_TRUE(window->grab().save(QString(PELLORN_SHOTS_DIR) + "/camera_lister_after_outliner_delete.png"));

  // The Side tile's delete button, clicked twice: no question, the row goes.
  TirselCameraWidget* sideTile = nullptr;
  for (TirselCameraWidget* tile : lister->findChildren<TirselCameraWidget*>())
    if (tile->isVisible() && tile->cameraConfig()->objectName() == QStringLiteral("Side")) sideTile = tile;
  ASSERT_NE(sideTile, nullptr);
  ASSERT_TRUE(sideTile->deleteCameraButton()->isVisible()) << "a grouped camera has its delete button";
  QTest::mouseClick(sideTile->deleteCameraButton(), Qt::LeftButton);
  QTest::mouseClick(sideTile->deleteCameraButton(), Qt::LeftButton);
  runFor(100);
  EXPECT_EQ(shownTileNames(), QStringList{"Original Camera"});
  EXPECT_EQ(outlinerRowNamed(QStringLiteral("Side")), nullptr);
  ASSERT_EQ(app->cameraSlots().size(), 1u);
  // The scene lost both cameras: no frame brings their tiles back.
  runFor(200);
  EXPECT_EQ(shownTileNames(), QStringList{"Original Camera"});
}

TEST_F(WindowCameraListerTest, TwoNewCamerasInAGroupComeBackWithTheSavedConfiguration) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(150);
  TirselCameraLister* lister = window->cameraLister();
  ASSERT_NE(lister, nullptr);
  const int before = lister->cameraCount();
  clickCreateCamera();
  clickCreateCamera();
  runFor(50);
  ASSERT_EQ(lister->cameraCount(), before + 2);
  CameraConfig* first = lister->cameraAt(before);
  CameraConfig* second = lister->cameraAt(before + 1);
  auto* newGroup = window->findChild<QAbstractButton*>(QStringLiteral("newCameraGroup"));
  ASSERT_NE(newGroup, nullptr);
  int created = 0;
  const QObject scope;  // ends the connection with the local it counts in
  QObject::connect(window, &TirselMainWindow::cameraGroupCreated, &scope, [&created] { ++created; });
  clickOn(*newGroup);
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
  clickSideTab(false, QStringLiteral("Camera"));
  runFor(100);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  EXPECT_TRUE(window->grab().save(QString(PELLORN_SHOTS_DIR) + "/camera_lister.png"));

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

TEST_F(WindowCameraListerTest, ACameraSavedInTheWindowGetsARowThatComesBackOnceAndTakesItsTile) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  runFor(150);
  TirselCameraLister* lister = window->cameraLister();
  ASSERT_NE(lister, nullptr);
  ASSERT_NE(window->sceneOutliner(), nullptr);
  const int before = lister->cameraCount();
  clickCreateCamera();
  runFor(50);
  ASSERT_EQ(lister->cameraCount(), before + 1);
  const CameraConfig* made = lister->cameraAt(before);
  const QString name = made->objectName();
  EXPECT_GE(made->sceneCamera, 0);
  EXPECT_EQ(outlinerRowsNamed(name), 1);
  // No frame takes the new camera object for another scene camera.
  runFor(100);
  EXPECT_EQ(camerasNamed(name), 1);

  ASSERT_NO_FATAL_FAILURE(saveAndReopen(dir.filePath(QStringLiteral("made.pellorn"))));
  runFor(150);
  EXPECT_EQ(outlinerRowsNamed(name), 1);
  ASSERT_EQ(camerasNamed(name), 1);
  ASSERT_EQ(lister->cameraCount(), before + 1);
  EXPECT_GE(lister->cameraAt(before)->sceneCamera, 0);

  deleteOutlinerRow(outlinerRowNamed(name));
  EXPECT_EQ(outlinerRowsNamed(name), 0);
  EXPECT_EQ(camerasNamed(name), 0);
  EXPECT_EQ(lister->cameraCount(), before);
  runFor(100);
  EXPECT_EQ(camerasNamed(name), 0);
  EXPECT_EQ(app->cameraSlots().size(), static_cast<size_t>(before));
}

}  // namespace
