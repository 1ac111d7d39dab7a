#pragma once
// The scene object of one light: any light plug-in of a loaded scene, and
// the default sun. It owns the light's declared properties, its name and
// transform, and what a light holds beside them: an IES profile, a
// projector texture, a light texture entry and, for a sun, its sun-and-sky
// data. The scene keeps light objects in slots of its light table and
// recycles them.

#include <cstdint>
#include <memory>

#include "kldx/lights/ies/ies_profile_table.h"
#include "kldx/lights/ies/ies_shape.h"
#include "kldx/lights/light_properties.h"
#include "kldx/lights/light_scene.h"
#include "kldx/lights/light_shape.h"
#include "sun_sky_data.h"
#include "kldx/material_records/material_records.h"
#include "kldx/textures/texture_types.h"
#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

namespace kldx {

// The rule host comes first: the property owner keeps a reference to it.
class LightEx final : public LightRuleHost, public LightPropertyOwner {
 public:
  // A light object for slot `slotIndex` of the scene's light table, with
  // object id -1. With `resetToDefaults` every property that does not keep
  // its value on reset takes its declared default, unmodified.
  LightEx(LightScene& scene, int slotIndex, bool resetToDefaults);
  // Releases what the light holds: sun-and-sky data, texture, profile.
  ~LightEx() override;

  // The light at a slot of the scene's table under `newId`, attached to
  // that node and named after it, holding what this light holds. The
  // copy-connections flag means nothing to a light.
  MovableObject* clone(MovableUID newId, int32_t instanceId, bool copyFixedConnections) override;
  void onPropertyChanged(Property& property) override;

  // Back to the state of an unloaded light; the slot keeps the object.
  void reset();
  // Every property that does not keep its value on reset back to its
  // declared default; with `keepUserEdits` those the user modified stay.
  void resetProperties(bool keepUserEdits);

  // Loads the projector texture of `projector_tex_filepath` for the current
  // frame (lights of the second family only).
  void updateProjectorTexture();
  // The transform the sun shines along, by its position mode.
  KUtils::Transform getSunTransform() const;
  // An axis-aligned box around what the light occupies; a point at the
  // light's position when it has no extent.
  BoundingBox getBoundingBox() const;
  bool isInfinite() const;
  // The frame and extents of a rectangle or sphere light's body; the
  // identity frame at the origin for other types.
  LightShape shapeFrame() const;

  void createSunSkyData();
  void destroySunSkyData();

  LightScene& lightScene() const { return lights_; }
  // Puts the object on another tree node; -1 for none.
  void setNodeId(MovableUID id) { setId(id); }

  // LightRuleHost
  bool environmentIsSkyTexture() const override;
  bool hasIESProfile() const override;
  const IESProfileSlot* iesProfile() const override;
  // The luminous shape of an IES light with profile `slot`: the light's own
  // with "Override shape" on, else the profile's.
  IESShapeSize iesShapeSize(const IESProfileSlot& slot) const;
  void replaceIESProfile(const char* path) override;

  // Set by light loading from the conversion context.
  int32_t sourceIndex = -1;
  KUtils::CharString name;
  // The light's instance in the top-level structure: a mesh light's mesh, or
  // the unit rectangle or sphere of an area light.
  int32_t instanceIndex = -1;
  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  // The light's first record in the GPU light list.
  int32_t gpuLightIndex = -1;
  int32_t slotIndex;
  IESProfileHandle ies;
  TextureHandle texture{nullptr, -1, true};
  ImageSequence imageSequence;
  // Carried along by clones for the scene's other users; lights read none.
  int32_t spareInt0 = 0;
  float spareFloat = 1;
  int32_t spareInt1 = 0;
  // An added entry of the material manager carrying a use count.
  int32_t lightTextureId = kMaterialNoneId;
  std::unique_ptr<SunSkyData> sunSky;
  // The scene's up direction for altitude and azimuth.
  KUtils::Vector up{0, 0, 1};
  // Made by the environment for a sky texture; clones are not.
  bool skySun = false;
  // The light serves as the scene's sun.
  bool environmentSun = false;
  // The slot is free: the light was released and awaits reuse.
  bool released = false;

 private:
  void releaseTexture();

  LightScene& lights_;
};

// The scene's reaction to a changed light property: projector reloads,
// sun-and-sky recomputation and the light flags.
void onLightPropertyChanged(LightEx& light, Property& property);

}  // namespace kldx
