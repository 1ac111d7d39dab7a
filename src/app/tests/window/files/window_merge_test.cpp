// File > Import in the window on a private X display: the Lights
// page lists the lights the merged file brought, and the file's cameras are
// grouped under its name.
#include <gtest/gtest.h>

#include <QPushButton>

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

}  // namespace
