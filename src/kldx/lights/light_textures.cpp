/*
 * Turns the texture plug-ins attached to a light into light properties. An emission texture either
 * folds into the light's colour, when it is an opaque constant, or is registered with the light
 * scene as a material whose id the light keeps. A projector map is walked node by node towards a
 * bitmap file, gathering gamma, colour and intensity factors on the way. Both paths change the
 * light in place and read values it already holds, so its own colour, intensity and texture flag
 * must be loaded beforehand.
 */
#include "kldx/lights/light_textures.h"

#include <cmath>
#include <cstring>
#include <string>

#include "kldx/params/plugin_queries.h"
#include "kldx/lights/light_ex.h"
#include "kldx/params/mtlx_unwrap_context.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/render_log.h"
#include "kldx/tables/srgb_to_linear.h"

namespace kldx {
namespace {

constexpr float kSrgbGamma = 0.4545454f;

// Colour space 2, or 1 with the sRGB gamma, is sRGB.
bool isSrgb(int32_t colorSpace, float gamma) {
  // With colour space 1, a gamma of 0.45454 is within the tolerance and counts as sRGB, while a
  // gamma of 1 does not.
  return colorSpace == 2 || (colorSpace == 1 && std::fabs(gamma - kSrgbGamma) < 0.0001f);
}

// Multiplies the light's current colour by the texture's "color_mult", channel by channel, and
// stores the product back. Calls accumulate: 0.8 in a channel, passed through two nodes of 0.5,
// ends at 0.2.
void multiplyColour(LightEx& light, const RendererPlugin& texture) {
  const KUtils::Color m = readColorParam(&texture, findParamIndex(&texture, "color_mult"), 0, 0.0);
  const KUtils::Color c = light.color->value().asColor();
  Variant v;
  v.resetType(Variant::Type::Color);
  v.asColor() = {c.r * m.r, c.g * m.g, c.b * m.b};
  light.color->setValue(v);
}

RendererPlugin* next(const RendererPlugin& plugin, const char* parameter, MtlxUnwrapContext& unwrap) {
  return readPluginParam(&plugin, parameter, 0, nullptr, &unwrap);
}

}  // namespace

void loadLightTexture(LightEx& light, RendererPlugin& plugin, const char* parameter,
                      const PropertyCopyContext& properties, bool liveLinkUpdate) {
  const char* output = nullptr;
  RendererPlugin* texture = readPluginParam(&plugin, parameter, 0, &output, nullptr);
  // Read before the branches below overwrite it: the light's own flag decides whether the constant
  // or the plain parameter value may replace its colour.
  const bool useTexture = light.use_texture->value().asBool();
  // Only a constant read through its default output, with alpha within 0.0001 of 1, is folded into
  // the colour. With alpha 0.5 or a named output it goes on to become a material.
  if (texture && isPluginType(texture, "TexAColor") && !(output && *output)) {
    const KUtils::AColor constant = readAColorParam(texture, findParamIndex(texture, "texture"), 0, 0.0);
    if (std::fabs(constant.alpha - 1) < 0.0001f) {
      if (useTexture) loadPropertyFromPluginParam(properties, light.color, texture, "texture", nullptr);
      light.use_texture->setValue(Variant(false));
      return;
    }
  }
  if (!texture) {
    if (useTexture && isParamUsable(&plugin, findParamIndex(&plugin, parameter), false, 0, 0)) {
      loadPropertyFromPluginParam(properties, light.color, &plugin, parameter, nullptr);
    }
    light.use_texture->setValue(Variant(false));
    return;
  }
  LightScene& scene = light.lightScene();
  const int32_t id = scene.addLightTextureMaterial(plugin, parameter);
  // Without a material the light keeps its previous texture id, and no use is counted.
  if (id == kMaterialNoneId) return;
  light.lightTextureId = id;
  light.rect_has_texture->setValue(Variant(true));
  // The use is counted only once the light holds the id, one count for each successful load.
  if (MaterialUses* uses = scene.lightTextureUses()) uses->changeUseCount(id, 1);
  if (!liveLinkUpdate && scene.isAnimatedMaterial(id)) scene.addAnimatedLightTexture(id);
  scene.setLightTexturesChanged();
}

void loadProjectorMap(LightEx& light, RendererPlugin& plugin) {
  MtlxUnwrapContext unwrap(nullptr, nullptr);
  RendererPlugin* step = next(plugin, "projector_map", unwrap);
  if (!step) return;
  // 0 means that no node has settled the gamma yet. The first one that does wins, because later
  // checks run only while the value is still 0.
  light.projector_tex_gamma->setValue(Variant(int32_t{0}));
  float multiplier = 1;
  // A scene file's chain may loop back on itself: walk a bounded number of steps.
  constexpr int kMaxChainSteps = 64;
  // The type is tested before the limit, so a bitmap behind exactly 64 intermediate nodes is still
  // accepted, and a 65th intermediate node ends the walk.
  for (int steps = 0; !isPluginType(step, "TexBitmap"); ++steps) {
    if (steps == kMaxChainSteps) {
      logWarning("Unsupported texture with type '%s' used as a light texture! Only bitmaps (TexBitmap) are supported !",
                 KUtils::getPluginTypeName(step));
      return;
    }
    if (isPluginType(step, "TexMaxGamma")) {
      float m = readFloatNamed(step, "multiplier");
      // The node that settles the gamma as sRGB also has its multiplier converted to linear.
      // Multipliers of nodes further down are then taken as they are.
      if (light.projector_tex_gamma->value().asInt() == 0 &&
          isSrgb(readIntNamed(step, "color_space"), readFloatNamed(step, "gamma"))) {
        light.projector_tex_gamma->setValue(Variant(int32_t{1}));
        KUtils::Color linear{m, m, m};
        srgbToLinear(linear);
        m = linear.r;
      }
      multiplier *= m;
      step = next(*step, "input", unwrap);
    } else if (isPluginType(step, "TexOutput")) {
      multiplyColour(light, *step);
      step = next(*step, "texmap", unwrap);
    } else {
      logWarning("Unsupported texture with type '%s' used as a light texture! Only bitmaps (TexBitmap) are supported !",
                 KUtils::getPluginTypeName(step));
      return;
    }
    if (!step) return;
  }

  RendererPlugin* buffer = next(*step, "bitmap", unwrap);
  if (!buffer) {
    logWarning("Missing bitmap buffer for light texture !");
    return;
  }
  if (!isPluginType(buffer, "BitmapBuffer")) {
    logWarning("Unsupported bitmap buffer plug-in type (%s) for light texture ! ", KUtils::getPluginTypeName(buffer));
    return;
  }
  const KUtils::CharString file = readStringParamByName(buffer, "file", 0, 0.0);
  // An empty file name skips path resolution, so a missing name and a path that resolves to
  // nothing share the warning below.
  const std::string path = file.length() > 0 ? light.lightScene().resolvePath(file.ptr()) : std::string();
  if (path.empty()) {
    logWarning("Missing file path in light texture bitmap buffer plug-in !");
    return;
  }
  light.imageSequence.frameNumber = readIntNamed(buffer, "frame_number");
  light.imageSequence.frameOffset = readIntNamed(buffer, "frame_offset");
  light.imageSequence.isSequence = readIntNamed(buffer, "frame_sequence") != 0;
  // The bitmap's own colour space counts only if no gamma node above it has already chosen sRGB.
  if (light.projector_tex_gamma->value().asInt() == 0) {
    const int32_t colorSpace = readIntNamed(buffer, "color_space");
    if (isSrgb(colorSpace, readFloatNamed(buffer, "gamma"))) {
      light.projector_tex_gamma->setValue(Variant(int32_t{1}));
    } else if (colorSpace == 3) {
      light.projector_tex_gamma->setValue(Variant(int32_t{2}));
    }
  }
  // The factors gathered along the chain reach the intensity only now that a file path is known:
  // multipliers 2 and 3 on an intensity of 10 give 60.
  Variant intensity;
  intensity.setFloat(multiplier * light.intensity->value().asFloat());
  light.intensity->setValue(intensity);
  multiplyColour(light, *step);
  light.use_texture->setValue(Variant(true));
  light.projector_tex_filepath->setValue(Variant(KUtils::CharString(path.c_str())));
}

}  // namespace kldx
