#pragma once
// The water surface object: an animated ocean, a flat grid at its node
// displaced on the GPU by an ocean wave texture and shaded with a built-in
// water material or the node's own. It owns one structure, one instance and
// two materials of its own; presets set the wave and appearance properties
// together.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "kldx/objects/transforms/movable_object.h"
#include "kutils/maths/vector.h"
#include "props/kldx_variant.h"

namespace kldx {

class PropertyDescriptionsManager;

// The water surface's properties, one pointer per key, as the declarations fill them.
struct WaterSurface {
  Property* upAxisAtCreation = nullptr;
  Property* enabled = nullptr;
  Property* wind = nullptr;
  Property* velcoh = nullptr;
  Property* windir = nullptr;
  Property* scale = nullptr;
  Property* rgbmult = nullptr;
  Property* velmult = nullptr;
  Property* usehqtess = nullptr;
  Property* lod = nullptr;
  Property* sharpness = nullptr;
  Property* bell = nullptr;
  Property* useBuiltInMaterial = nullptr;
  Property* refl_color = nullptr;
  Property* refl_glossiness = nullptr;
  Property* refract_color = nullptr;
  Property* refract_glossiness = nullptr;
  Property* fog_color = nullptr;
  Property* fog_mult = nullptr;
};

// Property categories of the water surface.
namespace WaterCategory {
inline constexpr uint32_t kWaves = 1;
inline constexpr uint32_t kAppearance = 2;
}  // namespace WaterCategory

// The materials, shading graphs and structures a water surface keeps in the
// scene. The GPU scene implements it; tests implement it with a fake.
class WaterScene {
 public:
  static constexpr int32_t kNoMaterial = 0x7FFFFFFF;

  virtual ObjectScene& objects() = 0;
  // Attaches the surface to its node and connects the node to the
  // time-dependent list; nothing for a negative id.
  virtual void attachWaterSurface(MovableObject& surface) = 0;
  virtual bool zUp() const = 0;
  // Metres per scene unit.
  virtual float sceneScale() const = 0;

  // A new registered structure (null when the scene has none to give), and
  // the plane grid of 65 x 65 vertices along `u` and `v` with sides `side`
  // long added to it.
  virtual BLASWrapper* createBLAS(const char* name) = 0;
  virtual void addPlaneGrid(BLASWrapper* blas, const KUtils::Vector& u, const KUtils::Vector& v,
                            const KUtils::Vector& normal, float side) = 0;
  // The object subdivision switch and level; the geometries are reset when
  // the effective switch changes.
  virtual void setObjectSubdivision(BLASWrapper* blas, bool on, int32_t level) = 0;
  virtual bool hasBoundMaterial(const BLASWrapper* blas) const = 0;
  // Binds a displacement material with amount 1 and bounds of +-100000
  // (kNoMaterial: unbinds, all binding fields 0).
  virtual void bindDisplacementMaterial(BLASWrapper* blas, int32_t material) = 0;
  // Resets the structure's geometries for rebuilding.
  virtual void resetGeometries(BLASWrapper* blas) = 0;
  // Queues the structure for updating and raises the scene's structure flag.
  virtual void markStructureForUpdate(BLASWrapper* blas) = 0;
  virtual int32_t addInstance(BLASWrapper* blas, const KUtils::Transform& transform, uint32_t materialCode) = 0;
  virtual void setInstanceTransform(int32_t instance, const KUtils::Transform& transform) = 0;
  virtual void setInstanceFlags(int32_t instance, uint32_t flags) = 0;
  // Gives the structure back once its instance is gone (a disabled surface
  // builds a new one when enabled again).
  virtual void releaseSurfaceStructure(BLASWrapper* blas) = 0;

  // The material manager's shared fallback material (mid grey), made on
  // the first request.
  virtual int32_t fallbackMaterial() = 0;
  // Creates the water material named `name` when `material` is none, then
  // fills it from the appearance properties of `properties`.
  virtual void updateWaterMaterial(int32_t& material, const std::string& name, const PropertyList& properties) = 0;
  // A new added material named `name`, owned by the scene's non-imported
  // assets, whose shading graph (made when missing) holds the ocean
  // displacement of the wave properties at the node transform, finalized
  // under `graphName` as its displacement.
  virtual int32_t addOceanDisplacementMaterial(const std::string& name, const char* graphName,
                                               const KUtils::Transform& node, const PropertyList& properties) = 0;
  virtual void removeMaterial(int32_t material) = 0;

 protected:
  ~WaterScene() = default;
};

// Property values by key, as the presets keep them.
using PropertyValueMap = std::map<std::string, Variant>;

KUtils::PooledStringRef createWaterSurfacePropertyDescs(PropertyDescriptionsManager& manager);

class WaterSurfaceEx final : public WaterSurface, public MovableObject {
 public:
  WaterSurfaceEx(WaterScene& scene, MovableUID id);
  ~WaterSurfaceEx() override;

  void onPropertyChanged(Property& property) override;
  bool wantsImmediateUpdate(uint32_t changeBits) const override;
  void releaseInstances() override;
  void updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) override;
  void updateResources(uint32_t changeBits) override;
  // Connects the clone's node to the time-dependent list; the saved preset
  // values stay with this surface.
  MovableObject* clone(MovableUID newId, int32_t instanceId, bool copyFixedConnections) override;

  void buildSurface(BLASBuildTable& toBuild);
  void attachDisplacementMaterial();
  void updateBuiltInMaterial();
  void updateDisplacementMaterial();
  uint32_t instanceMaterialCode() const;
  void releaseBuiltInMaterials();

  // Presets: wave presets 1 "Pool", 2 "Lake", 3 "Sea"; appearance presets
  // 1 "Clear", 2 "Turquoise", 3 "Deep Blue", 4 "Murky"; 0 "Custom" and any
  // other number are empty.
  static PropertyValueMap wavePreset(int number);
  static PropertyValueMap appearancePreset(int number);
  void applyPreset(const PropertyValueMap& values, uint32_t categoryMask, std::span<const Property* const> excluded);
  PropertyValueMap capturePresetValues(uint32_t categoryMask, std::span<const Property* const> excluded) const;
  // The number of the preset the values match, 0 for none.
  int findMatchingPreset(uint32_t flags, std::span<const Property* const> excluded) const;
  int findMatchingWavePreset() const;
  int findMatchingAppearancePreset() const;
  // What choosing a preset in the panel does: the user's own values are
  // saved first, and "Custom" (0) brings them back.
  void chooseWavePreset(int number);
  void chooseAppearancePreset(int number);

  int32_t builtInMaterialId() const { return builtInMaterialId_; }
  int32_t displacementMaterialId() const { return displacementMaterialId_; }
  int32_t fallbackMaterialId() const { return fallbackMaterialId_; }
  BLASWrapper* surfaceBLAS() const { return surfaceBLAS_; }
  int32_t surfaceInstance() const { return surfaceInstance_; }

 private:
  void applyHighDetail();
  std::array<const Property*, 3> waveExclusions() const { return {windir, velmult, usehqtess}; }

  WaterScene& waterScene_;
  int32_t fallbackMaterialId_ = WaterScene::kNoMaterial;
  int32_t builtInMaterialId_ = WaterScene::kNoMaterial;
  int32_t displacementMaterialId_ = WaterScene::kNoMaterial;
  BLASWrapper* surfaceBLAS_ = nullptr;
  int32_t surfaceInstance_ = -1;
  bool bindingDirty_ = true;
  bool subdivisionDirty_ = false;
  bool displacementDirty_ = true;
  std::optional<PropertyValueMap> customWaveValues_;
  std::optional<PropertyValueMap> customAppearanceValues_;
};

}  // namespace kldx
