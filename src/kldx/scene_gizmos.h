#pragma once
// The scene's gizmos as the undo actions use them: the manipulator's state.

#include <cstdint>

namespace kldx {

class SceneGizmos {
 public:
  // Manipulator mode of pivot editing.
  static constexpr int32_t kPivotMode = 5;

  // The manipulator's active handle (1 to 19) and mode.
  virtual int32_t activeHandle() const = 0;
  virtual int32_t manipulatorMode() const = 0;

 protected:
  ~SceneGizmos() = default;
};

}  // namespace kldx
