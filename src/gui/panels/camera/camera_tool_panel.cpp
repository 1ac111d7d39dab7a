/*
 * Builds two tool panels and ties the controls of the first to post-processing options. Both
 * builders get their frame, row layout and group box from buildToolPanelFrame, then add their
 * controls and store the pointers in the caller's record. linkCameraToolPanel reads that record,
 * so it has to run after buildCameraToolPanel; a pointer still null then simply gets no link.
 */
#include "gui/panels/camera/camera_tool_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QToolBar>
#include <QVBoxLayout>

#include "gui/panels/camera/grid_overlay_panel.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/panels/tools/tool_panels.h"
#include "gui/widgets/values/tristate_check_box.h"
#include "props/kldx_property.h"

namespace {

// Appends the row to `rows`, so the order of calls is the order on screen. The layout is tested
// first because QWidget::layout() is null for a widget without one.
TirselDoubleSliderSpinner* panelSliderSpinner(QWidget& panel, QVBoxLayout& rows, const char* caption) {
  auto* row = new TirselDoubleSliderSpinner(windowText(caption), &panel, false);
  if (QLayout* layout = row->layout()) layout->setContentsMargins(4, 0, 4, 0);
  rows.addWidget(row);
  return row;
}

}  // namespace

QWidget* buildCameraToolPanel(QWidget& window, CameraToolPanelWidgets& camera, NavigationWidgets& navigation) {
  QVBoxLayout* rows = nullptr;
  QGroupBox* box = nullptr;
  QWidget* panel = buildToolPanelFrame(window, "Camera", rows, box);
  auto* bar = new QToolBar(box);
  bar->setMovable(false);
  camera.bar = bar;
  camera.autoExposure = newIconAction(*bar, "Toggle auto-exposure", QStringLiteral(":/res/icons/auto_EV.svg"));
  camera.autoExposure->setCheckable(true);
  bar->addAction(camera.autoExposure);
  // The icon's path is stored as a property as well as loaded into the icon, so a change of
  // picture has to be made in both strings.
  camera.pickFocus = new QAction(QIcon(QStringLiteral(":/res/icons/pick_focus_point.svg")),
                                 toolText("Pick Focus Point"), bar);
  camera.pickFocus->setProperty(kIconPathProperty, QStringLiteral(":/res/icons/pick_focus_point.svg"));
  camera.pickFocus->setCheckable(true);
  bar->addAction(camera.pickFocus);
  // Adds its own action to the bar, which puts it after the two above. The overlay's window
  // becomes a child of `window`, not of this panel, and its other controls go to `navigation`.
  camera.gridColor = buildGridOverlayPanel(*bar, window, navigation);
  rows->addWidget(bar);
  camera.exposureBias = panelSliderSpinner(*panel, *rows, "Exposure Bias");
  camera.autoExposureClamp = panelSliderSpinner(*panel, *rows, "Auto-exposure clamp");
  return panel;
}

// Each option is looked up by name on its own: a missing option or control drops that one link and
// leaves the others in place.
void linkCameraToolPanel(PropertyUILinksManager& links, const CameraToolPanelWidgets& camera,
                         kldx::PropertyList& postProcessing) {
  if (kldx::Property* option = postProcessing.find("auto_exposure"); option && camera.autoExposure) {
    // An action is neither a label nor an editor widget, so both pointers stay null, the kind is
    // None, and the action is set separately.
    UIData row(nullptr, nullptr, UIDataKind::None, KeepLabelText | DisableInsteadOfHide);
    row.action = camera.autoExposure;
    links.linkUIData(row, option);
  }
  if (kldx::Property* option = postProcessing.find("exposure"); option && camera.exposureBias)
    links.linkUIData(UIData(camera.exposureBias->label, camera.exposureBias, UIDataKind::DoubleSliderSpinner,
                            KeepLabelText | DisableInsteadOfHide),
                     option);
  // The clamp only means something with auto-exposure on: hidden without it.
  if (kldx::Property* option = postProcessing.find("auto_exposure_clamp"); option && camera.autoExposureClamp)
    links.linkUIData(UIData(camera.autoExposureClamp->label, camera.autoExposureClamp,
                            UIDataKind::DoubleSliderSpinner, KeepLabelText),
                     option);
}

QWidget* buildViewFilterPanel(QWidget& window, ViewFilterWidgets& filter) {
  QVBoxLayout* rows = nullptr;
  QGroupBox* box = nullptr;
  QWidget* panel = buildToolPanelFrame(window, "View filter", rows, box);
  // Captures `box` and `rows` by value, so it has to come after buildToolPanelFrame has set them;
  // earlier it would copy null pointers.
  const auto gizmoBox = [box, rows](const char* text, const char* toolTip) {
    auto* check = new TirselTristateCheckBox(box);
    check->setText(windowText(text));
    check->setToolTip(windowText(toolTip));
    check->setTristate(true);
    check->setCheckState(Qt::Checked);
    rows->addWidget(check);
    return check;
  };
  filter.lightGizmos = gizmoBox("Light Gizmos", "When enabled, draws a gizmo for lights in the scene.");
  filter.cameraGizmos = gizmoBox("Camera Gizmos", "When enabled, draws a gizmo for cameras in the scene.");
  return panel;
}
