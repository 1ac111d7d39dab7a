/*
 * Backs the node tests with a fake scene whose transform tree they can query and convert into. The
 * small functions pass each question on to that tree, while runNodeStep builds the conversion
 * services around it, runs them and copies what they recorded into a plain result. Nodes are
 * loaded first and instancers second, both with the same load context.
 */
#include "tree_support.h"

#include "objects_fixture.h"

namespace kldx_test {

class TreeScene final : public kldx::testing::FakeScene {};

// The delete stands where TreeScene is a complete type, so code that knows just its name can still
// hold a TreeScenePtr.
void TreeSceneDelete::operator()(TreeScene* scene) const { delete scene; }

TreeScenePtr makeTreeScene() { return TreeScenePtr(new TreeScene); }
kldx::TransformTree& treeOf(TreeScene& scene) { return scene.tree; }

kldx::MovableUID findNode(TreeScene& scene, const std::string& fullName) {
  return scene.tree.findByFullName(fullName.c_str());
}
std::string fullName(TreeScene& scene, kldx::MovableUID id) {
  // A name without text comes back as a null pointer and is turned into an empty string.
  const KUtils::CharString name = scene.tree.getFullName(id);
  return name.ptr() ? name.ptr() : "";
}
kldx::MovableUID parentOf(TreeScene& scene, kldx::MovableUID id) { return scene.tree.getParent(id); }
KUtils::Transform worldOf(TreeScene& scene, kldx::MovableUID id) { return scene.tree.getTransform(id); }
int32_t instanceOf(TreeScene& scene, kldx::MovableUID id) { return scene.tree.getInstanceId(id); }
int32_t nodeCount(TreeScene& scene) { return scene.tree.nodeCount(); }
int32_t flagsOf(TreeScene& scene, kldx::MovableUID id) { return scene.tree.getFlags(id); }

}  // namespace kldx_test

#include "kldx/convert/nodes/instancer_expansion.h"
#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/scene/scene.h"

namespace kldx_test {

NodeStepResult runNodeStep(TreeScene& scene, const kldx::KeloPluginMap& plugins,
                           const kldx::GeometryEntryServices& geometry, kldx::GeometryAsset& asset,
                           kldx::NodeInstances& instances, const kldx::UserAttributeStrings& attributes,
                           const NodeStepOptions& options) {
  NodeStepResult result;
  kldx::Scene::LoadContext context(kldx::Scene::LoadContext::kOpen);
  context.hasScatter = options.hasScatter;
  context.upDirectionFlag = options.yUp;
  // The callback casts this pointer back to a vector of int pairs, so it has to match the type of
  // result.progress. Each call adds one (current, total) pair, in the order reported.
  context.progressUserData = &result.progress;
  context.progress = [](void* data, const char*, int32_t current, int32_t total) {
    static_cast<std::vector<std::pair<int32_t, int32_t>>*>(data)->emplace_back(current, total);
  };
  kldx::NodeConversionServices services{scene.tree,
                                        instances,
                                        geometry,
                                        asset,
                                        attributes,
                                        options.materials,
                                        nullptr,
                                        nullptr,
                                        {},
                                        options.hierarchyMode,
                                        kldx::kNoMaterialId,
                                        {}};
  kldx::NodeConversion conversion(services, context);
  const kldx::InstancerExpansionServices expansionServices{
      scene.tree, conversion, options.topLevel, options.lights, nullptr, options.hierarchyMode, {}};
  kldx::InstancerExpansion expansion(expansionServices, context);
  // The expansion is built with the conversion, so the link back can be set only once both exist,
  // and it has to be in place before loading starts.
  if (options.instancers) services.instancers = &expansion;
  conversion.loadNodesDecalsClippers(plugins);
  if (options.instancers) expansion.loadInstancers(plugins);
  // The context ends with this function, so its records are copied into the result.
  for (const kldx::LoadedNodeRecord& r : context.placedInstances) {
    result.placed.push_back({r.geometry, r.transform, r.treeNode});
  }
  result.geometries = context.geometries;
  result.nodes = conversion.nodeCount();
  return result;
}

}  // namespace kldx_test
