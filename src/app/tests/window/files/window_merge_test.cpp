// File > Import in the window on a private X display: the Lights
// page lists the lights the merged file brought, and the file's cameras are
// grouped under its name.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "anim/camera_config.h"
#include "gui/browsers/scene_outliner.h"
#include "gui/camera_lister/camera_lister.h"
#include "gui/camera_lister/camera_tile.h"
#include "gui/panels/lights/light_lister.h"
#include "gui/widgets/buttons/clickable_label.h"
#include "test_paths.h"
#include "window_merge_fixture.h"

namespace {

TEST_F(WindowMergeTest, MergingASceneListsItsLightsAndGroupsItsCameras) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  const std::set<int32_t> before = lightIds();
  ASSERT_GE(before.size(), 2u);
  const size_t slotsBefore = app->cameraSlots().size();

  // The file dialog, then the question of how to import: merge.
  mergeFromFileMenu(QString(SAMPLE_SCENE));

  const std::set<int32_t> after = lightIds();
  EXPECT_EQ(after.size(), 2 * before.size());
  for (const int32_t id : after) EXPECT_TRUE(window->lightLister()->findLightWidget(id)) << "light " << id;

  // The merged file's cameras are grouped under its name.
  ASSERT_GT(app->cameraSlots().size(), slotsBefore);
  const std::vector<kldx::CameraGroupEntry> groups = app->cameraGroups();
  const int groupOfMerged = app->cameraSlots().back()->cameraGroupIndex;
  const auto group = std::find_if(groups.begin(), groups.end(),
                                  [groupOfMerged](const kldx::CameraGroupEntry& g) { return g.groupIndex == groupOfMerged; });
  ASSERT_NE(group, groups.end());
  EXPECT_EQ(std::string(group->name.ptr()), "sample Cams");
}

// A scene dropped on the view and placed there or merged at the origin is
// one undo step: Ctrl+Z takes it back, the scene is as saved again, and a
// save then merges nothing.
TEST_F(WindowMergeTest, AMergedDropIsOneStepThatCtrlZTakesBack) {
  size_t lightsBefore = 0;
  for (const char* answer : {"Place", "Merge"}) {
    SCOPED_TRACE(answer);
    openSceneDiscarding(QString(SAMPLE_SCENE));
    lightsBefore = lightIds().size();
    ASSERT_GE(lightsBefore, 2u);
    ASSERT_FALSE(app->sceneModified());
    pressNamedButton(QString::fromLatin1(answer), QStringLiteral("Open or merge scene?"));
    ASSERT_TRUE(dropFileOnViewport(QString(SAMPLE_SCENE)));
    const QDeadlineTimer merged(10000);
    while (lightIds().size() == lightsBefore && !merged.hasExpired()) runFor(20);
    ASSERT_EQ(lightIds().size(), 2 * lightsBefore);
    ASSERT_TRUE(app->sceneModified());
    ASSERT_EQ(app->appendedScenes().size(), 1u);
    QAction* undo = nullptr;
    for (QMenu* menu : window->findChildren<QMenu*>())
      if (menu->title().remove(QLatin1Char('&')) == QStringLiteral("Edit"))
        for (QAction* entry : menu->actions())
          if (entry->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Undo Merge"))) undo = entry;
    ASSERT_NE(undo, nullptr) << "the Edit menu offers no undo of the merge";
    EXPECT_TRUE(undo->isEnabled());

    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    runFor(200);
    EXPECT_FALSE(app->sceneModified());
    EXPECT_TRUE(app->appendedScenes().empty());
  }
  saveAndReopen(dir.filePath(QStringLiteral("unmerged.pellorn")));
  runFor(200);
  EXPECT_TRUE(app->appendedScenes().empty());
  EXPECT_EQ(lightIds().size(), lightsBefore);
}

// What the window's panels show of the scene: each outliner row's text at
// its depth, each camera tile's name under its group's, the lights the
// Lights page has a row for.
struct ShownPanels {
  std::vector<std::string> outliner;
  std::vector<std::string> cameras;
  std::set<int32_t> lights;
  bool operator==(const ShownPanels&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ShownPanels& shown) {
  const auto list = [&out](const char* title, const std::vector<std::string>& lines) {
    out << title << ":";
    for (const std::string& line : lines) out << " [" << line << "]";
    out << "\n";
  };
  list("outliner", shown.outliner);
  list("cameras", shown.cameras);
  out << "lights: " << shown.lights.size() << "\n";
  return out;
}

class WindowMergeUndoTest : public WindowMergeTest {
 protected:
  ShownPanels shownPanels() const {
    ShownPanels shown;
    const std::function<void(QTreeWidgetItem&, const std::string&)> row = [&](QTreeWidgetItem& item,
                                                                            const std::string& indent) {
      shown.outliner.push_back(indent + item.text(0).toStdString());
      for (int i = 0; i < item.childCount(); ++i) row(*item.child(i), indent + "  ");
    };
    QTreeWidget& tree = window->sceneOutliner()->tree();
    for (int i = 0; i < tree.topLevelItemCount(); ++i) row(*tree.topLevelItem(i), "");
    const TirselCameraLister& lister = *window->cameraLister();
    const auto tiles = [&shown](const TirselCameraWidgetsList& list, const std::string& group) {
      for (const TirselCameraWidget* tile : list.tileList())
        shown.cameras.push_back(group + "/" + tile->nameLine()->text().toStdString());
    };
    tiles(*lister.ungrouped(), "");
    for (const TirselCameraGroup* group : lister.cameraGroups())
      tiles(*group->tiles(), group->headerControl()->groupName().toStdString());
    for (const int32_t id : lightIds())
      if (window->lightLister()->findLightWidget(id)) shown.lights.insert(id);
    return shown;
  }
};

// A merge of a scene that holds cameras, undone with Ctrl+Z: the outliner,
// the camera list and the Lights page read as before it; Ctrl+Shift+Z
// brings back what it added, and a second undo takes it out again.
TEST_F(WindowMergeUndoTest, AnUndoneMergeLeavesThePanelsAsBeforeAndItsRedoBringsItBack) {
  openSceneDiscarding(QString(SAMPLE_SCENE));
  runFor(200);
  const ShownPanels before = shownPanels();
  ASSERT_FALSE(before.outliner.empty());
  mergeFromFileMenu(QString(SAMPLE_SCENE));
  const QDeadlineTimer merged(10000);
  while (shownPanels().cameras.size() == before.cameras.size() && !merged.hasExpired()) runFor(20);
  runFor(200);
  const ShownPanels after = shownPanels();
  ASSERT_GT(after.cameras.size(), before.cameras.size()) << after;
  ASSERT_GT(after.outliner.size(), before.outliner.size()) << after;
  ASSERT_GT(after.lights.size(), before.lights.size()) << after;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    runFor(200);
    EXPECT_EQ(shownPanels(), before);
    EXPECT_FALSE(app->sceneModified());
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    runFor(200);
    EXPECT_EQ(shownPanels(), after);
    EXPECT_TRUE(app->sceneModified());
  }
}

}  // namespace
