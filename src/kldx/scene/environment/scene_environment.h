#pragma once
// The scene's environment: the dome light or environment settings a load
// chooses, the environment texture and the global light level, the
// environment fog with its shading graphs and gizmos, the sun's sky, and
// the environment's words of the render constants. Scene owns one
// (`Scene::environment`).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gpu/path/path_fog.h"
#include "kldx/textures/texture_types.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/scene/environment/sky_bake.h"
#include "kutils/colour/color.h"
#include "kutils/maths/vector.h"

namespace KUtils {
class KeloPlugin;
}

namespace kldx {

class KeloPluginMap;
class PendingLiveLinkRecords;
class Property;
class SceneConstants;
class SceneConversion;
class SceneLightSet;
class SceneLights;
class ShadingGraph;
class ShadingNode;
struct LoadContext;
struct SceneDevices;
struct SceneFileSettings;
struct SceneHubData;
struct SceneLoadRecords;
struct SceneRoles;
struct SceneTimeline;

class SceneEnvironment {
 public:
  // What the environment reads and writes of the scene: the devices its
  // fog gizmos and sky bake go to, the hub's graphs and textures, the
  // renderer options of `roles`, the file settings (the colour correction
  // is the environment's to set), the time base, the loaded files, the
  // cloud block's packing, the conversion of a load's materials and
  // lights, the scene's light set and the live link's records (both may
  // be made after the environment).
  struct Parts {
    SceneDevices& devices;
    const SceneHubData& hub;
    const SceneRoles& roles;
    SceneFileSettings& settings;
    const SceneTimeline& timeline;
    const SceneLoadRecords& loads;
    const SceneConstants& constants;
    SceneConversion& conversion;
    const std::unique_ptr<SceneLights>& lights;
    const std::unique_ptr<PendingLiveLinkRecords>& liveLinkRecords;
  };
  explicit SceneEnvironment(const Parts& parts) : parts_(parts) {}
  SceneEnvironment(const SceneEnvironment&) = delete;
  SceneEnvironment& operator=(const SceneEnvironment&) = delete;

  // The renderer option "env_use_texture"; 0 without options.
  int32_t environmentMode() const;
  // The environment's words of the render constants (scene_environment_constants.cpp).
  // The environment as rays leaving the scene see it in the preview without
  // a texture: the environment colour times its intensity, kPreviewSky for
  // the sky.
  KUtils::Color previewEnvironmentRadiance() const;
  // Writes the environment's words into the render constants (that radiance,
  // the texture's multiplier, rotation and mapping: latitude-longitude about
  // the scene's up axis, or the baked sky's map); writeRenderConstants
  // uploads them into every device's options record. The cloud block
  // (addCloudConstants) goes with them.
  void addEnvironmentConstants(std::span<uint32_t> render) const;
  // The cloud and wind block of the render constants from the renderer
  // options (fillCloudConstants); the sky's cloud layer reads it.
  void addCloudConstants(std::span<uint32_t> render) const;

  // Each frame while the environment is the sky: the scene's sun brings its
  // sky data up to date and, when the sky changed, the sky is baked again.
  // The sky texture's slot; -1 without a sun light (or a bake).
  int32_t updateSunSky();

  // The first enabled "EnvironmentFog" of the environment settings' volumes
  // into the fog options, with the graphs of its textures
  // (scene_environment_fog.cpp); `force` switches the fog off first.
  void loadEnvironmentFog(const KeloPluginMap& plugins, LoadContext& context, bool force);
  // The environment fog's shading graphs and the outputs the fog reads;
  // graphs are null when the fog has none.
  struct EnvironmentFogGraphs {
    ShadingGraph* density = nullptr;
    ShadingNode* densityTexture = nullptr;
    ShadingNode* transparencyTexture = nullptr;
    ShadingGraph* colour = nullptr;
    ShadingNode* colourTexture = nullptr;
    ShadingNode* emissionTexture = nullptr;
    ShadingNode* emissionMultiplierTexture = nullptr;
  };
  EnvironmentFogGraphs fogGraphs;
  // Where the node stream holds the fog's graphs and their outputs' result
  // slots: density graph, density, transparency, colour graph, colour,
  // emission, emission multiplier; -1 for each there is none of (a graph
  // not yet in the stream counts as none).
  std::array<int32_t, 7> fogGraphWords() const;
  // Destroys the fog's graphs (their sequences go with them) and forgets
  // them.
  void releaseEnvironmentFogGraphs();
  // The triangles of the environment fog's gizmos in world space, which
  // limit it to their insides (scene_fog_gizmos.cpp); none: the fog fills
  // the layer below its height. Uploaded as "Fog Gizmo Data" (t9) with the
  // next frame once they changed.
  const std::vector<gpu::shaders::FogGizmoTriangle>& fogGizmoTriangles() const { return fogGizmoTriangles_; }
  void setFogGizmoTriangles(std::vector<gpu::shaders::FogGizmoTriangle> triangles);
  // The gizmos' lights and fade-outs, uploaded after their triangles.
  void setFogGizmoSettings(std::vector<gpu::shaders::FogGizmoTriangle> settings);
  bool fogGizmosChanged() const { return fogGizmosChanged_; }
  void updateFogGizmoBuffer();
  // The fog's gizmos read again at the scene's new time, for transforms and
  // meshes with keys; a change is uploaded with the next frame.
  void followFogGizmoTime(double seconds);
  // A clear: no fog's gizmos are read in time any more.
  void forgetFogGizmoSource() { fogGizmoSource_ = {}; }
  // Whether the fog's gizmos are read again in time from the file of
  // `assetId`.
  bool readsFogGizmosOf(int32_t assetId) const { return fogGizmoSource_.fog && fogGizmoSource_.assetId == assetId; }
  // The environment (scene_environment_load.cpp): the chosen dome light or
  // the environment settings into the environment options, with the sky's
  // sun, the scene's sun light and the global light level. Without `force`
  // a scene with neither keeps the environment it had. `up` is the scene's
  // up direction.
  void loadDomeLights(const KeloPluginMap& plugins, LoadContext& context, const KUtils::Vector& up, bool force);
  // The flip and rotation of an environment UVW generator; both untouched
  // unless it is a "UVWGenEnvironment".
  void readEnvironmentUVW(const KUtils::KeloPlugin* uvw, const LoadContext& context, const KUtils::Vector& up,
                          bool& flip, float& rotation) const;
  // Sky bake: the texture and every device's objects, made by the scene's
  // constructor; one bake from 672 bytes of sky parameters, recorded on
  // every device that has its objects (the caller executes the lists)
  // (scene_sun_sky.cpp).
  void createSkyBakeResources();
  void recordSkyBake(const void* skyParameters);
  // None without a texture manager.
  std::unique_ptr<SkyBake> skyBake;
  // The texture of an environment bitmap held in the scene file; empty when
  // none.
  TextureHandle environmentTexture;
  // The global light level: lights that use it are scaled by the colour
  // times the multiplier.
  float globalLightMultiplier = 1;
  KUtils::Color globalLightColour{1, 1, 1};

 private:
  // The renderer option `name`; null without options or such an option.
  const Property* option(const char* name) const;
  // The scene's own light set; null when another serves the lights.
  SceneLightSet* ownLights() const;
  // The fog's density and colour graphs in place of the previous ones.
  void loadEnvironmentFogGraphs(const KUtils::KeloPlugin& fog, LoadContext& context);

  std::vector<gpu::shaders::FogGizmoTriangle> fogGizmoTriangles_;
  std::vector<gpu::shaders::FogGizmoTriangle> fogGizmoSettings_;
  bool fogGizmosChanged_ = false;
  // The fog whose keyed gizmos were read, with its load's asset, time remap
  // and placement, to read them again at each new time (the load keeps its
  // parsed scene for that); no fog for a live session's (its host sends the
  // changes) or a material import's.
  struct FogGizmoSource {
    const KUtils::KeloPlugin* fog = nullptr;
    int32_t assetId = -1;
    AnimTimeRemap timeRemap;
    KUtils::Transform base;
  };
  FogGizmoSource fogGizmoSource_;

  Parts parts_;
};

}  // namespace kldx
