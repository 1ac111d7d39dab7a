// The environment step of a conversion: the scene's dome light, or its
// environment settings, become the renderer's one environment, a colour,
// a bitmap or the sky with its sun.
#include <algorithm>
#include <string>

#include "kldx/params/plugin_queries.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/lights/sun_sky/dome_environment.h"
#include "kldx/lights/sky_sun.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/records/renderer_option_writer.h"
#include "kldx/scene/environment/scene_environment.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/scene/lights/scene_light_set.h"

namespace kldx {
namespace {

// The environment options as the step sets them.
struct EnvironmentOptions {
  // The branches of loadDomeLights settle this: 1 for a bitmap, kSkyEnvironment for a sky. A 0
  // left at the end with no path is written as 1.
  int32_t mode = 0;
  std::string path;
  int32_t colorSpace = 2;
  KUtils::Color colour{0, 0, 0};
  float intensity = 1;
  float rotation = 0;
  bool flip = false;
};

float largestComponent(const KUtils::Color& c) { return std::max({c.r, c.g, c.b}); }

float meanComponent(const KUtils::Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// A string the plug-in holds, declared by its type or not; empty when none.
std::string heldString(const RendererPlugin* plugin, const char* name) {
  KUtils::KeloPluginParameter* p = paramNamed(plugin, name);
  const char* text = p ? p->getString(0, 0.0) : nullptr;
  return text ? text : "";
}

}  // namespace

void SceneEnvironment::readEnvironmentUVW(const KUtils::KeloPlugin* uvw, const LoadContext& context,
                                          const KUtils::Vector& up, bool& flip, float& rotation) const {
  readEnvironmentUVWGen(uvw, context.leftHanded, up, flip, rotation);
}

// Works in a fixed order: the walk reduces the start texture to a colour, a multiplier and a final
// texture, that texture picks bitmap or sky, a sun is sought, and only then are the options
// written. Without `force`, a scene with neither a dome nor settings returns before anything is
// changed, so the former environment stays.
void SceneEnvironment::loadDomeLights(const KeloPluginMap& plugins, LoadContext& context, const KUtils::Vector& up,
                                      bool force) {
  const EnvironmentStart start = chooseEnvironmentStart(plugins);
  if (!force && !start.dome && !start.settings) return;
  SceneLightSet* own = ownLights();

  // Cleared first because the walk is handed it by reference, and a correction from an earlier
  // load could otherwise remain. updateSunSky reads the same setting when it updates the sky.
  parts_.settings.environmentCorrection = {};
  EnvironmentOptions env;
  const EnvironmentWalk walk =
      walkEnvironmentTexture(start.texture, start.colour, start.multiplier, parts_.settings.environmentCorrection);
  // Colours brighter than 1 move their excess into the intensity.
  const float brightest = largestComponent(walk.colour);
  env.colour = walk.colour;
  env.intensity = walk.multiplier;
  // Colour times intensity stays the same: (4, 2, 1) with a multiplier of 0.5 becomes (1, 0.5,
  // 0.25) with an intensity of 2. At 1 or below nothing is divided, so black cannot divide by
  // zero.
  if (brightest > 1) {
    env.colour = {walk.colour.r / brightest, walk.colour.g / brightest, walk.colour.b / brightest};
    env.intensity = walk.multiplier * brightest;
  }

  // An index into the light table; negative means no sun has been found yet.
  int sun = -1;
  const RendererOptionWriter options(parts_.roles.rendererOptions);
  if (isPluginType(walk.texture, "TexBitmap")) {
    const RendererPlugin* bitmapTexture = walk.texture;
    RendererPlugin* bitmap = readPluginParam(bitmapTexture, "bitmap", 0, nullptr, nullptr);
    const bool file = isPluginType(bitmap, "BitmapBuffer");
    const bool raw = isPluginType(bitmap, "RawBitmapBuffer");
    if (file || raw) {
      // Rotation and flip come only from a bitmap's UVW generator; a plain colour or a sky keeps 0
      // and false.
      readEnvironmentUVW(readPluginParam(bitmapTexture, "uvwgen", 0, nullptr, nullptr), context, up, env.flip,
                         env.rotation);
      // Only the mean of the tint counts, so its hue is dropped: (1, 0.5, 0) halves the intensity.
      env.intensity *= meanComponent(readColorParam(bitmapTexture, findParamIndex(bitmapTexture, "color_mult"), 0, 0.0));
    }
    if (file) {
      const std::string space = heldString(bitmapTexture, "rgb_color_space");
      if (!space.empty()) env.colorSpace = environmentColorSpaceOption(space.c_str());
      const char* name = readStringParam(bitmap, findParamIndex(bitmap, "file"), 0, 0.0);
      env.path = own && *name ? own->resolvePath(name) : std::string();
      env.mode = env.path.empty() ? 0 : 1;
    } else if (raw) {
      TextureManager* textures = own ? own->textureManager() : nullptr;
      TextureHandle made;
      if (textures) {
        const TextureColorInfo colour{true, readIntNamed(bitmap, "color_space"), readFloatNamed(bitmap, "gamma")};
        made = textures->addTextureFromBitmapPlugin(bitmap, parts_.conversion.materialConversion(context), colour);
      }
      // The old texture is given up even when no new one could be made, so a failed load leaves an
      // empty handle and the error option, not the former picture.
      environmentTexture.release();
      environmentTexture = made;
      if (made.empty()) options.setString("env_image_path_error", "failed to load a rawbitmapbuffer");
      env.mode = 1;
    }
  } else if (walk.texture) {
    env.mode = kSkyEnvironment;
    if (own) {
      const LightLoadContext lightContext = parts_.conversion.lightLoadContext(context);
      sun = settleSkySun(own->table(), *walk.texture, {lightContext, context.leftHanded, context.rootNode});
    }
  }

  // Reached for every kind of environment, not just the sky. The first sun in the table that is
  // not released is taken, and a default one is added only when the context asks for it.
  if (own && sun < 0) {
    LightTable& table = own->table();
    for (int i = 0; i < table.count() && sun < 0; ++i) {
      const LightEx* light = table.lightAt(i);
      if (!light->released && light->type->value().asInt() == LightSun) sun = i;
    }
    if (sun < 0 && context.addDefaultSun) sun = table.addDefaultSun(false, context.upDirectionFlag);
  }

  // Negative components are cut to 0 before the split: (2, 1, -1) gives a multiplier of 2 and a
  // colour of (1, 0.5, 0). Without settings both members keep their earlier values.
  if (start.settings) {
    logDev("Loading global light level.");
    KUtils::Color level = readColorParam(start.settings, findParamIndex(start.settings, "global_light_level"), 0, 0.0);
    level = {std::max(level.r, 0.0f), std::max(level.g, 0.0f), std::max(level.b, 0.0f)};
    const float m = largestComponent(level);
    globalLightMultiplier = m > 1 ? m : 1;
    globalLightColour = m > 1 ? KUtils::Color{level.r / m, level.g / m, level.b / m} : level;
  }
  if (env.path.empty() && env.mode == 0) env.mode = 1;

  LightEx* sunLight = own && sun >= 0 ? own->table().lightAt(sun) : nullptr;
  if (sunLight) sunLight->environmentSun = true;
  // Null is passed on too, so that a sun from an earlier load does not stay the table's sun.
  if (own) own->table().setSunLight(sunLight);
  options.setBool("env_has_sun", sunLight != nullptr);

  options.setInt("env_use_texture", env.mode);
  options.setString("env_image_path", env.path.c_str());
  options.setInt("env_rgb_color_space", env.colorSpace);
  options.setColor("env_color", env.colour);
  options.setFloat("env_intensity", env.intensity);
  options.setBool("env_clamp_tex_to_one", false);
  options.setFloat("env_tex_rotation", env.rotation);
  options.setBool("env_tex_flip_hor", env.flip);
}

}  // namespace kldx
