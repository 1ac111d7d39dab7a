// Scene files appended by the program's render core to the bundled sample:
// the core's record of the file names the root it made, the file's box and
// the index the scene gave the file.
#include <gtest/gtest.h>

#include <string>

#include "appended_crate_scene.h"
#include "sample_edit_fixture.h"

namespace kldx_test {
namespace {

class SceneAppendCore : public SampleEditTest {};

TEST_F(SceneAppendCore, AnAppendReportsTheRootItMadeTheFilesBoxAndItsIndex) {
  const std::string crate = ::testing::TempDir() + "scene_append_core_crate.klscene";
  writeAppendedCrateScene(crate);
  const int32_t nodesBefore = scene().tree.nodeCount();
  kldx::SceneLoadInfo info;
  ASSERT_TRUE(core->loadScene(crate.c_str(), 15, {}, &info));
  ASSERT_GE(info.rootObject, nodesBefore) << "the root is a node of the appended file";
  // The crate hangs below the root.
  const int32_t crateNode = nodeNamed("crate");
  ASSERT_GE(crateNode, 0);
  int32_t ancestor = crateNode;
  while (ancestor >= 0 && ancestor != info.rootObject) ancestor = scene().tree.getParent(ancestor);
  EXPECT_EQ(ancestor, info.rootObject);
  constexpr float kBoxTolerance = 1e-4f;
  EXPECT_NEAR(info.boundsMin.x, 4.0f, kBoxTolerance);
  EXPECT_NEAR(info.boundsMin.y, 0.0f, kBoxTolerance);
  EXPECT_NEAR(info.boundsMin.z, -4.0f, kBoxTolerance);
  EXPECT_NEAR(info.boundsMax.x, 6.0f, kBoxTolerance);
  EXPECT_NEAR(info.boundsMax.y, 2.0f, kBoxTolerance);
  EXPECT_NEAR(info.boundsMax.z, -2.0f, kBoxTolerance);
  EXPECT_GE(info.sceneIndex, 0);

  // Another file gets an index of its own, and a failed load leaves the
  // caller's record alone.
  const std::string second = ::testing::TempDir() + "scene_append_core_second.klscene";
  writeAppendedCrateScene(second);
  kldx::SceneLoadInfo secondInfo;
  ASSERT_TRUE(core->loadScene(second.c_str(), 15, {}, &secondInfo));
  EXPECT_GE(secondInfo.sceneIndex, 0);
  EXPECT_NE(secondInfo.sceneIndex, info.sceneIndex);
  EXPECT_NE(secondInfo.rootObject, info.rootObject);
  kldx::SceneLoadInfo untouched;
  EXPECT_FALSE(core->loadScene("/nonexistent/crate.klscene", 15, {}, &untouched));
  EXPECT_EQ(untouched.rootObject, -1);
  EXPECT_EQ(untouched.sceneIndex, -1);
}

}  // namespace
}  // namespace kldx_test
