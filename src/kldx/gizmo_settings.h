#pragma once
// The render core's manipulator settings, handed to the scene's gizmos when a
// frame is prepared. The fields keep the record's layout; their defaults are
// those of a new render core.

#include <array>
#include <cstdint>

namespace kldx {

struct GizmoSettings {
  int32_t first = 0;
  int32_t second = -1;
  std::array<uint8_t, 11> switches{0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  std::array<float, 14> values{0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.25f, 0.0f, 1.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f};

  bool operator==(const GizmoSettings&) const = default;
};

}  // namespace kldx
