#include "app/render/viewport/finished_image.h"

#include <utility>

#include "app/render/viewport/viewport_rendering.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/app_renderer.h"

namespace {

bool sameImage(const D3D12_RESOURCE_DESC& a, const D3D12_RESOURCE_DESC& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

}  // namespace

FrameRendering* FinishedImage::prepare(FrameRendering* core, bool overlay) {
  core_ = core;
  overlay_ = overlay;
  if (core_) return this;
  const auto& buffers = presenter_.backBuffers;
  if (fits(buffers[presenter_.swapChain->GetCurrentBackBufferIndex()].resource.get())) return this;
  // No overlay has gone over the buffer the core last finished into since
  // the copy went stale: it holds the finished image.
  if (overlay_ && keep(buffers[finishedIndex_].resource.get())) {
    current_ = true;
    return this;
  }
  return nullptr;
}

int FinishedImage::renderFrame(int sampleThreshold, ID3D12Resource* backBuffer, ID3D12Resource* captureTarget) {
  FrameRendering* const core = std::exchange(core_, nullptr);
  if (!core) {
    copy(backBuffer, kept_.get());
    return ViewportRendering::Rendered;
  }
  const int result = core->renderFrame(sampleThreshold, backBuffer, captureTarget);
  const UINT index = presenter_.swapChain->GetCurrentBackBufferIndex();
  // A frame the core skipped or could not draw leaves the back buffer as an
  // earlier present left it, perhaps with its overlay. When that is the
  // buffer a pause would take the finished image from and no copy fit for
  // it is kept, the copy is taken before this frame's overlay goes over it.
  if (result != ViewportRendering::Rendered && result != ViewportRendering::CompleteOverlay) {
    if (overlay_ && index == finishedIndex_ && !fits(backBuffer)) current_ = keep(backBuffer);
    return result;
  }
  // A frame that only began a new accumulation drew nothing: this buffer
  // holds the image of two presents ago (while an animation plays, an
  // earlier time's), so the last finished image is shown again.
  if (!core->drewBackBuffer()) {
    if (fits(backBuffer)) {
      copy(backBuffer, kept_.get());
    } else if (index != finishedIndex_) {
      presenter_.copyImage(backBuffer, presenter_.backBuffers[finishedIndex_].resource.get());
    }
    return result;
  }
  finishedIndex_ = index;
  current_ = overlay_ && keep(backBuffer);
  return result;
}

void FinishedImage::clear() {
  current_ = false;
  kldx::CommandWrapper& commands = *presenter_.commandWrapper;
  constexpr FLOAT kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (const AppRenderer::BackBuffer& buffer : presenter_.backBuffers) {
    if (!buffer.resource) continue;
    commands.transition(buffer.resource, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    commands.list()->ClearRenderTargetView(buffer.rtv, kBlack, 0, nullptr);
    commands.transition(buffer.resource, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
  }
  commands.execute();
  commands.advanceFrame();
  // Presents of the closed scene still queued have run once this returns.
  commands.waitIdle();
}

bool FinishedImage::fits(ID3D12Resource* buffer) const {
  return current_ && kept_ && sameImage(kept_->GetDesc(), buffer->GetDesc());
}

bool FinishedImage::keep(ID3D12Resource* source) {
  const D3D12_RESOURCE_DESC wanted = source->GetDesc();
  if (!kept_ || !sameImage(kept_->GetDesc(), wanted)) {
    kept_ = nullptr;
    if (failed_ && sameImage(*failed_, wanted)) return false;
    const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                     D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
    if (const HRESULT hr = presenter_.devices[0]->CreateCommittedResource(
            &heap, D3D12_HEAP_FLAG_NONE, &wanted, D3D12_RESOURCE_STATE_COMMON, nullptr, IID_PPV_ARGS(kept_.put()));
        FAILED(hr)) {
      failed_ = wanted;
      kldx::reportD3DError(hr, "FinishedImage::keep", __LINE__);
      return false;
    }
    failed_.reset();
    kept_->SetName(L"Finished image");
  }
  copy(kept_.get(), source);
  return true;
}

void FinishedImage::copy(ID3D12Resource* destination, ID3D12Resource* source) {
  // The back buffer is the swap chain's, and a reference held past the
  // frame would keep it from resizing its buffers.
  presenter_.commandWrapper->holdResource(ComPtr<IUnknown>(kept_.get()), 0);
  presenter_.copyImage(destination, source);
}
