#pragma once
// The light and decal placement's scene on the program's renderer: the
// core's pick with the surface normal, the transform tree's placement and
// reparenting, and the decal's exclusion list in the scene graph.

#include <memory>

#include "app/editing/placement/light_decal_placement.h"

namespace kldx {
class Scene;
class TirselCore;
}  // namespace kldx

std::unique_ptr<PlacementScene> makeCorePlacementScene(kldx::TirselCore& core, kldx::Scene& scene);
