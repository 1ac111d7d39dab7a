// Clippers and multimattes made from their plug-ins at load, and the pass
// that links them to the nodes their plug-ins name.

#include "kldx/scene/loading/scene_node_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/objects/cameras/clipper.h"
#include "kldx/movable_uid.h"
#include "kldx/objects/multimatte.h"
#include "scene_file_fixture.h"

namespace {

using kldx::Graph;
using kldx::MovableUID;

// Two cube nodes, a clipper cutting with the first and sparing the second,
// and a multimatte excluding the first in red and the second in blue. Both
// name a mesh and a spline scatter that no node stands for.
const char* kClippedCubes = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 1, 0]}}},
  {"type": "GeomStaticMesh", "name": "cube", "params": {
    "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1], [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
    "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}},
  {"type": "GeomScatterSpline", "name": "spline", "params": {}},
  {"type": "Node", "name": "target", "params": {"geometry": {"plugin": "cube"}}},
  {"type": "Node", "name": "spared", "params": {"geometry": {"plugin": "cube"},
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 5,0,0]}}},
  {"type": "KeloClipper", "name": "cut", "params": {"clip_mesh": {"plugin": "target"},
    "exclusion_nodes": {"plugins": ["spared", "cube", "spline"]}}},
  {"type": "RenderChannelMultiMatte", "name": "mm", "params": {"name": "Matte", "red_id": 3,
    "exclude_list_red": {"plugins": ["target"]}, "exclude_list_blue": {"plugins": ["spared", "cube"]}}})";

class SceneNodeObjectsTest : public kldx_test::SceneFileTest {
 protected:
  // A node of the tree's root without instance, named `name`.
  MovableUID addNode(const char* name) {
    return scene->tree.addNode(kldx::kIdentityTransform, {}, KUtils::CharString(name), KUtils::CharString(name),
                               kldx::kRootId, false, -1, Graph::kFlagExternal);
  }
  // The nodes connected into `slot` of object `id`, in connection order.
  std::vector<MovableUID> connectedInto(MovableUID id, const char* slot) const {
    std::vector<MovableUID> nodes;
    Graph::ConnectionIterator connections(scene->nodeGraph, {Graph::kMovable, id, slot}, Graph::kIn, false);
    while (const Graph::Connection* c = connections.next()) nodes.push_back(c->key.out.nodeId);
    return nodes;
  }
  int warningsNaming(const std::string& text) const {
    const std::vector<std::string> lines = log.texts();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&text](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }
};

TEST_F(SceneNodeObjectsTest, ALoadedClipperAndMultimatteAreLinkedToTheNodesTheirPluginsName) {
  ASSERT_FALSE(open(writeScene("clipped.klscene", kClippedCubes)));
  const MovableUID target = scene->tree.findByFullName("target");
  const MovableUID spared = scene->tree.findByFullName("spared");
  const MovableUID cut = scene->tree.findByFullName("cut");
  const MovableUID matteNode = scene->tree.findByFullName("Multi Mattes/Matte");
  ASSERT_GE(target, 0);
  ASSERT_GE(spared, 0);
  ASSERT_GE(cut, 0);
  ASSERT_GE(matteNode, 0);

  auto* clipper = dynamic_cast<kldx::ClipperEx*>(scene->tree.getObject(cut));
  ASSERT_NE(clipper, nullptr);
  EXPECT_TRUE(scene->nodeGraph.isConnected({Graph::kMovable, cut, nullptr}, {Graph::kClipperList, 0, nullptr}));
  EXPECT_EQ(connectedInto(cut, "mesh"), std::vector<MovableUID>{target});
  EXPECT_EQ(clipper->clipMeshId(), target);
  EXPECT_TRUE(clipper->enable_mesh->value().asBool());
  // The clipper takes its mesh's instance over.
  EXPECT_EQ(scene->tree.getInstanceId(target), -1);
  EXPECT_GE(scene->tree.getInstanceId(cut), 0);
  EXPECT_EQ(connectedInto(cut, "excl"), std::vector<MovableUID>{spared});
  EXPECT_TRUE(scene->listedObjects.clippersChanged());

  auto* matte = dynamic_cast<kldx::MultiMatteEx*>(scene->tree.getObject(matteNode));
  ASSERT_NE(matte, nullptr);
  EXPECT_EQ(matte->red_id->value().asInt(), 3);
  EXPECT_TRUE(scene->nodeGraph.isConnected({Graph::kMovable, matteNode, nullptr},
                                           {Graph::kMultimatteList, 0, nullptr}));
  EXPECT_EQ(connectedInto(matteNode, "redExcl"), std::vector<MovableUID>{target});
  EXPECT_TRUE(connectedInto(matteNode, "greenExcl").empty());
  EXPECT_EQ(connectedInto(matteNode, "blueExcl"), std::vector<MovableUID>{spared});

  ASSERT_EQ(context->clippers.size(), 1u);
  ASSERT_EQ(context->multiMattes.size(), 1u);
  // The mesh is named twice without a node; the spline scatter is not warned about.
  EXPECT_EQ(warningsNaming("Unable to find UID for plug-in instance 'cube' !"), 2);
  EXPECT_EQ(warningsNaming("'spline'"), 0);
}

TEST_F(SceneNodeObjectsTest, AnObjectAtItsNodeIsReusedAtItsDefaultsAndAnotherKindIsReplaced) {
  const MovableUID node = addNode("held");
  const MovableUID other = addNode("other");
  kldx::SceneNodeObjects objects(*scene);
  auto* first = static_cast<kldx::MultiMatteEx*>(objects.getOrCreateObject(kldx::ObjectKind::kMultiMatte, node));
  ASSERT_NE(first, nullptr);
  first->red_id->setValue(kldx::Variant(9));
  first->red_id->setFlags(first->red_id->flags() | kldx::Property::Modified);
  scene->nodeGraph.connect({Graph::kMovable, other, nullptr}, {Graph::kMovable, node, "redExcl"}, Graph::kFlagExternal);

  auto* again = static_cast<kldx::MultiMatteEx*>(objects.getOrCreateObject(kldx::ObjectKind::kMultiMatte, node));
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->red_id->value().asInt(), 0);
  EXPECT_EQ(again->red_id->flags() & kldx::Property::Modified, 0u);
  EXPECT_TRUE(connectedInto(node, "redExcl").empty());
  EXPECT_FALSE(scene->nodeGraph.isConnected({Graph::kMovable, node, nullptr}, {Graph::kMultimatteList, 0, nullptr}));

  // A clipper asked for at the multimatte's node takes its place.
  kldx::MovableObject* clipper = objects.getOrCreateObject(kldx::ObjectKind::kClipper, node);
  ASSERT_NE(clipper, nullptr);
  EXPECT_EQ(clipper->kind(), kldx::ObjectKind::kClipper);
  EXPECT_EQ(scene->tree.getObject(node), clipper);
  // Kinds the scene cannot make leave the node as it is.
  EXPECT_EQ(objects.getOrCreateObject(kldx::ObjectKind::kScatter, node), nullptr);
  EXPECT_EQ(scene->tree.getObject(node), clipper);
}

TEST_F(SceneNodeObjectsTest, AnObjectTakingAnotherKindsPlaceIsMarkedChangedInFull) {
  const MovableUID node = addNode("held");
  kldx::SceneNodeObjects objects(*scene);
  ASSERT_NE(objects.getOrCreateObject(kldx::ObjectKind::kMultiMatte, node), nullptr);
  scene->changedObjects.clear();
  // The replaced object forgets its node's changes as it goes; the node is
  // the replacement's too.
  ASSERT_NE(objects.getOrCreateObject(kldx::ObjectKind::kClipper, node), nullptr);
  const auto mark = scene->changedObjects.find(node);
  ASSERT_NE(mark, scene->changedObjects.end());
  EXPECT_EQ(mark->second & kldx::ChangeBits::kAll, kldx::ChangeBits::kAll);
}

TEST_F(SceneNodeObjectsTest, AnObjectTakingAnotherKindsPlaceLeavesNoConnectionOfTheOneBefore) {
  const MovableUID node = addNode("held");
  const MovableUID other = addNode("other");
  kldx::SceneNodeObjects objects(*scene);
  ASSERT_NE(objects.getOrCreateObject(kldx::ObjectKind::kMultiMatte, node), nullptr);
  // The multimatte's list entry and an exclusion, as its load makes them.
  const kldx::GraphSlot matteList{Graph::kMultimatteList, 0, nullptr};
  scene->nodeGraph.connect({Graph::kMovable, node, nullptr}, matteList, Graph::kFlagProgram);
  scene->nodeGraph.connect({Graph::kMovable, other, nullptr}, {Graph::kMovable, node, "redExcl"}, Graph::kFlagExternal);

  ASSERT_NE(objects.getOrCreateObject(kldx::ObjectKind::kClipper, node), nullptr);
  EXPECT_FALSE(scene->nodeGraph.isConnected({Graph::kMovable, node, nullptr}, matteList));
  EXPECT_TRUE(connectedInto(node, "redExcl").empty());
  // The replacement keeps the entry its making gave it.
  EXPECT_TRUE(scene->nodeGraph.isConnected({Graph::kMovable, node, nullptr}, {Graph::kClipperList, 0, nullptr}));
}

}  // namespace
