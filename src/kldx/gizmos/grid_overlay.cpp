/*
 * Draws one composition guide at a time, as lines across the viewport, into a texture that gizmos
 * may share. buildGuides has to come first, since it keeps the wrapper and uploads the mesh whose
 * views setupPass hands to the pipeline; setupPass must then run before a guide is drawn. Each
 * frame drawFrame stores the settings and decides whether to clear, draw or leave the texture
 * alone, and draw carries that out. The free functions further down build the line lists,
 * computing the spiral from a table of arcs.
 */
#include "kldx/gizmos/grid_overlay.h"

#include <cmath>
#include <numbers>
#include <string>

#include "gpu/kernels.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/gizmos/raster_gizmo_kernels.h"
#include "kldx/d3d/gpu_resources.h"

namespace kldx {

namespace {

constexpr float kGridClearColour[4] = {0, 0, 0, 0};

// This layout has to agree with what draw fills in: two root constants for the flips, one constant
// buffer for the colour and one output. With a line list each pair of indices is a segment of its
// own.
RenderPassDesc gridOverlayPassDesc() {
  RenderPassDesc d;
  d.name = "Grid Overlay";
  d.outputFormats.append(DXGI_FORMAT_R8G8B8A8_UNORM);
  d.constantBufferSizes.append(sizeof(GridOverlayBlock::color));
  d.rootConstantCount = 2;
  d.topology = D3D_PRIMITIVE_TOPOLOGY_LINELIST;
  d.topologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
  d.visibility = D3D12_SHADER_VISIBILITY_ALL;
  return d;
}

// Root constant of a flip: -1 mirrors.
uint32_t gridFlipWord(uint8_t flip) { return static_cast<uint32_t>(flip != 0 ? -1 : 1); }

}  // namespace

void GridOverlay::buildGuides(D3D12GraphicsWrapper& wrapper) {
  graphics_ = &wrapper;
  buildGridGuides(mesh, guides);
  mesh.upload(wrapper);
}

// Can be called again for a new size: the pipeline is created once, and later calls only renew the
// names, viewport and scissor.
void GridOverlay::setupPass(int32_t viewportWidth, int32_t viewportHeight) {
  width = viewportWidth;
  height = viewportHeight;
  if (!pass) {
    const RasterGizmoKernel kernels = gridOverlayKernels();
    const std::string vs = gpu::kernelToken(kernels.vertex);
    const std::string ps = gpu::kernelToken(kernels.pixel);
    // The sizes include the terminating null of each string.
    pass = graphics_->createGraphicsPipeline(vs.data(), vs.size() + 1, ps.data(), ps.size() + 1,
                                             &mesh.vertexBufferView, &mesh.indexBufferView, gridOverlayPassDesc());
  }
  if (pass->rootSignature) pass->rootSignature->SetName(L"gridOverlayPass");
  if (pass->pipelineState) pass->pipelineState->SetName(L"gridOverlayPipelineState");
  pass->viewport = {0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  pass->scissor = {0, 0, width, height};
}

void GridOverlay::draw(D3D12Texture& target, DrawMode mode) {
  if (mode != kDrawOnTop) graphics_->clearRenderTarget(target, kGridClearColour);
  // The clear comes before this test, so a type out of range still wipes the previous guide and
  // then draws nothing. It also guards the index into guides below.
  if (mode == kClearOnly || settings.type < 0 || settings.type >= kGridGuideCount) return;
  RenderPass& p = *pass;
  p.rootConstants[0] = gridFlipWord(settings.flipHorizontal);
  p.rootConstants[1] = gridFlipWord(settings.flipVertical);
  fillBuffer(p.constantBuffers[0].resource, settings.color.data(), sizeof settings.color);
  p.outputs[0] = &target;
  p.viewport = {0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  p.scissor = {0, 0, width, height};
  p.record(guides[static_cast<size_t>(settings.type)]);
}

void GridOverlay::drawFrame(D3D12Texture& target, const GridOverlayBlock& block, bool gizmosDrawn) {
  // Compared before the assignment, as afterwards the two would be equal and a guide just switched
  // off would stay in the texture.
  const bool changed = block != settings;
  settings = block;
  if (settings.enabled != 0) {
    // Gizmos drawn this frame have to survive, so the guide goes over them; without them the old
    // contents are cleared first, or a changed guide would overlap the former one.
    draw(target, gizmosDrawn ? kDrawOnTop : kClearAndDraw);
  } else if (changed && !gizmosDrawn) {
    // A frame that drew gizmos cleared the guide with the texture; clearing
    // now would take this frame's gizmos too.
    draw(target, kClearOnly);
  }
}

namespace {

using GridGuidePoint = std::array<float, 2>;

// One quarter ellipse of the spiral: it leaves `start` along one axis of
// `centre` and reaches `end` on the other, in `segments` equal angle steps.
struct SpiralArc {
  // The offsets of start and end from the centre are perpendicular, and each arc's end is the next
  // one's start, which keeps the curve unbroken.
  GridGuidePoint centre, start, end;
  int32_t segments;
};

// The chain of golden rectangles from the viewport's outer edge inwards,
// each arc centred where the rectangle's division meets the previous one.
// The first arc's step puts its first points at (-1, -0.955) and
// (-0.998, -0.91); the inner arcs take fewer segments, 292 in all.
constexpr std::array<SpiralArc, 11> kSpiralArcs{{
    {{0.235f, -1.0f}, {-1.0f, -1.0f}, {0.235f, 1.0f}, 70},
    {{0.235f, -0.235f}, {0.235f, 1.0f}, {1.0f, -0.235f}, 56},
    {{0.527f, -0.235f}, {1.0f, -0.235f}, {0.527f, -1.0f}, 33},
    {{0.527f, -0.527f}, {0.527f, -1.0f}, {0.235f, -0.527f}, 28},
    {{0.416f, -0.527f}, {0.235f, -0.527f}, {0.416f, -0.235f}, 22},
    {{0.416f, -0.416f}, {0.416f, -0.235f}, {0.527f, -0.416f}, 18},
    {{0.458f, -0.416f}, {0.527f, -0.416f}, {0.458f, -0.527f}, 16},
    {{0.458f, -0.458f}, {0.458f, -0.527f}, {0.416f, -0.458f}, 14},
    {{0.441f, -0.458f}, {0.416f, -0.458f}, {0.441f, -0.416f}, 13},
    {{0.441f, -0.444f}, {0.441f, -0.416f}, {0.458f, -0.444f}, 11},
    {{0.45f, -0.444f}, {0.458f, -0.444f}, {0.45f, -0.458f}, 11},
}};

// The golden-rectangle divisions, smallest first, each from-to.
constexpr std::array<std::array<GridGuidePoint, 2>, 11> kSpiralDivisions{{
    {{{0.441f, -0.458f}, {0.441f, -0.416f}}},
    {{{0.458f, -0.458f}, {0.416f, -0.458f}}},
    {{{0.441f, -0.444f}, {0.458f, -0.444f}}},
    {{{0.45f, -0.444f}, {0.45f, -0.458f}}},
    {{{0.458f, -0.416f}, {0.458f, -0.527f}}},
    {{{0.416f, -0.416f}, {0.527f, -0.416f}}},
    {{{0.416f, -0.527f}, {0.416f, -0.235f}}},
    {{{0.527f, -0.527f}, {0.235f, -0.527f}}},
    {{{0.527f, -0.235f}, {0.527f, -1.0f}}},
    {{{0.235f, -0.235f}, {1.0f, -0.235f}}},
    {{{0.235f, -1.0f}, {0.235f, 1.0f}}},
}};

float spiralThousandths(double v) { return static_cast<float>(std::round(v * 1000.0) / 1000.0); }

// The spiral from its outer end inwards, one point more than segments.
std::vector<GridGuidePoint> spiralPolyline() {
  // Only the first arc contributes its start. The loop begins at 1 because the start of every
  // later arc is already there as the previous end, giving 1 + 292 = 293 points.
  std::vector<GridGuidePoint> points{kSpiralArcs.front().start};
  for (const SpiralArc& arc : kSpiralArcs) {
    for (int32_t k = 1; k <= arc.segments; ++k) {
      const double t = std::numbers::pi / 2.0 * k / arc.segments;
      const double c = std::cos(t), s = std::sin(t);
      GridGuidePoint p{};
      for (size_t i = 0; i < 2; ++i) {
        // Cosine fades the start offset out while sine brings the end offset in. At k = 1 of the
        // first arc, y is -1 + 2 * sin(1.286 degrees) = -0.9551, rounded to -0.955.
        p[i] = spiralThousandths(arc.centre[i] + (arc.start[i] - arc.centre[i]) * c + (arc.end[i] - arc.centre[i]) * s);
      }
      points.push_back(p);
    }
  }
  return points;
}

std::vector<GridGuidePoint> makeGoldenSpiral() {
  const std::vector<GridGuidePoint> line = spiralPolyline();
  // The outermost segment goes first, on its own. The loop then stops at k = 2, so that segment is
  // not repeated and the unsigned counter cannot wrap.
  std::vector<GridGuidePoint> points{line[0], line[1]};
  // From the innermost point outwards, each pair (outer, inner).
  for (size_t k = line.size() - 1; k >= 2; --k) {
    // A line list shares no points between segments, so inner points appear twice: 1 + 291 spiral
    // pairs and 11 divisions make 606 points.
    points.push_back(line[k - 1]);
    points.push_back(line[k]);
  }
  for (const auto& division : kSpiralDivisions) {
    points.push_back(division[0]);
    points.push_back(division[1]);
  }
  return points;
}

// The thirds as the float value the guide is drawn with.
constexpr float kGridThird = 0.333f;
// The same value as the spiral's outermost division, so the vertical line at 0.235 coincides in
// both guides.
constexpr float kGridGoldenSection = 0.235f;

}  // namespace

const std::vector<std::array<float, 2>>& goldenSpiralPoints() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const std::vector<GridGuidePoint> points = makeGoldenSpiral();
  return points;
}

void buildGridGuides(RenderPassMesh& mesh, std::array<KUtils::Table<RenderPass::DrawItem>, kGridGuideCount>& guides) {
  // Emptied first so that a rebuild replaces the guides instead of adding to them.
  mesh.vertices.setCount(0);
  mesh.indices.setCount(0);
  const auto lines = [](std::initializer_list<GridGuidePoint> points) { return std::vector<GridGuidePoint>(points); };
  const std::array<std::vector<GridGuidePoint>, kGridGuideCount> shapes{
      lines({{1, -kGridThird}, {-1, -kGridThird}, {1, kGridThird}, {-1, kGridThird}, {kGridThird, -1},
             {kGridThird, 1}, {-kGridThird, -1}, {-kGridThird, 1}}),
      lines({{1, 0}, {-1, 0}, {0, -1}, {0, 1}}),
      goldenSpiralPoints(),
      lines({{1, -kGridGoldenSection}, {-1, -kGridGoldenSection}, {1, kGridGoldenSection}, {-1, kGridGoldenSection},
             {kGridGoldenSection, -1}, {kGridGoldenSection, 1}, {-kGridGoldenSection, -1}, {-kGridGoldenSection, 1}}),
      lines({{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}),
  };
  for (size_t k = 0; k < shapes.size(); ++k) {
    // Each vertex gets exactly one index, so the vertex count also serves as the guide's first
    // index. The guides start at 0, 8, 12, 618 and 626.
    const auto first = static_cast<uint32_t>(mesh.vertices.count());
    for (const GridGuidePoint& p : shapes[k]) {
      mesh.indices.append(static_cast<uint32_t>(mesh.vertices.count()));
      mesh.vertices.append({{p[0], p[1], 0.0f}, {1.0f, 1.0f}});
    }
    guides[k].setCount(0);
    // The position in shapes is the number that settings.type selects, so reordering the shapes
    // changes which guide a stored setting shows.
    guides[k].append({static_cast<uint32_t>(shapes[k].size()), first, 0, 0, 0});
  }
}

}  // namespace kldx
