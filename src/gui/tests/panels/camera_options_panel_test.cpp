#include "gui/panels/camera/camera_options_panel.h"
#include "gui/widgets/render/resolution_combo_box.h"
#include "gui/widgets/buttons/adv_setting_button.h"
#include "gui/widgets/colour/color_button.h"
#include "gui/widgets/layout/side_bar.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/buttons/rollout_button.h"
#include "gui/widgets/layout/tab.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "gui/panels/side_pages.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPoint>
#include <QSpinBox>
#include <QStackedWidget>
#include <QWheelEvent>
#include <QApplication>

#include <vector>

#include "gui_test_app.h"
#include "main_window_fixture.h"
#include "props/scene_props.h"

namespace {

// A right click in the text of the number field `box`, as the mouse gives it.
void rightClickIn(QAbstractSpinBox& box) {
  auto* text = box.findChild<QLineEdit*>();
  ASSERT_NE(text, nullptr);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, QPointF(2, 2), text->mapToGlobal(QPointF(2, 2)), Qt::RightButton,
                      type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(text, &click);
  }
}

class CameraOptionsPanelTest : public gui_test::GuiTest {
 protected:
  CameraOptionsPanelTest() : tab(makeSidePageTab(page, QStringLiteral("Camera"), true)), panel(buildCameraOptionsPanel(tab)) {
    bindCameraOptions(scene, panel.widgets,
                      {[this](const QByteArray& key, const QVariant& value, bool camera) {
                         steps.push_back(key + (camera ? " camera" : ""));
                         scene.setProperty(key.constData(), value);
                       },
                       [this] { layoutCameraOptions(panel, dialogs); }, {}, {},
                       [this](bool held) { steps.push_back(held ? "hold" : "release"); }});
    layoutCameraOptions(panel, dialogs);
    page.show();
  }
  // The grid row of a laid-out widget; -1 when it is not in the grid.
  int gridRowOf(QWidget* widget) const {
    auto* grid = static_cast<QGridLayout*>(panel.box->layout());
    const int index = grid->indexOf(widget);
    if (index < 0) return -1;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    return row;
  }
  bool laidOut(QWidget* widget) const { return gridRowOf(widget) >= 0 && !widget->isHidden(); }
  // A toggle as the window answers its click: the box shows or hides
  // inline, the dialog opens or closes.
  void clickToggle(size_t group) {
    const AdvancedCameraGroup& parts = panel.advanced[group];
    parts.button->click();
    layoutCameraOptions(panel, dialogs);
  }
  TirselGroupBox& box(size_t group) const { return *qobject_cast<TirselGroupBox*>(panel.advanced[group].groupBox); }

  QWidget page;
  TirselTab& tab;
  SceneProps scene;
  bool dialogs = false;
  CameraOptionsPanel panel;
  std::vector<QByteArray> steps;
};

// The rows follow the camera type and the lens mode: an orthographic
// camera has its width and no lens rows, a lens by field of view no focal
// length and no lens toggle.
TEST_F(CameraOptionsPanelTest, TheRowsFollowTheCameraTypeAndTheLensMode) {
  const CameraOptionsWidgets& w = panel.widgets;
  QAbstractButton* lensToggle = panel.advanced[kSensorGroup].button;
  struct LayoutCase {
    int typeIndex;
    int lensIndex;
    std::vector<QWidget*> shown;
    std::vector<QWidget*> hidden;
  };
  const std::vector<LayoutCase> cases{
      {0, 0, {w.lensMode, w.focalLength, lensToggle}, {w.orthoWidth, w.fov}},
      {0, 1, {w.lensMode, w.fov}, {w.orthoWidth, w.focalLength, lensToggle}},
      {1, 1, {w.orthoWidth}, {w.lensMode, w.fov, w.focalLength, lensToggle, panel.advanced[kSensorGroup].groupBox}},
  };
  for (const LayoutCase& c : cases) {
    w.lensMode->setCurrentIndex(c.lensIndex);
    w.cameraType->setCurrentIndex(c.typeIndex);
    for (QWidget* widget : c.shown) EXPECT_TRUE(laidOut(widget)) << c.typeIndex << c.lensIndex;
    for (QWidget* widget : c.hidden) EXPECT_FALSE(laidOut(widget)) << c.typeIndex << c.lensIndex;
  }
  EXPECT_EQ(scene.camType(), 5);
  // Rows keep their section order, without gaps: the resolution's folded
  // box keeps its row below the preset.
  EXPECT_EQ(gridRowOf(w.resolutionPreset), 0);
  EXPECT_EQ(gridRowOf(w.resolutionToggle), 0);
  EXPECT_EQ(gridRowOf(panel.advanced[kResolutionGroup].groupBox), 1);
  EXPECT_EQ(gridRowOf(w.cameraType), 2);
  EXPECT_EQ(gridRowOf(w.orthoWidth), 3);
  EXPECT_EQ(gridRowOf(w.exposureMode), 4);
}

// Angles show the degree sign itself, not its two UTF-8 bytes read as
// Latin-1 ("\u00c2\u00b0").
TEST_F(CameraOptionsPanelTest, AnglesCarryTheDegreeSign) {
  EXPECT_EQ(panel.widgets.fov->suffix(), QStringLiteral(" \u00b0"));
  EXPECT_EQ(panel.widgets.bladeRotation->suffix(), QStringLiteral(" \u00b0"));
}

// Each exposure mode shows its rows, labels with their fields, from the
// start and on every change: the value or film speed below the mode, the
// shutter speed in the box, the white balance after it.
TEST_F(CameraOptionsPanelTest, TheExposureRowsFollowTheExposureMode) {
  const CameraOptionsWidgets& w = panel.widgets;
  const ExposureRowWidgets& rows = panel.exposureRows;
  struct ExposureCase {
    int mode;  // -1: as built
    bool exposureValue, physical, whiteBalance;
  };
  for (const ExposureCase& c : {ExposureCase{-1, false, false, false}, ExposureCase{1, false, true, true},
                                ExposureCase{2, true, false, true}, ExposureCase{0, false, false, false}}) {
    if (c.mode >= 0) w.exposureMode->setCurrentIndex(c.mode);
    for (QWidget* cell : rows.exposureValue) EXPECT_EQ(laidOut(cell), c.exposureValue) << c.mode;
    for (QWidget* cell : rows.filmSpeed) EXPECT_EQ(laidOut(cell), c.physical) << c.mode;
    for (QWidget* cell : rows.shutterSpeed) EXPECT_EQ(!cell->isHidden(), c.physical) << c.mode;
    for (QWidget* cell : rows.whiteBalance) EXPECT_EQ(laidOut(cell), c.whiteBalance) << c.mode;
    EXPECT_EQ(laidOut(w.iso), c.physical) << c.mode;
    EXPECT_EQ(laidOut(w.whiteBalance), c.whiteBalance) << c.mode;
    // The F-number stays in the box in every mode.
    EXPECT_EQ(w.fNumber->parentWidget(), panel.advanced[kExposureGroup].groupBox);
    EXPECT_FALSE(w.fNumber->isHidden()) << c.mode;
  }
  EXPECT_EQ(steps, (std::vector<QByteArray>{"camExposureMode", "camExposureMode", "camExposureMode"}));
}

// A field its switch hides stays hidden through a new layout; the depth of
// field's box goes with an orthographic camera and comes back as it was.
TEST_F(CameraOptionsPanelTest, SwitchedFieldsShowOnlyWithTheirSwitch) {
  const CameraOptionsWidgets& w = panel.widgets;
  EXPECT_TRUE(w.bladeCount->isHidden());
  EXPECT_TRUE(w.apertureSize->isHidden());
  w.blades->click();
  EXPECT_EQ(steps, std::vector<QByteArray>{"camDofPolygonal camera"});
  EXPECT_FALSE(w.bladeCount->isHidden());
  clickToggle(kDepthOfFieldGroup);
  EXPECT_TRUE(laidOut(&box(kDepthOfFieldGroup)));
  w.cameraType->setCurrentIndex(1);
  EXPECT_FALSE(laidOut(&box(kDepthOfFieldGroup)));
  EXPECT_FALSE(laidOut(w.dof));
  w.cameraType->setCurrentIndex(0);
  EXPECT_TRUE(laidOut(&box(kDepthOfFieldGroup)));
  EXPECT_FALSE(w.bladeCount->isHidden());
  EXPECT_TRUE(w.apertureSize->isHidden());
}

// Depth of field and tilt and shift are for a perspective lens; exposure,
// motion blur and clipping stay for both types.
TEST_F(CameraOptionsPanelTest, AnOrthographicCameraHasNoDepthOfFieldOrTiltRows) {
  const CameraOptionsWidgets& w = panel.widgets;
  const std::vector<QWidget*> perspectiveOnly{w.lensMode, w.dof, w.tiltCorrection,
                                              panel.advanced[kDepthOfFieldGroup].button,
                                              panel.advanced[kTiltShiftGroup].button};
  const std::vector<QWidget*> everyType{w.exposureMode, w.clipping, w.motionBlur,
                                        panel.advanced[kExposureGroup].button};
  for (const int typeIndex : {1, 0}) {
    w.cameraType->setCurrentIndex(typeIndex);
    for (QWidget* widget : perspectiveOnly) EXPECT_EQ(laidOut(widget), typeIndex == 0) << typeIndex;
    for (QWidget* widget : everyType) EXPECT_TRUE(laidOut(widget)) << typeIndex;
  }
}

// Inline, each toggle shows its box in the row below its header, across
// the three columns and without its title; the dialogs stay shut.
TEST_F(CameraOptionsPanelTest, InlineBoxesOpenBelowTheirHeaders) {
  panel.widgets.lensMode->setCurrentIndex(0);
  panel.widgets.motionBlur->click();
  panel.widgets.clipping->click();
  // The header row of each group: the row of its toggle.
  for (size_t group = 0; group < panel.advanced.size(); ++group) {
    SCOPED_TRACE(group);
    const AdvancedCameraGroup& parts = panel.advanced[group];
    EXPECT_TRUE(laidOut(parts.button));
    EXPECT_TRUE(parts.groupBox->isHidden());
    clickToggle(group);
    ASSERT_TRUE(laidOut(parts.groupBox));
    EXPECT_GT(gridRowOf(parts.groupBox), gridRowOf(parts.button));
    auto* grid = static_cast<QGridLayout*>(panel.box->layout());
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(parts.groupBox), &row, &column, &rows, &columns);
    EXPECT_EQ(columns, 3);
    EXPECT_TRUE(box(group).title().isEmpty());
    EXPECT_EQ(box(group).layout()->contentsMargins(), QMargins(17, 0, 0, 0));
    EXPECT_FALSE(parts.dialog->isVisible());
    clickToggle(group);
    EXPECT_TRUE(parts.groupBox->isHidden());
  }
}

// In dialog mode each box sits titled in its own dialog, which shows
// while its toggle is on; back inline, the box returns to its row.
TEST_F(CameraOptionsPanelTest, DialogModePutsEachBoxInItsDialog) {
  dialogs = true;
  panel.widgets.lensMode->setCurrentIndex(0);
  layoutCameraOptions(panel, dialogs);
  const std::array<const char*, 7> titles{"Resolution",         "Sensor & Lens", "Exposure", "Depth of Field",
                                          "Motion Blur (Post)", "Tilt & Shift",  "Clipping"};
  for (size_t group = 0; group < panel.advanced.size(); ++group) {
    SCOPED_TRACE(group);
    const AdvancedCameraGroup& parts = panel.advanced[group];
    EXPECT_EQ(parts.groupBox->parentWidget(), parts.dialog);
    EXPECT_FALSE(parts.dialog->isVisible());
    EXPECT_EQ(parts.dialog->windowTitle(), QLatin1String(titles[group]));
    EXPECT_EQ(box(group).title().remove(QStringLiteral("&&")), QString::fromLatin1(titles[group]).remove('&'));
    EXPECT_EQ(box(group).layout()->contentsMargins(), QMargins(10, 35, 10, 10));
    parts.button->setChecked(true);
    layoutCameraOptions(panel, dialogs);
    EXPECT_TRUE(parts.dialog->isVisible());
    EXPECT_TRUE(parts.groupBox->isVisible());
  }
  dialogs = false;
  layoutCameraOptions(panel, dialogs);
  for (const AdvancedCameraGroup& parts : panel.advanced) {
    EXPECT_EQ(parts.groupBox->parentWidget(), panel.box);
    EXPECT_FALSE(parts.dialog->isVisible());
  }
}

// The lens toggle closes and goes in field-of-view mode, and opens again
// when the focal length is back.
TEST_F(CameraOptionsPanelTest, TheLensToggleWaitsOutTheFieldOfViewMode) {
  QAbstractButton& toggle = *panel.advanced[kSensorGroup].button;
  panel.widgets.lensMode->setCurrentIndex(0);
  clickToggle(kSensorGroup);
  ASSERT_TRUE(toggle.isChecked());
  panel.widgets.lensMode->setCurrentIndex(1);
  EXPECT_FALSE(toggle.isChecked());
  EXPECT_TRUE(toggle.isHidden());
  EXPECT_TRUE(toggle.property("CheckedBeforeChangingToFOV").toBool());
  EXPECT_TRUE(panel.advanced[kSensorGroup].groupBox->isHidden());
  panel.widgets.lensMode->setCurrentIndex(0);
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_FALSE(toggle.isHidden());
  EXPECT_FALSE(toggle.property("CheckedBeforeChangingToFOV").toBool());
  EXPECT_TRUE(laidOut(panel.advanced[kSensorGroup].groupBox));
}

// The rollout folds the options away and back.
TEST_F(CameraOptionsPanelTest, TheRolloutFoldsTheOptions) {
  ASSERT_TRUE(panel.rollout->isChecked());
  EXPECT_EQ(panel.rollout->text(), QStringLiteral("Current camera options"));
  panel.rollout->click();
  EXPECT_TRUE(panel.box->isHidden());
  panel.rollout->click();
  EXPECT_FALSE(panel.box->isHidden());
}

TEST_F(CameraOptionsPanelTest, ARightClickRestoresTheResetValueTheSceneGave) {
  scene.setCamFov(50.0);
  scene.setCamDofNumSides(7);
  refreshCameraOptionsResetValues(panel, scene);
  panel.widgets.fov->setValue(70.0);
  panel.widgets.bladeCount->setValue(4);
  rightClickIn(*panel.widgets.fov);
  rightClickIn(*panel.widgets.bladeCount);
  EXPECT_DOUBLE_EQ(panel.widgets.fov->value(), 50.0);
  EXPECT_EQ(panel.widgets.bladeCount->value(), 7);
}

// The window's panel: the button below the rows on every layout.
class MainWindowCameraOptions : public gui_test::MainWindowTest {};

TEST_F(MainWindowCameraOptions, TheRegenerateButtonGoesBelowTheRowsOfEveryLayout) {
  TirselMainWindow& window = makeWindow(scriptedSeams());
  const MainWindowPanelWidgets& parts = window.panelWidgets();
  QAbstractButton* regenerate = parts.cameraPanel.widgets.regenerateDisplacement;
  ASSERT_NE(regenerate, nullptr);
  EXPECT_EQ(regenerate->objectName(), "interfaceButton");
  const auto rowOf = [&parts](QWidget* widget) {
    auto* grid = static_cast<QGridLayout*>(parts.cameraPanel.box->layout());
    int row = -1, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
    return std::pair{row, columns};
  };
  const auto [before, span] = rowOf(regenerate);
  EXPECT_EQ(span, 3);
  parts.cameraPanel.widgets.cameraType->setCurrentIndex(1);
  EXPECT_LT(rowOf(regenerate).first, before);
  EXPECT_GT(rowOf(regenerate).first, rowOf(parts.cameraPanel.widgets.clipping).first);
}

// The Camera page scrolls its options in the kit's tab page.
TEST_F(MainWindowCameraOptions, TheCameraPageIsAScrollingTabPage) {
  TirselMainWindow& window = makeWindow(scriptedSeams());
  const MainWindowPanelWidgets& parts = window.panelWidgets();
  auto* pages = qobject_cast<QStackedWidget*>(parts.leftSideBar);
  ASSERT_NE(pages, nullptr);
  auto* tab = pages->widget(parts.cameraOptionsPage)->findChild<TirselTab*>();
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(tab->scrollable);
  EXPECT_EQ(tab->objectName(), "sideTab");
  EXPECT_TRUE(tab->firstPageLayout()->parentWidget()->isAncestorOf(parts.cameraPanel.box));
  // Turning the wheel over a choice scrolls the page, not the choice.
  QComboBox* type = parts.cameraPanel.widgets.cameraType;
  const int before = type->currentIndex();
  QWheelEvent turn(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(type, &turn);
  EXPECT_FALSE(turn.isAccepted());
  EXPECT_EQ(type->currentIndex(), before);
}

// The window answers the toggles: inline they fold their boxes in place;
// with the dialogs setting on, the same click opens the group's dialog
// beside its toggle, and leaving the Camera page or switching the setting
// closes them all.
TEST_F(MainWindowCameraOptions, TheTogglesOpenTheBoxesInlineOrAsDialogs) {
  TirselMainWindow& window = makeWindow(scriptedSeams());
  window.finishInitialization();
  window.show();
  const CameraOptionsPanel& panel = window.panelWidgets().cameraPanel;
  const AdvancedCameraGroup& exposure = panel.advanced[kExposureGroup];
  exposure.button->click();
  EXPECT_TRUE(exposure.groupBox->isVisible());
  EXPECT_TRUE(panel.box->isAncestorOf(exposure.groupBox));
  EXPECT_FALSE(exposure.dialog->isVisible());

  props.setAdvCamParamsDialogs(true);
  EXPECT_FALSE(exposure.button->isChecked());
  EXPECT_EQ(exposure.groupBox->parentWidget(), exposure.dialog);
  exposure.button->click();
  ASSERT_TRUE(exposure.dialog->isVisible());
  EXPECT_TRUE(panel.widgets.fNumber->isVisible());
  const QPoint toggleAt = exposure.button->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(exposure.dialog->frameGeometry().left(), toggleAt.x() + exposure.button->width() + 5);

  // Unchecking the clipping closes its open dialog and hides its toggle.
  const AdvancedCameraGroup& clipping = panel.advanced[kClippingGroup];
  panel.widgets.clipping->click();
  ASSERT_TRUE(clipping.button->isVisible());
  clipping.button->click();
  ASSERT_TRUE(clipping.dialog->isVisible());
  panel.widgets.clipping->click();
  EXPECT_FALSE(clipping.dialog->isVisible());
  EXPECT_FALSE(clipping.button->isVisible());

  auto* left = qobject_cast<QStackedWidget*>(window.panelWidgets().leftSideBar);
  left->setCurrentIndex(1);
  EXPECT_FALSE(exposure.dialog->isVisible());
  EXPECT_FALSE(exposure.button->isChecked());
  left->setCurrentIndex(0);
  exposure.button->click();
  ASSERT_TRUE(exposure.dialog->isVisible());
  props.setAdvCamParamsDialogs(false);
  EXPECT_FALSE(exposure.dialog->isVisible());
  EXPECT_FALSE(exposure.button->isChecked());
  EXPECT_TRUE(panel.box->isAncestorOf(exposure.groupBox));
  EXPECT_TRUE(exposure.groupBox->isHidden());
}

// Once the window is set up, a right click on a field restores the
// settings it started with.
TEST_F(MainWindowCameraOptions, TheStartSettingsAreTheResetValuesBeforeAnyScene) {
  host.sceneProps().setCamFov(45.0);
  TirselMainWindow& window = makeWindow(scriptedSeams());
  window.finishInitialization();
  QDoubleSpinBox* fov = window.panelWidgets().cameraPanel.widgets.fov;
  ASSERT_NE(fov, nullptr);
  fov->setValue(80.0);
  rightClickIn(*fov);
  EXPECT_DOUBLE_EQ(fov->value(), 45.0);
}

// Saved as the defaults, the settings become what a right click on a
// field restores; a failed save keeps the reset values.
TEST_F(MainWindowCameraOptions, SavedDefaultsAreWhatARightClickRestores) {
  TirselMainWindow& window = makeWindow(scriptedSeams());
  QDoubleSpinBox* fov = window.panelWidgets().cameraPanel.widgets.fov;
  ASSERT_NE(fov, nullptr);
  QAction* save = nullptr;
  for (QAction* entry : window.mainMenuBar()->actions()[1]->menu()->actions())
    if (entry->text() == "Save Scene Settings as Default") save = entry;
  ASSERT_NE(save, nullptr);
  host.sceneProps().setCamFov(40.0);
  boxAnswers = {QMessageBox::Yes};
  save->trigger();
  host.sceneProps().setCamFov(60.0);
  host.saveSucceeds = false;
  boxAnswers = {QMessageBox::Yes, QMessageBox::Ok};
  save->trigger();
  rightClickIn(*fov);
  EXPECT_DOUBLE_EQ(fov->value(), 40.0);
}

}  // namespace

namespace {

// At the side bar's width every row of the options shows whole: the
// clipping planes' wide range and the long switch texts once pushed the box
// past the page's right edge.
TEST_F(CameraOptionsPanelTest, TheOptionsFitTheSideBarsWidth) {
  // With every switch on and every box open inline.
  for (QAbstractButton* on : {panel.widgets.motionBlur, panel.widgets.clipping, panel.widgets.dof,
                              panel.widgets.blades, panel.widgets.apertureOverride})
    on->click();
  for (size_t group = 0; group < panel.advanced.size(); ++group) clickToggle(group);
  page.resize(TirselSideBar::kPanelWidth, 1400);
  QApplication::processEvents();
  EXPECT_LE(panel.box->minimumSizeHint().width(), page.width());
  const int right = panel.box->mapTo(&page, QPoint(panel.box->width(), 0)).x();
  EXPECT_LE(right, page.width());
}

}  // namespace
