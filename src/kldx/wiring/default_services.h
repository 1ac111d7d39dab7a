#pragma once
// The real neighbours of the render hub and of the render cores it makes:
// the texture, shading-graph and material managers serving both the hub and
// its GPU scenes, and cores whose scene is the GPU scene, finished by the
// post-processing chain.
#include "kldx/hub/core_services.h"
#include "kldx/hub/hub_services.h"

namespace kldx {

// The managers and a core maker with defaultCoreServices(). Scatter and the
// further object kinds are left out: their libraries do not exist here.
HubServices defaultHubServices();

// A GPU scene on the hub's data, the post-processing chain, the raster
// gizmo layer, and the residency pass and image files of `hub`'s texture
// manager. No grid overlay pass of the core's own yet.
CoreServices defaultCoreServices(TirselHub::Data& hub);

}  // namespace kldx
