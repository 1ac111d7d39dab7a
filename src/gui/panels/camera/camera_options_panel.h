#pragma once
// The "Current camera options" panel of the Camera page: a fold-out over
// the controls of the camera's scene settings, in groups (resolution,
// camera type, sensor and lens, exposure, motion blur, depth of field,
// tilt and shift, clipping). Each group has a header row with its main
// control and an advanced toggle; the rarer settings sit in the group's
// box, which goes either inline below the header (shown while the toggle
// is on) or into the group's own tool dialog. Laid out again with only the
// rows the settings call for (no lens, depth of field or tilt and shift
// for an orthographic camera, the field of view or the focal length by the
// lens mode). A right click on a field restores its reset value, which the
// window sets from the scene's settings.

#include <QByteArray>
#include <QVariant>

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "gui/panels/camera/advanced_camera_options.h"
#include "gui/panels/camera/camera_options.h"

class QAbstractButton;
class QAbstractSpinBox;
class QSpacerItem;
class QWidget;
class SceneProps;
class TirselRolloutButton;
class TirselTab;

struct CameraOptionsPanel {
  // "Current camera options" and the container of the rows it folds.
  TirselRolloutButton* rollout = nullptr;
  QWidget* box = nullptr;
  CameraOptionsWidgets widgets;
  ExposureRowWidgets exposureRows;
  // Resolution, sensor & lens, exposure, depth of field, motion blur, tilt
  // & shift, clipping: each group's box, tool dialog and toggle.
  AdvancedCameraGroups advanced;
  // The room each inline box keeps right of its rows.
  std::array<QSpacerItem*, 7> advancedSpacers{};
  // In section order: a label (or switch) and up to two controls; `shown`
  // (empty: always) reads the combos the row depends on. A row with
  // `advancedGroup` set stands for that group's box.
  struct Row {
    std::array<QWidget*, 3> cells{};
    std::function<bool()> shown;
    int advancedGroup = -1;
  };
  std::vector<Row> rows;
  // The rows inside the boxes, placed once: a layout only shows or hides
  // them.
  std::vector<Row> boxRows;
  // Cells shown only while their condition holds (a switch checked, a lens
  // mode), within their row.
  std::vector<std::pair<QWidget*, std::function<bool()>>> conditionalCells;
  // The fields whose reset value is their key's value.
  std::vector<std::pair<QAbstractSpinBox*, QByteArray>> resettable;
};

// Builds the panel into row 0 of the tab's first page; the tool dialogs
// belong to the tab's window.
CameraOptionsPanel buildCameraOptionsPanel(TirselTab& tab);
// Replaces the panel's grid by one of the rows that apply to the camera
// type, lens mode and exposure mode chosen (the others hidden), the
// advanced boxes in their dialogs (`dialogs`) or inline; the grid row
// after the last one laid out.
int layoutCameraOptions(const CameraOptionsPanel& panel, bool dialogs);
// Each field's reset value becomes its key's value now.
void refreshCameraOptionsResetValues(const CameraOptionsPanel& panel, const SceneProps& scene);
// A right click on `spin` restores the reset value given it, if any.
void restoreResetValueOnRightClick(QAbstractSpinBox& spin);
void setResetValue(QAbstractSpinBox& spin, const QVariant& value);

// Which exposure rows an exposure mode (0 none, 1 physical, 2 exposure
// value) shows.
enum class ExposureRow { ExposureValue, FilmSpeed, ShutterSpeed, WhiteBalance };
bool exposureRowShown(ExposureRow row, int exposureMode);
