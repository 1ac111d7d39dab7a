#include "core_frame_source.h"

#include "tirsel_core.h"

namespace kldx {

int CoreFrameSource::renderFrame(int sampleThreshold, ID3D12Resource* backBuffer, ID3D12Resource* captureTarget) {
  return core_.renderFrame(sampleThreshold, ComPtr<ID3D12Resource>(backBuffer), ComPtr<ID3D12Resource>(captureTarget));
}

bool CoreFrameSource::drewBackBuffer() const { return core_.targetDrawn; }

}  // namespace kldx
