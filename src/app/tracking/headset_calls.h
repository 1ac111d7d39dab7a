#pragma once
// The application's headset members: TirselApp takes them from here, and each
// hands the call to AppHeadset.

#include <memory>

#include "app/tracking/app_headset.h"

class HeadsetCalls {
 public:
  // The headset: see AppHeadset (tracking/app_headset.h).
  void updateHeadset() { area->update(); }
  bool probeXrHeadset() { return area->probe(); }
  std::optional<HeadsetStatus> headsetStatus() const { return area->status(); }
  kldx::OpenXRSession* headsetSession() const { return area->session(); }
  void setHeadsetRuntime(const kldx::OpenXRFunctions& xr) { area->setRuntime(xr); }

 protected:
  // The owner's AppHeadset, bound before it is made; called only once it is.
  explicit HeadsetCalls(const std::unique_ptr<AppHeadset>& owned) : area(owned) {}
  ~HeadsetCalls() = default;

 private:
  const std::unique_ptr<AppHeadset>& area;
};
