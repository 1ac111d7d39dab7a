#pragma once
// Where each light kind's model lies in the light gizmo mesh: what the gizmo
// drawing interface hands to the light gizmo pass.
#include <array>
#include <cstdint>
#include <optional>

namespace kldx {

// Where a light kind's model lies in the light gizmo mesh.
struct LightMeshRange {
  uint32_t firstVertex = 0;
  uint32_t vertexCount = 0;
};
// Indexed by the light kind (the low 4 bits of a light record's first word).
using LightMeshTable = std::array<std::optional<LightMeshRange>, 16>;

}  // namespace kldx
