#pragma once
// The grid overlay's composition guides as line lists in normalised device
// coordinates (-1 left or bottom, +1 right or top), so that they span the
// viewport whatever its aspect.
#include <array>
#include <cstdint>
#include <vector>

#include "kldx/device/render_pass.h"

namespace kldx {

inline constexpr int32_t kGridGuideCount = 5;
inline constexpr int32_t kGoldenSpiralGuide = 2;

// The golden spiral guide: 303 segments as 606 points with three decimals.
// Pair 1 is the spiral's outer end at (-1, -1); pairs 2 to 292 run from the
// innermost point outwards, each as (outer point, inner point); pairs 293 to
// 303 are the golden-rectangle divisions from the smallest to the largest.
const std::vector<std::array<float, 2>>& goldenSpiralPoints();

// Empties `mesh` and appends the five guides in guide order (every index the
// vertex's own number); `guides[k]` becomes the one draw item of guide k.
void buildGridGuides(RenderPassMesh& mesh, std::array<KUtils::Table<RenderPass::DrawItem>, kGridGuideCount>& guides);

}  // namespace kldx
