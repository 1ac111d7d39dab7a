/*
 * Builds the camera options page once and can then lay it out repeatedly for the current choices.
 * Building creates the controls and records them as lists of rows, cell conditions and advanced
 * groups; the main rows have no place in a grid until layoutCameraOptions walks those lists. That
 * pass asks the conditions, which read the combos and switches, and puts the groups' boxes inline
 * or into dialogs. Reset values take a separate path: refreshCameraOptionsResetValues reads them
 * from the scene by property name and hands them to the spin boxes.
 */
#include "gui/panels/camera/camera_options_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/main_window/main_window_texts.h"
#include "gui/widgets/buttons/adv_setting_button.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "gui/widgets/values/spin_box.h"
#include "gui/widgets/layout/tab.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "props/scene_props.h"

namespace {

// The property that keeps a field's reset value.
constexpr char kResetValueProperty[] = "resetValue";

struct CameraFieldSpec {
  // A pointer to member, so that one function can fill whichever widget pointer the field belongs
  // to.
  QDoubleSpinBox* CameraOptionsWidgets::*slot;
  const char* key;  // null: no reset value
  double minimum;
  double maximum;
  double step;
  int decimals;
  const char* prefix;
  const char* suffix;
};

// The Camera page's least width: the side bar's.
constexpr int kCameraPageWidth = 300;
// The section's vertical spacing, which the inline boxes share.
constexpr int kSectionSpacing = 8;
// The indent of a row that belongs to its header, and the inline boxes'
// margins.
constexpr int kRowIndent = 19;
constexpr int kInlineBoxLeftMargin = 17;
constexpr int kInlineBoxRightRoom = 26;
// Set on the lens toggle while field-of-view mode keeps it closed.
constexpr char kCheckedBeforeFov[] = "CheckedBeforeChangingToFOV";

// The clipping planes' limit: 1e12 as single precision holds it.
constexpr double kClipLimit = 999999995904.0;

// The narrowest a number field or a choice gets: the page is the side
// bar's width, whatever the longest value or item.
constexpr int kNarrowestCell = 60;

// Sizes the combo for six characters plus an icon and not for its longest item, so a long
// resolution name does not widen the page.
void narrowChoice(QComboBox& combo) {
  combo.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo.setMinimumContentsLength(6);
}

// The value of the combo's current item.
int comboValue(const QComboBox* combo) { return combo->currentData().toInt(); }

// Fills the widget slot named by the spec as a side effect, so code after a call can already use
// the pointer in panel.widgets. The box belongs to the parent widget.
QDoubleSpinBox* cameraField(QWidget& parent, CameraOptionsPanel& panel, const CameraFieldSpec& spec) {
  auto* field = new TirselDoubleSpinBox(&parent);
  field->setRange(spec.minimum, spec.maximum);
  field->setSingleStep(spec.step);
  field->setDecimals(spec.decimals);
  field->setPrefix(QString::fromLatin1(spec.prefix));
  field->setSuffix(QString::fromUtf8(spec.suffix));
  // With tracking on, a typed 120 would report 1, 12 and 120 in turn, and the bindings would see
  // three edits. Now the value is reported when the entry is finished.
  field->setKeyboardTracking(false);
  // Its width follows the page, not the widest number of its range (the
  // clipping planes' would push the options past the side bar).
  field->setMinimumWidth(kNarrowestCell);
  panel.widgets.*spec.slot = field;
  if (spec.key != nullptr)
    panel.resettable.emplace_back(field, QByteArray(spec.key));
  else
    // No reset value: the kit's right click gives back the value it has.
    QObject::connect(field, &QDoubleSpinBox::valueChanged, field, [field](double value) { field->defaultValue = value; });
  return field;
}

QComboBox* cameraCombo(QWidget& parent, const std::vector<std::pair<const char*, int>>& items) {
  auto* combo = new TirselComboBox(&parent);
  narrowChoice(*combo);
  for (const auto& [text, value] : items) combo->addItem(windowText(text), value);
  return combo;
}

QCheckBox* cameraSwitch(QWidget& parent, const char* text) { return new QCheckBox(windowText(text), &parent); }

QLabel* cameraLabel(QWidget& parent, const char* text) { return new QLabel(windowText(text), &parent); }

// A row that belongs to the header above it.
QLabel* indentedLabel(QWidget& parent, const char* text) {
  QLabel* label = cameraLabel(parent, text);
  label->setIndent(kRowIndent);
  return label;
}

QLabel* centredLabel(QWidget& parent, const char* text) {
  QLabel* label = cameraLabel(parent, text);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Whether `widget` shows within its row.
bool cellCondition(const CameraOptionsPanel& panel, const QWidget* widget) {
  // A widget without an entry has no condition of its own and follows its row. The first entry
  // found for a widget is the one that counts.
  const auto condition = std::find_if(panel.conditionalCells.begin(), panel.conditionalCells.end(),
                                      [widget](const auto& entry) { return entry.first == widget; });
  return condition == panel.conditionalCells.end() || condition->second();
}

void showRowCells(const CameraOptionsPanel& panel, const CameraOptionsPanel::Row& row, bool shown) {
  // Row and cell condition must both hold. Showing a row without asking its cells would, for
  // instance, bring back the blade count while the blades are off.
  for (QWidget* widget : row.cells)
    if (widget != nullptr) widget->setVisible(shown && cellCondition(panel, widget));
}

// The lens toggle is put away in field-of-view mode, closed if it was open,
// and opens again when the focal length comes back.
void followLensMode(const CameraOptionsPanel& panel) {
  QAbstractButton* toggle = panel.advanced[kSensorGroup].button;
  if (toggle == nullptr || panel.widgets.lensMode == nullptr) return;
  const bool fovMode = comboValue(panel.widgets.lensMode) == 1;
  // An open toggle is closed and marked; one that was closed already gets no mark and therefore
  // stays closed later. Taking the lens mode from 0 to 1 and back thus returns an open box to open
  // and a closed one to closed.
  if (fovMode && toggle->isChecked()) {
    toggle->click();
    toggle->setProperty(kCheckedBeforeFov, true);
  } else if (!fovMode && toggle->property(kCheckedBeforeFov).toBool()) {
    // The mark is cleared before the click, so if the click led to another layout pass, this
    // branch would find nothing left to do.
    toggle->setProperty(kCheckedBeforeFov, false);
    if (!toggle->isChecked()) toggle->click();
  }
}

// Puts a group's box inline below its header or into its dialog; either
// way shown only while its toggle is on.
void finishAdvancedGroup(const CameraOptionsPanel& panel, size_t group, bool shown, bool dialogs, QGridLayout& grid,
                         int& gridRow) {
  const AdvancedCameraGroup& parts = panel.advanced[group];
  auto* box = qobject_cast<TirselGroupBox*>(parts.groupBox);
  if (box == nullptr || parts.dialog == nullptr || parts.button == nullptr) return;
  const bool open = parts.button->isChecked();
  auto* boxGrid = static_cast<QGridLayout*>(box->layout());
  QSpacerItem* spacer = panel.advancedSpacers[group];
  if (dialogs) {
    box->setTitleVisible(true);
    if (spacer != nullptr) spacer->changeSize(0, 0);
    // addWidget moves the box out of the panel and makes it the dialog's child. On later passes it
    // is there already and is not added a second time.
    if (box->parentWidget() != parts.dialog) parts.dialog->layout()->addWidget(box);
    // The dialog itself is see-through.
    box->setAutoFillBackground(true);
    box->setVisible(open);
    // The dialog needs its group's condition too: an open lens dialog goes away when the camera
    // turns orthographic, although its toggle stays checked.
    parts.dialog->setVisible(open && shown);
    // A spacer's new size takes effect once its layout is invalidated, so this has to come before
    // adjustSize measures the dialog.
    boxGrid->invalidate();
    parts.dialog->adjustSize();
    return;
  }
  parts.dialog->hide();
  box->setTitleVisible(false);
  boxGrid->setContentsMargins(kInlineBoxLeftMargin, 0, 0, 0);
  if (spacer != nullptr) spacer->changeSize(kInlineBoxRightRoom, 1);
  box->setAutoFillBackground(false);
  // Adding the box to the grid also takes it back from the dialog if it was there. The row counter
  // moves on even for a closed box, which adds no height while hidden.
  if (shown) grid.addWidget(box, gridRow++, 0, 1, 3);
  box->setVisible(open && shown);
  boxGrid->invalidate();
}

}  // namespace

// Rows are recorded in the order they appear on the page, and a group's entry must directly follow
// its header rows. The returned panel holds plain pointers; the controls belong to the tab's
// widget tree and the dialogs to the tab's window.
CameraOptionsPanel buildCameraOptionsPanel(TirselTab& tab) {
  CameraOptionsPanel panel;
  QGridLayout* content = tab.firstPageLayout();
  // The fold-out over the options, in a frame without spacing.
  auto* frame = new QFrame(content->parentWidget());
  auto* frameGrid = new QGridLayout(frame);
  frameGrid->setSpacing(0);
  frameGrid->setContentsMargins(0, 0, 0, 0);
  panel.rollout = new TirselRolloutButton(QIcon());
  panel.rollout->setText(windowText("Current camera options"));
  panel.rollout->setChecked(true);
  frameGrid->addWidget(panel.rollout, 0, 0);
  panel.box = new QWidget(frame);
  panel.box->setObjectName(QStringLiteral("optionsContainer"));
  frameGrid->addWidget(panel.box, 1, 0);
  // clicked passes the new checked state on to setVisible. Calling setChecked in code does not
  // emit it and would leave the box as it is.
  QObject::connect(panel.rollout, &QAbstractButton::clicked, panel.box, &QWidget::setVisible);
  content->addWidget(frame, 0, 0);
  if (QWidget* page = tab.parentWidget()) page->setMinimumWidth(kCameraPageWidth);
  QWidget& box = *panel.box;
  QWidget& dialogOwner = *tab.window();
  CameraOptionsWidgets& w = panel.widgets;
  const auto row = [&panel](std::array<QWidget*, 3> cells, std::function<bool()> shown = {}) {
    panel.rows.push_back({cells, std::move(shown)});
  };
  // The condition is kept in the panel and runs after this function has returned, so it may
  // capture widget pointers by value but not the panel or other locals by reference.
  const auto when = [&panel](QWidget* cell, std::function<bool()> condition) {
    panel.conditionalCells.emplace_back(cell, std::move(condition));
  };
  const auto whileChecked = [when](QWidget* cell, QAbstractButton* toggle) {
    when(cell, [toggle] { return toggle->isChecked(); });
  };
  // A group's box, its grid and its dialog; the box's row follows the
  // group's header rows, shown with them.
  const auto advancedGroup = [&panel, &dialogOwner, &box](size_t group, const char* title, const char* toggleText,
                                                          std::function<bool()> shown = {}) {
    auto* groupBox = new TirselGroupBox(windowText(title), &box);
    auto* grid = new TirselGroupBoxLayout(groupBox);
    grid->setVerticalSpacing(kSectionSpacing);
    grid->setHorizontalSpacing(2);
    panel.advancedSpacers[group] = new QSpacerItem(0, 0);
    // Column 99 lies to the right of the cells, so the spacer can keep room free at the right
    // edge. It has no size until finishAdvancedGroup gives it one, and the grid owns it.
    grid->addItem(panel.advancedSpacers[group], 0, 99);
    auto* dialog = new TirselToolDialog(true, true, &dialogOwner);
    dialog->setObjectName(QStringLiteral("cameraOptionsDialog"));
    // The box title writes && for a literal ampersand, which a window title would show doubled:
    // "Sensor && Lens" becomes "Sensor & Lens".
    dialog->setWindowTitle(groupBox->title().replace(QStringLiteral("&&"), QStringLiteral("&")));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    dialog->hide();
    auto* toggle = new TirselAdvSettingButton(windowText(toggleText), &box);
    panel.advanced[group] = {dialog, groupBox, toggle};
    // A row without cells that marks where the group's box goes. The caller puts the returned
    // toggle into the third cell of a header row.
    panel.rows.push_back({{}, std::move(shown), static_cast<int>(group)});
    return std::pair{grid, toggle};
  };
  // A row inside a box, placed now.
  const auto boxRow = [&panel](QGridLayout& grid, std::array<QWidget*, 3> cells, std::function<bool()> shown = {}) {
    const int gridRow = grid.rowCount();
    for (int cell = 0; cell < static_cast<int>(cells.size()); ++cell) {
      QWidget* widget = cells[static_cast<size_t>(cell)];
      if (widget == nullptr) continue;
      const bool alone = cell == 0 && cells[1] == nullptr && cells[2] == nullptr;
      grid.addWidget(widget, gridRow, cell, 1, alone ? 3 : 1);
    }
    panel.boxRows.push_back({cells, std::move(shown)});
  };

  w.resolutionPreset = new TirselResolutionComboBox(&box);
  w.resolutionPreset->setToolTip(windowText("Resolution preset"));
  narrowChoice(*w.resolutionPreset);
  w.resolutionPreset->insertItem(0, QCoreApplication::translate("resolution", "Custom"), 0);
  w.resolutionPreset->insertSeparator(1);
  // The separator counts as an entry, so the presets begin at 2 and 3 selects the second of them.
  w.resolutionPreset->setCurrentIndex(3);
  w.cameraType = cameraCombo(box, {{"Perspective", 0}, {"Orthographic", 5}});
  w.lensMode = cameraCombo(box, {{"Focal length", 0}, {"Field of view", 1}});
  w.exposureMode = cameraCombo(box, {{"None", 0}, {"Physical ", 1}, {"Value", 2}});
  // The rows follow the combos, which change before their settings do.
  const auto orthographic = [type = w.cameraType] { return comboValue(type) == 5; };
  const auto perspective = [orthographic] { return !orthographic(); };
  const auto fovRows = [orthographic, lens = w.lensMode] { return !orthographic() && comboValue(lens) == 1; };
  const auto lensRows = [orthographic, lens = w.lensMode] { return !orthographic() && comboValue(lens) == 0; };
  const auto exposureRow = [combo = w.exposureMode](ExposureRow which) {
    return [combo, which] { return exposureRowShown(which, comboValue(combo)); };
  };
  const auto field = [&box, &panel](const CameraFieldSpec& spec) { return cameraField(box, panel, spec); };

  // Resolution: the preset, and the resolution editor the window puts in
  // the box.
  {
    row({cameraLabel(box, "Resolution preset"), w.resolutionPreset});
    auto [grid, toggle] = advancedGroup(kResolutionGroup, "Resolution", "Resolution");
    // The group's own entry is last, so size() - 2 is the row just before it. This finds the
    // header where a group has a single header row.
    panel.rows[panel.rows.size() - 2].cells[2] = toggle;
    w.resolutionToggle = toggle;
  }

  // Camera type; the width keeps no reset value: a right click leaves it.
  row({cameraLabel(box, "Camera type"), w.cameraType});
  row({indentedLabel(box, "Orth. width"),
       field({&CameraOptionsWidgets::orthoWidth, nullptr, 0.001, 1e6, 1.0, 3, "", ""})},
      orthographic);

  // Sensor & Lens: none of it for an orthographic camera.
  {
    // Two more rows come between this header and its group, so size() - 2 would point at the focal
    // length row. An index also stays valid while rows are added, which a reference might not.
    const size_t header = panel.rows.size();
    row({cameraLabel(box, "Lens mode"), w.lensMode}, perspective);
    row({indentedLabel(box, "Field of view"),
         field({&CameraOptionsWidgets::fov, "camFov", 0.001, 178.0, 0.1, 3, "", " \u00b0"})},
        fovRows);
    row({indentedLabel(box, "Focal length"),
         field({&CameraOptionsWidgets::focalLength, "camFocalLengthMM", 0.001, 9999.0, 0.1, 3, "", " mm"})},
        lensRows);
    auto [grid, toggle] = advancedGroup(kSensorGroup, "Sensor && Lens", "Sensor & Lens", perspective);
    panel.rows[header].cells[2] = toggle;
    when(toggle, [lens = w.lensMode] { return comboValue(lens) == 0; });
    boxRow(*grid, {cameraLabel(box, "Film gate"),
                   field({&CameraOptionsWidgets::filmGate, "camFilmGateMM", 0.001, 1e6, 0.05, 3, "", " mm"})});
    boxRow(*grid, {cameraLabel(box, "Zoom factor"),
                   field({&CameraOptionsWidgets::zoomFactor, "camZoomFactor", 0.001, 1e6, 0.01, 3, "", "x"})});
  }

  // Exposure: the mode, its value or film speed, the aperture and shutter
  // in the box, then the white balance.
  {
    ExposureRowWidgets& exposure = panel.exposureRows;
    // The index is kept as in the lens section. White balance is added after the group, so it
    // stands below an inline box.
    const size_t header = panel.rows.size();
    row({cameraLabel(box, "Exposure mode"), w.exposureMode});
    exposure.filmSpeed = {indentedLabel(box, "Film speed (ISO)"),
                          field({&CameraOptionsWidgets::iso, "camISO", 1.0, 1e6, 1.0, 3, "", ""})};
    row({exposure.filmSpeed[0], exposure.filmSpeed[1]}, exposureRow(ExposureRow::FilmSpeed));
    exposure.exposureValue = {indentedLabel(box, "Exposure value"),
                              field({&CameraOptionsWidgets::exposureValue, "camExposureValue", -1000.0, 1000.0,
                                     0.025, 3, "", ""})};
    row({exposure.exposureValue[0], exposure.exposureValue[1]}, exposureRow(ExposureRow::ExposureValue));
    auto [grid, toggle] = advancedGroup(kExposureGroup, "Exposure", "Exposure");
    panel.rows[header].cells[2] = toggle;
    boxRow(*grid, {cameraLabel(box, "F-Number"),
                   field({&CameraOptionsWidgets::fNumber, "camFNumber", 0.001, 1e6, 0.025, 3, "f ", ""})});
    exposure.shutterSpeed = {cameraLabel(box, "Shutter speed"), field({&CameraOptionsWidgets::shutterSpeed,
                                                                       "camShutterSpeed", 0.001, 1e6, 1.0, 3,
                                                                       "1/", ""})};
    boxRow(*grid, {exposure.shutterSpeed[0], exposure.shutterSpeed[1]}, exposureRow(ExposureRow::ShutterSpeed));
    w.whiteBalance = new TirselColorButton(&box);
    exposure.whiteBalance = {indentedLabel(box, "White balance"), w.whiteBalance};
    row({exposure.whiteBalance[0], exposure.whiteBalance[1]}, exposureRow(ExposureRow::WhiteBalance));
  }

  // Motion blur: the post-processing's switch and, in the box, its
  // exposure time.
  {
    auto* motionBlur = new QCheckBox(windowText("Motion blur (Post)"), &box);
    // In the third state isChecked() is true as well, so the options toggle is shown there too.
    motionBlur->setTristate(true);
    w.motionBlur = motionBlur;
    row({motionBlur});
    auto [grid, toggle] = advancedGroup(kMotionBlurGroup, "Motion Blur (Post)", "Motion Blur");
    panel.rows[panel.rows.size() - 2].cells[2] = toggle;
    w.motionBlurOptions = toggle;
    // bindOptionsButtonSwitch reacts when the switch changes; a layout pass sets the visibility of
    // the header's cells anew. Without this condition the pass would show the toggle while the
    // motion blur is off.
    whileChecked(toggle, motionBlur);
    w.motionBlurTimeLabel = cameraLabel(box, "Exposure time");
    // The kit's spin box: the link to the post-processing option sets it up.
    auto* motionBlurTime = new TirselDoubleSpinBox(&box);
    motionBlurTime->setRange(0.001, 0.1);
    motionBlurTime->setSuffix(windowText(" s"));
    motionBlurTime->setMinimumWidth(kNarrowestCell);
    w.motionBlurTime = motionBlurTime;
    boxRow(*grid, {w.motionBlurTimeLabel, motionBlurTime});
  }

  // Depth of field and tilt and shift apply to a perspective lens only.
  {
    w.dof = cameraSwitch(box, "Depth of field");
    row({w.dof}, perspective);
    auto [grid, toggle] = advancedGroup(kDepthOfFieldGroup, "Depth of Field", "Depth of Field", perspective);
    panel.rows[panel.rows.size() - 2].cells[2] = toggle;
    // The focus can also be picked in the viewport.
    const QString focusTip = windowText("Ctrl+Alt+LB click to change in viewport.");
    QLabel* focusLabel = cameraLabel(box, "Focus distance");
    QWidget* focusField =
        field({&CameraOptionsWidgets::focusDistance, "camFocusDistance", 0.0, 10000.0, 1.0, 3, "", ""});
    focusLabel->setToolTip(focusTip);
    focusField->setToolTip(focusTip);
    boxRow(*grid, {focusLabel, focusField});
    w.apertureOverride = cameraSwitch(box, "Aperture size");
    boxRow(*grid, {w.apertureOverride, field({&CameraOptionsWidgets::apertureSize, "camApertureSizeMM", 0.0,
                                              200.0, 0.2, 3, "", " mm"})});
    whileChecked(w.apertureSize, w.apertureOverride);
    boxRow(*grid, {cameraLabel(box, "Center bias"), field({&CameraOptionsWidgets::centerBias, "camDofCenterBias",
                                                           -1.0, 1.0, 0.001, 3, "", ""})});
    boxRow(*grid, {cameraLabel(box, "Anisotropy"),
                   field({&CameraOptionsWidgets::anisotropy, "camDofAniso", -0.9, 0.9, 0.001, 3, "", ""})});
    w.blades = cameraSwitch(box, "Blades");
    auto* bladeCount = new TirselIntSpinBox(&box);
    bladeCount->setRange(2, 12);
    bladeCount->setSuffix(windowText(" sides"));
    w.bladeCount = bladeCount;
    panel.resettable.emplace_back(bladeCount, QByteArray("camDofNumSides"));
    boxRow(*grid, {w.blades, bladeCount});
    w.bladeRotationLabel = indentedLabel(box, "Rotation");
    boxRow(*grid, {w.bladeRotationLabel, field({&CameraOptionsWidgets::bladeRotation, "camDofRotation", 0.0,
                                                360.0, 0.5, 3, "", " \u00b0"})});
    for (QWidget* cell :
         {static_cast<QWidget*>(bladeCount), w.bladeRotationLabel, static_cast<QWidget*>(w.bladeRotation)})
      whileChecked(cell, w.blades);
  }

  {
    w.tiltCorrection = cameraSwitch(box, "Automatic vertical tilt correction");
    row({w.tiltCorrection}, perspective);
    auto [grid, toggle] = advancedGroup(kTiltShiftGroup, "Tilt && Shift", "Tilt & Shift", perspective);
    panel.rows[panel.rows.size() - 2].cells[2] = toggle;
    // Vertical and horizontal columns share the width.
    boxRow(*grid, {nullptr, centredLabel(box, "Vertical"), centredLabel(box, "Horizontal")});
    boxRow(*grid, {cameraLabel(box, "Tilt"),
                   field({&CameraOptionsWidgets::vertTilt, "camVertTilt", -1000.0, 1000.0, 0.01, 3, "", ""}),
                   field({&CameraOptionsWidgets::horTilt, "camHorTilt", -1000.0, 1000.0, 0.01, 3, "", ""})});
    boxRow(*grid,
           {cameraLabel(box, "Shift"),
            field({&CameraOptionsWidgets::vertShift, "camVertShift", -1000.0, 1000.0, 0.01, 3, "", ""}),
            field({&CameraOptionsWidgets::horShift, "camHorShift", -1000.0, 1000.0, 0.01, 3, "", ""})});
    grid->setColumnStretch(1, 50);
    grid->setColumnStretch(2, 50);
  }

  {
    w.clipping = cameraSwitch(box, "Camera clipping");
    row({w.clipping});
    auto [grid, toggle] = advancedGroup(kClippingGroup, "Clipping", "Clipping planes");
    panel.rows[panel.rows.size() - 2].cells[2] = toggle;
    w.clippingOptions = toggle;
    whileChecked(toggle, w.clipping);
    boxRow(*grid, {cameraLabel(box, "Near"), field({&CameraOptionsWidgets::clipNear, "camClipNear", 0.0,
                                                    kClipLimit, 1.0, 3, "", ""})});
    boxRow(*grid, {cameraLabel(box, "Far"), field({&CameraOptionsWidgets::clipFar, "camClipFar", 0.0,
                                                   kClipLimit, 1.0, 3, "", ""})});
  }

  for (const auto& [spin, key] : panel.resettable) restoreResetValueOnRightClick(*spin);
  return panel;
}

void restoreResetValueOnRightClick(QAbstractSpinBox& spin) {
  // The widget kit's boxes restore their default on a right click
  // themselves; setResetValue gives them the value.
  if (dynamic_cast<TirselDoubleSpinBox*>(&spin) != nullptr || dynamic_cast<TirselIntSpinBox*>(&spin) != nullptr) return;
  spin.setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(&spin, &QWidget::customContextMenuRequested, &spin, [spin = &spin] {
    // The value is read at the moment of the click, so setResetValue may come after this call and
    // may be repeated. Until it has run the property is invalid and the click does nothing.
    const QVariant reset = spin->property(kResetValueProperty);
    if (!reset.isValid()) return;
    // setValue keeps the number within the box's range and emits valueChanged if it differs from
    // the present one, so a reset is announced like another change of the box.
    if (auto* real = qobject_cast<QDoubleSpinBox*>(spin))
      real->setValue(reset.toDouble());
    else if (auto* whole = qobject_cast<QSpinBox*>(spin))
      whole->setValue(reset.toInt());
  });
}

// Serves both kinds of box: the property is what a plain box's right click reads, defaultValue
// what a kit box uses itself. An invalid value removes the property and becomes 0 as the kit's
// default.
void setResetValue(QAbstractSpinBox& spin, const QVariant& value) {
  spin.setProperty(kResetValueProperty, value);
  if (auto* real = dynamic_cast<TirselDoubleSpinBox*>(&spin))
    real->defaultValue = value.toDouble();
  else if (auto* whole = dynamic_cast<TirselIntSpinBox*>(&spin))
    whole->defaultValue = value.toInt();
}

// Mode 0 shows none of these rows, mode 1 film speed, shutter speed and white balance, mode 2
// exposure value and white balance.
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

// Rebuilds the main grid from the recorded rows, so it can be repeated when a choice or the place
// of the boxes changes. The result is the number of grid rows used, and thus the first free row
// below the options.
int layoutCameraOptions(const CameraOptionsPanel& panel, bool dialogs) {
  // Comes first because it may click the lens toggle, and finishAdvancedGroup reads that toggle's
  // state further down.
  followLensMode(panel);
  // A widget accepts a new layout once the old one is gone. Deleting a layout leaves its widgets
  // alive as children of the box. A freshly built box has no layout yet, and deleting null does
  // nothing.
  delete panel.box->layout();
  auto* grid = new QGridLayout(panel.box);
  grid->setSpacing(kSectionSpacing);
  // setSpacing sets both directions, so the narrower horizontal value has to come after it.
  grid->setHorizontalSpacing(2);
  grid->setContentsMargins(10, 0, 10, 10);
  int gridRow = 0;
  for (const CameraOptionsPanel::Row& row : panel.rows) {
    const bool shown = !row.shown || row.shown();
    if (row.advancedGroup >= 0) {
      finishAdvancedGroup(panel, static_cast<size_t>(row.advancedGroup), shown, dialogs, *grid, gridRow);
      continue;
    }
    // Comes before the skip, because the cells of a row left out are still children of the box and
    // would stay visible where they last were.
    showRowCells(panel, row, shown);
    if (!shown) continue;
    for (int cell = 0; cell < static_cast<int>(row.cells.size()); ++cell) {
      QWidget* widget = row.cells[static_cast<size_t>(cell)];
      if (widget == nullptr) continue;
      // A switch alone on its row takes the row's width, but for its toggle.
      const bool alone = cell == 0 && row.cells[1] == nullptr;
      // The depth of field switch has its toggle in cell 2, so it spans 2 columns and leaves the
      // third free. Without a toggle it would span 3, and a label beside a field gets 1. A toggle
      // hidden by its condition still counts.
      const int span = alone ? (row.cells[2] == nullptr ? 3 : 2) : 1;
      // The white balance's swatch keeps to the right of its column.
      const Qt::Alignment align = widget == panel.widgets.whiteBalance ? Qt::AlignRight : Qt::Alignment();
      grid->addWidget(widget, gridRow, cell, 1, span, align);
    }
    ++gridRow;
  }
  // These cells got their place when the panel was built. Their visibility is set even while a box
  // is closed, so it is right once the box opens.
  for (const CameraOptionsPanel::Row& row : panel.boxRows) showRowCells(panel, row, !row.shown || row.shown());
  return gridRow;
}

// Takes the scene's present values as the reset values. The keys have to be the exact property
// names, since property() gives an invalid value for an unknown one.
void refreshCameraOptionsResetValues(const CameraOptionsPanel& panel, const SceneProps& scene) {
  for (const auto& [spin, key] : panel.resettable) setResetValue(*spin, scene.property(key.constData()));
}
