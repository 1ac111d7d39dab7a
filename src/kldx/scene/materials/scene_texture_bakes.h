#pragma once
// The scene's texture bakes and importance maps: a shading graph's output
// baked into a texture on the devices, and the map a texture is sampled by.
// The scene owns one (`textureBakes`).

#include <cstdint>
#include <span>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kldx/textures/texture_types.h"
#include "kldx/scene/frame/scene_dispatch.h"
#include "kldx/scene/frame/scene_health.h"
#include "kldx/scene/materials/texture_bake.h"
#include "kutils/storage/shared_array.h"

namespace kldx {

class SceneConstants;
class SceneDescriptors;
class SceneRayDispatch;
class ShadingGraph;
class ShadingNode;
struct SceneDevices;
struct SceneHubData;

class SceneTextureBakes {
 public:
  // The bakes run on `devices` with the hub's textures and shading graphs,
  // through the scene's constants, views and ray dispatch; none while the
  // scene is not usable.
  SceneTextureBakes(SceneDevices& devices, SceneHubData& hub, const SceneHealth& health,
                    SceneConstants& constants, SceneDescriptors& descriptors, SceneRayDispatch& rayDispatch)
      : devices_(devices),
        hub_(hub),
        health_(health),
        constants_(constants),
        descriptors_(descriptors),
        rayDispatch_(rayDispatch) {}
  SceneTextureBakes(const SceneTextureBakes&) = delete;
  SceneTextureBakes& operator=(const SceneTextureBakes&) = delete;

  // Texture bake (scene_texture_bake.cpp): the scene's default constants
  // with the shading-graph slot value and the bake's words; then one bake
  // of the constants last written, run on the first targets.size() devices,
  // each into its own target, which ends in generic read. It waits until
  // those devices are idle and gives every device back the frame's
  // constants and the scene's views.
  DispatchConstants textureBakeConstants(const TextureBakeWords& words) const;
  void runTextureBake(std::span<const ComPtr<ID3D12Resource>> targets);
  // Bakes `output` of `graph` over the rectangle of `params` into a new
  // texture (single-device scenes only); with `pixels` its texels are read
  // back, `rowPitch` (when given) receiving the row pitch in 32-bit values.
  // `result` takes the texture's handle, which is also returned; the
  // empty handle when nothing was baked.
  TextureHandle bakeTexture(TextureHandle& result, const ShadingGraph* graph, const ShadingNode* output,
                            const TextureBakeParams& params, KUtils::SharedArray<int32_t>* pixels, int32_t* rowPitch);

  // Importance maps (scene_importance_map.cpp): a map of the texture
  // `source` for sampling it, (width + 32) x (height + 4) single floats
  // (mode 0 for a latitude-longitude environment, 1 for light textures),
  // built on device 0 and copied to every other device; `total`, when
  // given, receives the mean importance. `result` takes the map's handle,
  // which is also returned; the empty handle when it could not be built.
  TextureHandle createImportanceMap(TextureHandle& result, const TextureHandle& source, uint32_t width, uint32_t height,
                                    int32_t mode, float* total);

 private:
  SceneDevices& devices_;
  SceneHubData& hub_;
  const SceneHealth& health_;
  SceneConstants& constants_;
  SceneDescriptors& descriptors_;
  SceneRayDispatch& rayDispatch_;
};

}  // namespace kldx
