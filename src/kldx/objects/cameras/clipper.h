#pragma once
// The clipper object: cuts geometry away while rays are traced, either by
// the plane of its own node (local Z is the normal) or, in mesh mode, by a
// closed mesh of the scene whose top-level instance it takes over: the
// instance is hidden from ordinary rays, marked as a clip mesh and moves
// with the clipper's node. Its "excl" list chooses the objects it affects.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kldx/accel/tlas_instance.h"
#include "kldx/objects/include_exclude_list.h"
#include "kldx/objects/listed_object_scene.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kutils/maths/vector.h"

namespace kldx {

// The clipper's properties, one pointer per key, as the declarations fill them.
struct Clipper {
  Property* enabled = nullptr;
  Property* enable_mesh = nullptr;
  Property* exclusion_mode = nullptr;
  Property* affect_light = nullptr;
  Property* clip_lights = nullptr;
  Property* only_camera_rays = nullptr;
  Property* invert_inside = nullptr;
  Property* use_obj_mtl = nullptr;
  Property* set_material_id = nullptr;
  Property* material_id = nullptr;
};

// One record of the GPU buffer "Clipper data".
struct ClipperRecord {
  static constexpr uint32_t kAffectLight = 1;
  static constexpr uint32_t kClipLights = 2;
  static constexpr uint32_t kOnlyCameraRays = 4;
  static constexpr uint32_t kInvertInside = 8;

  uint32_t flags = 0;
  uint32_t includeExcludeCode = 0;
  uint32_t materialCode = 0;
  int32_t materialId = -1;
  // The taken-over clip mesh instance; -1 for a plane clipper.
  int32_t instance = -1;
  KUtils::Vector normal;
  float planeConstant = 0;
  KUtils::Vector offset;
  // The inverse of the node matrix, column by column; zero when singular.
  KUtils::Matrix inverse;
  KUtils::Vector axisX;
  KUtils::Vector axisY;
};
static_assert(sizeof(ClipperRecord) == 108);
static_assert(offsetof(ClipperRecord, normal) == 20 && offsetof(ClipperRecord, offset) == 36);
static_assert(offsetof(ClipperRecord, inverse) == 48 && offsetof(ClipperRecord, axisX) == 84);

// Declares the clipper's properties in the group "Clipper" (once per registry).
KUtils::PooledStringRef createClipperPropertyDescs(PropertyDescriptionsManager& manager);

class ClipperEx final : public Clipper, public MovableObject {
 public:
  static constexpr const char* kSlotNames[] = {"mesh", "excl"};
  // Instance mask bits: the visibility for the ray types, and the clip mesh mark.
  static constexpr uint8_t kVisibilityMask = 0x3F;
  static constexpr uint8_t kClipMeshMask = 0x80;

  ClipperEx(ClipperScene& scene, MovableUID id);
  ~ClipperEx() override = default;

  // Copies the plug-in's parameters into the properties; a "clip_mesh"
  // that names a plug-in switches mesh mode on.
  void loadFromPlugin(RendererPlugin* plugin, const PropertyCopyContext& context,
                      const InstanceAttributes& settings);
  // Takes over the instance of node `mesh` (or the instance given directly),
  // giving the previous clip mesh its instance, transform and visibility back.
  void setClipMesh(MovableUID mesh, int32_t instance);
  // False, writing nothing, while the clipper is disabled.
  bool fillGPURecord(ClipperRecord& record);
  void updateClipMeshMask();

  bool wantsImmediateUpdate(uint32_t changeBits) const override;
  void updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) override;
  MovableObject* clone(MovableUID newId, int32_t instanceId, bool copyFixedConnections) override;

  MovableUID clipMeshId() const { return clipMeshId_; }
  const InstanceAttributes& instanceSettings() const { return instanceSettings_; }

 private:
  void markMask(int32_t instance, uint8_t bits, int mode);
  void rebuildList();

  ClipperScene& clipperScene_;
  IncludeExcludeHelper includeExclude_;
  bool includeExcludeBuilt_ = false;
  InstanceAttributes instanceSettings_;
  MovableUID clipMeshId_ = -1;
  KUtils::Transform savedMeshTransform_{KUtils::Matrix::identity(), {}};
};

}  // namespace kldx

namespace kldx {

// The records of the enabled clippers connected to the graph's clipper
// list: plane clippers (no clip mesh instance) first, then mesh clippers,
// each group in connection order.
std::vector<ClipperRecord> collectClipperRecords(Graph& graph, const TransformTree& tree);

}  // namespace kldx
