#pragma once
// The application's 3D mouse members: TirselApp takes them from here, and each
// hands the call to AppMouse3D.

#include <memory>

#include "app/navigation/app_mouse3d.h"

class Mouse3DCalls {
 public:
  // The 3D mouse: see AppMouse3D (navigation/app_mouse3d.h).
  void setMouse3DDevice(std::unique_ptr<mouse3d::Device> device) { area->setDevice(std::move(device)); }
  Mouse3DNavigation* mouse3DNavigation() const { return area->navigation(); }
  // The frame step's neighbours (null unless given; each outlives the application or is taken back).
  void setSpaceMouseNavigating(SpaceMouseNavigating* model) { area->setNavigating(model); }

 protected:
  // The owner's AppMouse3D, bound before it is made; called only once it is.
  explicit Mouse3DCalls(const std::unique_ptr<AppMouse3D>& owned) : area(owned) {}
  ~Mouse3DCalls() = default;

 private:
  const std::unique_ptr<AppMouse3D>& area;
};
