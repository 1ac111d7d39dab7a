#pragma once
// What a light object asks of the scene that holds it beyond what every
// scene object asks: its slot in the light table, the scene's light flags,
// the managers that hold its profile and textures, and path resolution.
// The GPU scene implements it; tests implement it with fakes.

#include <string>

#include "kldx/movable_uid.h"
#include "kutils/maths/vector.h"

namespace KUtils {
class KeloPlugin;
}

namespace kldx {

class AnimSequenceRegistry;
class IESProfileTable;
class LightEx;
class MaterialUses;
class PropertyList;
class ObjectScene;
class TextureManager;

// Where a projector image's file sequence stands: the frame number and the
// sequence parameters read from its bitmap plug-in.
struct ImageSequence {
  // The animation frame the projector shows.
  int32_t currentFrame = 0;
  // The bitmap's own "frame_number", "frame_offset" and "frame_sequence".
  int32_t frameNumber = 0;
  int32_t frameOffset = 0;
  bool isSequence = false;
};

// A path resolved for the current frame; `isSequence` when it names a
// numbered file sequence. An empty path could not be resolved.
struct SequencePath {
  std::string path;
  bool isSequence = false;
};

class LightScene {
 public:
  virtual ObjectScene& objects() = 0;

  // A light index whose object is ready for use (fresh objects get their
  // properties' defaults when `resetToDefaults`), and the object of an index.
  virtual int allocateLightIndex(bool resetToDefaults) = 0;
  virtual LightEx* lightAt(int index) = 0;
  // Puts the light on its tree node and into the scene graph's light list;
  // a light without a node stays unattached.
  virtual void attachObjectToNode(LightEx& light) = 0;

  // The GPU light list is rebuilt at the next frame; with the textures flag
  // the light textures are baked again first.
  virtual void setLightsChanged() = 0;
  virtual void setLightTexturesChanged() = 0;
  // Waits until every GPU finished its submitted work.
  virtual void waitForGpus() = 0;
  // Moves the object's tree node and top-level instance to `transform`.
  virtual void updateObjectTransform(MovableUID id, const KUtils::Transform& transform) = 0;

  // The renderer option `env_has_sun`: whether the scene has a sun light.
  virtual void setEnvironmentHasSun(bool hasSun) = 0;
  // The renderer options, which suns fill with their cloud settings; null
  // without.
  virtual PropertyList* rendererOptions() = 0;
  // The scene's animation sequences; null when it has none.
  virtual AnimSequenceRegistry* animations() = 0;

  // Whether the environment is a sky texture (`env_use_texture` 2).
  virtual bool environmentIsSkyTexture() const = 0;
  // The scene's lengths per meter.
  virtual float metersScale() const = 0;

  // The managers; each may be null, and then nothing of its kind is held.
  virtual IESProfileTable* iesProfiles() = 0;
  virtual TextureManager* textureManager() = 0;
  // The material manager's use counts of the added entries that carry
  // light textures.
  virtual MaterialUses* lightTextureUses() = 0;

  // The scene's path resolver: empty when the path cannot be resolved.
  virtual std::string resolvePath(const std::string& path) const = 0;
  // The file of `path` for the current frame, keeping the sequence state.
  virtual SequencePath resolveSequence(const std::string& path, ImageSequence& state) const = 0;
  // The material manager's added material made from a light's texture
  // parameter; the none id when it makes none.
  virtual int32_t addLightTextureMaterial(KUtils::KeloPlugin& light, const char* parameter) = 0;
  // Whether the material changes with the animation time; such light
  // textures are baked again every frame.
  virtual bool isAnimatedMaterial(int32_t material) const = 0;
  virtual void addAnimatedLightTexture(int32_t lightTextureId) = 0;
  // Adds the light to, or removes it from, the lights whose projector
  // textures follow the animation time.
  virtual void setProjectorAnimated(LightEx& light, bool animated) = 0;

 protected:
  ~LightScene() = default;
};

}  // namespace kldx
