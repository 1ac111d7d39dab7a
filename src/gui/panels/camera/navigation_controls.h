#pragma once
// The navigation panel's walk settings and the camera tool bar's grid
// overlay panel, bound to the scene's settings and to the application's
// grid overlay record.

#include <QByteArray>
#include <QVariant>

#include <array>
#include <functional>

#include "gui/scene_prop_binding.h"

class QAbstractButton;
class QAction;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QWidget;
class SceneProps;

// Any control may be missing.
struct NavigationWidgets {
  QAction* freeLook = nullptr;
  // Checked: the mouse moves the camera finely.
  QAction* mousePrecision = nullptr;
  QDoubleSpinBox* moveSpeed = nullptr;
  QDoubleSpinBox* eyeHeight = nullptr;
  QDoubleSpinBox* stepHeightRatio = nullptr;
  QDoubleSpinBox* heightTolerance = nullptr;
  QDoubleSpinBox* gravity = nullptr;
  // The "Collisions" advanced button, its group, and what shrinks or grows
  // with it.
  QAbstractButton* collisionSettings = nullptr;
  QWidget* collisionGroup = nullptr;
  QWidget* navigationGroup = nullptr;
  QWidget* navigationPanel = nullptr;
  QAction* gridOverlay = nullptr;
  QWidget* gridPanel = nullptr;
  QComboBox* gridType = nullptr;
  QAbstractButton* flipHorizontal = nullptr;
  QAbstractButton* flipVertical = nullptr;
  QSpinBox* gridLineWidth = nullptr;
};

// What the viewport overlay draws over the render.
struct GridOverlaySettings {
  bool enabled = false;
  bool flipHorizontal = false;
  bool flipVertical = false;
  // 0 rule of thirds, 1 central cross, 2 golden spiral, 3 golden ratio,
  // 4 diagonals.
  int type = 0;
  int lineWidth = 3;
  // Red, green and blue, 0 to 1.
  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
};

// The eye height field shows 17/18 of the scene's eye height.
inline constexpr double kEyeHeightFromField = 18.0 / 17.0;
inline constexpr double kFieldFromEyeHeight = 17.0 / 18.0;
// The step height may not pass this share of the eye height.
inline constexpr double kMaxStepHeightRatio = 0.8;

// `grid` may be null (no overlay); the connections last as long as the
// controls.
void bindNavigationControls(SceneProps& scene, const NavigationWidgets& widgets, GridOverlaySettings* grid,
                            ScenePropUndoChange changeWithUndo);
