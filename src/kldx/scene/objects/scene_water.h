#pragma once
// The scene's part in water surfaces: their grid structures and instances in
// the load structures, the subdivision switch each surface structure keeps,
// the queue of structures to rebuild, and the three materials a surface
// holds in the material manager (the shared grey fallback, the built-in
// water material and the displacement material), owned by the scene's
// record of assets it did not import.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "kldx/objects/water_surface.h"
#include "object_kind_context.h"

namespace kldx {

class Graph;
class MaterialManager;
class TransformTree;
struct SceneChanges;
struct SceneFileSettings;

// What must let go of a structure before it is released: recorded work and
// the frame's marks may still name it.
class StructureRelease {
 public:
  virtual void forgetStructure(BLASWrapper* structure) = 0;

 protected:
  ~StructureRelease() = default;
};

// The id of the scene's record of assets it made itself rather than
// imported, made on first use.
class NonImportedAssets {
 public:
  virtual int32_t nonImportedAssetId() = 0;

 protected:
  ~NonImportedAssets() = default;
};

// What water surfaces read and mark beyond every object kind's context.
struct WaterSceneLinks {
  TransformTree& tree;
  // Surfaces join its time-dependent list.
  Graph& graph;
  // Up axis and units.
  const SceneFileSettings& settings;
  // The structures to rebuild.
  SceneChanges& changes;
  int32_t sceneIndex;
  StructureRelease& release;
  NonImportedAssets& ownAssets;
};

class SceneWater final : public WaterScene {
 public:
  static constexpr const char* kNonImportedAssetsPath = "[KLDX_NON_IMPORTED_ASSETS]";
  static constexpr const char* kGridName = "grid";

  SceneWater(const ObjectKindContext& context, const WaterSceneLinks& links) : context_(context), links_(links) {}

  ObjectScene& objects() override;
  void attachWaterSurface(MovableObject& surface) override;
  bool zUp() const override;
  float sceneScale() const override;

  BLASWrapper* createBLAS(const char* name) override;
  void addPlaneGrid(BLASWrapper* blas, const KUtils::Vector& u, const KUtils::Vector& v, const KUtils::Vector& normal,
                    float side) override;
  void setObjectSubdivision(BLASWrapper* blas, bool on, int32_t level) override;
  bool hasBoundMaterial(const BLASWrapper* blas) const override;
  void bindDisplacementMaterial(BLASWrapper* blas, int32_t material) override;
  void resetGeometries(BLASWrapper* blas) override;
  void markStructureForUpdate(BLASWrapper* blas) override;
  int32_t addInstance(BLASWrapper* blas, const KUtils::Transform& transform, uint32_t materialCode) override;
  void setInstanceTransform(int32_t instance, const KUtils::Transform& transform) override;
  void setInstanceFlags(int32_t instance, uint32_t flags) override;
  void releaseSurfaceStructure(BLASWrapper* blas) override;

  int32_t fallbackMaterial() override;
  void updateWaterMaterial(int32_t& material, const std::string& name, const PropertyList& properties) override;
  int32_t addOceanDisplacementMaterial(const std::string& name, const char* graphName, const KUtils::Transform& node,
                                       const PropertyList& properties) override;
  void removeMaterial(int32_t material) override;

  // The subdivision in effect on a surface structure: on while a
  // displacement material is bound and the object switch is on, at the
  // object's level; off for structures the scene does not hold.
  struct Subdivision {
    bool on = false;
    int32_t level = 0;
    bool operator==(const Subdivision&) const = default;
  };
  Subdivision subdivision(const BLASWrapper* blas) const;

 private:
  // The grid's uniform tessellation level: the effective High Detail
  // level, else its own triangles.
  void applyTessellationLevel(BLASWrapper* blas);

  struct SurfaceStructure {
    int32_t id = -1;
    bool objectSwitch = false;
    int32_t objectLevel = 0;
  };
  // The record of a structure made here while the load structures still
  // hold it; looked up by id, so a released structure is never read.
  const SurfaceStructure* held(const BLASWrapper* blas) const;
  MaterialManager* materials() const;

  ObjectKindContext context_;
  WaterSceneLinks links_;
  std::unordered_map<const BLASWrapper*, SurfaceStructure> structures_;
};

}  // namespace kldx
