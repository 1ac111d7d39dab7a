#pragma once
// The roles others hand the scene: the render core, the application and the
// live links set them; the scene owns none. Any may be null: the steps that
// need it are skipped or take the scene's own way.
#include <cstdint>

namespace kldx {

// The value of "env_use_texture" for a sky-texture environment.
inline constexpr int32_t kSkyEnvironment = 2;

class ILiveLink2Manager;
class ILiveLinkChangeListener;
class MeshFileImport;
class NodeObjects;
class PropertyList;
class SceneContentMaking;
class SceneConverters;
class SceneLightSetup;
class SceneLiveLink;
class TLASWrapper;

struct SceneRoles {
  // The converters of fur, scatter, decal, clipper and multimatte objects;
  // null: each load makes the scene's own (loading/scene_node_objects.h).
  NodeObjects* objectConverters = nullptr;
  // The top-level structure loads place geometry and instances in: the one
  // `mainTLAS` serves, set by whoever makes it.
  TLASWrapper* loadStructures = nullptr;
  // The roles loading reaches; any may be null (its steps are skipped).
  SceneConverters* converters = nullptr;
  // Mesh-file proxies load through it; null: through the scene's own
  // reader (loadKLMesh) with the paths resolved by the load's asset.
  MeshFileImport* meshFiles = nullptr;
  SceneLightSetup* lightSetup = nullptr;
  SceneContentMaking* contentMaking = nullptr;
  SceneLiveLink* liveLink = nullptr;
  // Told of the program's own transform edits; null: no session to tell.
  ILiveLink2Manager* liveLink2 = nullptr;
  // Where visibility edits are reported while a live link 2 session is
  // active; null: not reported.
  ILiveLinkChangeListener* liveLinkChanges = nullptr;
  // The render core's renderer options; null reads as the defaults.
  PropertyList* rendererOptions = nullptr;

  // The renderer option "env_use_texture"; 0 without options.
  int32_t environmentMode() const;
};

}  // namespace kldx
