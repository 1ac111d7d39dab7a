#pragma once
// The "Current camera options" panel of the Camera page: the controls of
// the camera's scene settings in rows by section (camera type, lens,
// exposure, motion blur, depth of field, tilt and shift, clipping), laid
// out again with only the rows the settings call for (no lens, depth of
// field or tilt and shift rows for an orthographic camera, the field of
// view or the focal length by the lens mode). A right click on a field
// restores its reset value, which the window sets from the scene's
// settings.

#include <QByteArray>
#include <QVariant>

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "gui/advanced_camera_options.h"
#include "gui/camera_options.h"

class QAbstractButton;
class QAbstractSpinBox;
class QGroupBox;
class QWidget;
class SceneProps;

struct CameraOptionsPanel {
  QGroupBox* box = nullptr;
  CameraOptionsWidgets widgets;
  ExposureRowWidgets exposureRows;
  // In section order: a label (or switch) and up to two fields; `shown`
  // (empty: always) reads the combos the row depends on.
  struct Row {
    std::array<QWidget*, 3> cells{};
    std::function<bool()> shown;
  };
  std::vector<Row> rows;
  // Cells that show only while their switch is checked.
  std::vector<std::pair<QWidget*, QAbstractButton*>> switchedCells;
  // The fields whose reset value is their key's value.
  std::vector<std::pair<QAbstractSpinBox*, QByteArray>> resettable;
};

// Builds the panel into `page`, which has no layout yet.
CameraOptionsPanel buildCameraOptionsPanel(QWidget& page);
// Replaces the panel's grid by one of the rows that apply to the camera
// type, lens mode and exposure mode chosen (the others hidden); the grid
// row after the last one laid out.
int layoutCameraOptions(const CameraOptionsPanel& panel);
// Each field's reset value becomes its key's value now.
void refreshCameraOptionsResetValues(const CameraOptionsPanel& panel, const SceneProps& scene);
// A right click on `spin` restores the reset value given it, if any.
void restoreResetValueOnRightClick(QAbstractSpinBox& spin);
void setResetValue(QAbstractSpinBox& spin, const QVariant& value);

// Which exposure rows an exposure mode (0 none, 1 physical, 2 exposure
// value) shows.
enum class ExposureRow { ExposureValue, FilmSpeed, ShutterSpeed, WhiteBalance };
bool exposureRowShown(ExposureRow row, int exposureMode);
