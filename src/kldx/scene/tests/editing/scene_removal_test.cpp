// Deleting objects: a converted scene traced before and after its nodes go,
// meshes released with their last instance (or with their whole file),
// built-in geometry kept, and which deletions are recorded.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/lights/light_ex.h"
#include "kldx/materials/material_manager.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "scene_removal_fixture.h"

namespace kldx_test {
namespace {

// Traces a converted scene, deletes nodes through scene->removal.deleteObjects and checks what is
// left. The loaded scene shows two cubes at x = 0 and x = 10 that share one mesh, and a slab at x
// = 20; nodeHitAt finds the node at an x, or -1 when nothing is hit. Deleting reports ids in a
// table and may release meshes, files, materials, lights or animation sequences. The tracing tests
// call rebuildTopLevel between a deletion and the next trace.
class SceneRemovalTest : public ConvertedCubesTest {};

TEST_F(SceneRemovalTest, DeletedNodesLeaveTheTracedSceneAndASharedMeshGoesWithItsLastInstance) {
  loadAndBuild();
  const kldx::MovableUID n0 = nodeHitAt(0), n1 = nodeHitAt(10), n2 = nodeHitAt(20);
  ASSERT_GE(n0, 0);
  ASSERT_GE(n1, 0);
  ASSERT_GE(n2, 0);
  kldx::BLASWrapper* cube = cached("cube");
  ASSERT_TRUE(cube);
  // The id is copied while the mesh still exists: after the release the registry is asked by id,
  // and the pointer serves only as a key for lookups.
  const int32_t cubeId = cube->id();
  // Marks planted in both pending sets give the release something to remove; without them the two
  // contains checks after the second deletion would pass on empty sets.
  scene->dirtyBLASes.mark(cube, 1);
  scene->displacement.displacedMeshes[cube] = 1;
  // Hovered and picked at once, n0 must be dropped from both places, or later code would look up
  // an id whose node is gone.
  scene->hoveredObjectId = n0;
  scene->tree.picks().insert(n0);

  kldx::ObjectIdTable ids;
  scene->removal.deleteObjects(n0, false, ids);
  ASSERT_EQ(ids.count(), 1);
  EXPECT_EQ(ids[0], n0);
  EXPECT_EQ(scene->hoveredObjectId, -1);
  EXPECT_FALSE(scene->tree.picks().contains(n0));
  // n1 still uses the cube.
  EXPECT_EQ(top().getBLASUseCount(cube), 1);
  EXPECT_EQ(cached("cube"), cube);
  EXPECT_TRUE(scene->dirtyBLASes.contains(cube));
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(0), -1);
  EXPECT_EQ(nodeHitAt(10), n1);

  // Emptied so that the count below belongs to the second deletion alone.
  ids = {};
  scene->removal.deleteObjects(n1, false, ids);
  EXPECT_EQ(ids.count(), 1);
  // Released: out of the registry, the file's meshes and the pending sets.
  EXPECT_FALSE(registered(cubeId));
  EXPECT_EQ(cached("cube"), nullptr);
  EXPECT_FALSE(scene->dirtyBLASes.contains(cube));
  EXPECT_FALSE(scene->displacement.displacedMeshes.contains(cube));
  // The slab comes from the same file but stays, since here a mesh is released on its own and not
  // with its file.
  ASSERT_TRUE(cached("slab"));
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(10), -1);
  EXPECT_EQ(nodeHitAt(20), n2);
}

TEST_F(SceneRemovalTest, AFileReleasedAsAWholeKeepsItsMeshesUntilNoneHasAnInstance) {
  loadAndBuild();
  // As an interchange-format import leaves its record.
  asset->assetType = 2;
  // Asset id and path are copied first because the record goes with the last deletion; the two
  // maps are then searched by these copies.
  const int32_t assetId = asset->assetId;
  const std::string path = (folder / "removal.klscene").string();
  const kldx::MovableUID n0 = nodeHitAt(0), n1 = nodeHitAt(10), n2 = nodeHitAt(20);
  kldx::BLASWrapper* cube = cached("cube");
  kldx::BLASWrapper* slab = cached("slab");
  ASSERT_TRUE(cube && slab);
  const int32_t cubeId = cube->id(), slabId = slab->id();

  kldx::ObjectIdTable ids;
  scene->removal.deleteObjects(n0, false, ids);
  scene->removal.deleteObjects(n1, false, ids);
  // The cube has no instance left but waits for its file.
  EXPECT_EQ(top().getBLASUseCount(cube), 0);
  // With a use count of 0 the cube would already be gone in the test above; asset type 2 makes the
  // difference.
  EXPECT_TRUE(registered(cubeId));
  EXPECT_TRUE(scene->loadedAssets.contains(path));

  // The slab's only instance is the file's last, so this one deletion releases both meshes and
  // removes the file from the map by path and the map by id.
  scene->removal.deleteObjects(n2, false, ids);
  EXPECT_FALSE(registered(cubeId));
  EXPECT_FALSE(registered(slabId));
  EXPECT_FALSE(scene->loadedAssets.contains(path));
  EXPECT_FALSE(scene->loadedAssetsById.contains(assetId));
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(20), -1);
}

class SceneRemovalMaterialsTest : public ConvertedCubesTest {
 protected:
  void remakeScene() override {
    // Must come before the base call, which makes the scene that is to use the device graphs.
    useDeviceGraphs();
    ConvertedCubesTest::remakeScene();
  }
};

// The file released with its last instance takes its materials along; the
// program's own stay.
TEST_F(SceneRemovalMaterialsTest, AReleasedFileTakesItsMaterialsAlong) {
  loadAndBuild();
  asset->assetType = 2;
  kldx::MaterialManager& manager = materials->manager();
  // Both materials are added the same way and for the same scene; only the asset id tells the
  // file's material from the program's.
  const int32_t own = manager.addImportedMaterial("floor", scene->sceneIndex, asset->assetId, nullptr);
  const int32_t programs =
      manager.addImportedMaterial("water", scene->sceneIndex, scene->nonImportedAssets()->assetId, nullptr);
  // The three nodes are looked up before the first deletion, so the test needs no rebuild in
  // between.
  const kldx::MovableUID nodes[] = {nodeHitAt(0), nodeHitAt(10), nodeHitAt(20)};
  kldx::ObjectIdTable ids;
  scene->removal.deleteObjects(nodes[0], false, ids);
  scene->removal.deleteObjects(nodes[1], false, ids);
  EXPECT_EQ(manager.getMaterial(own)->id, own) << "the file still has an instance";
  scene->removal.deleteObjects(nodes[2], false, ids);
  // A released id still yields a material to read from, one whose own id is NoneId, so the check
  // compares ids and not pointers.
  EXPECT_EQ(manager.getMaterial(own)->id, kldx::MaterialManager::NoneId);
  EXPECT_EQ(manager.getMaterial(programs)->id, programs);
}

TEST_F(SceneRemovalTest, ASubtreeGoesWholeWithItsIdsInTreeOrder) {
  loadAndBuild();
  // group -> a (a cube at x = 30) -> b (the slab at x = 40).
  const auto placed = [this](const char* mesh, float x, kldx::MovableUID parent) {
    const KUtils::Transform at{KUtils::Matrix::identity(), {x, 0, 0}};
    // The instance comes first because the node is made with its index. The x is a scene position:
    // the slab under a, which stands at 30, is traced at 40 and not at 70.
    const int32_t instance = top().addInstance(cached(mesh), &at, kldx::kNoMaterialBit, nullptr, nullptr);
    return scene->tree.addNode(at, {}, mesh, "", parent, false, instance, kldx::Graph::kFlagProgram);
  };
  const kldx::MovableUID group = scene->tree.addNamedNode({KUtils::Matrix::identity(), {}}, {}, "group",
                                                          kldx::kRootId, false, kldx::Graph::kFlagProgram);
  const kldx::MovableUID a = placed("cube", 30, group);
  const kldx::MovableUID b = placed("slab", 40, a);
  rebuildTopLevel();
  ASSERT_EQ(nodeHitAt(30), a);
  ASSERT_EQ(nodeHitAt(40), b);

  kldx::ObjectIdTable ids;
  // Five instances are live here, three loaded and two added, and three remain. The group has no
  // instance of its own but is still reported, ahead of its children.
  scene->removal.deleteObjects(group, true, ids);
  ASSERT_EQ(ids.count(), 3);
  EXPECT_EQ(ids[0], group);
  EXPECT_EQ(ids[1], a);
  EXPECT_EQ(ids[2], b);
  // The loaded nodes still use both meshes.
  EXPECT_EQ(top().liveInstanceCount(), 3);
  EXPECT_TRUE(cached("cube") && cached("slab"));
  rebuildTopLevel();
  EXPECT_EQ(nodeHitAt(30), -1);
  EXPECT_EQ(nodeHitAt(40), -1);
  EXPECT_GE(nodeHitAt(0), 0);
  // A deleted id stays valid to ask about and answers -1, the same as a node without an instance.
  for (const kldx::MovableUID id : ids) EXPECT_EQ(scene->tree.getInstanceId(id), -1) << id;
}

TEST_F(SceneRemovalTest, ObjectsMadeInTheProgramAndLightsVanishWithoutARecord) {
  loadAndBuild();
  const kldx::MovableUID n2 = nodeHitAt(20);
  // n2 as if the user had made it after loading.
  scene->graph().connect({kldx::Graph::kMovable, n2, nullptr}, {kldx::Graph::kNewObjects, 0, nullptr},
                         kldx::Graph::kFlagProgram);
  kldx::ObjectIdTable ids;
  scene->removal.deleteObjects(n2, false, ids);
  // The link to kNewObjects keeps n2 out of the table, yet the deletion is otherwise complete: the
  // link goes, and the slab mesh with its only instance.
  EXPECT_EQ(ids.count(), 0);
  EXPECT_FALSE(scene->graph().isConnected({kldx::Graph::kMovable, n2, nullptr}, {kldx::Graph::kNewObjects, 0, nullptr}));
  EXPECT_EQ(cached("slab"), nullptr);

  // A light gives its slot back; its unit body stays.
  kldx::SceneLightSet* lights = scene->ownLights();
  ASSERT_TRUE(lights);
  std::vector<kldx::BLASWrapper*> toBuild;
  kldx::BLASWrapper* body = lights->unitMeshes()->unitRectangle(toBuild);
  ASSERT_TRUE(body);
  const int slot = lights->allocateLightIndex(true);
  kldx::LightEx* light = lights->lightAt(slot);
  const KUtils::Transform at{KUtils::Matrix::identity(), {0, 0, 0}};
  const kldx::MovableUID node = scene->tree.addNode(at, {}, "lamp", "", kldx::kRootId, false, -1,
                                                     kldx::Graph::kFlagProgram);
  // The light has to know its node before it is attached to it.
  light->setNodeId(node);
  lights->attachObjectToNode(*light);
  // Cleared after the set-up, so a true value below can only come from the deletion.
  scene->lightsChanged = false;
  scene->removal.deleteObjects(node, false, ids);
  EXPECT_TRUE(light->released);
  EXPECT_TRUE(scene->lightsChanged);
  // The lamp was never linked to kNewObjects, so its id is reported; the table was still empty
  // after n2.
  EXPECT_EQ(ids.count(), 1);

  // The unit rectangle has no instance here and is released directly, which must leave it
  // registered for other lights.
  scene->removal.releaseGeometry(body, nullptr);
  EXPECT_TRUE(registered(body->id()));
}

TEST_F(SceneRemovalTest, ADeletedObjectTakesTheSequencesAnimatingItsPropertiesAlong) {
  loadAndBuild();
  const KUtils::Transform at{KUtils::Matrix::identity(), {0, 0, 0}};
  const kldx::MovableUID node =
      scene->tree.addNode(at, {}, "clip", "", kldx::kRootId, false, -1, kldx::Graph::kFlagProgram);
  kldx::MovableObject* clipper = scene->listedObjects.createObject(kldx::ObjectKind::kClipper, node);
  ASSERT_TRUE(clipper);
  // The cast fits because the sequence is created as kAnimInt, whose keys are int32_t.
  auto* sequence = static_cast<kldx::AnimSequence<int32_t>*>(scene->animation.createSequence(1, kldx::kAnimInt));
  sequence->setKeyCount(2);
  // The keys at 0.0 and 1.0 enclose the 0.5 evaluated at the end, so a sequence left behind would
  // have a value to write.
  sequence->keys[0] = {0.0, 1};
  sequence->keys[1] = {1.0, 5};
  // This points into the clipper's own properties, so the sequence must not outlive the clipper.
  sequence->targetProperty = clipper->properties()->find("material_id");
  ASSERT_TRUE(sequence->targetProperty);
  scene->animation.add(clipper->animationSequences(), sequence);
  const int32_t sequences = scene->animation.sequenceCount();

  kldx::ObjectIdTable ids;
  scene->removal.deleteObjects(node, false, ids);
  EXPECT_EQ(scene->tree.getObject(node), nullptr);
  EXPECT_EQ(scene->animation.sequenceCount(), sequences - 1);
  // Nothing writes into the deleted clipper's properties any more.
  EXPECT_FALSE(scene->animation.evaluate(0.5, 1, nullptr));
}

}  // namespace
}  // namespace kldx_test
