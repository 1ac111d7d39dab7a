#pragma once
// Hands the render core's accepted tracking poses to the application's
// record callback, on the tracker's thread.

#include <utility>

#include "app/core_viewport_rendering.h"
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
