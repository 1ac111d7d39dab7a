/*
 * Reduces a scene's dome lights and environment settings to one starting colour, multiplier and
 * texture, then follows that texture's chain down to a bitmap or sky. The result of
 * chooseEnvironmentStart has the shape walkEnvironmentTexture takes as arguments. The walk loops
 * over stepThrough, which changes the colour, multiplier and correction in place and names the
 * plug-in to go on with. No state is kept between calls: results travel in the returned structs
 * and the reference parameters. Reading the UVW generator stands apart from the walk and turns an
 * offset or a matrix into a flip and a rotation.
 */
#include "dome_environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_set>

#include "kldx/params/plugin_queries.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/render_log.h"
#include "kutils/colour/colour_space.h"

namespace kldx {
namespace {

KUtils::Color colourNamed(const RendererPlugin* plugin, const char* name) {
  return readColorParam(plugin, findParamIndex(plugin, name), 0, 0.0);
}

RendererPlugin* pluginNamed(const RendererPlugin* plugin, const char* name) {
  return readPluginParam(plugin, name, 0, nullptr, nullptr);
}

// Where the environment settings start, by the first of their sources
// present: the GI texture, the background texture when used, the GI colour,
// the background colour.
void startFromSettings(EnvironmentStart& start, const RendererPlugin* settings) {
  // With GI off, start keeps its defaults: black, multiplier 1 and no texture.
  if (readIntNamed(settings, "use_gi") == 0) return;
  struct Source {
    const char* name;
    bool texture;
  };
  const bool useBackground = readIntNamed(settings, "use_bg") != 0;
  // The order of the tests is the priority. A texture parameter counts only when paramNamed finds
  // it, and bg_color is the fallback whatever use_bg says.
  const Source source = paramNamed(settings, "gi_tex")                     ? Source{"gi_tex", true}
                        : useBackground && paramNamed(settings, "bg_tex") ? Source{"bg_tex", true}
                        : paramNamed(settings, "gi_color")                ? Source{"gi_color", false}
                                                                          : Source{"bg_color", false};
  start.colour = colourNamed(settings, source.name);
  if (source.texture) start.texture = pluginNamed(settings, source.name);
  // The multiplier depends on whether the settings have a gi_tex_mult parameter, not on which
  // source won above.
  const bool giMultiplier = findParamIndex(settings, "gi_tex_mult") >= 0;
  start.multiplier = readFloatNamed(settings, giMultiplier ? "gi_tex_mult" : "bg_tex_mult");
}

// One step of the walk: the plug-in it continues at, or null when it ends.
struct WalkStep {
  RendererPlugin* next = nullptr;
  bool keepTexture = false;  // the walk ends at a bitmap or sky
  bool unsupported = false;
};

// Matches the type name against the known textures and folds what the plug-in contributes into
// walk and correction. A step with a null next and no flag set ends the walk quietly, with the
// colour gathered so far.
WalkStep stepThrough(RendererPlugin* t, const char* type, EnvironmentWalk& walk,
                     EnvironmentColorCorrection& correction) {
  const auto next = [t](const char* name) { return WalkStep{pluginNamed(t, name)}; };
  if (!std::strcmp(type, "TexBitmap") || !std::strcmp(type, "TexSky")) return {nullptr, true};
  if (!std::strcmp(type, "TexAColor")) {
    // The same parameter can hold a plug-in or a plain colour; the colour counts only when no
    // plug-in is linked.
    if (!pluginNamed(t, "texture")) walk.colour = colourNamed(t, "texture");
    return next("texture");
  }
  if (!std::strcmp(type, "TexAColorOp")) {
    // A texture in color_a wins. One in color_b is followed only in mode 2, and without either the
    // plain color_a ends the walk.
    if (RendererPlugin* a = pluginNamed(t, "color_a")) return {a};
    if (RendererPlugin* b = readIntNamed(t, "mode") == 2 ? pluginNamed(t, "color_b") : nullptr) return {b};
    walk.colour = colourNamed(t, "color_a");
    return {};
  }
  if (!std::strcmp(type, "ColorCorrection")) {
    // The values are assigned, not combined, so a second ColorCorrection further down the chain
    // replaces those of the first.
    correction.hueTint = colourNamed(t, "hue_tint");
    correction.tintStrength = readFloatNamed(t, "tint_strength");
    correction.hueShift = readFloatNamed(t, "hue_shift");
    correction.saturation = readFloatNamed(t, "saturation");
    correction.brightness = readFloatNamed(t, "brightness");
    correction.contrast = readFloatNamed(t, "contrast");
    return next("texture_map");
  }
  if (!std::strcmp(type, "TexMaxGamma")) {
    // Multipliers build up as a product: a start of 3 passing through 2 and then 0.5 ends at 3.
    walk.multiplier *= readFloatNamed(t, "multiplier");
    const int space = readIntNamed(t, "color_space");
    // Space 1 is accepted while its gamma is within 0.000001 of 1. The warning does not stop the
    // walk, which goes on to the input.
    if (space == 2 || (space == 1 && std::fabs(readFloatNamed(t, "gamma") - 1.0f) > 0.000001f)) {
      logWarning("Unsupported non-linear gamma for environment/dome texture !");
    }
    return next("input");
  }
  if (!std::strcmp(type, "TexModoBlendLayersColor")) return next("foreground");
  if (!std::strcmp(type, "TexRGBTintMax")) return next("texture");
  if (!std::strcmp(type, "TexCompMax")) return next("sourceA");
  if (!std::strcmp(type, "TexMix")) {
    RendererPlugin* first = pluginNamed(t, "color1");
    // The first input is followed only when it is a sky; otherwise the walk takes color2, even if
    // color1 holds another texture.
    return isPluginType(first, "TexSky") ? WalkStep{first} : next("color2");
  }
  if (!std::strcmp(type, "TexModoEnvironmentColor")) {
    switch (readIntNamed(t, "type")) {
      case 0:
      case 3: walk.colour = colourNamed(t, "zenith_color"); return {};
      case 1: {
        const KUtils::Color n = colourNamed(t, "nadir_color"), z = colourNamed(t, "zenith_color");
        // The two-colour gradient becomes its midpoint: channels of 0.2 and 0.6 give 0.4.
        walk.colour = {(n.r + z.r) * 0.5f, (n.g + z.g) * 0.5f, (n.b + z.b) * 0.5f};
        return {};
      }
      case 2: walk.colour = colourNamed(t, "sky_color"); return {};
      case 4: return next("sky_tex");
      default: return {};
    }
  }
  return {nullptr, false, true};
}

}  // namespace

// A qualifying dome takes precedence over the settings. The settings plug-in is still recorded in
// the result, but its values are read only when no dome qualifies.
EnvironmentStart chooseEnvironmentStart(const KeloPluginMap& plugins) {
  EnvironmentStart start;
  KeloPluginMap::PluginTable domes;
  plugins.getAll(domes, "LightDome");
  int qualified = 0;
  for (RendererPlugin* dome : domes) {
    // Written as a negated comparison so that a NaN intensity is rejected along with zero and
    // negative ones.
    if (!dome || readIntNamed(dome, "enabled") == 0 || !(readFloatNamed(dome, "intensity") > 0)) continue;
    if (!start.dome) start.dome = dome;
    // Counting goes on after the first match because the warning reports the total.
    ++qualified;
  }
  if (qualified > 1) {
    logWarning("%d enabled dome lights found in the scene. Using '%s' as environment.", qualified,
               pluginName(start.dome));
  }
  start.settings = plugins.findFirst("SettingsEnvironment");
  if (RendererPlugin* dome = start.dome) {
    if (readIntNamed(dome, "use_dome_tex") != 0 && findParamIndex(dome, "dome_tex") >= 0) {
      // dome_tex is read both as a plug-in and as a colour, so start has a colour even when no
      // texture is linked.
      start.texture = pluginNamed(dome, "dome_tex");
      start.colour = colourNamed(dome, "dome_tex");
    } else {
      start.colour = colourNamed(dome, "color");
    }
    start.multiplier = readFloatNamed(dome, "intensity");
  } else if (start.settings) {
    startFromSettings(start, start.settings);
  }
  return start;
}

EnvironmentWalk walkEnvironmentTexture(RendererPlugin* start, const KUtils::Color& colour, float multiplier,
                                       EnvironmentColorCorrection& correction) {
  EnvironmentWalk walk{colour, multiplier, nullptr};
  // A chain that leads back to a plug-in already passed ends there instead
  // of walking round for ever.
  std::unordered_set<const RendererPlugin*> passed;
  // insert reports false for a plug-in met before, which ends the loop. A null start skips the
  // loop and returns the given colour and multiplier unchanged.
  for (RendererPlugin* t = start; t && passed.insert(t).second;) {
    const char* type = KUtils::getPluginTypeName(t);
    // A null type name becomes an empty string, since strcmp needs a valid pointer; it matches no
    // known type and ends as unsupported.
    const WalkStep step = stepThrough(t, type ? type : "", walk, correction);
    if (step.unsupported) {
      logWarning("Unsupported texture with type '%s' used as an environment texture! Only bitmaps (TexBitmap) and "
                 "Kelo Sky (TexSky) are supported !",
                 type ? type : "");
      break;
    }
    if (step.keepTexture) {
      walk.texture = t;
      break;
    }
    t = step.next;
  }
  return walk;
}

KUtils::Transform readHandedTransform(const RendererPlugin* plugin, const char* name, bool leftHanded) {
  const KUtils::Transform mirror{{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}};
  return readTransformParam(plugin, findParamIndex(plugin, name), leftHanded ? &mirror : nullptr, 0, 0.0);
}

// An identity matrix with an x offset gives the angle directly as a fraction of a turn; any other
// transform gives it through its matrix. Both branches leave a and r in degrees for the common
// ending, where a flipped bitmap uses 180 - r.
void readEnvironmentUVWGen(const RendererPlugin* uvw, bool leftHanded, const KUtils::Vector& up, bool& flip,
                           float& rotation) {
  if (!isPluginType(uvw, "UVWGenEnvironment")) return;
  const char* mapping = readStringParam(uvw, findParamIndex(uvw, "mapping_type"), 0, 0.0);
  flip = !std::strcmp(mapping, "max_spherical") || !std::strcmp(mapping, "spherical_kelo");
  const KUtils::Transform t = readHandedTransform(uvw, "uvw_transform", leftHanded);
  // a: the bitmap's angle; r: the angle a flipped bitmap is turned back by.
  float a = 0;
  float r = 0;
  if (t.m == KUtils::Matrix::identity() && t.offset.x != 0) {
    // An offset of 0.75 gives -270, which wraps to 90 and, unflipped, a rotation of 0.25.
    a = -t.offset.x * 360.0f;
    if (a > 180.0f) a -= 360.0f;
    if (a < -180.0f) a += 360.0f;
    r = a;
  } else {
    KUtils::Matrix m = readMatrixParam(uvw, findParamIndex(uvw, "uvw_matrix"), 0, 0.0) * t.m;
    // A pure rotation has determinant 1 and a mirrored one -1, so -0.5 separates them with room
    // for rounding.
    const bool mirrored = KUtils::determinant(m) < -0.5;
    if (mirrored) {
      // Negating the first column turns the mirrored matrix into a plain rotation that atan2 can
      // measure. The mirror moves into flip, where it cancels a flip already set by the mapping
      // type.
      m.c0 = m.c0 * -1.0f;
      flip = !flip;
    }
    // The sine sits in a different element for a turn about y than for one about z; the cosine is
    // in c0.x for both.
    const float second = up.y > 0.5f ? m.c2.x : m.c0.y;
    const auto theta = static_cast<float>(std::atan2(second, m.c0.x) * 180.0 / std::numbers::pi);
    r = mirrored ? -theta : theta;
    // For a mirrored matrix with theta 30, r is -30 and a is 210, the same value the flip branch
    // below would give.
    a = mirrored ? 180.0f - r : theta;
  }
  if (flip) {
    a = 180.0f - r;
  } else if (a < 0) {
    // Brings negative angles into the positive turn: -90 becomes 270, a rotation of 0.75.
    a += 360.0f;
  }
  rotation = a / 360.0f;
}

int32_t environmentColorSpaceOption(const char* name) {
  // The clamp keeps the option within 1 to 3 whatever index comes back: an index below 0 gives 1,
  // and one above 2 gives 3.
  return 1 + std::clamp(KUtils::colorSpacePrimariesFromName(name), 0, 2);
}

}  // namespace kldx
