#pragma once
// What the frame step asks of the 3D-mouse navigation model: its
// navigation properties, such as the frame time it paces its motion by.

#include <string_view>

class SpaceMouseNavigating {
 public:
  virtual void setNavigationProperty(std::string_view name, double value) = 0;

 protected:
  ~SpaceMouseNavigating() = default;
};
