#pragma once
// Whether the scene can still serve work: a step whose GPU work failed
// leaves it broken, and the frame work on a broken scene does nothing.

namespace kldx {

class SceneHealth {
 public:
  virtual ~SceneHealth() = default;
  virtual bool usable() const = 0;
  virtual void markBroken() = 0;
};

}  // namespace kldx
