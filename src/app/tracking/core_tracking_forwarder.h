#pragma once
// The render core's tracking records handed on to the viewport renderer's
// listener; complete wherever the renderer is made or destroyed.

#include <utility>

#include "app/render/viewport/core_viewport_rendering.h"
#include "kldx/hub/camera_tracking.h"

class CoreViewportRendering::TrackingForwarder final : public kldx::TrackingDataListener {
 public:
  explicit TrackingForwarder(TrackingRecords records) : records(std::move(records)) {}
  void onTrackingData(float x, float y, float z, float pan, float tilt, float roll, float fov) override {
    if (records) records({x, y, z, pan, tilt, roll, fov});
  }

 private:
  const TrackingRecords records;
};
