#pragma once
// The properties every light object carries, whatever its type: one list
// for omni, spot, direct, IES, rectangle, sphere, mesh and sun lights,
// declared once per process in the property group "Light". The panel shows
// only the entries that apply to the light at hand (light_property_rules).

#include <cstdint>

#include "kldx/objects/transforms/movable_object.h"
#include "kutils/containers/string_pool.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

struct IESProfileSlot;

// Light `type` values.
enum LightType : int32_t {
  LightOmni = 0,
  LightSpot = 1,
  LightDirect = 2,
  LightOmniSecond = 3,
  LightSpotSecond = 4,
  LightDirectSecond = 5,
  LightIES = 6,
  LightRectangle = 7,
  LightSphere = 8,
  LightDome = 9,
  LightSun = 10,
  LightMesh = 11,
};

// The category bit of the properties whose change recomputes a sun light's
// sun and sky data.
inline constexpr uint32_t kSunAndSkyCategory = 1;

// The record that a light's property list fills: one pointer per property,
// named by its key, in declaration order.
struct Light {
  // Common.
  Property* enabled = nullptr;
  Property* type = nullptr;
  Property* color = nullptr;
  Property* intensity = nullptr;
  Property* quantity = nullptr;
  Property* shadows = nullptr;
  Property* shadowBias = nullptr;
  Property* soft_shadows = nullptr;
  Property* soft_illumination = nullptr;
  Property* shadowRadius = nullptr;
  Property* area_speculars = nullptr;
  Property* affectDiffuse = nullptr;
  Property* affectSpecular = nullptr;
  Property* diffuse_contribution = nullptr;
  Property* specular_contribution = nullptr;
  Property* use_global_light_level = nullptr;
  Property* use_texture = nullptr;
  Property* projector_tex_filepath = nullptr;
  Property* projector_tex_gamma = nullptr;
  // Sun.
  Property* turbidity = nullptr;
  Property* ozone = nullptr;
  Property* size_multiplier = nullptr;
  Property* sky_model = nullptr;
  Property* horiz_illum = nullptr;
  Property* color_mode = nullptr;
  Property* ground_albedo = nullptr;
  Property* blend_angle = nullptr;
  Property* horizon_offset = nullptr;
  Property* water_vapour = nullptr;
  Property* sun_position_mode = nullptr;
  Property* altitude = nullptr;
  Property* azimuth = nullptr;
  Property* north_offset = nullptr;
  Property* geo_coordinates = nullptr;
  Property* date = nullptr;
  Property* time = nullptr;
  Property* time_zone = nullptr;
  Property* daylight_saving_time = nullptr;
  // Attenuation, shadow shape and the second light family.
  Property* decay_type = nullptr;
  Property* decay_start = nullptr;
  Property* near_attenuation = nullptr;
  Property* near_attenuation_start = nullptr;
  Property* near_attenuation_end = nullptr;
  Property* far_attenuation = nullptr;
  Property* far_attenuation_start = nullptr;
  Property* far_attenuation_end = nullptr;
  Property* shadowShape = nullptr;
  Property* shadowRadius0 = nullptr;
  Property* shadowRadius1 = nullptr;
  Property* shadowRadius2 = nullptr;
  Property* overshoot = nullptr;
  Property* hotspot_spot = nullptr;
  Property* fallsize_spot = nullptr;
  Property* hotspot_direct = nullptr;
  Property* fallsize_direct = nullptr;
  Property* shape_type = nullptr;
  Property* rect_aspect = nullptr;
  // Spot light of the first family.
  Property* falloffType = nullptr;
  Property* decay = nullptr;
  Property* coneAngle = nullptr;
  Property* penumbraAngle = nullptr;
  Property* dropOff = nullptr;
  Property* barnDoor = nullptr;
  Property* barnDoorLeft = nullptr;
  Property* barnDoorRight = nullptr;
  Property* barnDoorTop = nullptr;
  Property* barnDoorBottom = nullptr;
  Property* useDecayRegions = nullptr;
  Property* startDistance1 = nullptr;
  Property* endDistance1 = nullptr;
  Property* startDistance2 = nullptr;
  Property* endDistance2 = nullptr;
  Property* startDistance3 = nullptr;
  Property* endDistance3 = nullptr;
  // IES lights.
  Property* ies_file = nullptr;
  Property* ies_intensity_mode = nullptr;
  Property* ies_override_file_shape = nullptr;
  Property* ies_light_shape = nullptr;
  Property* ies_light_width = nullptr;
  Property* ies_light_length = nullptr;
  Property* ies_light_height = nullptr;
  Property* ies_light_diameter = nullptr;
  Property* ies_light_shape_file = nullptr;
  Property* ies_light_width_file = nullptr;
  Property* ies_light_length_file = nullptr;
  Property* ies_light_height_file = nullptr;
  Property* ies_light_diameter_file = nullptr;
  Property* ies_prescribed_power = nullptr;
  Property* ies_integrated_power = nullptr;
  Property* ies_max_intensity = nullptr;
  // Area, mesh and flags.
  Property* is_disc = nullptr;
  Property* u_size = nullptr;
  Property* v_size = nullptr;
  Property* directional = nullptr;
  Property* ignoreLightNormals = nullptr;
  Property* rect_has_texture = nullptr;
  Property* tex_resolution = nullptr;
  Property* radius = nullptr;
  Property* invisible = nullptr;
  Property* affectReflections = nullptr;
  Property* noDecay = nullptr;
  Property* doubleSided = nullptr;
  Property* simpleLightPortal = nullptr;
};

inline constexpr int kLightPropertyCount = 103;

// One row of the time-zone table: `time_zone` item i is row i.
struct TimeZone {
  double offsetHours;
  const char* key;
  const char* label;
};
inline constexpr int kTimeZoneCount = 35;
extern const TimeZone kTimeZones[kTimeZoneCount];

// What the property rules need of the scene and of the light's IES profile
// beyond the light's own properties.
class LightRuleHost {
 public:
  // Whether the environment is a sky texture (the renderer option
  // `env_use_texture` is 2); false without renderer options.
  virtual bool environmentIsSkyTexture() const = 0;
  // Whether the light holds an IES profile slot (loaded or failed).
  virtual bool hasIESProfile() const = 0;
  // The light's loaded profile, null when it has none or it failed.
  virtual const IESProfileSlot* iesProfile() const = 0;
  // Waits for the GPUs, releases the light's profile and acquires the one
  // of `path` (resolved by the scene); an empty path leaves none.
  virtual void replaceIESProfile(const char* path) = 0;

 protected:
  ~LightRuleHost() = default;
};

// A light as its properties' rules see it: the scene object (kind 1) that
// owns the "Light" group's properties and their record, and the host the
// rules reach through any of those properties.
class LightPropertyOwner : public Light, public MovableObject {
 public:
  // Creates the properties of the "Light" group, which must be declared in
  // the scene's registry.
  LightPropertyOwner(ObjectScene& scene, MovableUID id, LightRuleHost& host);

  Light& light() { return *this; }
  const Light& light() const { return *this; }
  LightRuleHost& host() const { return host_; }

  // The light that owns `property`, a property of the "Light" group.
  static LightPropertyOwner& of(const Property& property);

 private:
  LightRuleHost& host_;
};

// Declares the "Light" group in `manager` once; later calls on the same
// registry declare nothing.
void createLightPropertyDescs(PropertyDescriptionsManager& manager);
// The registry's handle of the group (declared or not).
KUtils::PooledStringRef lightPropertyGroup(PropertyDescriptionsManager& manager);

// Rules also run directly by the light object and the scene.
void updateSkyPropertyVisibility(Light& light, bool environmentIsSkyTexture);
void updateIntensityDisplay(Light& light);
void updateIESShapeVisibility(Light& light);

}  // namespace kldx
