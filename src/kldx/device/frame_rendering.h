#pragma once
// What the presentation renderer asks of the render core each frame.
#include "gpu/d3d12.h"

class FrameRendering {
 public:
  // Draws the frame into `backBuffer` (in the present state before and
  // after) and, when given, into `captureTarget`. `sampleThreshold` is the
  // sample count at which progressive rendering pauses (0 for none).
  // Returns the core's frame result.
  virtual int renderFrame(int sampleThreshold, ID3D12Resource* backBuffer, ID3D12Resource* captureTarget) = 0;
  // Whether the last renderFrame drew an image into its back buffer; one
  // that did not leaves the buffer as an earlier present left it.
  virtual bool drewBackBuffer() const { return true; }

 protected:
  ~FrameRendering() = default;
};

// What the presentation renderer asks of the overlay each presented frame.
class OverlayDrawing {
 public:
  // Draws the overlay into `backBuffer` through its render-target view;
  // `deltaTime` is the frame time in seconds.
  virtual void render(ID3D12Device* device, ID3D12Resource* backBuffer, D3D12_CPU_DESCRIPTOR_HANDLE rtv,
                      float deltaTime) = 0;

 protected:
  ~OverlayDrawing() = default;
};
