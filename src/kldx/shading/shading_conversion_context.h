#pragma once
// What one conversion of plug-ins into shading graph nodes passes down: the
// scene's conversion record, the bump and normal-map mode, the material's UV
// channels, and what the conversion reports back to its owner.
#include <cstdint>

#include "kldx/textures/texture_types.h"
#include "kldx/params/param_readers.h"
#include "kldx/params/plugin_conversion_context.h"

namespace kldx {

class TextureManager;
struct ShadingAnimContext;
class UVChannelSet;

struct ShadingConversionContext {
  const PluginConversionContext* converter = nullptr;
  // Null: no parameter is bound for animation.
  const ShadingAnimContext* anim = nullptr;
  // Set while a bump or normal input is converted.
  bool forBump = false;
  // 0 none, 1 bump U, 2 bump V.
  int32_t bumpMode = 0;
  bool isNormalMap = false;
  // Conversions to colour go through a MaterialX signature node.
  bool mtlxSignature = false;
  UVChannelSet* uvChannels = nullptr;
  // Where bitmap nodes take their textures from; null: they get none.
  TextureManager* textures = nullptr;
  // The variant of the textures reached through main inputs only.
  TextureOptions textureOptions;
  // Read back by the bump conversion.
  bool metTriPlanar = false;
  bool selectFlipped = false;
  const RendererPlugin* edgesTexture = nullptr;
  // Enclosing texture inputs that are not main inputs of their type.
  int32_t nonMainDepth = 0;
};

}  // namespace kldx
