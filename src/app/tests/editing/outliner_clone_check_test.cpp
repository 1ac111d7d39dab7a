// The outliner's clone check over the bundled sample's hierarchy: once a
// light inside a group has a clone, deleting the group with its children is
// refused, while deleting the group alone is not.
#include <gtest/gtest.h>

#include <vector>

#include "app/editing/app_editing_session.h"
#include "sample_scene_app_fixture.h"

namespace {

class OutlinerCloneCheckTest : public SampleSceneAppTest {
 protected:
  // The outlined ancestors of `id`, nearest first.
  std::vector<int32_t> ancestorsOf(int32_t id) const {
    std::vector<int32_t> chain;
    for (int32_t parent = app->outlinedParent(id); parent >= 0; parent = app->outlinedParent(parent))
      chain.push_back(parent);
    return chain;
  }
};

}  // namespace

TEST_F(OutlinerCloneCheckTest, ACloneInsideADeletedHierarchyRefusesTheDeleteWithChildren) {
  int32_t key = -1;
  for (const ListedSceneLight& light : app->sceneLights())
    if (light.name == QLatin1String("key_light")) key = light.id;
  ASSERT_GE(key, 0);
  const std::vector<int32_t> ancestors = ancestorsOf(key);
  // The sample's lights sit in a group.
  ASSERT_FALSE(ancestors.empty());
  const int32_t top = ancestors.back();
  EXPECT_FALSE(app->objectHasClones(top, true));

  AppEditingSession* session = app->editing();
  ASSERT_NE(session, nullptr);
  session->selectExactly({key});
  app->cloneSelection();
  EXPECT_TRUE(app->objectHasClones(key, false));
  EXPECT_TRUE(app->objectHasClones(top, true));
  // Without its children only the group itself is looked at.
  EXPECT_FALSE(app->objectHasClones(top, false));
}
