#pragma once
// The image the render core last finished into a back buffer, kept apart
// from the overlay the presentation renderer draws over it. While rendering
// is paused the viewport shows this copy again, with the overlay drawn over
// it: the back buffer itself may hold an earlier frame's overlay, and
// drawing over that again would make see-through overlay windows opaque.
// Only frames that draw the overlay pay for the copy: without it, the
// buffer the core finished into is the finished image.

#include <optional>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "kldx/device/frame_rendering.h"

class AppRenderer;

class FinishedImage final : public FrameRendering {
 public:
  explicit FinishedImage(AppRenderer& presenter) : presenter_(presenter) {}

  // Readies the next present and returns the frame source to hand the
  // presenter. With `core`, this, for its frame; the image the core
  // finishes is copied only when `overlay` is drawn over it. Without
  // (paused): this when a copy of the current buffer's size and format is
  // kept, taken now from the buffer the core last finished into when the
  // overlay is drawn and none is; else null, for the presenter to show its
  // last buffer again.
  FrameRendering* prepare(FrameRendering* core, bool overlay);

  // With the prepared core, its frame, then the copy; without, the kept
  // copy into the back buffer. Returns the core's frame result (Rendered
  // without a core).
  int renderFrame(int sampleThreshold, ID3D12Resource* backBuffer, ID3D12Resource* captureTarget) override;

  // Forgets the finished image, for a closed scene: the back buffers are
  // cleared to black once the GPU has done its work, so that no later
  // present (a pause, a frame that only begins an accumulation) shows the
  // closed scene's picture again.
  void clear();

 private:
  // Copies `source` into the kept copy, made anew for a source of another
  // size or format; false when the copy cannot be made. A description that
  // failed is reported once and not tried again.
  bool keep(ID3D12Resource* source);
  // The kept copy holds the core's last finished image at the size and
  // format of `buffer`.
  bool fits(ID3D12Resource* buffer) const;
  // The copy between the kept copy and a back buffer, which holds the kept
  // copy until the copy is done.
  void copy(ID3D12Resource* destination, ID3D12Resource* source);

  AppRenderer& presenter_;
  // For the prepared present only: cleared by it.
  FrameRendering* core_ = nullptr;
  bool overlay_ = false;
  ComPtr<ID3D12Resource> kept_;
  // Whether `kept_` holds the core's last finished image; a frame the core
  // finished without the overlay leaves it stale.
  bool current_ = false;
  // The back buffer the core last finished a frame into.
  UINT finishedIndex_ = 0;
  std::optional<D3D12_RESOURCE_DESC> failed_;
};
