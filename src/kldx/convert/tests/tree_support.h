#pragma once
// A transform tree over the object tests' scene, for tests that also hold
// the top-level structure: the two headers cannot meet in one source, so
// the tree is reached through these functions.

#include <memory>
#include <string>

#include "kldx/movable_uid.h"
#include "kutils/maths/vector.h"

namespace kldx {
class InstancedLights;
class NodeMaterials;
class TLASWrapper;
class TransformTree;
}

namespace kldx_test {

class TreeScene;
struct TreeSceneDelete {
  void operator()(TreeScene* scene) const;
};
using TreeScenePtr = std::unique_ptr<TreeScene, TreeSceneDelete>;

TreeScenePtr makeTreeScene();
kldx::TransformTree& treeOf(TreeScene& scene);

// -1 when no node has the full name.
kldx::MovableUID findNode(TreeScene& scene, const std::string& fullName);
std::string fullName(TreeScene& scene, kldx::MovableUID id);
kldx::MovableUID parentOf(TreeScene& scene, kldx::MovableUID id);
KUtils::Transform worldOf(TreeScene& scene, kldx::MovableUID id);
int32_t instanceOf(TreeScene& scene, kldx::MovableUID id);
int32_t nodeCount(TreeScene& scene);
int32_t flagsOf(TreeScene& scene, kldx::MovableUID id);

}  // namespace kldx_test

#include <utility>
#include <vector>

#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/convert/nodes/node_instances.h"
#include "kldx/convert/nodes/user_attributes.h"
#include "kldx/params/kelo_plugin_map.h"

namespace kldx_test {

// What the node step of one load placed.
struct NodeStepResult {
  struct Placed {
    kldx::BLASWrapper* geometry = nullptr;
    KUtils::Transform world;
    kldx::MovableUID treeNode = -1;
  };
  std::vector<Placed> placed;
  std::vector<kldx::BLASWrapper*> geometries;
  int32_t nodes = 0;
  // (current, total) of every progress message.
  std::vector<std::pair<int32_t, int32_t>> progress;
};

struct NodeStepOptions {
  bool hasScatter = false;
  bool yUp = false;
  bool hierarchyMode = true;
  // The instancer step follows the node step, node instancers expand.
  bool instancers = false;
  // The instancers' face visibility lists; may be null.
  kldx::TLASWrapper* topLevel = nullptr;
  kldx::InstancedLights* lights = nullptr;
  // Null: every node gets the default material.
  kldx::NodeMaterials* materials = nullptr;
};

// Runs the node step of a load over `plugins` into the tree of `scene`,
// with the instancer step when asked.
NodeStepResult runNodeStep(TreeScene& scene, const kldx::KeloPluginMap& plugins,
                           const kldx::GeometryEntryServices& geometry, kldx::GeometryAsset& asset,
                           kldx::NodeInstances& instances, const kldx::UserAttributeStrings& attributes,
                           const NodeStepOptions& options);

}  // namespace kldx_test
