#pragma once
// The colour-correction page's controls.

#include <array>
#include <vector>

class QAbstractButton;
class QAction;
class QWidget;

// Any may be missing.
struct ColorCorrectionWidgets {
  QAction* toggle = nullptr;
  QWidget* exposureBias = nullptr;
  // Holds the group boxes the global switch turns off and on.
  QWidget* page = nullptr;
  QWidget* rangeSwitch = nullptr;
  // The switch's radio buttons "All", "Highlights", "Midtones", "Shadows".
  std::array<QAbstractButton*, 4> rangeButtons{};
  // The rows of each tone range: all, highlights, midtones, shadows.
  std::array<std::vector<QWidget*>, 4> rangeRows{};
};
