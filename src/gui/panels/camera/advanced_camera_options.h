#pragma once
// The camera options' advanced groups: each a tool dialog, an in-place
// group box and a button. Opened as dialogs they sit beside their button
// and never over one another; otherwise the buttons fold the group boxes
// in place.

#include <array>
#include <cstddef>
#include <vector>

class QAbstractButton;
class QWidget;

struct AdvancedCameraGroup {
  QWidget* dialog = nullptr;
  QWidget* groupBox = nullptr;
  QAbstractButton* button = nullptr;
};

// Resolution, sensor & lens, exposure, depth of field, motion blur, tilt &
// shift, clipping planes; any may be missing.
using AdvancedCameraGroups = std::array<AdvancedCameraGroup, 7>;
inline constexpr std::size_t kResolutionGroup = 0;
inline constexpr std::size_t kSensorGroup = 1;
inline constexpr std::size_t kExposureGroup = 2;
inline constexpr std::size_t kDepthOfFieldGroup = 3;
inline constexpr std::size_t kMotionBlurGroup = 4;
inline constexpr std::size_t kTiltShiftGroup = 5;
inline constexpr std::size_t kClippingGroup = 6;

// The camera options' exposure rows, each a label and its control; any
// may be missing.
struct ExposureRowWidgets {
  std::array<QWidget*, 2> exposureValue{};
  std::array<QWidget*, 2> filmSpeed{};
  std::array<QWidget*, 2> shutterSpeed{};
  std::array<QWidget*, 2> whiteBalance{};
};

// Beside the button's right edge (or left of it when the button is in the
// right half of its screen), level with its top (or its bottom in the lower
// half).
void placeBesideButton(QWidget& dialog, const QWidget& button);
// Moves `dialog` down below every visible dialog of `others` it overlaps,
// 6 pixels apart, until it overlaps none.
void stackBelowOverlaps(QWidget& dialog, const std::vector<QWidget*>& others);
