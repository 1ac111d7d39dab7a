// File > Import in the window on a private X display: the Lights
// page lists the lights the merged file brought, and the file's cameras are
// grouped under its name.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <set>
#include <string>

#include "anim/camera_config.h"
#include "gui/panels/lights/light_lister.h"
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

}  // namespace
