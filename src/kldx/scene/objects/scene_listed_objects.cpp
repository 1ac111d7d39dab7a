#include "scene_listed_objects.h"

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/objects/cameras/clipper.h"
#include "kldx/objects/decal.h"
#include "kldx/objects/fur.h"
#include "kldx/objects/multimatte.h"
#include "kldx/objects/water_surface.h"
#include "kldx/d3d/render_device.h"
#include "scatter_object_kind.h"
#include "kldx/scene/scene.h"

namespace kldx {

ObjectScene& SceneListedObjects::objects() { return scene_; }

int32_t SceneListedObjects::createIncludeExcludeSet(const std::unordered_set<int32_t>& instances) {
  return scene_.loadStructures ? scene_.loadStructures->createIncludeExcludeSet(instances) : -1;
}

void SceneListedObjects::releaseIncludeExcludeSet(int32_t slot, const std::unordered_set<int32_t>& instances) {
  if (scene_.loadStructures) scene_.loadStructures->releaseIncludeExcludeSet(slot, instances);
}

MovableObject* SceneListedObjects::createObject(int32_t kind, MovableUID node) {
  MovableObject* object = nullptr;
  Graph::NodeType list = 0;
  if (kind == ObjectKind::kMultiMatte) {
    object = new MultiMatteEx(*this, node);
    list = Graph::kMultimatteList;
  } else if (kind == ObjectKind::kClipper) {
    object = new ClipperEx(*this, node);
    list = Graph::kClipperList;
  } else if (kind == ObjectKind::kFur) {
    // Fur belongs to no list either.
    object = new KeloFurEx(scene_.furs, node);
    scene_.tree.setObject(node, object);
    return object;
  } else if (kind == ObjectKind::kDecal) {
    // Decals belong to no list.
    object = new DecalEx(scene_.decals, node);
    scene_.tree.setObject(node, object);
    return object;
  } else if (kind == ObjectKind::kScatter) {
    // Made by the scatter library when it runs; scatter objects belong to
    // no list.
    if (!scene_.hubData.scatterObjects) return nullptr;
    object = scene_.hubData.scatterObjects->createObject(scene_.scatters, node);
    if (object) scene_.tree.setObject(node, object);
    return object;
  } else if (kind == ObjectKind::kWaterSurface) {
    // Attached with its link to the time-dependent list.
    auto* surface = new WaterSurfaceEx(scene_.waters, node);
    scene_.waters.attachWaterSurface(*surface);
    return surface;
  } else {
    return nullptr;
  }
  scene_.tree.setObject(node, object);
  scene_.nodeGraph.connect({Graph::kMovable, node, nullptr}, {list, 0, nullptr}, Graph::kFlagProgram);
  return object;
}

void SceneListedObjects::updateClipperBuffer() {
  const std::vector<ClipperRecord> records = collectClipperRecords(scene_.nodeGraph, scene_.tree);
  // No enabled clipper: nothing is uploaded, the last data stays.
  if (records.empty()) {
    clippersChanged_ = false;
    return;
  }
  for (size_t i = 0; i < scene_.devices.size() && i < scene_.deviceData.size(); ++i) {
    scene_.devices[i]->uploadBuffer(scene_.deviceData[i].clippers, records.data(),
                                    static_cast<int32_t>(records.size()), sizeof(ClipperRecord), {},
                                    "Clipper data");
  }
  clippersChanged_ = false;
}

void SceneListedObjects::updateMultiMatteBuffer(bool collect, std::vector<KUtils::CharString>& names) {
  MultiMatteData data = collectMultiMatteData(scene_.nodeGraph, scene_.tree, collect);
  // The names are the enabled multimattes' only; with none, nothing is
  // uploaded.
  names.clear();
  if (!collect || data.entries.empty()) return;
  for (size_t i = 0; i < scene_.devices.size() && i < scene_.deviceData.size(); ++i) {
    scene_.devices[i]->uploadBuffer(scene_.deviceData[i].multiMattes, data.entries.data(),
                                    static_cast<int32_t>(data.entries.size()), sizeof(MultiMatteChannelEntry), {},
                                    "MultiMatte data");
  }
  names = std::move(data.names);
}

}  // namespace kldx
