#include "app/finished_image.h"

#include "app/viewport_rendering.h"
#include "kldx/d3d_report.h"
#include "kldx/device/app_renderer.h"

namespace {

bool sameImage(const D3D12_RESOURCE_DESC& a, const D3D12_RESOURCE_DESC& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

}  // namespace

int FinishedImage::renderFrame(int sampleThreshold, ID3D12Resource* backBuffer, ID3D12Resource* captureTarget) {
  const D3D12_RESOURCE_DESC buffer = backBuffer->GetDesc();
  if (!core_) {
    if (kept_ && sameImage(kept_->GetDesc(), buffer)) copy(backBuffer, kept_.get());
    return ViewportRendering::Rendered;
  }
  const int result = core_->renderFrame(sampleThreshold, backBuffer, captureTarget);
  // A frame the core skipped or could not draw leaves the back buffer as an
  // earlier present left it, perhaps with its overlay.
  if (result != ViewportRendering::Rendered && result != ViewportRendering::CompleteOverlay) return result;
  if (!kept_ || !sameImage(kept_->GetDesc(), buffer)) {
    kept_ = nullptr;
    const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                     D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
    if (const HRESULT hr = presenter_.devices[0]->CreateCommittedResource(
            &heap, D3D12_HEAP_FLAG_NONE, &buffer, D3D12_RESOURCE_STATE_COMMON, nullptr, IID_PPV_ARGS(kept_.put()));
        FAILED(hr)) {
      kldx::reportD3DError(hr, "FinishedImage::renderFrame", __LINE__);
      return result;
    }
  }
  copy(kept_.get(), backBuffer);
  return result;
}

void FinishedImage::copy(ID3D12Resource* destination, ID3D12Resource* source) {
  kldx::CommandWrapper& wrapper = *presenter_.commandWrapper;
  wrapper.list()->CopyResource(destination, source);
  wrapper.transition(ComPtr<ID3D12Resource>(destination), D3D12_RESOURCE_STATE_COPY_DEST,
                     D3D12_RESOURCE_STATE_COMMON);
  // The kept copy lives until the copy is done; the back buffer is the swap
  // chain's, and a reference held past the frame would keep it from
  // resizing its buffers.
  wrapper.holdResource(ComPtr<IUnknown>(kept_.get()), 0);
  wrapper.execute();
  wrapper.advanceFrame();
}
