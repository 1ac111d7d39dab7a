// The Camera page's options: the advanced camera groups in their dialogs
// or folding boxes, the reset values of the camera's fields, the length
// units of the scene and the "Regenerate displacement" button.

#include "gui/main_window/window_side_pages.h"

#include <QMainWindow>
#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QPushButton>

#include <vector>

#include "gui/main_window/main_window_texts.h"
#include "gui/panels/main_window_panels.h"
#include "gui/main_window/window_host.h"
#include "gui/panels/camera/camera_options_panel.h"
#include "gui/panels/lights/placement_panels.h"
#include "gui/panels/tools/transform_snapping.h"
#include "gui/transform_panel.h"
#include "gui/unit_suffix.h"
#include "props/app_props.h"
#include "props/scene_props.h"

void WindowSidePages::toggleAdvancedCameraOptions(QWidget* dialog, QWidget* groupBox, QAbstractButton* button) {
  if (!props.advCamParamsDialogs()) {
    if (groupBox != nullptr) groupBox->setVisible(groupBox->isHidden());
    return;
  }
  if (dialog == nullptr) return;
  if (dialog->isVisible()) {
    dialog->hide();
    return;
  }
  dialog->show();
  if (groupBox != nullptr) groupBox->show();
  // Sized for its box now that the box shows, before it is placed.
  dialog->adjustSize();
  dialog->activateWindow();
  if (button != nullptr) placeBesideButton(*dialog, *button);
  std::vector<QWidget*> others;
  const AdvancedCameraGroups& groups = panelParts.advancedCamera;
  for (size_t i = 0; i < groups.size(); ++i)
    if (i != kMotionBlurGroup) others.push_back(groups[i].dialog);
  stackBelowOverlaps(*dialog, others);
}

void WindowSidePages::onOptionTabChanged(int tabIdx) {
  if (!props.advCamParamsDialogs() || tabIdx == panelParts.cameraOptionsPage) return;
  closeAdvancedCameraDialogs();
}

void WindowSidePages::closeAdvancedCameraDialogs() {
  // Unchecked rather than clicked: a click would open a dialog its group
  // hides (an orthographic camera's lens) or that a new mode asks for.
  for (const AdvancedCameraGroup& group : panelParts.advancedCamera) {
    if (group.button == nullptr || !group.button->isChecked()) continue;
    group.button->setChecked(false);
    if (group.dialog != nullptr) group.dialog->hide();
    if (group.groupBox != nullptr) group.groupBox->hide();
  }
}

void WindowSidePages::rebuildCameraOptions(bool rebuild) {
  const CameraOptionsPanel& panel = panelParts.cameraPanel;
  if (panel.box == nullptr) return;
  const int rows = layoutCameraOptions(panel, props.advCamParamsDialogs());
  QAbstractButton*& regenerate = panelParts.cameraPanel.widgets.regenerateDisplacement;
  if (!rebuild && regenerate == nullptr) {
    auto* button = new QPushButton(windowText("Regenerate displacement"), panel.box);
    button->setObjectName(QStringLiteral("interfaceButton"));
    button->setToolTip(windowText("Updates mesh tessellation for the current viewpoint and\nrecalculates "
                                  "displacement if any mesh changed."));
    regenerate = button;
  }
  if (regenerate != nullptr && regenerate->parentWidget() == panel.box)
    static_cast<QGridLayout*>(panel.box->layout())->addWidget(regenerate, rows + 1, 0, 1, 3);
}

void WindowSidePages::refreshCameraOptions() {
  const SceneProps& scene = host.sceneProps();
  refreshCameraOptionsResetValues(panelParts.cameraPanel, scene);
  // The navigation panel's move speed and eye height are reset as the
  // camera's fields are; the eye height field shows its share of the
  // avatar height, so that share is what it gets back.
  if (QDoubleSpinBox* speed = panelParts.navigation.moveSpeed; speed != nullptr)
    setResetValue(*speed, scene.camMoveSpeed());
  if (QDoubleSpinBox* eye = panelParts.navigation.eyeHeight; eye != nullptr)
    setResetValue(*eye, scene.camAvatarHeight() * kFieldFromEyeHeight);
}

void WindowSidePages::onAdvCamParamsDialogs() {
  closeAdvancedCameraDialogs();
  rebuildCameraOptions(true);
}

void WindowSidePages::onRenderMetersScaleChanged(double value) {
  const QString suffix = unitSuffixForMetersScale(value);
  std::vector<QDoubleSpinBox*> lengths(panelParts.snapping.translateFields.begin(),
                                       panelParts.snapping.translateFields.end());
  const auto& readout = panelParts.transformPanel.groups[0].values;
  lengths.insert(lengths.end(), readout.begin(), readout.end());
  const auto& pivot = panelParts.transformPanel.pivotValues;
  lengths.insert(lengths.end(), pivot.begin(), pivot.end());
  lengths.push_back(panelParts.snapping.translateValue);
  const CameraOptionsWidgets& camera = panelParts.cameraPanel.widgets;
  lengths.insert(lengths.end(), {camera.orthoWidth, camera.focusDistance, camera.clipNear, camera.clipFar});
  for (QDoubleSpinBox* field : lengths)
    if (field != nullptr) field->setSuffix(suffix);

  // A distance field starts at one scene step: 1 cm for lights, 10 cm for
  // the snap distances.
  const auto scaleDistance = [&suffix](QDoubleSpinBox* field, float distance, double minimumShare) {
    if (field == nullptr) return;
    field->setMinimum(static_cast<double>(distance) * minimumShare);
    field->setValue(static_cast<double>(distance));
    field->setSingleStep(static_cast<double>(distance));
    field->setSuffix(suffix);
  };
  scaleDistance(panelParts.placeLights.distance, static_cast<float>(0.01 / value), 1.0);
  const auto snapDistance = static_cast<float>(0.1 / value);
  scaleDistance(panelParts.placeLights.snapDistance, snapDistance, 0.1);
  scaleDistance(panelParts.placeDecals.snapDistance, snapDistance, 0.1);
}

void WindowSidePages::regenerateDisplacement() {
  QAbstractButton* button = panelParts.cameraPanel.widgets.regenerateDisplacement;
  if (button == nullptr) return;
  const QString text = button->text();
  button->setText(windowText("...updating meshes..."));
  button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1 }").arg(window.widget().palette().color(QPalette::Highlight).name()));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);  // the busy text shows
  button->setText(text);
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: transparent } QPushButton:hover { "
                                       "background-color: %1 }")
                            .arg(window.widget().palette().color(QPalette::BrightText).name()));
  host.updateTessellationForView();
}
