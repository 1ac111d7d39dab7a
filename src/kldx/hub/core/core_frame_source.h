#pragma once
// The render core as the presentation renderer's frame source: each
// presented frame is one frame of the core's driver, finished into the back
// buffer (and the capture target) by its post-processing.
#include "kldx/device/frame_rendering.h"

namespace kldx {

class TirselCore;

class CoreFrameSource final : public FrameRendering {
 public:
  explicit CoreFrameSource(TirselCore& core) : core_(core) {}

  // The core's frame result (TirselCore::RenderFrameResult).
  int renderFrame(int sampleThreshold, ID3D12Resource* backBuffer, ID3D12Resource* captureTarget) override;
  bool drewBackBuffer() const override;

 private:
  TirselCore& core_;
};

}  // namespace kldx
