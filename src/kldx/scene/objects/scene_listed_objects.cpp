/*
 * Creates scene objects by kind and fills two buffers on the devices from the graph's lists.
 * createObject makes the object, hangs it on its node in the transform tree and, for multimattes
 * and clippers, links that node to their list; the update methods later collect records through
 * the same graph and tree and upload them. A clipper change raises a flag that updateClipperBuffer
 * lowers again. Include/exclude sets are passed on to the load structures when there are any.
 */
#include "scene_listed_objects.h"

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/objects/cameras/clipper.h"
#include "kldx/objects/decal.h"
#include "kldx/objects/fur.h"
#include "kldx/objects/multimatte.h"
#include "kldx/objects/water_surface.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/d3d/render_device.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/services/scene_services.h"
#include "scatter_object_kind.h"
#include "scene_decals.h"
#include "scene_fur.h"
#include "scene_scatter.h"
#include "scene_water.h"

namespace kldx {

ObjectScene& SceneListedObjects::objects() { return context_.objects; }

int32_t SceneListedObjects::createIncludeExcludeSet(const std::unordered_set<int32_t>& instances) {
  // Without load structures the slot is -1, so callers must accept a slot that names no set.
  return context_.loadStructures ? context_.loadStructures->createIncludeExcludeSet(instances) : -1;
}

void SceneListedObjects::releaseIncludeExcludeSet(int32_t slot, const std::unordered_set<int32_t>& instances) {
  if (context_.loadStructures) context_.loadStructures->releaseIncludeExcludeSet(slot, instances);
}

MovableObject* SceneListedObjects::createObject(int32_t kind, MovableUID node) {
  MovableObject* object = nullptr;
  // Read only by the multimatte and clipper branches, which fall through to the shared end; the
  // other branches return before it matters.
  Graph::NodeType list = 0;
  if (kind == ObjectKind::kMultiMatte) {
    object = new MultiMatteEx(*this, node);
    list = Graph::kMultimatteList;
  } else if (kind == ObjectKind::kClipper) {
    object = new ClipperEx(*this, node);
    list = Graph::kClipperList;
  } else if (kind == ObjectKind::kFur) {
    // Fur belongs to no list either.
    object = new KeloFurEx(kinds_.furs, node);
    tree_.setObject(node, object);
    return object;
  } else if (kind == ObjectKind::kDecal) {
    // Decals belong to no list.
    object = new DecalEx(kinds_.decals, node);
    tree_.setObject(node, object);
    return object;
  } else if (kind == ObjectKind::kScatter) {
    // Made by the scatter library when it runs; scatter objects belong to
    // no list.
    if (!context_.hub.scatterObjects) return nullptr;
    object = context_.hub.scatterObjects->createObject(kinds_.scatters, node);
    // The library may give back null; the tree is then left untouched and the caller gets the
    // null.
    if (object) tree_.setObject(node, object);
    return object;
  } else if (kind == ObjectKind::kWaterSurface) {
    // Attached with its link to the time-dependent list.
    auto* surface = new WaterSurfaceEx(kinds_.waters, node);
    kinds_.waters.attachWaterSurface(*surface);
    return surface;
  } else {
    return nullptr;
  }
  tree_.setObject(node, object);
  graph_.connect({Graph::kMovable, node, nullptr}, {list, 0, nullptr}, Graph::kFlagProgram);
  return object;
}

void SceneListedObjects::updateClipperBuffer() {
  const std::vector<ClipperRecord> records = collectClipperRecords(graph_, tree_);
  // No enabled clipper: nothing is uploaded, the last data stays.
  if (records.empty()) {
    // Lowered on this path too, so clippersChanged() reports nothing pending whichever way the
    // update ends.
    clippersChanged_ = false;
    return;
  }
  SceneDevices& d = context_.devices;
  // The two lists are indexed together, so the loop stops at the shorter one.
  for (size_t i = 0; i < d.devices.size() && i < d.deviceData.size(); ++i) {
    d.devices[i]->uploadBuffer(d.deviceData[i].clippers, records.data(), static_cast<int32_t>(records.size()),
                               sizeof(ClipperRecord), {}, "Clipper data");
  }
  clippersChanged_ = false;
}

void SceneListedObjects::updateMultiMatteBuffer(bool collect, std::vector<KUtils::CharString>& names) {
  // Called even without `collect`, because this call is also what releases the channel lists.
  MultiMatteData data = collectMultiMatteData(graph_, tree_, collect);
  // The names are the enabled multimattes' only; with none, nothing is
  // uploaded.
  names.clear();
  if (!collect || data.entries.empty()) return;
  SceneDevices& d = context_.devices;
  for (size_t i = 0; i < d.devices.size() && i < d.deviceData.size(); ++i) {
    d.devices[i]->uploadBuffer(d.deviceData[i].multiMattes, data.entries.data(),
                               static_cast<int32_t>(data.entries.size()), sizeof(MultiMatteChannelEntry), {},
                               "MultiMatte data");
  }
  names = std::move(data.names);
}

}  // namespace kldx
