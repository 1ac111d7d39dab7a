#pragma once
// The render core's manipulator settings, handed to the scene's gizmos when a
// frame is prepared. The fields keep the record's order; their defaults are
// those the core writes when it resets.

#include <array>
#include <cstdint>

namespace kldx {

struct GizmoSettings {
  int32_t tool = 0;
  // -1 none; 1 and 2 show a placement marker (sphere, disc) without a tool.
  int32_t overlayMode = -1;
  uint8_t localSpace = 0;
  std::array<uint8_t, 4> displayFlags{1, 1, 0, 1};
  uint8_t keepHighlightWhileDragging = 0;
  uint8_t useSelectionCenter = 0;
  // Snapping, filled from the application's properties.
  uint8_t snapVertexEnabled = 0;
  uint8_t snapTranslationEnabled = 0;
  uint8_t snapRotationEnabled = 0;
  uint8_t snapScaleEnabled = 0;
  float snapTranslationValue = 0.0f;
  float snapRotationValue = 0.0f;
  float snapScaleValue = 0.0f;
  std::array<float, 4> highlightColorA{0.0f, 1.0f, 1.0f, 0.25f};
  std::array<float, 4> highlightColorB{0.0f, 1.0f, 0.0f, 0.25f};
  int32_t auxInt = 0;
  float auxValue0 = 0.0f;
  float auxValue1 = 0.0f;

  bool operator==(const GizmoSettings&) const = default;
};

}  // namespace kldx
