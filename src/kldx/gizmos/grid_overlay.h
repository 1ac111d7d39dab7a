#pragma once
// The grid overlay: the selected composition guide drawn as lines into the
// gizmo colour texture once a frame, after the gizmo passes. Its settings
// arrive as the block the application last wrote; a block that differs from
// the one applied counts as a change.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kldx/d3d/d3d12_texture.h"
#include "kldx/device/render_pass.h"
#include "kldx/hub/core_services.h"

namespace kldx {

class D3D12GraphicsWrapper;

// The composition guides are line lists in normalised device coordinates
// (-1 left or bottom, +1 right or top), so that they span the viewport
// whatever its aspect.
inline constexpr int32_t kGridGuideCount = 5;

// The golden spiral guide: 303 segments as 606 points with three decimals.
// Pair 1 is the spiral's outer end at (-1, -1); pairs 2 to 292 run from the
// innermost point outwards, each as (outer point, inner point); pairs 293 to
// 303 are the golden-rectangle divisions from the smallest to the largest.
const std::vector<std::array<float, 2>>& goldenSpiralPoints();

// Empties `mesh` and appends the five guides in guide order (every index the
// vertex's own number); `guides[k]` becomes the one draw item of guide k.
void buildGridGuides(RenderPassMesh& mesh, std::array<KUtils::Table<RenderPass::DrawItem>, kGridGuideCount>& guides);


class GridOverlay {
 public:
  // How `draw` treats what the target holds.
  enum DrawMode : int32_t { kDrawOnTop = 0, kClearAndDraw = 1, kClearOnly = 2 };

  GridOverlay() = default;
  GridOverlay(const GridOverlay&) = delete;
  GridOverlay& operator=(const GridOverlay&) = delete;
  ~GridOverlay() { mesh.release(); }

  // Builds the guides and uploads them.
  void buildGuides(D3D12GraphicsWrapper& wrapper);
  // Makes the pipeline on the first call; every call sizes it.
  void setupPass(int32_t viewportWidth, int32_t viewportHeight);
  // Records the current guide into `target` (see DrawMode). A guide number
  // outside the five draws nothing.
  void draw(D3D12Texture& target, DrawMode mode);
  // The frame's step: takes `block`; while it is enabled draws the guide,
  // over the gizmos when `gizmosDrawn`, else into the cleared target; once
  // it is switched off or changed while off, clears the target unless the
  // frame drew gizmos (their frame cleared it already).
  void drawFrame(D3D12Texture& target, const GridOverlayBlock& block, bool gizmosDrawn);

  GridOverlayBlock settings;
  RenderPassMesh mesh;
  std::array<KUtils::Table<RenderPass::DrawItem>, kGridGuideCount> guides;
  std::optional<RenderPass> pass;
  int32_t width = 0;
  int32_t height = 0;

 private:
  D3D12GraphicsWrapper* graphics_ = nullptr;
};

}  // namespace kldx
