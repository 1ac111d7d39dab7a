#pragma once
// The application's 3D mouse: made once the renderer and the window exist
// over the device given before (spacenavd's when none is), kept only while
// it can be enabled, and enabled again after each scene load, which closes
// its connection first. The frame step paces the navigation model (the 3D
// mouse's unless another is given) by the steady clock's milliseconds.

#include <cstdint>
#include <memory>
#include <utility>

#include "mouse3d/navigation.h"

class Mouse3DNavigation;
class SpaceMouseNavigating;
class TirselApp;

class AppMouse3D {
 public:
  explicit AppMouse3D(TirselApp& app);
  ~AppMouse3D();
  AppMouse3D(const AppMouse3D&) = delete;
  AppMouse3D& operator=(const AppMouse3D&) = delete;

  void setDevice(std::unique_ptr<mouse3d::Device> given) { device = std::move(given); }
  Mouse3DNavigation* navigation() const { return mouse3d.get(); }
  // The model stays null unless given, and outlives the application or is
  // given null again first.
  void setNavigating(SpaceMouseNavigating* model) { spaceMouse = model; }

  void start();
  void enableAgain();
  // The model's frame time, given when the clock's millisecond moved on.
  void giveFrameTime();

 private:
  TirselApp& app;
  SpaceMouseNavigating* spaceMouse = nullptr;
  std::unique_ptr<mouse3d::Device> device;
  std::unique_ptr<Mouse3DNavigation> mouse3d;
  int64_t clockMs = -1;  // the frame time last given
};
