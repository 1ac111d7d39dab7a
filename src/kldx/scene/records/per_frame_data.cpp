/*
 * Refreshes the shaders' per-frame record from one frame's inputs, leaving light counts and
 * animation fields alone.
 */
#include "per_frame_data.h"

namespace kldx {

void updatePerFrameData(PerFrameData& record, const PerFrameInputs& frame) {
  record.frameIndex = frame.frameIndex;
  record.renderTime = frame.renderTime;
  record.jitter[0] = frame.jitter[0];
  record.jitter[1] = frame.jitter[1];
  record.metresPerUnit = frame.metresPerUnit;
  record.camera = frame.camera;
  const float* previous = record.previousCamera.right;
  // A zero right axis marks the reset; otherwise the previous camera stays untouched.
  if (previous[0] * previous[0] + previous[1] * previous[1] + previous[2] * previous[2] == 0.0f) {
    record.previousCamera = record.camera;
  }
}

}  // namespace kldx
