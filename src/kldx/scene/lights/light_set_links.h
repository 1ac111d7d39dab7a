#pragma once
// What the scene's light set is made with: the records, objects and areas
// of the scene it reads and drives, and the role through which it reads
// the scene's environment.
#include <cstdint>

#include "kutils/colour/color.h"

namespace kldx {

class AdvancedPathResolver;
class AnimSequenceRegistry;
class ObjectScene;
class SceneConstants;
class SceneDescriptors;
class SceneTextureBakes;
class SceneHealth;
class TransformTree;
struct LightOptions;
struct SceneDevices;
struct SceneFileSettings;
struct SceneHubData;
struct SceneRoles;

// What the lights read of the scene's environment: the global light level
// the lights that use it are scaled by, and whether the environment is a
// sky texture.
class LightEnvironment {
 public:
  virtual float globalLightMultiplier() const = 0;
  virtual KUtils::Color globalLightColour() const = 0;
  virtual bool isSkyTexture() const = 0;

 protected:
  ~LightEnvironment() = default;
};

// What the light set reads and drives of the scene holding it.
struct LightSetLinks {
  ObjectScene& objects;
  SceneDevices& devices;
  SceneHubData& hub;
  int32_t sceneIndex;
  const SceneHealth& health;
  // Units, colour space and the environment's colour correction.
  const SceneFileSettings& settings;
  const LightOptions& lightOptions;
  // The renderer options and the live link 2 listener.
  const SceneRoles& roles;
  TransformTree& tree;
  AnimSequenceRegistry& animation;
  const AdvancedPathResolver& pathResolver;
  // The light textures' bakes and importance maps.
  SceneConstants& constants;
  SceneDescriptors& descriptors;
  SceneTextureBakes& textureBakes;
  const LightEnvironment& environment;
};

}  // namespace kldx
