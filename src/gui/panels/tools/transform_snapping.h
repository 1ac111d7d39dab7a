#pragma once
// The snapping switches of the transform tools: while a kind of snapping is
// on, its transform fields step by the snap value and the application keeps
// that value; off, the fields step by 0.1.

#include <array>

class AppProps;
class QAbstractButton;
class QDoubleSpinBox;
class QWidget;

// The snapping dialog's controls and the transform fields they step; any
// may be missing.
struct SnappingControls {
  QWidget* dialog = nullptr;
  QAbstractButton* translate = nullptr;
  QAbstractButton* rotate = nullptr;
  QAbstractButton* scale = nullptr;
  QAbstractButton* vertex = nullptr;
  QDoubleSpinBox* translateValue = nullptr;
  QDoubleSpinBox* rotateValue = nullptr;
  QDoubleSpinBox* scaleValue = nullptr;
  std::array<QDoubleSpinBox*, 3> translateFields{};
  std::array<QDoubleSpinBox*, 3> pivotFields{};
  std::array<QDoubleSpinBox*, 3> rotateFields{};
  std::array<QDoubleSpinBox*, 3> scaleFields{};
};

class TransformSnapping {
 public:
  // The step the fields take while their snapping is off.
  static constexpr double kUnsnappedStep = 0.1;

  TransformSnapping(AppProps& props, const SnappingControls& controls) : props(props), controls(controls) {}

  void setTranslateSnap(bool on);
  void setRotateSnap(bool on);
  void setScaleSnap(bool on);
  // On: each kind as its check box says, vertex snapping too. Off: the
  // dialog closes and every kind is off.
  void applySnapping(bool on);
  // The dialog's own handlers: "Vertex" sets vertex snapping; a snap value
  // is kept and, while its kind is ticked, steps its fields.
  void connectDialog();

  const SnappingControls& widgets() const { return controls; }

 private:
  AppProps& props;
  SnappingControls controls;
};
