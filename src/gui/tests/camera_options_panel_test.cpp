#include "gui/camera_options_panel.h"
#include "gui/widgets/resolution_combo_box.h"
#include "gui/widgets/color_button.h"
#include "gui/widgets/side_bar.h"
#include "gui/widgets/tab.h"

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
  CameraOptionsPanelTest() : panel(buildCameraOptionsPanel(page)) {
    bindCameraOptions(scene, panel.widgets,
                      {[this](const QByteArray& key, const QVariant& value, bool camera) {
                         steps.push_back(key + (camera ? " camera" : ""));
                         scene.setProperty(key.constData(), value);
                       },
                       [this] { layoutCameraOptions(panel); }, {}, {}});
    layoutCameraOptions(panel);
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

  QWidget page;
  SceneProps scene;
  CameraOptionsPanel panel;
  std::vector<QByteArray> steps;
};

// The rows follow the camera type and the lens mode: an orthographic
// camera has its width and no lens rows, a lens by field of view no focal
// length.
TEST_F(CameraOptionsPanelTest, TheRowsFollowTheCameraTypeAndTheLensMode) {
  const CameraOptionsWidgets& w = panel.widgets;
  struct LayoutCase {
    int typeIndex;
    int lensIndex;
    std::vector<QWidget*> shown;
    std::vector<QWidget*> hidden;
  };
  const std::vector<LayoutCase> cases{
      {0, 0, {w.lensMode, w.filmGate, w.focalLength, w.zoomFactor}, {w.orthoWidth, w.fov}},
      {0, 1, {w.lensMode, w.fov}, {w.orthoWidth, w.filmGate, w.focalLength}},
      {1, 1, {w.orthoWidth}, {w.lensMode, w.fov, w.filmGate, w.focalLength, w.zoomFactor}},
  };
  for (const LayoutCase& c : cases) {
    w.lensMode->setCurrentIndex(c.lensIndex);
    w.cameraType->setCurrentIndex(c.typeIndex);
    for (QWidget* widget : c.shown) EXPECT_TRUE(laidOut(widget)) << c.typeIndex << c.lensIndex;
    for (QWidget* widget : c.hidden) EXPECT_FALSE(laidOut(widget)) << c.typeIndex << c.lensIndex;
  }
  EXPECT_EQ(scene.camType(), 5);
  // Rows keep their section order, without gaps.
  EXPECT_EQ(gridRowOf(w.resolutionPreset), 0);
  EXPECT_EQ(gridRowOf(w.cameraType), 1);
  EXPECT_EQ(gridRowOf(w.orthoWidth), 2);
  EXPECT_EQ(gridRowOf(w.exposureMode), 3);
}

// Each exposure mode lays out its rows, labels with their fields, from the
// start and on every change.
// Angles show the degree sign itself, not its two UTF-8 bytes read as
// Latin-1 ("\u00c2\u00b0").
TEST_F(CameraOptionsPanelTest, AnglesCarryTheDegreeSign) {
  EXPECT_EQ(panel.widgets.fov->suffix(), QStringLiteral(" \u00b0"));
  EXPECT_EQ(panel.widgets.bladeRotation->suffix(), QStringLiteral(" \u00b0"));
}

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
    for (QWidget* cell : rows.shutterSpeed) EXPECT_EQ(laidOut(cell), c.physical) << c.mode;
    for (QWidget* cell : rows.whiteBalance) EXPECT_EQ(laidOut(cell), c.whiteBalance) << c.mode;
    EXPECT_EQ(laidOut(w.iso), c.physical) << c.mode;
    EXPECT_EQ(laidOut(w.whiteBalance), c.whiteBalance) << c.mode;
    EXPECT_TRUE(laidOut(w.fNumber)) << c.mode;
  }
  EXPECT_EQ(steps, (std::vector<QByteArray>{"camExposureMode", "camExposureMode", "camExposureMode"}));
}

// A field its switch hides stays hidden through a new layout.
TEST_F(CameraOptionsPanelTest, SwitchedFieldsShowOnlyWithTheirSwitch) {
  const CameraOptionsWidgets& w = panel.widgets;
  EXPECT_TRUE(w.bladeCount->isHidden());
  EXPECT_TRUE(w.apertureSize->isHidden());
  w.blades->click();
  EXPECT_EQ(steps, std::vector<QByteArray>{"camDofPolygonal camera"});
  EXPECT_FALSE(w.bladeCount->isHidden());
  // An orthographic camera has no depth of field: the switched fields go
  // with their rows, and come back with the perspective camera.
  w.cameraType->setCurrentIndex(1);
  EXPECT_TRUE(w.bladeCount->isHidden());
  EXPECT_TRUE(w.apertureSize->isHidden());
  w.cameraType->setCurrentIndex(0);
  EXPECT_FALSE(w.bladeCount->isHidden());
  EXPECT_TRUE(w.apertureSize->isHidden());
}

// Depth of field and tilt and shift are for a perspective lens; exposure
// and clipping stay for both types.
TEST_F(CameraOptionsPanelTest, AnOrthographicCameraHasNoDepthOfFieldOrTiltRows) {
  const CameraOptionsWidgets& w = panel.widgets;
  const std::vector<QWidget*> perspectiveOnly{w.dof,        w.focusDistance, w.centerBias, w.anisotropy,
                                              w.blades,     w.tiltCorrection, w.vertTilt,  w.horShift};
  const std::vector<QWidget*> everyType{w.exposureMode, w.fNumber, w.clipping, w.clipNear};
  for (const int typeIndex : {1, 0}) {
    w.cameraType->setCurrentIndex(typeIndex);
    for (QWidget* widget : perspectiveOnly) EXPECT_EQ(laidOut(widget), typeIndex == 0) << typeIndex;
    for (QWidget* widget : everyType) EXPECT_TRUE(laidOut(widget)) << typeIndex;
  }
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
  EXPECT_GT(rowOf(regenerate).first, rowOf(parts.cameraPanel.widgets.clipFar).first);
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
  EXPECT_GE(tab->firstPageLayout()->indexOf(parts.cameraPanel.box), 0);
  // Turning the wheel over a choice scrolls the page, not the choice.
  QComboBox* type = parts.cameraPanel.widgets.cameraType;
  const int before = type->currentIndex();
  QWheelEvent turn(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(type, &turn);
  EXPECT_FALSE(turn.isAccepted());
  EXPECT_EQ(type->currentIndex(), before);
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
  page.resize(TirselSideBar::kPanelWidth, 900);
  QApplication::processEvents();
  EXPECT_LE(panel.box->minimumSizeHint().width(), page.width());
  const int right = panel.box->mapTo(&page, QPoint(panel.box->width(), 0)).x();
  EXPECT_LE(right, page.width());
}

}  // namespace
