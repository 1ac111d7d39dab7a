/*
 * Builds the panel's controls once, then works only by showing, hiding and rearranging them.
 * buildCameraOptionsPanel fills the panel's lists: rows with their conditions, cells tied to a
 * switch, and number boxes tied to a scene key. It puts no layout on the group box, so
 * layoutCameraOptions has to run once afterwards, and again whenever a combo or switch that
 * decides visibility changes. refreshCameraOptionsResetValues walks the same key list to hand each
 * box its reset value. The conditions read the combos live and hold copies of their pointers, so
 * the returned panel can be moved but must not outlive its widgets.
 */
#include "gui/camera_options_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/main_window_texts.h"
#include "gui/widgets/adv_setting_button.h"
#include "gui/widgets/color_button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/resolution_combo_box.h"
#include "gui/widgets/spin_box.h"
#include "gui/widgets/tab.h"
#include "props/scene_props.h"

namespace {

// The property that keeps a field's reset value.
constexpr char kResetValueProperty[] = "resetValue";

// One number field, filled by position: the field of view's 0.001, 178.0, 0.1, 3 is minimum,
// maximum, step and decimals. The three doubles convert silently into one another, so a changed
// member order would still compile and give wrong ranges.
struct CameraFieldSpec {
  // Pointer to the member that receives the new box, which lets one function fill them all.
  QDoubleSpinBox* CameraOptionsWidgets::*slot;
  // The scene property that supplies the reset value; null keeps the field out of the resettable
  // list.
  const char* key;
  const char* label;  // null: the row's switch labels it
  double minimum;
  double maximum;
  double step;
  int decimals;
  const char* prefix;
  const char* suffix;
};

// The clipping planes' limit: 1e12 as single precision holds it.
constexpr double kClipLimit = 999999995904.0;

// The narrowest a number field or a choice gets: the page is the side
// bar's width, whatever the longest value or item.
constexpr int kNarrowestCell = 60;

// Takes the size hint from six characters instead of the longest item, so a long entry cannot
// widen the page.
void narrowChoice(QComboBox& combo) {
  combo.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo.setMinimumContentsLength(6);
}

// The value of the combo's current item.
int comboValue(const QComboBox* combo) { return combo->currentData().toInt(); }

// Creates the box and also registers it: after the call the widgets member named by the spec
// points to it. Code that reads that member must therefore come after the call.
QDoubleSpinBox* cameraField(QWidget& parent, CameraOptionsPanel& panel, const CameraFieldSpec& spec) {
  auto* field = new TirselDoubleSpinBox(&parent);
  field->setRange(spec.minimum, spec.maximum);
  field->setSingleStep(spec.step);
  field->setDecimals(spec.decimals);
  field->setPrefix(QString::fromLatin1(spec.prefix));
  // Read as UTF-8 because the degree sign takes two bytes there; fromLatin1 would show two
  // characters.
  field->setSuffix(QString::fromUtf8(spec.suffix));
  // Half-typed numbers are not reported: valueChanged waits for Return, a step or the loss of
  // focus.
  field->setKeyboardTracking(false);
  // Its width follows the page, not the widest number of its range (the
  // clipping planes' would push the options past the side bar).
  field->setMinimumWidth(kNarrowestCell);
  panel.widgets.*spec.slot = field;
  if (spec.key != nullptr) panel.resettable.emplace_back(field, QByteArray(spec.key));
  return field;
}

// Each item carries its setting value as data, and the conditions compare that value, not the
// index: "Orthographic" is item 1 but has the value 5.
QComboBox* cameraCombo(QWidget& parent, const std::vector<std::pair<const char*, int>>& items) {
  auto* combo = new TirselComboBox(&parent);
  narrowChoice(*combo);
  for (const auto& [text, value] : items) combo->addItem(windowText(text), value);
  return combo;
}

QCheckBox* cameraSwitch(QWidget& parent, const char* text) { return new QCheckBox(windowText(text), &parent); }

QLabel* cameraLabel(QWidget& parent, const char* text) { return new QLabel(windowText(text), &parent); }

}  // namespace

CameraOptionsPanel buildCameraOptionsPanel(QWidget& page) {
  CameraOptionsPanel panel;
  // The rows scroll in the kit's tab page, so that the page asks no height
  // of the window.
  auto* pageColumn = new QVBoxLayout(&page);
  pageColumn->setContentsMargins(0, 0, 0, 0);
  auto* tab = new TirselTab(true, &page);
  pageColumn->addWidget(tab);
  // The group box gets the widget that owns this layout as its parent, which places it inside the
  // scrolling page and not directly on `page`.
  QGridLayout* content = tab->firstPageLayout();
  panel.box = new QGroupBox(windowText("Current camera options"), content->parentWidget());
  content->addWidget(panel.box, 0, 0);
  // The empty row 1 takes the spare height, so the box stays at the top with its natural height.
  content->setRowStretch(1, 1);
  QGroupBox& box = *panel.box;
  CameraOptionsWidgets& w = panel.widgets;
  // Both helpers refer to locals and serve only during the build. What `row` stores must not refer
  // to them, since the conditions are called after this function has returned.
  const auto field = [&box, &panel](const CameraFieldSpec& spec) { return cameraField(box, panel, spec); };
  const auto row = [&panel](std::array<QWidget*, 3> cells, std::function<bool()> shown = {}) {
    panel.rows.push_back({cells, std::move(shown)});
  };

  w.resolutionPreset = new TirselResolutionComboBox(&box);
  w.resolutionPreset->setToolTip(windowText("Resolution preset"));
  narrowChoice(*w.resolutionPreset);
  // "Custom" and the separator go in front of the box's own items and push them down by two, so
  // index 3 below selects what was index 1 before.
  w.resolutionPreset->insertItem(0, QCoreApplication::translate("resolution", "Custom"), 0);
  w.resolutionPreset->insertSeparator(1);
  w.resolutionPreset->setCurrentIndex(3);
  w.resolutionToggle = new TirselAdvSettingButton(windowText("Resolution"), &box);
  w.cameraType = cameraCombo(box, {{"Perspective", 0}, {"Orthographic", 5}});
  w.lensMode = cameraCombo(box, {{"Focal length", 0}, {"Field of view", 1}});
  w.exposureMode = cameraCombo(box, {{"None", 0}, {"Physical ", 1}, {"Value", 2}});
  // The rows follow the combos, which change before their settings do.
  const auto orthographic = [type = w.cameraType] { return comboValue(type) == 5; };
  // Copies the orthographic test, and with it the combo pointer, so it stays valid as a stored
  // condition.
  const auto perspective = [orthographic] { return !orthographic(); };
  // The lens combo keeps its choice while an orthographic camera hides it, so the camera type has
  // to be tested as well.
  const auto fovRows = [orthographic, lens = w.lensMode] { return !orthographic() && comboValue(lens) == 1; };
  const auto lensRows = [orthographic, lens = w.lensMode] { return !orthographic() && comboValue(lens) == 0; };
  // Makes a condition for one exposure row. The inner lambda copies the combo and the row, as the
  // outer one is gone when it is called.
  const auto exposureRow = [combo = w.exposureMode](ExposureRow which) {
    return [combo, which] { return exposureRowShown(which, comboValue(combo)); };
  };
  row({cameraLabel(box, "Resolution"), w.resolutionPreset, w.resolutionToggle});
  row({cameraLabel(box, "Camera type"), w.cameraType});
  // The width keeps no reset value: a right click leaves it.
  row({cameraLabel(box, "Orth. width"),
       field({&CameraOptionsWidgets::orthoWidth, nullptr, nullptr, 0.001, 1e6, 1.0, 3, "", ""})},
      orthographic);
  row({cameraLabel(box, "Lens mode"), w.lensMode}, perspective);
  row({cameraLabel(box, "Field of view"),
       field({&CameraOptionsWidgets::fov, "camFov", nullptr, 0.001, 178.0, 0.1, 3, "", " \u00b0"})},
      fovRows);
  row({cameraLabel(box, "Focal length"),
       field({&CameraOptionsWidgets::focalLength, "camFocalLengthMM", nullptr, 0.001, 9999.0, 0.1, 3, "", " mm"})},
      lensRows);
  row({cameraLabel(box, "Film gate"),
       field({&CameraOptionsWidgets::filmGate, "camFilmGateMM", nullptr, 0.001, 1e6, 0.05, 3, "", " mm"})},
      lensRows);
  row({cameraLabel(box, "Zoom factor"),
       field({&CameraOptionsWidgets::zoomFactor, "camZoomFactor", nullptr, 0.001, 1e6, 0.01, 3, "", "x"})},
      lensRows);

  row({cameraLabel(box, "Exposure mode"), w.exposureMode});
  ExposureRowWidgets& exposure = panel.exposureRows;
  // The label and field are kept in exposureRows too, so this row's cells can be reached by name
  // as well as by position in the list.
  exposure.filmSpeed = {cameraLabel(box, "Film speed (ISO)"),
                        field({&CameraOptionsWidgets::iso, "camISO", nullptr, 1.0, 1e6, 1.0, 3, "", ""})};
  row({exposure.filmSpeed[0], exposure.filmSpeed[1]}, exposureRow(ExposureRow::FilmSpeed));
  exposure.exposureValue = {cameraLabel(box, "Exposure value"),
                            field({&CameraOptionsWidgets::exposureValue, "camExposureValue", nullptr, -1000.0, 1000.0,
                                   0.025, 3, "", ""})};
  row({exposure.exposureValue[0], exposure.exposureValue[1]}, exposureRow(ExposureRow::ExposureValue));
  // Has no condition, so it shows in each exposure mode and for both camera types.
  row({cameraLabel(box, "F-Number"),
       field({&CameraOptionsWidgets::fNumber, "camFNumber", nullptr, 0.001, 1e6, 0.025, 3, "f ", ""})});
  // The box holds the number under the "1/": 200 stands for 1/200, so a larger value means a
  // shorter time.
  exposure.shutterSpeed = {cameraLabel(box, "Shutter speed"), field({&CameraOptionsWidgets::shutterSpeed,
                                                                     "camShutterSpeed", nullptr, 0.001, 1e6, 1.0, 3,
                                                                     "1/", ""})};
  row({exposure.shutterSpeed[0], exposure.shutterSpeed[1]}, exposureRow(ExposureRow::ShutterSpeed));
  w.whiteBalance = new TirselColorButton(&box);
  exposure.whiteBalance = {cameraLabel(box, "White balance"), w.whiteBalance};
  row({exposure.whiteBalance[0], exposure.whiteBalance[1]}, exposureRow(ExposureRow::WhiteBalance));

  auto* motionBlur = new QCheckBox(windowText("Motion blur (Post)"), &box);
  // A partly checked box counts as checked for isChecked(), so the exposure time below stays
  // visible in the middle state too.
  motionBlur->setTristate(true);
  w.motionBlur = motionBlur;
  row({motionBlur});
  w.motionBlurTimeLabel = cameraLabel(box, "Exposure time");
  // The kit's spin box: the link to the post-processing option sets it up.
  auto* motionBlurTime = new TirselDoubleSpinBox(&box);
  motionBlurTime->setRange(0.001, 0.1);
  motionBlurTime->setSuffix(windowText(" s"));
  motionBlurTime->setMinimumWidth(kNarrowestCell);
  w.motionBlurTime = motionBlurTime;
  row({w.motionBlurTimeLabel, motionBlurTime});
  // The label and the field are separate cells and each needs its own entry; with one missing,
  // that half of the row would stay when the switch is off.
  panel.switchedCells.emplace_back(w.motionBlurTimeLabel, motionBlur);
  panel.switchedCells.emplace_back(w.motionBlurTime, motionBlur);

  // Depth of field and tilt and shift apply to a perspective lens only.
  w.dof = cameraSwitch(box, "Depth of field");
  row({w.dof}, perspective);
  // The focus can also be picked in the viewport.
  const QString focusTip = windowText("Ctrl+Alt+LB click to change in viewport.");
  QLabel* focusLabel = cameraLabel(box, "Focus distance");
  QWidget* focusField =
      field({&CameraOptionsWidgets::focusDistance, "camFocusDistance", nullptr, 0.0, 10000.0, 1.0, 3, "", ""});
  focusLabel->setToolTip(focusTip);
  focusField->setToolTip(focusTip);
  row({focusLabel, focusField}, perspective);
  w.apertureOverride = cameraSwitch(box, "Aperture size");
  row({w.apertureOverride, field({&CameraOptionsWidgets::apertureSize, "camApertureSizeMM", nullptr, 0.0, 200.0, 0.2,
                                  3, "", " mm"})},
      perspective);
  // Comes after the row because the field() call there is what sets w.apertureSize. The switch
  // itself has no entry: once hidden it could not be turned on again.
  panel.switchedCells.emplace_back(w.apertureSize, w.apertureOverride);
  row({cameraLabel(box, "Center bias"),
       field({&CameraOptionsWidgets::centerBias, "camDofCenterBias", nullptr, -1.0, 1.0, 0.001, 3, "", ""})},
      perspective);
  row({cameraLabel(box, "Anisotropy"),
       field({&CameraOptionsWidgets::anisotropy, "camDofAniso", nullptr, -0.9, 0.9, 0.001, 3, "", ""})},
      perspective);
  w.blades = cameraSwitch(box, "Blades");
  auto* bladeCount = new TirselIntSpinBox(&box);
  bladeCount->setRange(2, 12);
  bladeCount->setSuffix(windowText(" sides"));
  w.bladeCount = bladeCount;
  // This box is not made by cameraField, so its scene key is registered by hand.
  panel.resettable.emplace_back(bladeCount, QByteArray("camDofNumSides"));
  row({w.blades, bladeCount}, perspective);
  w.bladeRotationLabel = cameraLabel(box, "Rotation");
  row({w.bladeRotationLabel,
       field({&CameraOptionsWidgets::bladeRotation, "camDofRotation", nullptr, 0.0, 360.0, 0.5, 3, "", " \u00b0"})},
      perspective);
  // Runs after the rotation row, which sets w.bladeRotation. The casts give the braced list a
  // single element type, without which the loop would not compile.
  for (QWidget* cell : {static_cast<QWidget*>(bladeCount), w.bladeRotationLabel, static_cast<QWidget*>(w.bladeRotation)})
    panel.switchedCells.emplace_back(cell, w.blades);

  w.tiltCorrection = cameraSwitch(box, "Automatic vertical tilt correction");
  row({w.tiltCorrection}, perspective);
  // Three cells: the label, then tilt, then shift, which line up with the horizontal pair in the
  // next row.
  row({cameraLabel(box, "Vertical"),
       field({&CameraOptionsWidgets::vertTilt, "camVertTilt", nullptr, -1000.0, 1000.0, 0.01, 3, "", ""}),
       field({&CameraOptionsWidgets::vertShift, "camVertShift", nullptr, -1000.0, 1000.0, 0.01, 3, "", ""})},
      perspective);
  row({cameraLabel(box, "Horizontal"),
       field({&CameraOptionsWidgets::horTilt, "camHorTilt", nullptr, -1000.0, 1000.0, 0.01, 3, "", ""}),
       field({&CameraOptionsWidgets::horShift, "camHorShift", nullptr, -1000.0, 1000.0, 0.01, 3, "", ""})},
      perspective);

  // The near and far rows have neither a condition nor an entry in switchedCells, so they stay
  // visible whatever this switch says.
  w.clipping = cameraSwitch(box, "Camera clipping");
  row({w.clipping});
  row({cameraLabel(box, "Near"), field({&CameraOptionsWidgets::clipNear, "camClipNear", nullptr, 0.0, kClipLimit, 1.0, 3, "", ""})});
  row({cameraLabel(box, "Far"), field({&CameraOptionsWidgets::clipFar, "camClipFar", nullptr, 0.0, kClipLimit, 1.0, 3, "", ""})});

  for (const auto& [spin, key] : panel.resettable) restoreResetValueOnRightClick(*spin);
  return panel;
}

void restoreResetValueOnRightClick(QAbstractSpinBox& spin) {
  // The widget kit's boxes restore their default on a right click
  // themselves; setResetValue gives them the value.
  if (dynamic_cast<TirselDoubleSpinBox*>(&spin) != nullptr || dynamic_cast<TirselIntSpinBox*>(&spin) != nullptr) return;
  spin.setContextMenuPolicy(Qt::CustomContextMenu);
  // The box is also the connection's context, so the connection ends with it and the captured
  // pointer cannot dangle.
  QObject::connect(&spin, &QWidget::customContextMenuRequested, &spin, [spin = &spin] {
    const QVariant reset = spin->property(kResetValueProperty);
    // Until setResetValue has given a value the property is invalid, and the click changes
    // nothing.
    if (!reset.isValid()) return;
    if (auto* real = qobject_cast<QDoubleSpinBox*>(spin))
      real->setValue(reset.toDouble());
    else if (auto* whole = qobject_cast<QSpinBox*>(spin))
      whole->setValue(reset.toInt());
  });
}

// Stores the value both ways: the property serves the handler of plain Qt boxes, defaultValue the
// kit's own. An invalid value removes the property.
void setResetValue(QAbstractSpinBox& spin, const QVariant& value) {
  spin.setProperty(kResetValueProperty, value);
  if (auto* real = dynamic_cast<TirselDoubleSpinBox*>(&spin))
    real->defaultValue = value.toDouble();
  else if (auto* whole = dynamic_cast<TirselIntSpinBox*>(&spin))
    whole->defaultValue = value.toInt();
}

// Mode 1 shows film speed, shutter speed and white balance, mode 2 exposure value and white
// balance, mode 0 none of the four.
bool exposureRowShown(ExposureRow row, int exposureMode) {
  switch (row) {
    case ExposureRow::ExposureValue:
      return exposureMode == 2;
    case ExposureRow::FilmSpeed:
    case ExposureRow::ShutterSpeed:
      return exposureMode == 1;
    case ExposureRow::WhiteBalance:
      return exposureMode != 0;
  }
  return false;
}

int layoutCameraOptions(const CameraOptionsPanel& panel) {
  // A widget takes a new layout only once the old one is gone. Deleting the layout leaves the
  // cells alive, as they are children of the box; on the first call there is none and the delete
  // does nothing.
  delete panel.box->layout();
  auto* grid = new QGridLayout(panel.box);
  grid->setSpacing(8);
  grid->setHorizontalSpacing(2);
  grid->setContentsMargins(10, 0, 10, 10);
  int gridRow = 0;
  for (const CameraOptionsPanel::Row& row : panel.rows) {
    // An empty condition must be tested first, since calling an empty std::function throws.
    const bool shown = !row.shown || row.shown();
    for (int cell = 0; cell < static_cast<int>(row.cells.size()); ++cell) {
      QWidget* widget = row.cells[static_cast<size_t>(cell)];
      if (widget == nullptr) continue;
      const auto switched = std::find_if(panel.switchedCells.begin(), panel.switchedCells.end(),
                                         [widget](const auto& entry) { return entry.first == widget; });
      // Cells of rows left out must be hidden explicitly: they remain children of the box and
      // would otherwise be drawn outside the grid.
      widget->setVisible(shown && (switched == panel.switchedCells.end() || switched->second->isChecked()));
      // A switch alone on its row takes the row's width.
      const bool alone = cell == 0 && row.cells[1] == nullptr && row.cells[2] == nullptr;
      // A cell that only its switch hides still goes into the grid, so its row keeps its number.
      if (shown) grid->addWidget(widget, gridRow, cell, 1, alone ? 3 : 1);
    }
    if (shown) ++gridRow;
  }
  // Equals the number of rows shown: with exposure mode 0, an orthographic camera gives 10 and a
  // perspective one in focal length mode 23.
  return gridRow;
}

// Takes the values as they are at the call, so it has to run again when the scene's settings
// should become the new reset values. Fields without a key, such as the orthographic width, are
// not touched.
void refreshCameraOptionsResetValues(const CameraOptionsPanel& panel, const SceneProps& scene) {
  for (const auto& [spin, key] : panel.resettable) setResetValue(*spin, scene.property(key.constData()));
}
