#pragma once
// What a renderer scene says about its environment, reduced to the one
// environment of the real-time renderer: the dome light (or the environment
// settings) that sets it, the texture chain below it walked down to a bitmap
// or a sky with multipliers and colour corrections folded in, and the
// rotation and flip of an environment bitmap's UVW generator.

#include "env_color_correction.h"
#include "kldx/params/param_readers.h"
#include "kutils/colour/color.h"
#include "kutils/maths/vector.h"

namespace kldx {

class KeloPluginMap;

// Where the environment starts: the colour, the multiplier and the plug-in
// the texture walk starts at (null: none).
struct EnvironmentStart {
  // The chosen dome light and the first environment settings; null when
  // the scene has none.
  RendererPlugin* dome = nullptr;
  RendererPlugin* settings = nullptr;
  KUtils::Color colour{0, 0, 0};
  float multiplier = 1;
  RendererPlugin* texture = nullptr;
};

// The first enabled dome light with a positive intensity in the map's
// order (a warning names it when several qualify), else the first
// environment settings, and what they start the environment with.
EnvironmentStart chooseEnvironmentStart(const KeloPluginMap& plugins);

// The end of a texture walk.
struct EnvironmentWalk {
  KUtils::Color colour{0, 0, 0};
  float multiplier = 1;
  // A "TexBitmap" or a "TexSky"; null when the walk found no texture.
  RendererPlugin* texture = nullptr;
};

// Walks the texture chain from `start`, folding colours, multipliers and
// colour corrections (into `correction`) on the way. Unsupported texture
// types are reported and dropped, keeping the colour found so far.
EnvironmentWalk walkEnvironmentTexture(RendererPlugin* start, const KUtils::Color& colour, float multiplier,
                                       EnvironmentColorCorrection& correction);

// The flip and rotation (a fraction of a full turn) an environment UVW
// generator gives its bitmap; both untouched unless `uvw` is a
// "UVWGenEnvironment". `leftHanded` mirrors its transform in x; `up` is the
// scene's up direction.
void readEnvironmentUVWGen(const RendererPlugin* uvw, bool leftHanded, const KUtils::Vector& up, bool& flip,
                           float& rotation);

// The renderer's colour-space option value (1 "Raw", 2 "sRGB", 3 "ACEScg")
// for a colour-space name.
int32_t environmentColorSpaceOption(const char* name);

// A transform parameter read mirrored in x for a left-handed scene.
KUtils::Transform readHandedTransform(const RendererPlugin* plugin, const char* name, bool leftHanded);

}  // namespace kldx
