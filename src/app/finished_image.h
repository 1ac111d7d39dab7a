#pragma once
// The image the render core last finished into a back buffer, kept apart
// from the overlay the presentation renderer draws over it. While rendering
// is paused the viewport shows this copy again, with the overlay drawn over
// it: the back buffer itself still holds an earlier frame's overlay, and
// drawing over that again would make see-through overlay windows opaque.

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kldx/device/frame_rendering.h"

class AppRenderer;

class FinishedImage final : public FrameRendering {
 public:
  explicit FinishedImage(AppRenderer& presenter) : presenter_(presenter) {}

  // The core whose frames the next presents render; null while paused.
  void setSource(FrameRendering* core) { core_ = core; }

  // With a core: its frame, and a copy of the back buffer kept when the
  // core drew into it. Without: the kept copy into the back buffer; a
  // buffer of another size or format (a new swap chain) is left as it is.
  // Returns the core's frame result (Rendered without a core).
  int renderFrame(int sampleThreshold, ID3D12Resource* backBuffer, ID3D12Resource* captureTarget) override;

 private:
  // Records and submits the copy between the kept copy and a back buffer on
  // the presenting queue.
  void copy(ID3D12Resource* destination, ID3D12Resource* source);

  AppRenderer& presenter_;
  FrameRendering* core_ = nullptr;
  ComPtr<ID3D12Resource> kept_;
};
