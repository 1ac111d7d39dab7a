#pragma once
// The constant record of the gizmo shaders, written at the start of each
// device's 256-byte gizmo constant buffer.

#include <array>
#include <cstdint>

namespace kldx {

struct GizmoGlobals {
  // Bits 0-3 the display flags, bit 4 the pick tool.
  int32_t flags = 0;
  int32_t hoveredInstance = -1;
  // The marquee corners, -1 when it covers fewer than 2 pixels.
  int32_t marqueeX0 = -1;
  int32_t marqueeX1 = -1;
  int32_t marqueeY0 = -1;
  int32_t marqueeY1 = -1;
  std::array<int32_t, 2> reserved{};
  std::array<float, 4> highlightColorA{};
  std::array<float, 4> highlightColorB{};
  std::array<float, 4> neutralColor{1.0f, 1.0f, 1.0f, 0.5f};
};
static_assert(sizeof(GizmoGlobals) == 80);

// The size of the buffer the record is written into.
inline constexpr uint64_t kGizmoGlobalsBufferSize = 256;

}  // namespace kldx
