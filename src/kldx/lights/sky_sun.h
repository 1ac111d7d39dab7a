#pragma once
// The sun that goes with a sky environment: a sun light of the scene the
// sky names, or the scene's one sky sun, made once and refilled from the
// sky at every load.

#include "light_loading.h"

namespace kldx {

struct SkySunContext {
  // The animation registries, base transform, up flag and live-link state.
  const LightLoadContext& lights;
  bool leftHanded = false;
  // The node a new sky sun goes under.
  MovableUID parent = -1;
};

// The light index of the sun of the "TexSky" `sky`: the loaded sun light
// named like its "sun" when that one is not direction-only, else the sky
// sun, filled from the sky. A reused sky sun keeps its tree node, moved and
// renamed.
int settleSkySun(LightTable& table, RendererPlugin& sky, const SkySunContext& context);

}  // namespace kldx
