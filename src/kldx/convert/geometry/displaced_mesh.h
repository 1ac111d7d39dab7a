#pragma once
// Displacement and subdivision of a mesh: read from the `GeomDisplacedMesh`
// or `GeomStaticSmoothedMesh` that wraps it, or from the mesh's own
// subdivision settings, into the settings its structure keeps.

#include <cstdint>
#include <unordered_set>

#include "mesh_loading.h"

namespace kldx {

// The material manager's side of displacement textures.
class DisplacementTextures {
 public:
  // The material id of the texture connected to the parameter `parameter`
  // of `plugin`, made on first use; kNoMaterialId when there is none.
  virtual int32_t displacementTexture(const RendererPlugin* plugin, const char* parameter) = 0;
  // The texture's material changes over time.
  virtual bool isTimeDependent(int32_t materialId) = 0;

 protected:
  ~DisplacementTextures() = default;
};

// What displacement reading uses of the scene.
struct DisplacementScene {
  DisplacementTextures* textures = nullptr;
  // Time-dependent displacement textures, whose structures the scene marks
  // dirty every frame; may be null.
  std::unordered_set<int32_t>* animatedTextures = nullptr;
  // The render option that lets 3-D tessellation stand in for 2-D
  // displacement.
  bool allow2DEmulation = false;
  int32_t defaultLevel = 2;
  float globalAmount = 1.0f;
  bool liveLink = false;
};

// The level of a renderer subdivision count, from 1 to 5 (0 for none).
int32_t subdivsToLevel(int32_t count);

// Fills `settings` (and `subdivisionRequested`) for the geometry `plugin`
// of a node; both start from their defaults.
void loadDisplacedMesh(const RendererPlugin* plugin, const DisplacementScene& scene, bool& subdivisionRequested,
                       DisplacementSettings& settings);

// A plug-in that stands for the mesh it wraps: a `GeomInstancer`, or a type
// that is no explicit geometry and has a "mesh" parameter.
bool isMeshWrapperPlugin(const RendererPlugin* plugin);
// The plug-in a wrapper wraps, or null.
RendererPlugin* wrappedMeshPlugin(const RendererPlugin* wrapper);

}  // namespace kldx
