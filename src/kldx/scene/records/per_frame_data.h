#pragma once
// The per-frame record the shaders read: counters, times, jitter and the
// current and previous camera.
#include <cstddef>
#include <cstdint>

#include "kldx/objects/cameras/camera_record.h"

namespace kldx {

struct PerFrameData {
  int32_t frameIndex = 0;
  int32_t gpuLights = 0;
  int32_t infiniteLights = 0;
  int32_t meshLights = 0;
  int32_t meshLightTriangles = 0;
  int32_t reserved = 0;
  float renderTime = 0;
  float jitter[2] = {0, 0};
  float metresPerUnit = 0;
  float animationFrame = 0;
  float animationTime = 0;
  CameraRecord camera{};
  CameraRecord previousCamera{};
};
static_assert(sizeof(PerFrameData) == 624);
static_assert(offsetof(PerFrameData, jitter) == 28);
static_assert(offsetof(PerFrameData, camera) == 48);
static_assert(offsetof(PerFrameData, previousCamera) == 336);

// What the scene knows of the frame when it writes the record.
struct PerFrameInputs {
  int32_t frameIndex = 0;
  float renderTime = 0;
  float jitter[2] = {0, 0};
  float metresPerUnit = 0;
  CameraRecord camera{};
};

// Stores the frame's values and camera; a previous camera zeroed by a history
// reset takes the current one, so the first frame after it sees no motion.
void updatePerFrameData(PerFrameData& record, const PerFrameInputs& frame);

}  // namespace kldx
