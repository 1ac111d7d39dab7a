/*
 * Tests clippers, which cut the scene with a plane or with a mesh taken over from another node.
 * Settings are changed through properties and connections, then updateInstances() is called with
 * the matching change bits and the result is read from the tree, the instance masks or the GPU
 * record. Turning a property or connecting a mesh does not move an instance by itself; the update
 * does. Clippers reach the record buffer through their connection to the clipper list, and lists
 * with more than one entry use sets shared through the fixture's scene.
 */
#include "kldx/objects/cameras/clipper.h"

#include <gtest/gtest.h>
#include <kelo/parameter.h>

#include <cmath>
#include <memory>
#include <string>

#include "kldx/params/property_copy.h"
#include "kldx/params/param_readers.h"
#include "listed_objects_fixture.h"
#include "test_plugins_fixture.h"

namespace kldx::testing {
namespace {

class ClipperTest : public ::testing::Test {
 protected:
  ClipperTest() { clipper_ = make(); }
  ~ClipperTest() override {
    // The tree holds plain pointers to the clippers. Those made inside a test body are already
    // gone here, so the nodes are cleared by id without touching the objects.
    for (MovableUID id : ownedNodes_) s_.scene.tree.setObject(id, nullptr);
  }

  // A clipper on a new top-level node, connected to the clipper list.
  std::unique_ptr<ClipperEx> make(const KUtils::Transform& at = kIdentityTransform) {
    const MovableUID node =
        s_.scene.tree.addNamedNode(at, {}, KUtils::CharString("Clipper"), kRootId, false, 0);
    auto clipper = std::make_unique<ClipperEx>(s_, node);
    s_.scene.tree.setObject(node, clipper.get());
    ownedNodes_.push_back(node);
    // Stands in for what a clipper in a real scene has: without this connection
    // collectClipperRecords() would not find it.
    s_.scene.nodeGraph.connect({Graph::kMovable, node, nullptr}, {Graph::kClipperList, 0, nullptr},
                               Graph::kFlagProgram);
    return clipper;
  }
  // Runs the update a frame would run for the given change bits; the table of structures to build
  // is dropped.
  void update(ClipperEx& clipper, uint32_t bits = 0) {
    BLASBuildTable toBuild;
    clipper.updateInstances(toBuild, bits);
  }
  static void set(Property* p, bool v) { p->setValue(boolValue(v)); }
  static bool shown(const Property* p) { return (p->flags() & Property::Active) != 0; }

  // Declared before clipper_, so it is destroyed after it and a clipper can still reach the scene
  // in its destructor.
  FakeListedScene s_;
  FakeGeometry box_{"box"};
  std::vector<MovableUID> ownedNodes_;
  std::unique_ptr<ClipperEx> clipper_;
};

// Visibility follows a chain: invert_inside needs enable_mesh, set_material_id needs use_obj_mtl,
// and material_id needs both use_obj_mtl and set_material_id. Turning use_obj_mtl off therefore
// hides material_id although set_material_id is still on, and turning it on again brings the field
// back.
TEST_F(ClipperTest, DependentFieldsAreShownAsTheirSwitchesSay) {
  ClipperEx& c = *clipper_;
  for (const Property* p : {c.enable_mesh, c.exclusion_mode, c.affect_light, c.clip_lights, c.only_camera_rays,
                            c.use_obj_mtl, c.set_material_id}) {
    EXPECT_TRUE(shown(p)) << p->desc().label.ptr();
  }
  EXPECT_FALSE(shown(c.invert_inside));
  EXPECT_FALSE(shown(c.material_id));
  EXPECT_STREQ(c.invert_inside->desc().label.ptr(), "Subtract");
  EXPECT_EQ((c.material_id->desc().hardRange.second.asInt()), 999);

  set(c.enable_mesh, true);
  EXPECT_TRUE(shown(c.invert_inside));
  set(c.set_material_id, true);
  EXPECT_TRUE(shown(c.material_id));
  set(c.use_obj_mtl, false);
  EXPECT_FALSE(shown(c.set_material_id));
  EXPECT_FALSE(shown(c.material_id)) << "hidden whatever Set material ID holds";
  set(c.use_obj_mtl, true);
  EXPECT_TRUE(shown(c.material_id));
  EXPECT_EQ(c.properties()->find("enabled")->flags() & Property::Modified, 0u);
  EXPECT_TRUE(s_.scene.descriptions.isMovableObjectGroup(c.group()));
}

TEST_F(ClipperTest, RecordFlagsCodesAndMaterials) {
  ClipperEx& c = *clipper_;
  ClipperRecord r;
  set(c.enabled, false);
  // A marker value: a disabled clipper returns false and must leave the record as it was.
  r.flags = 0xDEAD;
  EXPECT_FALSE(c.fillGPURecord(r));
  EXPECT_EQ(r.flags, 0xDEADu) << "nothing written";
  set(c.enabled, true);

  ASSERT_TRUE(c.fillGPURecord(r));
  EXPECT_EQ(r.flags, ClipperRecord::kAffectLight | ClipperRecord::kClipLights);
  EXPECT_EQ(r.includeExcludeCode, 0x8FFFFFFFu);
  EXPECT_EQ(r.materialCode, 0x01000000u);
  EXPECT_EQ(r.materialId, -1);
  EXPECT_EQ(r.instance, -1);

  // Gives the next mesh instance 5, a number that can be recognised in the code below.
  s_.scene.nextInstance = 5;
  listNode(s_.scene, c.id(), "excl", addMeshNode(s_.scene, box_, kIdentityTransform));
  ASSERT_TRUE(c.fillGPURecord(r));
  // A list with one instance is coded directly, with the index 5 in the low bits. Switching from
  // exclusion to inclusion adds 0x40000000, which turns 0x80000005 into 0xC0000005.
  EXPECT_EQ(r.includeExcludeCode, 0x80000005u);
  set(c.exclusion_mode, false);
  ASSERT_TRUE(c.fillGPURecord(r));
  EXPECT_EQ(r.includeExcludeCode, 0xC0000005u);

  set(c.set_material_id, true);
  c.material_id->setValue(intValue(42));
  set(c.use_obj_mtl, false);
  set(c.only_camera_rays, true);
  set(c.affect_light, false);
  struct ClipperMaterialCase {
    int32_t material;
    uint32_t code;
  };
  // With use_obj_mtl off the code has a kind in the top byte and an index below it. Material 3
  // gives kind 4 with index 3, and ~1, a complemented index, gives kind 2 with index 1. ~0x1000000
  // doesn't fit into the 24 index bits and gives kind 3 with index 0.
  for (const ClipperMaterialCase& m : {ClipperMaterialCase{3, 0x04000003}, ClipperMaterialCase{~1, 0x02000001},
                                       ClipperMaterialCase{TransformTree::kNoMaterial, 0x05000000},
                                       ClipperMaterialCase{~0x1000000, 0x03000000}}) {
    s_.scene.tree.setMaterial(c.id(), m.material);
    ASSERT_TRUE(c.fillGPURecord(r));
    EXPECT_EQ(r.materialCode, m.code) << m.material;
  }
  // The id is written even though set_material_id is hidden at this point: the record goes by the
  // property values, not by what the panel shows.
  EXPECT_EQ(r.materialId, 42);
  EXPECT_EQ(r.flags, ClipperRecord::kClipLights | ClipperRecord::kOnlyCameraRays);
  s_.scene.tree.setMaterial(c.id(), TransformTree::kNoMaterial);
}

// The columns have lengths 2, 3 and 2. The plane's normal is the third one scaled to unit length,
// and the constant is minus the normal times the offset, -(1 * 5) = -5. The axes are unit vectors
// too, while the inverse belongs to the unscaled matrix and so undoes its stretching.
TEST_F(ClipperTest, ThePlaneComesFromTheNodeTransformWithAUnitNormal) {
  const KUtils::Transform at{{{0, 2, 0}, {-3, 0, 0}, {0, 0, 2}}, {1, 2, 5}};
  std::unique_ptr<ClipperEx> c = make(at);
  ClipperRecord r;
  ASSERT_TRUE(c->fillGPURecord(r));
  expectNear(r.normal, {0, 0, 1});
  EXPECT_FLOAT_EQ(r.planeConstant, -5.0f);
  expectNear(r.offset, {1, 2, 5});
  expectNear(r.axisX, {0, 1, 0});
  expectNear(r.axisY, {-1, 0, 0});
  // The inverse undoes the matrix.
  expectNear(r.inverse * (at.m * KUtils::Vector{1, 2, 3}), {1, 2, 3});
}

TEST_F(ClipperTest, ASingularNodeMatrixWritesAZeroInverseAndNoNaN) {
  // The third column is zero, so there is no normal to scale to unit length and no inverse; both
  // would divide by zero.
  const KUtils::Transform flat{{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {0, 0, 1}};
  std::unique_ptr<ClipperEx> c = make(flat);
  ClipperRecord r;
  ASSERT_TRUE(c->fillGPURecord(r));
  const auto* words = reinterpret_cast<const float*>(&r);
  // The check starts at the sixth word because integers read as floats would mislead it: an
  // instance of -1 has the bit pattern of a NaN.
  for (size_t i = 5; i < sizeof(r) / 4; ++i) EXPECT_TRUE(std::isfinite(words[i])) << "word " << i;
  expectNear(r.inverse, KUtils::Matrix{});
}

// Follows one mesh through its whole life as a clip shape. Its instance moves to the clipper's
// node, the clipper jumps to the mesh's place, and later moves of the clipper carry the mesh
// along. Disconnecting reverses all of it, including the transform the mesh had before.
TEST_F(ClipperTest, TakingOverAMeshAndGivingItBack) {
  ClipperEx& c = *clipper_;
  const KUtils::Transform meshAt = rotationZ(30, {4, 5, 6});
  int32_t meshInstance = -1;
  const MovableUID mesh = addMeshNode(s_.scene, box_, meshAt, kRootId, &meshInstance);
  TransformTree& tree = s_.scene.tree;

  set(c.enable_mesh, true);
  listNode(s_.scene, c.id(), "mesh", mesh);
  EXPECT_NE(s_.scene.dirty[c.id()] & ChangeBits::kConnections, 0u) << "the slot's observer marks the clipper";
  // Connecting merely marked the clipper as dirty; the takeover happens in this call.
  update(c, ChangeBits::kConnections);
  EXPECT_TRUE(s_.clippersChanged);
  EXPECT_EQ(c.clipMeshId(), mesh);
  // An instance belongs to one node at a time, so the mesh's node has none while the clipper holds
  // it.
  EXPECT_EQ(tree.getInstanceId(mesh), -1);
  EXPECT_EQ(tree.getInstanceId(c.id()), meshInstance);
  expectNear(tree.getTransform(c.id()), meshAt);
  EXPECT_EQ(s_.scene.instances[meshInstance].mask, 0x80) << "hidden from ordinary rays, marked as clip mesh";
  EXPECT_NE(s_.scene.instances[meshInstance].dirtyFlags & InstanceDirty::Mask, 0u);
  ClipperRecord r;
  ASSERT_TRUE(c.fillGPURecord(r));
  EXPECT_EQ(r.instance, meshInstance);

  // The mesh follows the clipper.
  const KUtils::Transform moved = translation(10, 0, 0);
  tree.setTransform(c.id(), moved);
  update(c, ChangeBits::kTransform);
  expectNear(tree.getTransform(mesh), moved);

  // Disabled: the mark goes, the mesh stays invisible.
  set(c.enabled, false);
  update(c, ChangeBits::kProperties);
  // Disabling removes the clip mark but keeps the mesh taken over. Its ordinary visibility, 0x3F,
  // returns once the clipper lets go of it.
  EXPECT_EQ(s_.scene.instances[meshInstance].mask, 0x00);
  set(c.enabled, true);
  update(c, ChangeBits::kProperties);
  EXPECT_EQ(s_.scene.instances[meshInstance].mask, 0x80);

  // Empties the slot. The next update notices that the mesh is no longer listed and hands back
  // instance, transform and mask.
  s_.scene.nodeGraph.disconnectSlot({Graph::kMovable, c.id(), "mesh"});
  update(c, ChangeBits::kConnections);
  EXPECT_EQ(c.clipMeshId(), -1);
  EXPECT_EQ(tree.getInstanceId(mesh), meshInstance);
  EXPECT_EQ(tree.getInstanceId(c.id()), -1);
  expectNear(tree.getTransform(mesh), meshAt);  // the saved transform comes back
  EXPECT_EQ(s_.scene.instances[meshInstance].mask, 0x3F);
}

// The mesh stays connected here; turning enable_mesh off is enough to return the instance and its
// mask, and the record goes back to describing a plane.
TEST_F(ClipperTest, SwitchingMeshModeOffGivesTheMeshBack) {
  ClipperEx& c = *clipper_;
  int32_t meshInstance = -1;
  const MovableUID mesh = addMeshNode(s_.scene, box_, translation(1, 1, 1), kRootId, &meshInstance);
  set(c.enable_mesh, true);
  listNode(s_.scene, c.id(), "mesh", mesh);
  update(c, ChangeBits::kConnections);
  ASSERT_EQ(c.clipMeshId(), mesh);
  set(c.enable_mesh, false);
  update(c, ChangeBits::kProperties);
  EXPECT_EQ(s_.scene.tree.getInstanceId(mesh), meshInstance);
  EXPECT_EQ(s_.scene.instances[meshInstance].mask, 0x3F);
  ClipperRecord r;
  ASSERT_TRUE(c.fillGPURecord(r));
  EXPECT_EQ(r.instance, -1);
}

TEST_F(ClipperTest, AMeshWithoutInstanceLeavesAPlaneClipper) {
  ClipperEx& c = *clipper_;
  // A plain group node is connected but has no instance to take over, so the record's instance
  // stays -1 and the clipper still cuts with its plane.
  const MovableUID group = s_.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString("g"), kRootId,
                                                      false, 0);
  set(c.enable_mesh, true);
  listNode(s_.scene, c.id(), "mesh", group);
  update(c, ChangeBits::kConnections);
  ClipperRecord r;
  ASSERT_TRUE(c.fillGPURecord(r));
  EXPECT_EQ(r.instance, -1);
}

// The mesh clipper joined the list first, yet its record comes second: planes are put in front
// whatever the connection order. The disabled clipper at height 7 leaves no gap, so two records
// remain.
TEST_F(ClipperTest, TheBufferPutsPlaneClippersFirstAndSkipsDisabledOnes) {
  ClipperEx& meshClipper = *clipper_;
  int32_t meshInstance = -1;
  const MovableUID mesh = addMeshNode(s_.scene, box_, kIdentityTransform, kRootId, &meshInstance);
  set(meshClipper.enable_mesh, true);
  listNode(s_.scene, meshClipper.id(), "mesh", mesh);
  update(meshClipper, ChangeBits::kConnections);
  std::unique_ptr<ClipperEx> disabled = make(translation(0, 0, 7));
  set(disabled->enabled, false);
  std::unique_ptr<ClipperEx> plane = make(translation(0, 0, 3));

  const std::vector<ClipperRecord> records = collectClipperRecords(s_.scene.nodeGraph, s_.scene.tree);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].instance, -1);
  EXPECT_FLOAT_EQ(records[0].offset.z, 3.0f);
  EXPECT_EQ(records[1].instance, meshInstance);
}

TEST_F(ClipperTest, ACloneCopiesSettingsListsAndJoinsTheClipperList) {
  ClipperEx& c = *clipper_;
  listNode(s_.scene, c.id(), "excl", addMeshNode(s_.scene, box_, kIdentityTransform));
  // A second entry in the list, made with kFlagExternal, to tell the two kinds of copy apart:
  // without copyFixed the clone gets one entry, with it both.
  s_.scene.nodeGraph.connect({Graph::kMovable, 0, nullptr}, {Graph::kMovable, c.id(), "excl"}, Graph::kFlagExternal);
  set(c.exclusion_mode, false);
  const MovableUID cloneNode = s_.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString("copy"),
                                                          kRootId, false, 0);
  // Cleared so that the mark found on the clone's node is the one cloning sets.
  s_.scene.dirty.clear();
  for (const bool copyFixed : {false, true}) {
    std::unique_ptr<MovableObject> copy(c.clone(cloneNode, -1, copyFixed));
    auto& cloned = static_cast<ClipperEx&>(*copy);
    EXPECT_FALSE(cloned.exclusion_mode->value().asBool());
    EXPECT_EQ(s_.scene.dirty[cloneNode], ChangeBits::kAll);
    EXPECT_TRUE(s_.scene.nodeGraph.isConnected({Graph::kMovable, cloneNode, nullptr},
                                               {Graph::kClipperList, 0, nullptr}));
    Graph::ConnectionIterator listed(s_.scene.nodeGraph, {Graph::kMovable, cloneNode, "excl"}, Graph::kIn, false);
    EXPECT_EQ(listed.count(), copyFixed ? 2 : 1) << copyFixed;
    // Both rounds clone onto the same node, so the slot is emptied here; otherwise the second
    // count would include entries of the first.
    s_.scene.nodeGraph.disconnectSlot({Graph::kMovable, cloneNode, "excl"});
  }
}

// Two listed meshes no longer fit into a direct code, so filling the record takes a shared set,
// and the code is 0 without the high bit that marks a single instance.
TEST_F(ClipperTest, DisablingOrDeletingAClipperGivesItsSetBack) {
  for (int i = 0; i < 2; ++i) listNode(s_.scene, clipper_->id(), "excl", addMeshNode(s_.scene, box_, kIdentityTransform));
  ClipperRecord r;
  ASSERT_TRUE(clipper_->fillGPURecord(r));
  EXPECT_EQ(r.includeExcludeCode, 0u);
  EXPECT_EQ(s_.sets.setsInUse(), 1);
  set(clipper_->enabled, false);
  // The set is released by the update after disabling, not by the property change.
  update(*clipper_, ChangeBits::kProperties);
  EXPECT_EQ(s_.sets.setsInUse(), 0);
  set(clipper_->enabled, true);
  update(*clipper_, ChangeBits::kProperties);
  // Enabling alone doesn't take a set again; the next filled record does.
  ASSERT_TRUE(clipper_->fillGPURecord(r));
  EXPECT_EQ(s_.sets.setsInUse(), 1);
  // Detached first, because the tree would otherwise keep a pointer to the clipper destroyed on
  // the next line. Its destructor then has to return the set.
  s_.scene.tree.setObject(clipper_->id(), nullptr);
  clipper_.reset();
  EXPECT_EQ(s_.sets.setsInUse(), 0);
}

TEST(ClipperLoading, ParametersCopyAndAClipMeshSwitchesMeshModeOn) {
  // Declares a plug-in with some of a clipper's settings. affect_light is left out, which shows
  // that a missing parameter keeps the property's own default.
  kldx_test::TestPluginDesc desc{"KeloClipper", 2026121903, [](KUtils::KeloParameterListDesc& params) {
                                   for (const char* key : {"enabled", "exclusion_mode", "set_material_id"}) {
                                     params.addParamBool(key, true, -1, nullptr);
                                   }
                                   params.addParamInt("material_id", 1, -1, nullptr);
                                   params.addParamPlugin("clip_mesh", KUtils::kKeloPluginInterfaceId, -1, nullptr);
                                 }};
  // The first clipper has no clip mesh and keeps plane mode. The second names a plug-in as
  // clip_mesh, and that reference alone has to switch enable_mesh on; it points to the other
  // clipper, so what it refers to doesn't matter here.
  TestPlugins plugins(desc, R"(
    {"type": "KeloClipper", "name": "plane", "params": {"exclusion_mode": 0, "set_material_id": 1, "material_id": 7}},
    {"type": "KeloClipper", "name": "cutter", "params": {"enabled": 0, "clip_mesh": {"plugin": "plane"}}})");
  ASSERT_TRUE(plugins.read);

  FakeListedScene s;
  InstanceAttributes settings;
  settings.flags = InstanceAttributes::HasObjectId;
  settings.objectId = 12;
  // Loading needs no tree node: an id of -1 is enough to copy parameters and instance settings.
  ClipperEx plane(s, -1);
  plane.loadFromPlugin(plugins["plane"], PropertyCopyContext{}, settings);
  EXPECT_FALSE(plane.exclusion_mode->value().asBool());
  EXPECT_EQ(plane.material_id->value().asInt(), 7);
  EXPECT_TRUE(plane.enabled->value().asBool());
  EXPECT_TRUE(plane.affect_light->value().asBool()) << "a parameter the plug-in lacks leaves the property";
  EXPECT_FALSE(plane.enable_mesh->value().asBool());
  EXPECT_EQ(plane.instanceSettings().objectId, 12);

  ClipperEx cutter(s, -1);
  cutter.loadFromPlugin(plugins["cutter"], PropertyCopyContext{}, settings);
  EXPECT_FALSE(cutter.enabled->value().asBool());
  EXPECT_TRUE(cutter.enable_mesh->value().asBool());
}

}  // namespace
}  // namespace kldx::testing
