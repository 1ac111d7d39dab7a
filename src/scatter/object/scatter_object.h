#pragma once
// The scatter object of a scene (kind 2): its property list made from the
// "Scatter" group, the viewer properties in its slot record, the graph
// slots of its scene links, and the lists its scene file gives beside the
// properties. Each regeneration runs a new engine over the connected
// targets and models and places the generated instances in the scene.
#include <array>
#include <cstdint>
#include <future>
#include <span>
#include <vector>

#include "harnel/containers.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/scene/objects/scatter_object_kind.h"
#include "kutils/storage/shared_array.h"
#include "scatter/engine/cached_config.h"
#include "scatter/engine/scatter_core.h"
#include "scatter/object/scatter_axis_swap.h"
#include "scatter/object/scatter_texture_access.h"
#include "scatter/props/scatter_property_descs.h"

namespace kldx {

struct PropertyCopyContext;

// How one area polygon or linked area object limits the scatter.
struct ScatterAreaModifier {
  int32_t operation = 0;  // 0 include, other exclude
  int32_t axis = 2;       // projection axis x, y, z
  float nearFalloff = 0;
  float farFalloff = 0;
  float scale = 1.0f;
  float density = 1.0f;
  // 1 triangulated, 2 by the polygon's own shape, other values a spline.
  int32_t shape = 2;
};

// Points of a falloff curve (x, y; the third value unused) and its
// interpolation.
struct ScatterCurvePoints {
  KUtils::SharedArray<KUtils::Vector> points;
  int32_t interpolation = 0;
};

// The lists a scatter plug-in gives beside its properties. Arrays are
// shared between copies; the settings tables are copied.
struct ScatterFileData {
  KUtils::SharedArray<float> targetFactors;
  KUtils::SharedArray<float> modelFrequencies;
  KUtils::SharedArray<int> modelParents;
  KUtils::SharedArray<KUtils::Vector> splineVertices;
  KUtils::SharedArray<int> splineVertexCounts;
  KUtils::SharedArray<KUtils::TraceTransform> splineTransforms;
  KUtils::SharedArray<KUtils::Vector> areaVertices;
  KUtils::SharedArray<int> areaVertexCounts;
  KUtils::SharedArray<KUtils::Vector> splineAreaVertices;
  KUtils::SharedArray<int> splineAreaVertexCounts;
  std::vector<ScatterAreaModifier> areaSettings;
  std::vector<ScatterAreaModifier> splineAreaSettings;
  std::vector<ScatterAreaModifier> includeSettings;
  std::vector<ScatterAreaModifier> excludeSettings;
  ScatterCurvePoints altitudeFalloffCurve;
  ScatterCurvePoints lookAtFalloffCurve;
  // 1 swaps y and z in a y-up scene, 3 always, other values never.
  int32_t flipAxis = 1;
  KUtils::SharedArray<int> overrideIdPacks;
  KUtils::SharedArray<KUtils::TraceTransform> overrideTransforms;
};

// The scene object ids of a scatter plug-in's references, entry for entry
// (-1 where a referenced plug-in is no scene object).
struct ScatterSceneReferences {
  std::span<const MovableUID> targets;
  std::span<const MovableUID> models;
  std::span<const MovableUID> areas;
  std::span<RendererPlugin* const> areaPlugins;
  MovableUID lookAt = -1;
};

// The most instances one scatter object places: a scene file may declare a
// limit of up to 150,000,000, whose engine records alone would take tens of
// gigabytes.
inline constexpr int32_t kScatterInstanceCeiling = 2000000;

// The slot record is a base so that it is made before the object's
// properties fill it.
class ScatterObject final : private ScatterPropertySlots, public MovableObject {
 public:
  ScatterObject(ScatterScene& scene, MovableUID id);

  const ScatterPropertySlots& slots() const { return *this; }
  const ScatterFileData& fileData() const { return data_; }
  const ScatterTextureData& texture(ScatterMapSlot slot) const { return textures_[static_cast<size_t>(slot)]; }
  // Bakes the slot's map over the request's rectangle unless it is baked
  // already: a raster is kept until the plug-in's maps are read again.
  void bakeTextureData(ScatterMapSlot slot, const ScatterBakeRequest& request);
  // A new object: "version" 1, marked modified so that it is saved, and
  // the defaults of that version.
  void onCreated() override;
  // Properties absent from the file take the defaults of its version.
  void onPropertiesLoaded() override;
  MovableObject* clone(MovableUID newId, int32_t instanceId, bool copyFlaggedConnections) override;
  void updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) override;

  // Reads the plug-in's lists, falloff curves, axis flip, instance
  // overrides and fixed look-at target.
  void loadPluginLists(RendererPlugin* plugin, const PropertyCopyContext& context);
  // Connects the referenced scene objects to the link slots with the scene
  // file's flag, keeps the per-target and per-model entries of the objects
  // linked, and builds the area-modifier tables.
  void linkSceneObjects(bool sceneYUp, RendererPlugin* plugin, const ScatterSceneReferences& references);

 private:
  void applyVersionDefaults();
  // The records it adds to the object.
  int32_t placeInstances(const Harnel::Scatter::IScatterCore& engine,
                         const Harnel::Scatter::TransformsCachedConfig& transforms, const ScatterAxisSwap& swap,
                         BLASBuildTable& toBuild);

  ScatterScene& scatterScene_;
  ScatterFileData data_;
  std::array<ScatterTextureData, kScatterMapSlots> textures_;
  // The records the last generation placed: a hint whether releasing them
  // is worth a thread.
  int32_t placedRecords_ = 0;
  // The last generation's engine being freed on a thread of its own.
  std::future<void> releasingEngine_;
};

}  // namespace kldx
