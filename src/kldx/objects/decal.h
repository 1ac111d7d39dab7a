#pragma once
// The decal object: projects its node's material onto the surfaces below
// it from a box in the node's frame (width along X, length along Y, depth
// along Z), optionally bent around a cylinder, faded by the angle between
// the normals, masked by an image and ordered among overlapping decals. An
// enabled decal places one instance of the scene's unit decal box carrying
// the record the ray-tracing shaders read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kldx/accel/tlas_instance.h"
#include "kldx/objects/include_exclude_list.h"
#include "kldx/objects/listed_object_scene.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kutils/maths/vector.h"

namespace kldx {

// The decal's properties, one pointer per key, as the declarations fill them.
struct Decal {
  Property* enabled = nullptr;
  Property* exclusion_mode = nullptr;
  Property* width = nullptr;
  Property* length = nullptr;
  Property* height = nullptr;
  Property* height_offset = nullptr;
  Property* bend = nullptr;
  Property* _lock_width_length_ratio = nullptr;
  Property* z_order = nullptr;
  Property* fade_on = nullptr;
  Property* project_on_back = nullptr;
  Property* displacement_ignore_original = nullptr;
  Property* decal_only_bump = nullptr;
  Property* normal_angle = nullptr;
  Property* fade_angle = nullptr;
  Property* orig_bump_amount = nullptr;
  Property* _mask_enable = nullptr;
  Property* _mask_invert = nullptr;
  Property* _mask_use_alpha = nullptr;
  Property* _mask_bitmap = nullptr;
};

// The record the top-level structure keeps with each decal instance.
struct DecalRecord {
  static constexpr uint32_t kFade = 1;
  static constexpr uint32_t kProjectOnBack = 2;
  static constexpr uint32_t kIgnoreOriginalDisplacement = 4;
  static constexpr uint32_t kOnlyDecalBump = 8;
  static constexpr uint32_t kMaskInvert = 16;
  static constexpr uint32_t kMaskUseAlpha = 32;

  uint32_t flags = 0;
  // The arc width at the far side of the projection when bent.
  float width = 0;
  float length = 0;
  float height = 0;
  float offset = 0;
  float bend = 0;  // radians
  float cosNormalAngle = 0;
  float cosFadeAngle = 0;
  int32_t zOrder = 0;
  float origBumpAmount = 0;
  int32_t maskMaterial = 0;
  int32_t maskTexture = -1;
  uint32_t includeExcludeCode = 0;
  // The (bent) projection box in the decal's frame.
  KUtils::Vector boundsMin;
  KUtils::Vector boundsMax;
};
static_assert(sizeof(DecalRecord) == sizeof(TLASBoxRecord));
static_assert(offsetof(DecalRecord, includeExcludeCode) == 48 && offsetof(DecalRecord, boundsMin) == 52);

// The material and texture managers as decals use them.
class DecalMaterials {
 public:
  static constexpr int32_t kNoMaterial = 0x7FFFFFFF;
  static constexpr int kTextureSlots = 22;

  // What fitting reads of a material record.
  struct MaterialTextures {
    std::array<int32_t, kTextureSlots> slots{};
    int32_t maskSlot = -1;
    uint32_t maskFlags = 0;  // bit 3 invert, bit 6 use alpha
  };

  // The index of the added material converted from the plug-in connected to
  // the parameter, kNoMaterial when it holds none.
  virtual int32_t addMaterialFromParam(RendererPlugin* plugin, const char* parameter, uint32_t conversionFlags,
                                       const PropertyCopyContext& context) = 0;
  // Adds `delta` to the use count of material `id` (~index for added
  // materials); the manager raises its changed flag when a count reaches or
  // leaves 0. Nothing for a material the manager does not have.
  virtual void changeMaterialUse(int32_t id, int delta) = 0;
  // False when the manager has no material of that id.
  virtual bool materialTextures(int32_t id, MaterialTextures& out) = 0;

  // The slot of the file's linear texture, holding one use; a file that
  // cannot be loaded still gives the slot the manager reports.
  virtual int32_t addTextureFromFile(const char* path) = 0;
  virtual void retainTexture(int32_t slot) = 0;
  virtual void releaseTexture(int32_t slot) = 0;
  // False for slot -1 or a slot the manager does not have.
  virtual bool textureSize(int32_t slot, int32_t& width, int32_t& height) = 0;
  // Empty for slot -1 or a slot the manager does not have.
  virtual std::string texturePath(int32_t slot) = 0;

 protected:
  ~DecalMaterials() = default;
};

class DecalScene : public ListedObjectScene {
 public:
  // The shared procedural box of decal instances, made and appended to
  // `toBuild` on first use.
  virtual BLASWrapper* unitDecalBLAS(BLASBuildTable& toBuild) = 0;
  // A new top-level instance carrying the record; -1 when refused.
  virtual int32_t addDecalInstance(BLASWrapper* box, const KUtils::Transform& transform, uint32_t materialCode,
                                   const InstanceAttributes& settings, const DecalRecord& record) = 0;
  virtual void updateDecalInstance(int32_t instance, BLASWrapper* box, const KUtils::Transform& transform,
                                   uint32_t materialCode, const DecalRecord& record) = 0;
  // Waits until every GPU finished its submitted work.
  virtual void waitForGpus() = 0;
  // Metres per scene unit.
  virtual float sceneScale() const = 0;
  virtual DecalMaterials& decalMaterials() = 0;

 protected:
  ~DecalScene() = default;
};

// Declares the decal's properties in the group "Decal" (once per registry).
KUtils::PooledStringRef createDecalPropertyDescs(PropertyDescriptionsManager& manager);

class DecalEx final : public Decal, public MovableObject {
 public:
  static constexpr const char* kSlotNames[] = {"excl"};

  DecalEx(DecalScene& scene, MovableUID id);
  ~DecalEx() override;

  void loadFromPlugin(RendererPlugin* plugin, const PropertyCopyContext& context, const InstanceAttributes& settings);
  // Drops the decal's use of its mask material.
  void releaseMaterial();
  void onPropertyChanged(Property& property) override;
  void fillGPURecord(DecalRecord& record) const;
  // The bounds of the box bent by `bend` radians around the cylinder whose
  // axis lies along Y at the box's top.
  static BoundingBox bendBounds(const KUtils::Vector& boxMin, const KUtils::Vector& boxMax, float bend);
  // With `recordMode` the instance is the decal's own one, added once and
  // updated afterwards; otherwise a new instance the caller keeps.
  int32_t placeInstance(const KUtils::Transform& transform, BLASBuildTable& toBuild, bool recordMode);

  bool wantsImmediateUpdate(uint32_t changeBits) const override;
  void updateInstances(BLASBuildTable& toBuild, uint32_t changeBits) override;
  MovableObject* clone(MovableUID newId, int32_t instanceId, bool copyFixedConnections) override;

  // Asset placement and fitting.
  // The values of a decal asset's "KeloDecal" plug-in, its lengths in
  // centimetres turned into scene units; stored without the ratio lock.
  void applyAssetValues(const RendererPlugin* asset);
  void takeMaskFromMaterial();
  void fitToMaterial();
  void fitToMask();
  // Takes the aspect of a `pixelWidth` x `pixelHeight` image, keeping the area.
  void fitToAspect(int32_t pixelWidth, int32_t pixelHeight);

  // The ratio lock's setters, which panel input runs.
  void setWidthFromUI(float value);
  void setLengthFromUI(float value);

  int32_t maskMaterialIndex() const { return maskMaterialIndex_; }
  int32_t maskTexture() const { return maskTexture_; }
  float sizeRatio() const { return sizeRatio_; }
  // Stores `index` and takes a use of the material (the conversion's
  // material is set through loading).
  void setMaskMaterial(int32_t index);

 private:
  void rebuildList();
  void releaseMaskTexture();
  // Stores one side of the box and keeps the ratio of the lock.
  void storeSide(Property* side, Property* other, float value, bool widthSide);

  DecalScene& decalScene_;
  IncludeExcludeHelper includeExclude_;
  bool includeExcludeBuilt_ = false;
  int32_t maskMaterialIndex_ = DecalMaterials::kNoMaterial;
  int32_t maskTexture_ = -1;
  InstanceAttributes instanceSettings_;
  float sizeRatio_ = 0.0f;
};

}  // namespace kldx
