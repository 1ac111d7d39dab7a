#pragma once
// Keeps the transform panel showing the selection: its position, rotation,
// scale and pivot, the frames of boxes that edit offsets of several
// objects, and the group titles that say the space and whether the values
// are offsets. Values typed or spun in its fields move the selection, one
// undo step per typed value or per whole spin.

#include <QColor>

#include <array>
#include <functional>

#include "kutils/maths/vector.h"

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

// Builds the panel's widgets into `page`, each group with its X, Y and Z
// boxes; it starts with nothing selected.
TransformPanelWidgets buildTransformPanel(QWidget& page);

// What the panel's edits ask of the application; nothing by default.
class TransformFieldEditing {
 public:
  // Rows of the readout: translate, rotate, scale, pivot.
  enum Row : int { kTranslateRow = 0, kRotateRow = 1, kScaleRow = 2, kPivotRow = 3 };

  // Keeps the readout and the selection's placements an edit starts from.
  virtual void beginManipulation() {}
  // `value` replaces `axis` (0-2) of `row` and the selection follows; no
  // undo step yet.
  virtual void applyManipulationValue(int /*row*/, int /*axis*/, float /*value*/) {}
  // One undo step for the edit since beginManipulation; the panel shows
  // the selection again.
  virtual void finishManipulationEdit() {}
  // Moves the selection's pivots to fractions of their bounding boxes (a
  // fraction outside 0-1 keeps that component) or, in mask mode, to
  // factors of the current pivots; one undo step.
  virtual void resetSelectionPosition(const KUtils::Vector& /*point*/, bool /*maskMode*/, bool /*worldSpace*/) {}
  // The scene's up axis is Z (else Y): a box's bottom is its low end.
  virtual bool upAxisIsZ() const { return true; }

 protected:
  TransformFieldEditing() = default;
  TransformFieldEditing(const TransformFieldEditing&) = default;
  TransformFieldEditing& operator=(const TransformFieldEditing&) = default;
  ~TransformFieldEditing() = default;
};

// The panel's fields as edits of the selection. A field spun with the
// mouse brackets its values with startSpinning and stopSpinning, so the
// whole spin is one edit; any other value is an edit of its own. The left
// button held on a field's arrows is such a spin; a spin that changed
// nothing is no edit.
class TransformPanelEdits {
 public:
  // `useLocalSpace` says whether the fields show local values.
  TransformPanelEdits(const TransformPanelWidgets& widgets, TransformFieldEditing& editing,
                      std::function<bool()> useLocalSpace);

  // Connects the value and pivot fields and follows the mouse on their
  // arrows; the connections last as long as the fields.
  void connectFields();
  void applyTransformFieldEdit(QDoubleSpinBox& field, int row, int axis, float value);
  void finishManipulationEdit(QDoubleSpinBox& field, int row);
  void startSpinning(QDoubleSpinBox& field);
  void stopSpinning(QDoubleSpinBox& field, int row);

 private:
  TransformPanelWidgets widgets;
  TransformFieldEditing& editing;
  std::function<bool()> useLocalSpace;
  const QDoubleSpinBox* spinning = nullptr;
  bool spinApplied = false;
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
