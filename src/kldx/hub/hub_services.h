#pragma once
// The render hub's neighbours, as makers the hub calls during construction.
// Each is optional: an absent maker leaves its object out (a null member of
// the hub data). The hub's user passes the real ones; tests pass the least
// fakes they need.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "assets/scatter_runtime.h"
#include "kldx/hub/core_rendering.h"
#include "kldx/materials/material_library.h"
#include "kldx/textures/texture_library.h"
#include "kldx/shading/shading_graphs.h"

class PluginManager;

namespace KUtils {
class StringPool;
class ThreadManager;
}  // namespace KUtils

namespace kldx {

class ImageTextures;
class PropertyDescriptionsManager;
class RenderDevice;
class TirselHub;

using DeviceTable = std::vector<RenderDevice*>;

struct HubServices {
  // Starts the scatter and shading libraries; the result stops them.
  std::function<std::unique_ptr<ScatterRuntime>()> startScatter;
  // Declares, after the cameras and lights, the object kinds scatter, fur,
  // multimatte, decal, clipper and water surface, in that order.
  std::function<void(PropertyDescriptionsManager&)> declareMoreObjectKinds;
  // Fills, once per process, the table from texture plug-in type to its
  // main input parameter.
  std::function<void()> initTextureMainInputTable;
  std::function<std::unique_ptr<ShadingGraphs>(const DeviceTable&, PluginManager*, KUtils::ThreadManager*)>
      makeShadingGraphs;
  std::function<std::unique_ptr<TextureLibrary>(const DeviceTable&, KUtils::ThreadManager*)> makeTextures;
  // The render cores' environment and background images in the texture
  // manager just made; null: the cores load no images.
  std::function<std::unique_ptr<ImageTextures>(TextureLibrary&)> makeImageTextures;
  std::function<std::unique_ptr<MaterialLibrary>(const DeviceTable&, KUtils::StringPool&, TextureLibrary*,
                                                 ShadingGraphs*)>
      makeMaterials;
  // Builds a render core of width x height on the hub's data.
  std::function<std::unique_ptr<CoreRendering>(int32_t width, int32_t height, TirselHub& hub, bool postProcessing)>
      makeCore;
};

}  // namespace kldx
