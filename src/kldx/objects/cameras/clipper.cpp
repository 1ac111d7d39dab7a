/*
 * Clips the scene with planes or with borrowed meshes and packs the clippers into GPU records. On
 * a change, updateInstances finds the mesh wired to the "mesh" slot, setClipMesh moves that mesh's
 * instance to the clipper, and then the masks, transform and include/exclude list are brought up
 * to date. While borrowed, the mesh node has no instance of its own; the clipper holds the id.
 * collectClipperRecords later walks the graph's clipper list and asks each enabled clipper for its
 * record.
 */
#include "clipper.h"

#include <cmath>

#include "kldx/params/property_copy.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/property_callbacks.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/options/option_values.h"
#include "props/kldx_property_desc.h"

namespace kldx {

namespace {

// The material code that leaves the clipped surface its own material.
constexpr uint32_t kClipperOwnMaterial = kNoMaterialBit;

// A zero axis stays zero rather than becoming NaN.
KUtils::Vector clipperAxis(const KUtils::Vector& v) {
  const float l = KUtils::length(v);
  return l > 0.0f ? v / l : KUtils::Vector{};
}

bool allFinite(const KUtils::Matrix& m) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(m[i].x) || !std::isfinite(m[i].y) || !std::isfinite(m[i].z)) return false;
  }
  return true;
}

bool flagOf(const Property* p) { return p->value().asBool(); }

}  // namespace

ClipperEx::ClipperEx(ClipperScene& scene, MovableUID id)
    : MovableObject(ObjectKind::kClipper, scene.objects(), id,
                    createClipperPropertyDescs(scene.objects().propertyDescriptions()), static_cast<Clipper*>(this),
                    kSlotNames),
      clipperScene_(scene),
      includeExclude_(scene.includeExcludeSets()) {
  resetPropertiesToDefaults(*properties());
}

void ClipperEx::loadFromPlugin(RendererPlugin* plugin, const PropertyCopyContext& context,
                               const InstanceAttributes& settings) {
  // Each of these properties is looked up in the plugin by its own key, so a key must match the
  // plugin's parameter name.
  for (Property* p : {enabled, exclusion_mode, affect_light, clip_lights, only_camera_rays, invert_inside,
                      use_obj_mtl, set_material_id, material_id}) {
    loadPropertyFromPluginParamIndex(context, p, plugin, findParamIndex(plugin, p->desc().key.ptr()), -1, {});
  }
  // Only the success of the read counts, no value is fetched. It can switch the mesh on but never
  // off.
  if (readPluginParam(plugin, "clip_mesh", 0, nullptr, nullptr)) enable_mesh->setValue(boolValue(true));
  instanceSettings_ = settings;
}

// Callers must pass a real instance, not -1. The instance is marked dirty even if its mask stayed
// the same, then with no dirty bits.
void ClipperEx::markMask(int32_t instance, uint8_t bits, int mode) {
  TopLevelInstances& topLevel = scene().topLevel();
  const bool changed = topLevel.changeInstanceMask(instance, bits, mode);
  topLevel.markInstanceDirty(instance, changed ? InstanceDirty::Mask : 0);
}

// Hands back the instance held so far and takes over the new one. An instance of -1 means "look it
// up from the mesh"; a mesh of -1 only gives back. Example: a clipper holding instance 7 of mesh A
// is given mesh B with instance 9. A gets 7 and its saved transform back, B drops to -1, and the
// clipper holds 9.
void ClipperEx::setClipMesh(MovableUID mesh, int32_t instance) {
  TransformTree& tree = scene().transformTree();
  const int32_t drawn = tree.getInstanceId(id());
  bool changed = false;
  if (instance == -1) {
    // Compares mesh ids and not instances, since a mesh already borrowed reports -1 for its own.
    changed = mesh != clipMeshId_;
    instance = mesh >= 0 ? tree.getInstanceId(mesh) : -1;
  } else {
    changed = instance != drawn;
  }
  if (!changed) return;
  // Released before it is given back, so that two nodes do not hold the same instance.
  if (drawn != -1) tree.setInstanceId(id(), -1);
  if (clipMeshId_ >= 0) {
    tree.setInstanceId(clipMeshId_, drawn);
    tree.setTransform(clipMeshId_, savedMeshTransform_);
  }
  if (mesh >= 0) {
    // Saved after the old mesh is restored, so borrowing the same mesh again records its original
    // place. The clipper jumps to the mesh's transform.
    savedMeshTransform_ = tree.getTransform(mesh);
    tree.setTransform(id(), savedMeshTransform_);
    tree.setInstanceId(mesh, -1);
  }
  if (instance != -1) tree.setInstanceId(id(), instance);
  if (drawn != -1) {
    // The instance given back is an ordinary visible instance again.
    markMask(drawn, kClipMeshMask, TopLevelInstances::kClearBits);
    markMask(drawn, kVisibilityMask, TopLevelInstances::kSetBits);
  }
  clipMeshId_ = mesh;
}

// Reads the instance held by the clipper itself, so it must run after setClipMesh. A clipper
// without a mesh has none and is left alone.
void ClipperEx::updateClipMeshMask() {
  const int32_t instance = scene().transformTree().getInstanceId(id());
  if (instance == -1) return;
  // The structure leaves the visibility bits of a marked clip mesh alone, so
  // this clears them only while the mark is off.
  markMask(instance, kVisibilityMask, TopLevelInstances::kClearBits);
  markMask(instance, kClipMeshMask, flagOf(enabled) ? TopLevelInstances::kSetBits : TopLevelInstances::kClearBits);
}

bool ClipperEx::wantsImmediateUpdate(uint32_t) const { return true; }

void ClipperEx::rebuildList() {
  includeExclude_.useConnectionsTo(scene().graph(), {Graph::kMovable, id(), "excl"}, scene().transformTree(), false);
}

void ClipperEx::updateInstances(BLASBuildTable&, uint32_t changeBits) {
  clipperScene_.setClippersChanged();
  // Stays -1 when the mesh is switched off or nothing is connected, which makes setClipMesh return
  // a borrowed mesh. Only the first connection counts.
  MovableUID mesh = -1;
  if (flagOf(enable_mesh)) {
    Graph::ConnectionIterator connections(scene().graph(), {Graph::kMovable, id(), "mesh"}, Graph::kIn, false);
    if (const Graph::Connection* first = connections.next()) mesh = first->key.out.nodeId;
  }
  setClipMesh(mesh, -1);
  updateClipMeshMask();

  TransformTree& tree = scene().transformTree();
  if (clipMeshId_ >= 0) {
    const KUtils::Transform own = tree.getTransform(id());
    // Any differing value, a NaN included, makes the mesh follow.
    if (!(own == tree.getTransform(clipMeshId_))) tree.setTransform(clipMeshId_, own);
  }
  if (!flagOf(enabled)) {
    releaseInstances();
    includeExclude_.release();
    // Forces a rebuild when the clipper is enabled again, even if no connection changed meanwhile.
    includeExcludeBuilt_ = false;
  } else if ((changeBits & ChangeBits::kConnections) != 0 || !includeExcludeBuilt_) {
    rebuildList();
    includeExcludeBuilt_ = true;
  }
}

// Returns false for a disabled clipper and leaves the record untouched, so the caller must not use
// it then.
bool ClipperEx::fillGPURecord(ClipperRecord& record) {
  if (!flagOf(enabled)) return false;
  const TransformTree& tree = scene().transformTree();
  record.flags = (flagOf(affect_light) ? ClipperRecord::kAffectLight : 0) |
                 (flagOf(clip_lights) ? ClipperRecord::kClipLights : 0) |
                 (flagOf(only_camera_rays) ? ClipperRecord::kOnlyCameraRays : 0) |
                 (flagOf(invert_inside) ? ClipperRecord::kInvertInside : 0);
  // Refreshed here as well, so the code below reflects the connections at the time of the upload.
  rebuildList();
  record.includeExcludeCode = includeExclude_.gpuCode(!flagOf(exclusion_mode));
  record.materialCode = flagOf(use_obj_mtl) ? kClipperOwnMaterial : packMaterialId(tree.getMaterial(id()));
  record.materialId = flagOf(set_material_id) ? material_id->value().asInt() : -1;
  // -1 marks a plane; collectClipperRecords sorts by this value.
  record.instance = flagOf(enable_mesh) ? tree.getInstanceId(id()) : -1;

  const KUtils::Transform t = tree.getTransform(id());
  record.normal = clipperAxis(t.m.c2);
  // Makes dot(normal, p) + planeConstant zero on the plane. A normal of (0, 0, 1) through z = 5
  // gives -5, so a point at z = 7 evaluates to 2.
  record.planeConstant = -KUtils::dot(record.normal, t.offset);
  record.offset = t.offset;
  // A singular (or nearly singular) matrix gets a zero inverse: the buffer
  // never carries inf or NaN.
  record.inverse = t.m;
  if (!record.inverse.makeInverse() || !allFinite(record.inverse)) record.inverse = {};
  record.axisX = clipperAxis(t.m.c0);
  record.axisY = clipperAxis(t.m.c1);
  return true;
}

MovableObject* ClipperEx::clone(MovableUID newId, int32_t, bool copyFixedConnections) {
  auto* copy = new ClipperEx(clipperScene_, newId);
  Graph& graph = scene().graph();
  // collectClipperRecords finds clippers through this list, so an unconnected copy would never
  // clip.
  graph.connect({Graph::kMovable, newId, nullptr}, {Graph::kClipperList, 0, nullptr}, Graph::kFlagProgram);
  for (const char* slot : {"excl", "mesh"}) {
    graph.copyInboundConnections({Graph::kMovable, newId, slot}, {Graph::kMovable, id(), slot}, copyFixedConnections);
  }
  // Overwrites the defaults that the constructor set.
  copy->properties()->copyValuesFrom(*properties());
  copy->clipMeshId_ = clipMeshId_;
  copy->savedMeshTransform_ = savedMeshTransform_;
  copy->instanceSettings_ = instanceSettings_;
  if (newId >= 0) scene().onMovableObjectChanged(newId, ChangeBits::kAll);
  return copy;
}

}  // namespace kldx

namespace kldx {

// Returns the records of enabled clippers with planes first and meshes after them, each group in
// graph order.
std::vector<ClipperRecord> collectClipperRecords(Graph& graph, const TransformTree& tree) {
  std::vector<ClipperRecord> planes;
  std::vector<ClipperRecord> meshes;
  Graph::ConnectionIterator connections(graph, {Graph::kClipperList, 0, nullptr}, Graph::kIn, false);
  while (const Graph::Connection* c = connections.next()) {
    if (c->key.out.nodeType != Graph::kMovable) continue;
    MovableObject* object = tree.getObject(c->key.out.nodeId);
    // The kind check must come before the cast below, which does no check of its own.
    if (!object || object->kind() != ObjectKind::kClipper) continue;
    ClipperRecord record;
    if (!static_cast<ClipperEx*>(object)->fillGPURecord(record)) continue;
    (record.instance < 0 ? planes : meshes).push_back(record);
  }
  planes.insert(planes.end(), meshes.begin(), meshes.end());
  return planes;
}

}  // namespace kldx
