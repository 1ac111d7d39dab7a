#pragma once
// The floating option dialogs of the transform tools: "Translate", "Rotate"
// and "Scale" with X, Y and Z fields, the pivot dialog with its bounding-box
// buttons and per-axis rows, and the snapping dialog. Their fields edit the
// selection as the transform panel's do: one undo step per typed value or
// per whole spin.

#include <QObject>
#include <QPoint>

#include <array>
#include <functional>

#include "gui/transform_panel.h"
#include "gui/panels/tools/transform_snapping.h"

class QAbstractButton;
class QWidget;
class WindowHost;

struct TransformToolDialogWidgets {
  enum Dialog : int { kMoveDialog = 0, kRotateDialog = 1, kScaleDialog = 2, kPivotDialog = 3 };
  // Any may be missing.
  std::array<QWidget*, 4> dialogs{};
  std::array<QAbstractButton*, 4> closeButtons{};
  // The move, rotate and scale dialogs' group boxes and fields as the
  // panel's three groups; the pivot dialog's as its pivot group.
  TransformPanelWidgets fields;
  QAbstractButton* pivotToBottomCenter = nullptr;
  QAbstractButton* pivotToCenter = nullptr;
  QAbstractButton* pivotReset = nullptr;
  // Checked: the axis rows show.
  QAbstractButton* pivotMovement = nullptr;
  // Per axis: the row of its label, field and buttons, and its "Minimum",
  // "Center" and "Maximum" buttons.
  std::array<QWidget*, 3> pivotAxisRows{};
  std::array<std::array<QAbstractButton*, 3>, 3> pivotAxisButtons{};
  // The snapping dialog, stepping the dialogs' fields.
  SnappingControls snapping;
};

// The dialogs as hidden tool windows of `window`.
TransformToolDialogWidgets buildTransformToolDialogs(QWidget& window);
// One of them into `built`, each built beside its tool's action: the move,
// rotate or scale dialog, or the pivot dialog.
void addTransformToolDialog(QWidget& window, TransformToolDialogWidgets& built,
                            TransformToolDialogWidgets::Dialog dialog);
// The snapping dialog, which steps the other dialogs' fields: built after
// them.
void addSnapToolDialog(QWidget& window, TransformToolDialogWidgets& built);

class TransformToolDialogs {
 public:
  // The move, rotate and scale dialogs' fixed size.
  static constexpr int kTransformDialogWidth = 220;
  static constexpr int kTransformDialogHeight = 163;
  // The pivot dialog's fixed heights with and without the axis rows.
  static constexpr int kPivotRowsHeight = 185;
  static constexpr int kPivotButtonsHeight = 80;

  struct Hooks {
    std::function<bool()> useLocalSpace;
    // A dialog was closed here: the tool dialogs open at this place next.
    std::function<void(QPoint)> storePopupPosition;
    // A pivot button was used.
    std::function<void()> pivotAdjusted;
  };

  TransformToolDialogs(const TransformToolDialogWidgets& widgets, TransformFieldEditing& editing, Hooks hooks);

  // The connections last as long as the dialogs' controls.
  void connectDialogs();
  // Shows the readout in the dialogs' fields, as the panel shows it.
  void update(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate, const KUtils::Vector& scale,
              const KUtils::Vector& pivot, bool local);

 private:
  void movePivots(const KUtils::Vector& point, bool maskMode, bool worldSpace);
  void showPivotRows(bool shown);

  TransformToolDialogWidgets widgets;
  TransformFieldEditing& editing;
  Hooks hooks;
  TransformPanelEdits edits;
  TransformPanelUpdate shown;
};
