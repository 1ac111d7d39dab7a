#pragma once
// What the headset session needs of the render core: the render camera it
// moves with the head and the thumbsticks, the move speed of the cached
// camera settings, and the images it hands to the headset. The render core
// answers through `coreHeadsetRendering`; tests give their own.
#include <array>
#include <cstdint>
#include <memory>

#include "gpu/d3d12.h"
#include "kldx/camera_editing.h"
#include "kutils/maths/vector.h"

namespace kldx {

class TirselCore;

class HeadsetRendering {
 public:
  virtual ~HeadsetRendering() = default;
  virtual KUtils::Transform cameraTransform() const = 0;
  // Each of these restarts accumulation.
  virtual void setCameraTransform(const KUtils::Transform& transform) = 0;
  // Turns the render camera in place by `degrees` about the scene's up axis.
  virtual void turnCamera(float degrees) = 0;
  virtual void setRollAngle(float degrees) = 0;
  // Left eye, then right eye.
  virtual void setStereoLenses(const std::array<StereoEyeLens, 2>& eyes) = 0;
  virtual bool zUp() const = 0;
  virtual float metersPerUnit() const = 0;
  // Metres per second: the move speed of the core's cached camera settings.
  virtual float moveSpeed() const = 0;
  // The presented image (render width × height, both eyes side by side in
  // stereo), in the pixel-shader-resource state between frames; null before
  // the core has one.
  virtual ID3D12Resource* displayImage() = 0;
  // The depth rendered for the headset: a buffer of one float per render
  // pixel, row after row, in the unordered-access state; null without one.
  virtual ID3D12Resource* depthBuffer() = 0;
  virtual int32_t renderWidth() const = 0;
  virtual int32_t renderHeight() const = 0;
};

// The render core's answers.
std::unique_ptr<HeadsetRendering> coreHeadsetRendering(TirselCore& core);

}  // namespace kldx
