#pragma once
// Light plug-ins of a parsed scene become light objects: the kind from the
// plug-in type, the parameters the renderer understands copied into the
// light's properties, transform and intensity converted, and a tree node
// for every new light.

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "kldx/params/property_copy.h"
#include "kldx/lights/light_table.h"
#include "kldx/params/param_readers.h"
#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

namespace kldx {

class BLASWrapper;
class KeloPluginMap;
class LightUnitMeshes;
class TLASWrapper;

// The interface every light plug-in offers.
inline constexpr uint64_t kLightInterfaceId = 0x77780005;
// The data word of a light body's top-level instance.
inline constexpr uint32_t kLightInstanceFlags = 0x08000000;

// Where a light reached through an instancer or an included scene goes.
struct LightLoadOverride {
  KUtils::CharString name;
  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  MovableUID parent = -1;
};

// What one light load reads of the scene conversion.
struct LightLoadContext {
  // The animation registries the properties are copied with.
  PropertyCopyContext properties;
  int32_t sourceIndex = 0;
  // Plug-in space to scene space (unit scale, up axis, handedness).
  KUtils::Transform sceneTransform{KUtils::Matrix::identity(), {}};
  // What animated transforms are applied to when re-read each frame.
  KUtils::Transform animationBase{KUtils::Matrix::identity(), {}};
  double frame = 0;
  bool yUp = false;
  // Set while live link updates the scene: nothing gets animated.
  bool liveLinkUpdate = false;
  // Grown by the lights without a body; may be null.
  BoundingBox* bounds = nullptr;
  // Where rectangle and sphere lights get their bodies; without them the
  // lights have none.
  TLASWrapper* topLevel = nullptr;
  LightUnitMeshes* unitMeshes = nullptr;
  // The load's structures still to build.
  std::vector<BLASWrapper*>* newGeometries = nullptr;
  // The name and parent node of a plug-in without override; empty: its own
  // name under the scene root.
  std::function<void(const RendererPlugin&, KUtils::CharString& name, MovableUID& parent)> placement;
  // Told of each new light: the plug-in, its light index and its node.
  std::function<void(const RendererPlugin&, int32_t light, MovableUID node)> lightAdded;
  // The local time new suns take; empty: the clock's.
  std::function<std::tm()> localTime;
  // The structure of a mesh light's geometry plug-in, loaded as nodes load
  // theirs (new structures join `newGeometries`); null with `error` set
  // when it cannot be loaded. Empty: mesh lights are refused.
  std::function<BLASWrapper*(const RendererPlugin& geometry, std::string& error)> loadMeshGeometry;
};

// The sun group of a sun or sky plug-in: its sky model parameters, up
// vector, visibility and the scene's cloud options, then altitude and
// azimuth from the light's transform and up vector.
void loadSunLightParams(LightEx& light, const PropertyCopyContext& context, RendererPlugin& plugin);

// Lets the scene's animation write the plug-in's animated "transform" into
// the light; true when the transform is animated.
bool animateLightTransform(LightEx& light, RendererPlugin& plugin, const LightLoadContext& context);

// Loads one light plug-in into the light of `index`, or a new light for -1.
// False, loading nothing, for dome lights, non-simple portals and mesh
// lights whose geometry cannot be loaded; true otherwise. When an
// existing light's body instance changes its geometry, `previousGeometry`
// (when given) receives the one it referenced, for the caller to release.
bool loadLight(LightTable& table, int index, RendererPlugin& plugin, const LightLoadOverride* override,
               const LightLoadContext& context, BLASWrapper** previousGeometry = nullptr);

// Loads every light plug-in of the scene in enumeration order; the number
// of lights loaded.
int loadAllLights(LightTable& table, const KeloPluginMap& plugins, const LightLoadContext& context);

}  // namespace kldx
