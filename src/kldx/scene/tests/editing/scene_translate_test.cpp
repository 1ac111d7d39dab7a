// Objects of a converted scene moved by an offset, given by id or picked,
// traced where they moved to.
#include <gtest/gtest.h>

#include "scene_removal_fixture.h"

namespace kldx_test {
namespace {

using SceneTranslateTest = ConvertedCubesTest;

TEST_F(SceneTranslateTest, TranslatedObjectsAreTracedWhereTheyMoved) {
  loadAndBuild();
  const kldx::MovableUID n0 = nodeHitAt(0), n2 = nodeHitAt(20);
  ASSERT_GE(n0, 0);
  ASSERT_GE(n2, 0);

  kldx::ObjectIdTable ids;
  ids.append(n0);
  scene->objectEdits.translateObjects(&ids, {5, 0, 0}, kldx::CoordinateSpace::World);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(0), -1);
  EXPECT_EQ(nodeHitAt(5), n0);
  EXPECT_EQ(nodeHitAt(20), n2);

  // Without a table the picks move.
  scene->tree.picks().insert(n2);
  scene->objectEdits.translateObjects(nullptr, {4, 0, 0}, kldx::CoordinateSpace::Local);
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(20), -1);
  EXPECT_EQ(nodeHitAt(24), n2);
  EXPECT_EQ(nodeHitAt(5), n0);
  EXPECT_EQ(scene->tree.getTransform(n2).offset, (KUtils::Vector{24, 0, 0}));
  // The moves mark the objects for their instances' followers.
  EXPECT_TRUE(scene->changedObjects.contains(n0));
  EXPECT_TRUE(scene->changedObjects.contains(n2));
}

}  // namespace
}  // namespace kldx_test
