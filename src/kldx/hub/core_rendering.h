#pragma once
// A render core as the render hub hands it out: built on the hub's data,
// owned by the caller, destroyed before the hub. The render core implements
// it.

namespace kldx {

class CoreRendering {
 public:
  virtual ~CoreRendering() = default;
};

}  // namespace kldx
