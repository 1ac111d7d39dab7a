#include "kldx/gizmos/grid_overlay.h"

#include <string>

#include "gpu/kernels.h"
#include "kldx/device/graphics_wrapper.h"
#include "kldx/gizmos/raster_gizmo_kernels.h"
#include "kldx/gpu_resources.h"

namespace kldx {

namespace {

constexpr float kGridClearColour[4] = {0, 0, 0, 0};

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
uint32_t flipWord(uint8_t flip) { return static_cast<uint32_t>(flip != 0 ? -1 : 1); }

}  // namespace

void GridOverlay::buildGuides(D3D12GraphicsWrapper& wrapper) {
  graphics_ = &wrapper;
  buildGridGuides(mesh, guides);
  mesh.upload(wrapper);
}

void GridOverlay::setupPass(int32_t viewportWidth, int32_t viewportHeight) {
  width = viewportWidth;
  height = viewportHeight;
  if (!pass) {
    const RasterGizmoKernel kernels = gridOverlayKernels();
    const std::string vs = gpu::kernelToken(kernels.vertex);
    const std::string ps = gpu::kernelToken(kernels.pixel);
    pass = graphics_->createGraphicsPipeline(vs.data(), vs.size() + 1, ps.data(), ps.size() + 1,
                                             &mesh.vertexBufferView, &mesh.indexBufferView, gridOverlayPassDesc());
  }
  pass->viewport = {0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  pass->scissor = {0, 0, width, height};
}

void GridOverlay::draw(D3D12Texture& target, DrawMode mode) {
  if (mode != kDrawOnTop) graphics_->clearRenderTarget(target, kGridClearColour);
  if (mode == kClearOnly || settings.type < 0 || settings.type >= kGridGuideCount) return;
  RenderPass& p = *pass;
  p.rootConstants[0] = flipWord(settings.flipHorizontal);
  p.rootConstants[1] = flipWord(settings.flipVertical);
  fillBuffer(p.constantBuffers[0].resource, settings.color.data(), sizeof settings.color);
  p.outputs[0] = &target;
  p.viewport = {0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  p.scissor = {0, 0, width, height};
  p.record(guides[static_cast<size_t>(settings.type)]);
}

void GridOverlay::drawFrame(D3D12Texture& target, const GridOverlayBlock& block, bool gizmosDrawn) {
  const bool changed = block != settings;
  settings = block;
  if (settings.enabled != 0) {
    draw(target, gizmosDrawn ? kDrawOnTop : kClearAndDraw);
  } else if (changed && !gizmosDrawn) {
    // A frame that drew gizmos cleared the guide with the texture; clearing
    // now would take this frame's gizmos too.
    draw(target, kClearOnly);
  }
}

}  // namespace kldx
