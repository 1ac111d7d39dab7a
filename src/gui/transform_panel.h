#pragma once
// Keeps the transform panel showing the selection: its position, rotation,
// scale and pivot, the frames of boxes that edit offsets of several
// objects, and the group titles that say the space and whether the values
// are offsets.

#include <QColor>

#include <array>

#include "kutils/vector.h"

class QAbstractButton;
class QDoubleSpinBox;
class QGroupBox;
class QWidget;

// The panel's widgets; any may be missing.
struct TransformPanelWidgets {
  // Translate, rotate, scale: the group, its X, Y and Z boxes with their
  // axis labels, and what the group shows without a selection.
  struct Group {
    QGroupBox* box = nullptr;
    std::array<QDoubleSpinBox*, 3> values{};
    std::array<QWidget*, 3> labels{};
    QWidget* placeholder = nullptr;
  };
  std::array<Group, 3> groups{};
  QGroupBox* pivotGroup = nullptr;
  QWidget* pivotRow = nullptr;
  QAbstractButton* pivotCheck = nullptr;
  std::array<QDoubleSpinBox*, 3> pivotValues{};
  std::array<QWidget*, 3> pivotLabels{};
  QWidget* emptySelection = nullptr;
};

class TransformPanelUpdate {
 public:
  // `offsetFrame` frames the boxes while they edit offsets.
  TransformPanelUpdate(const TransformPanelWidgets& widgets, QColor offsetFrame)
      : widgets(widgets), offsetFrame(offsetFrame) {}

  // `count` selected objects (0 or less: none); for several the vectors
  // are the offsets the panel applies to all. No box reports the values
  // set here as an edit.
  void update(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate, const KUtils::Vector& scale,
              const KUtils::Vector& pivot, bool local);

 private:
  TransformPanelWidgets widgets;
  QColor offsetFrame;
  bool lastLocal = false;
  int lastCount = 0;
};
