#pragma once
// The scene's side of the objects a load makes at tree nodes: fur,
// scatter objects, clippers, multimattes and decals from their plug-ins,
// reused when a node
// already carries one,
// and the pass that turns the plug-ins they name into graph connections
// once every node of the load is converted.

#include <cstdint>

#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/params/property_copy.h"
#include "kldx/scene/loading/scene_loading_parts.h"

namespace kldx {

class SceneNodeObjects final : public NodeObjects {
 public:
  explicit SceneNodeObjects(const SceneLoadingParts& scene) : scene_(scene) {}

  // The fur of a hair plug-in, with its base mesh (scene_fur_load.cpp).
  void loadFur(RendererPlugin* node, RendererPlugin* hair, MovableUID treeNode, const KUtils::Transform& world,
               int32_t materialId, LoadContext& context) override;
  // The scatter object of an instancer's scatter plug-in, filled from its
  // parameters; none while the scatter library does not run.
  void loadScatterGenerator(RendererPlugin* instancer, MovableUID treeNode, LoadContext& context) override;
  void loadDecal(RendererPlugin* decal, MovableUID treeNode, int32_t materialId, const InstanceAttributes& attributes,
                 LoadContext& context) override;
  void loadClipper(RendererPlugin* clipper, MovableUID treeNode, int32_t materialId, int32_t instance,
                   const InstanceAttributes& attributes, LoadContext& context) override;
  void loadMultiMatte(RendererPlugin* channel, MovableUID treeNode, LoadContext& context) override;

  // The object of `kind` at `node`: the one already there brought back to
  // its defaults (its connections and instances dropped), else a new one
  // replacing whatever the node held. Null for kinds the scene cannot make.
  MovableObject* getOrCreateObject(int32_t kind, MovableUID node);

  // The reference pass: fur sources, multimatte exclusion lists, decal and
  // clipper exclusion nodes and clip meshes of the load's objects become
  // connections to the nodes those plug-ins were converted into.
  void resolveReferences(LoadContext& context);

 private:
  // Binds the animation sequences of the copied properties to `object`.
  PropertyCopyContext copyContext(LoadContext& context, MovableObject& object);
  // A fur's base mesh through the geometry entry; null, with `error`
  // filled by a failed load, when there is none. `animated`: the mesh
  // changes with time.
  BLASWrapper* loadFurBaseMesh(const RendererPlugin* mesh, LoadContext& context, KUtils::ErrorCode& error,
                               ProxySettings& proxy, bool& animated);
  // Connects each fur of the load to the instance of its base mesh at the
  // base mesh's place, made hidden under the fur when there is none.
  void connectFurSources(LoadContext& context);

  const SceneLoadingParts scene_;
};

// Installs `own` as the scene's object converters while it lives, unless
// the scene has converters of its own.
class ScopedNodeObjects {
 public:
  ScopedNodeObjects(NodeObjects*& slot, NodeObjects& own) : slot_(slot), installed_(slot == nullptr) {
    if (installed_) slot_ = &own;
  }
  ~ScopedNodeObjects() {
    if (installed_) slot_ = nullptr;
  }
  ScopedNodeObjects(const ScopedNodeObjects&) = delete;
  ScopedNodeObjects& operator=(const ScopedNodeObjects&) = delete;

 private:
  NodeObjects*& slot_;
  bool installed_;
};

}  // namespace kldx
