#pragma once
// What an edit reads of the scene's gizmos: the manipulator's state. The
// scene's gizmos implement it.

#include <cstdint>

namespace kldx {

class GizmoState {
 public:
  // Manipulator mode of pivot editing.
  static constexpr int32_t kPivotMode = 5;

  // The manipulator's active handle (1 to 19) and mode.
  virtual int32_t activeHandle() const = 0;
  virtual int32_t manipulatorMode() const = 0;

 protected:
  ~GizmoState() = default;
};

}  // namespace kldx
