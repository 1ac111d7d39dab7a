/*
 * Creates clippers and multimattes through the scene's listed-object code and checks the tables
 * that each device ends up holding. Objects are attached to tree nodes, given parameters and graph
 * connections, then uploaded either by a whole frame update or by calling the buffer update
 * directly. The tables are read back from each device and compared record by record. The tests
 * delete the created objects themselves, after detaching them from their nodes.
 */
#include "kldx/scene/objects/scene_listed_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kldx/objects/cameras/clipper.h"
#include "kldx/objects/multimatte.h"
#include "kldx/scene/scene.h"
#include "render_log_capture.h"
#include "scene_fixture.h"
#include "vendor/kits.h"

namespace {

class SceneListedObjectsTest : public kldx_test::SceneTest {
 protected:
  void TearDown() override {
    SceneTest::TearDown();
    vendor::resetKits();
  }

  // Puts the node directly under the root. The default instance of -1 gives a node without a mesh
  // instance; a test passes a real number when it wants to find it again in a record.
  kldx::MovableUID addNode(kldx::Scene& s, const char* name, const KUtils::Transform& at, int32_t instance = -1) {
    return s.tree.addNode(at, {}, KUtils::CharString(name), KUtils::CharString(), kldx::kRootId, false, instance, 0);
  }
};

TEST_F(SceneListedObjectsTest, ClippersReachEveryDeviceAsRecordsPlaneClippersFirst) {
  kldx::Scene& s = makeReadyScene(8, 4);
  auto top = std::make_unique<kldx_test::FakeTopLevel>();
  // One element per device, sized before the move below, which leaves `top` null.
  top->instances.resize(s.devices.size());
  s.mainTLAS = std::move(top);
  const kldx::MovableUID meshNode = addNode(s, "mesh", {KUtils::Matrix::identity(), {0, 0, 9}}, 5);
  const kldx::MovableUID meshClipperNode = addNode(s, "cut mesh", {KUtils::Matrix::identity(), {}});
  const kldx::MovableUID planeNode = addNode(s, "cut plane", {KUtils::Matrix::identity(), {0, 0, 2}});
  // The mesh clipper is created before the plane one, so creation order alone would put it first
  // in the table; the records checked below must come out the other way round. The cast relies on
  // the kind passed here.
  auto* meshClipper = static_cast<kldx::ClipperEx*>(s.listedObjects.createObject(kldx::ObjectKind::kClipper, meshClipperNode));
  auto* plane = static_cast<kldx::ClipperEx*>(s.listedObjects.createObject(kldx::ObjectKind::kClipper, planeNode));
  ASSERT_NE(meshClipper, nullptr);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(s.tree.getObject(planeNode), plane);
  EXPECT_TRUE(s.nodeGraph.isConnected({kldx::Graph::kMovable, planeNode, nullptr},
                                      {kldx::Graph::kClipperList, 0, nullptr}));
  meshClipper->enable_mesh->setValue(kldx::Variant(true));
  s.nodeGraph.connect({kldx::Graph::kMovable, meshNode, nullptr}, {kldx::Graph::kMovable, meshClipperNode, "mesh"},
                      kldx::Graph::kFlagExternal);
  // The plane excludes the other clipper's node, not the mesh itself. The code expected below
  // still carries the mesh's instance: 0x80000005 is the top bit plus 5.
  s.nodeGraph.connect({kldx::Graph::kMovable, meshClipperNode, nullptr}, {kldx::Graph::kMovable, planeNode, "excl"},
                      kldx::Graph::kFlagProgram);
  // The frame's deferred object updates take the mesh over and raise the
  // clipper flag; the same frame rebuilds the buffer.
  uint8_t sceneChanged = 0, refitOnly = 0;
  EXPECT_TRUE(s.frameUpdate.updateFrame(sceneChanged, refitOnly, true));
  EXPECT_FALSE(s.listedObjects.clippersChanged());
  for (int32_t d = 0; d < static_cast<int32_t>(s.devices.size()); ++d) {
    const kldx::GpuTable& table = s.deviceData[static_cast<size_t>(d)].clippers;
    ASSERT_EQ(table.count, 2) << d;
    EXPECT_EQ(table.stride, 108);
    const std::vector<kldx::ClipperRecord> records = readTable<kldx::ClipperRecord>(device(d), table);
    EXPECT_EQ(records[0].instance, -1) << "the plane clipper first";
    EXPECT_FLOAT_EQ(records[0].offset.z, 2.0f);
    EXPECT_EQ(records[0].includeExcludeCode, 0x80000005u) << "the mesh instance its clipper draws";
    EXPECT_EQ(records[1].instance, 5);
  }
  // With every clipper disabled nothing is uploaded: the last data stays.
  meshClipper->enabled->setValue(kldx::Variant(false));
  plane->enabled->setValue(kldx::Variant(false));
  s.listedObjects.updateClipperBuffer();
  EXPECT_EQ(s.deviceData[0].clippers.count, 2);
  // Detached before deletion, so that the tree is not left with pointers to freed objects.
  s.tree.setObject(planeNode, nullptr);
  s.tree.setObject(meshClipperNode, nullptr);
  delete plane;
  delete meshClipper;
}

TEST_F(SceneListedObjectsTest, MultimattesFillTheirBufferAndNameTheirElements) {
  kldx::Scene& s = makeReadyScene(8, 4);
  std::vector<kldx::MultiMatteEx*> mattes;
  // One more than the buffer takes: 16 names and 64 entries, four to a multimatte, are expected,
  // so "Matte 16" is left out.
  for (int i = 0; i < 17; ++i) {
    const kldx::MovableUID node = addNode(s, ("Matte " + std::to_string(i)).c_str(), {KUtils::Matrix::identity(), {}});
    auto* m = static_cast<kldx::MultiMatteEx*>(s.listedObjects.createObject(kldx::ObjectKind::kMultiMatte, node));
    m->red_id->setValue(kldx::Variant(int32_t{i + 1}));
    mattes.push_back(m);
  }
  // Capture starts after the objects are made, so the single message counted below comes from the
  // buffer update.
  kldx_test::LogCapture log;
  s.listedObjects.updateMultiMatteBuffer(true, s.multiMatteNames);
  ASSERT_EQ(s.multiMatteNames.size(), 16u);
  EXPECT_STREQ(s.multiMatteNames[15].ptr(), "Matte 15");
  EXPECT_EQ(log.texts().size(), 1u);
  for (int32_t d = 0; d < static_cast<int32_t>(s.devices.size()); ++d) {
    const kldx::GpuTable& table = s.deviceData[static_cast<size_t>(d)].multiMattes;
    ASSERT_EQ(table.count, 64);
    const std::vector<kldx::MultiMatteChannelEntry> entries = readTable<kldx::MultiMatteChannelEntry>(device(d), table);
    // Entry 4 opens the second group of four; its id is 2 because the matte at i = 1 got i + 1.
    EXPECT_EQ(entries[4].id, 2u) << "the second multimatte's red channel";
    EXPECT_EQ(entries[4].includeExcludeCode, 0xCFFFFFFFu);
  }
  // Not collecting, the names of earlier multimattes do not stay.
  s.listedObjects.updateMultiMatteBuffer(false, s.multiMatteNames);
  EXPECT_TRUE(s.multiMatteNames.empty());
  for (kldx::MultiMatteEx* m : mattes) {
    s.tree.setObject(m->id(), nullptr);
    delete m;
  }
  // A kind that is not handled here yields null instead of an object.
  EXPECT_EQ(s.listedObjects.createObject(kldx::ObjectKind::kCamera, 0), nullptr);
}

}  // namespace
