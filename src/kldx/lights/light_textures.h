#pragma once
// The textures of lights read from the plug-in scene: the emission texture
// of rectangle and mesh lights, made a material of the material manager
// (or folded into the colour when it is a constant), and the projector
// bitmap of the second family's lights.

#include "kldx/params/property_copy.h"
#include "kldx/params/param_readers.h"

namespace kldx {

class LightEx;

// Reads the emission texture of `parameter` ("rect_tex" or "tex"). With
// `liveLinkUpdate` the texture is not marked as animated.
void loadLightTexture(LightEx& light, RendererPlugin& plugin, const char* parameter,
                      const PropertyCopyContext& properties, bool liveLinkUpdate);
// Reads the chain of "projector_map" down to its bitmap file: the light's
// projector path, gamma and multipliers. Unsupported chains are reported
// and leave the light without a projector file.
void loadProjectorMap(LightEx& light, RendererPlugin& plugin);

}  // namespace kldx
