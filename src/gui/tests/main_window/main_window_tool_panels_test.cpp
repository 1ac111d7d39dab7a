// The launcher's camera, view filter and headset panels, the grid overlay
// window, the placement windows and the transform dialogs as the window
// builds them: each control reaches the application or its setting.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

#include <string>
#include <vector>

#include "gui/panels/camera/camera_tool_panel.h"
#include "gui/panels/render/render_controls.h"
#include "gui/panels/tools/transform_tool_dialogs.h"
#include "gui/widgets/values/slider.h"
#include "gui/widgets/buttons/tool_group.h"
#include "main_window_fixture.h"

namespace {

// Each test starts with a fresh main window already on screen. The base fixture supplies what the
// tests compare against: `props` for settings, `host` for application state and `calls` for the
// requests the window sent.
class MainWindowToolPanels : public gui_test::MainWindowTest {
 protected:
  // The window is shown before the test body runs because Qt reports a child widget as visible
  // only while its ancestors are shown too.
  MainWindowToolPanels() : window(makeWindow()) { window.show(); }

  const MainWindowPanelWidgets& panels() const { return window.panelWidgets(); }
  // Sends a press with no release, so what these tests rely on must happen on the press itself.
  // sendEvent delivers at once, and the effects can be checked on the next line without running an
  // event loop.
  static void rightPress(QWidget& widget) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), widget.mapToGlobal(QPointF(2, 2)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
  }
  // Goes straight to the given widget whatever has the focus. The event carries no text, so a
  // digit sent this way stands for a key press and not for typed input.
  static void pressKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&widget, &press);
  }

  // Hides the base fixture's owning member of the same name, which other tests reset. This one is
  // a plain reference to the window that makeWindow() returned and owns nothing.
  TirselMainWindow& window;
};

TEST_F(MainWindowToolPanels, PickFocusPointIsATheCameraPanelsToolInTheToolGroup) {
  const CameraToolPanelWidgets& camera = panels().toolPanels.camera;
  const RenderControlWidgets& tools = panels().render;
  ASSERT_NE(camera.pickFocus, nullptr);
  // Both panels hold the same QAction object, so its checked state cannot differ between the
  // toolbar and the tool group.
  EXPECT_EQ(camera.pickFocus, tools.pickFocus);
  EXPECT_NE(camera.bar->widgetForAction(camera.pickFocus), nullptr);
  // Starting from another tool makes the switch observable: the current tool goes from 2 to 9, and
  // the move action loses its check mark without being touched.
  tools.move->trigger();
  ASSERT_EQ(props.currentTool(), 2);
  camera.pickFocus->trigger();
  EXPECT_EQ(props.currentTool(), 9);
  EXPECT_FALSE(tools.move->isChecked());
  EXPECT_TRUE(camera.pickFocus->isChecked());
  // Unchecking it leaves no tool; a tool chosen elsewhere unchecks it.
  camera.pickFocus->trigger();
  EXPECT_EQ(props.currentTool(), 0);
  camera.pickFocus->trigger();
  // The tool is changed through the setting here and not through an action, which checks the other
  // direction: the actions follow the property.
  props.setCurrentTool(3);
  EXPECT_FALSE(camera.pickFocus->isChecked());
  EXPECT_TRUE(tools.rotate->isChecked());
  for (const char* text : {"Toggle auto-exposure", "Pick Focus Point", "Grid Overlay"}) {
    bool found = false;
    // Matching by text and not by position lets the toolbar be reordered without breaking this
    // check.
    for (const QAction* action : camera.bar->actions()) found = found || action->text() == QLatin1String(text);
    EXPECT_TRUE(found) << text;
  }
  ASSERT_NE(camera.exposureBias, nullptr);
  EXPECT_EQ(camera.exposureBias->label->text(), "Exposure Bias");
  EXPECT_EQ(camera.autoExposureClamp->label->text(), "Auto-exposure clamp");
}

TEST_F(MainWindowToolPanels, TheViewFiltersSwitchTheGizmosPartlyCheckedCountingAsOn) {
  const ViewFilterWidgets& filter = panels().toolPanels.viewFilter;
  ASSERT_NE(filter.lightGizmos, nullptr);
  // Both boxes have to start checked, because the cases below rely on each new state differing
  // from the one before. Setting a check box to the state it already has emits nothing, and no
  // call would be recorded.
  EXPECT_EQ(filter.lightGizmos->checkState(), Qt::Checked);
  EXPECT_EQ(filter.cameraGizmos->checkState(), Qt::Checked);
  struct GizmoCase {
    QCheckBox* box;
    Qt::CheckState state;
    const char* call;
  };
  // The order is part of the test. The light box goes from checked to partly checked to unchecked,
  // and the camera box from checked to unchecked to partly checked. Going from checked to partly
  // checked still sends "lights on", although the lights were on already.
  for (const GizmoCase& c : std::vector<GizmoCase>{{filter.lightGizmos, Qt::PartiallyChecked, "lights on"},
                                                   {filter.lightGizmos, Qt::Unchecked, "lights off"},
                                                   {filter.cameraGizmos, Qt::Unchecked, "cameras off"},
                                                   {filter.cameraGizmos, Qt::PartiallyChecked, "cameras on"}}) {
    calls.gizmos.clear();
    c.box->setCheckState(c.state);
    EXPECT_EQ(calls.gizmos, std::vector<std::string>{c.call}) << c.call;
  }
  // Its key switches the light gizmos between off and on.
  QAction* key = window.commandAction(56);
  ASSERT_NE(key, nullptr);
  calls.gizmos.clear();
  key->trigger();
  key->trigger();
  EXPECT_EQ(calls.gizmos, (std::vector<std::string>{"lights on", "lights off"}));
}

TEST_F(MainWindowToolPanels, ARightClickOnGridOverlayOpensItsWindowAndTurnsTheOverlayOn) {
  const NavigationWidgets& grid = panels().navigation;
  // A toolbar makes its own button for each plain action. The right press has to reach that
  // button, since the action itself receives no mouse events.
  QWidget* button = panels().toolPanels.camera.bar->widgetForAction(grid.gridOverlay);
  ASSERT_NE(button, nullptr);
  ASSERT_FALSE(host.grid.enabled);
  // From an overlay that is off, one press does two things: it opens the window and switches the
  // overlay on. The second press further down undoes just the first of these.
  rightPress(*button);
  EXPECT_TRUE(grid.gridPanel->isVisible());
  EXPECT_TRUE(grid.gridOverlay->isChecked());
  EXPECT_TRUE(host.grid.enabled);
  // Closing the window leaves the overlay on.
  rightPress(*button);
  EXPECT_FALSE(grid.gridPanel->isVisible());
  EXPECT_TRUE(host.grid.enabled);
  auto* title = grid.gridPanel->findChild<QGroupBox*>(QStringLiteral("toolBox"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->title(), "Grid Overlay");
  // The size is compared exactly, so a change to the layout of the box has to be made here as
  // well.
  EXPECT_EQ(title->size(), QSize(220, 120));
  // Widths stay odd whichever way they are entered.
  for (const auto& [typed, shown] : std::vector<std::pair<int, int>>{{8, 7}, {15, 15}, {2, 1}, {5, 5}}) {
    grid.gridLineWidth->setValue(typed);
    EXPECT_EQ(grid.gridLineWidth->value(), shown) << typed;
    EXPECT_EQ(host.grid.lineWidth, shown) << typed;
  }
}

TEST_F(MainWindowToolPanels, ThePlacementWindowsWriteTheirSettingsAndPassKeysOn) {
  const PlaceLightsWidgets& lights = panels().placeLights;
  const PlaceDecalsWidgets& decals = panels().placeDecals;
  ASSERT_NE(lights.panel, nullptr);
  ASSERT_NE(decals.panel, nullptr);
  EXPECT_EQ(lights.panel->width(), 260);
  EXPECT_EQ(decals.panel->width(), 260);
  struct TypeCase {
    const char* item;
    std::string request;
  };
  // Disc and Rectangle send the same middle number, 7, and differ in the last one, 1 against 0.
  // The number in an item's label is therefore not what is sent. Comparing the whole list also
  // proves that one choice sends one request.
  for (const TypeCase& c : std::vector<TypeCase>{{"Disc (5)", "1 7 1"}, {"Rectangle (4)", "1 7 0"}, {"IES (7)", "1 6 0"}}) {
    calls.objectsNew.clear();
    lights.lightType->setCurrentIndex(lights.lightType->findText(QString::fromLatin1(c.item)));
    EXPECT_EQ(calls.objectsNew, std::vector<std::string>{c.request}) << c.item;
  }
  lights.orientMode->setCurrentIndex(lights.orientMode->findText(QStringLiteral("Toward reflection")));
  EXPECT_EQ(props.placeLightsOrientMode(), 4);
  // Rotation wraps past either end.
  lights.rotation->setValue(360.0);
  lights.rotation->stepBy(1);
  EXPECT_EQ(lights.rotation->value(), -360.0);
  EXPECT_EQ(props.placeLightsRotation(), -360.0f);
  // A change from elsewhere moves the box without writing back.
  props.setPlaceLightsDistance(42.0f);
  EXPECT_EQ(lights.distance->value(), 42.0);
  // isHidden() reads the widget's own flag, so these checks hold even while the placement window
  // itself is closed. isVisible() would be false in that case whatever the snap button did.
  EXPECT_TRUE(lights.snapDistance->isHidden());
  lights.snap->click();
  EXPECT_FALSE(lights.snapDistance->isHidden());
  EXPECT_EQ(lights.snapDistance->value(), 10.0);
  EXPECT_TRUE(props.placeLightsSnapOn());

  // The fraction is cut off and not rounded: 3.9 is stored as 3, not 4.
  decals.rotationStep->setValue(3.9);
  EXPECT_EQ(props.placeDecalsRotationStep(), 3);
  EXPECT_GE(decals.sizeStep->minimum(), 1.0);
  // The click turns the option off, which shows that it starts on. Setting the property afterwards
  // has to tick the box again.
  decals.parentToTarget->click();
  EXPECT_FALSE(props.placeDecalsParentToTarget());
  props.setPlaceDecalsParentToTarget(true);
  EXPECT_TRUE(decals.parentToTarget->isChecked());

  // Keys reaching a placement window drive the viewport's tools.
  calls.navigationKeys.clear();
  pressKey(*lights.panel, Qt::Key_Escape, Qt::NoModifier);
  pressKey(*decals.panel, Qt::Key_W, Qt::NoModifier);
  // The recorded text holds the key's number, and the order is the order of sending: Escape from
  // the lights window, then W from the decals window.
  EXPECT_EQ(calls.navigationKeys,
            (std::vector<std::string>{"press " + std::to_string(Qt::Key_Escape), "press " + std::to_string(Qt::Key_W)}));
}

TEST_F(MainWindowToolPanels, TheTransformDialogsTakeTheirSizeTitleAndUndoKeys) {
  const TransformToolDialogWidgets& dialogs = panels().toolDialogs;
  const std::vector<std::pair<int, const char*>> titled{
      {TransformToolDialogWidgets::kMoveDialog, "Translate: World"},
      {TransformToolDialogWidgets::kRotateDialog, "Rotate: World"},
      {TransformToolDialogWidgets::kScaleDialog, "Scale: World"}};
  for (const auto& [which, title] : titled) {
    // The same index picks the dialog, its field group and its close button, so these arrays have
    // to keep one common order.
    const auto index = static_cast<size_t>(which);
    EXPECT_EQ(dialogs.dialogs[index]->size(), QSize(220, 163)) << title;
    EXPECT_EQ(dialogs.fields.groups[index].box->title(), QString::fromLatin1(title));
    EXPECT_NE(dialogs.closeButtons[index], nullptr) << title;
    // One row per axis.
    auto* grid = qobject_cast<QGridLayout*>(dialogs.fields.groups[index].box->layout());
    ASSERT_NE(grid, nullptr);
    // The third value must be the widget at row 2, column 1, which ties the row number to the axis
    // number.
    EXPECT_EQ(grid->indexOf(dialogs.fields.groups[index].values[2]),
              grid->indexOf(grid->itemAtPosition(2, 1)->widget()));
  }
  // Undo and Redo in a focused field go to the application, which undoes;
  // other keys stay the field's.
  QDoubleSpinBox* field = dialogs.fields.groups[0].values[0];
  calls.navigationKeys.clear();
  // Four keys are sent and two are expected. Ctrl+Z and Ctrl+Shift+Z are passed on; 5 and Alt+Z
  // are not, so Z without Ctrl is not enough. The record leaves out modifiers, which is why both
  // entries read the same.
  pressKey(*field, Qt::Key_Z, Qt::ControlModifier);
  pressKey(*field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  pressKey(*field, Qt::Key_5, Qt::NoModifier);
  pressKey(*field, Qt::Key_Z, Qt::AltModifier);
  EXPECT_EQ(calls.navigationKeys,
            (std::vector<std::string>{"press " + std::to_string(Qt::Key_Z), "press " + std::to_string(Qt::Key_Z)}));
  const QWidget* pivot = dialogs.dialogs[TransformToolDialogWidgets::kPivotDialog];
  // The pivot dialog opens at the height of its buttons alone and grows to the height of its rows
  // once the movement button is clicked.
  EXPECT_EQ(pivot->size(), QSize(220, TransformToolDialogs::kPivotButtonsHeight));
  ASSERT_NE(dialogs.pivotMovement, nullptr);
  dialogs.pivotMovement->click();
  EXPECT_EQ(pivot->height(), TransformToolDialogs::kPivotRowsHeight);
  // The first index is the axis, with 1 for Y, and the second picks the button, with 0 for the
  // minimum.
  EXPECT_EQ(dialogs.pivotAxisButtons[1][0]->toolTip(), "Minimum bounding box value on Y axis");
}

TEST_F(MainWindowToolPanels, UntickingASnapKindHidesItsStepAndStepsItsFieldsByATenth) {
  const SnappingControls& snap = panels().snapping;
  const TransformToolDialogWidgets& dialogs = panels().toolDialogs;
  // The snapping dialog has to be open, or the step box would count as invisible before anything
  // was unticked.
  snap.dialog->show();
  ASSERT_TRUE(snap.rotateValue->isVisible());
  snap.rotate->click();
  EXPECT_FALSE(snap.rotateValue->isVisible());
  EXPECT_FALSE(props.snapRotationEnabled());
  // With snapping off, the setting reads 0.1 and the rotate fields step by 0.1. The chosen step is
  // not lost: ticking the box again brings back 15 in both places.
  EXPECT_FLOAT_EQ(props.snapRotationValue(), 0.1f);
  for (const QDoubleSpinBox* field : dialogs.fields.groups[1].values) EXPECT_DOUBLE_EQ(field->singleStep(), 0.1);
  snap.rotate->click();
  EXPECT_TRUE(snap.rotateValue->isVisible());
  EXPECT_TRUE(props.snapRotationEnabled());
  EXPECT_FLOAT_EQ(props.snapRotationValue(), 15.0f);
  for (const QDoubleSpinBox* field : dialogs.fields.groups[1].values) EXPECT_DOUBLE_EQ(field->singleStep(), 15.0);
  // A new translate step moves the translate and pivot fields' arrows.
  snap.translateValue->setValue(2.5);
  EXPECT_DOUBLE_EQ(dialogs.fields.groups[0].values[0]->singleStep(), 2.5);
  EXPECT_DOUBLE_EQ(dialogs.fields.pivotValues[2]->singleStep(), 2.5);
  // Its close button puts it away.
  for (QPushButton* button : snap.dialog->findChildren<QPushButton*>())
    if (button->toolTip() == QLatin1String("Close")) button->click();
  EXPECT_FALSE(snap.dialog->isVisible());
}

TEST_F(MainWindowToolPanels, TheHeadsetPanelStartsAndStopsTheSessionInItsEyeMode) {
  const HeadsetPanelWidgets& headset = panels().toolPanels.headset;
  ASSERT_NE(headset.sessionButton, nullptr);
  EXPECT_EQ(headset.session->text(), "Start VR Session");
  // Compared as float because 0.1f widened to double is not equal to 0.1, so an exact comparison
  // of doubles would depend on which of the two the box was given.
  EXPECT_FLOAT_EQ(static_cast<float>(headset.resolutionMultiplier->minimum()), 0.1f);
  EXPECT_EQ(headset.resolutionMultiplier->maximum(), 1.0);
  EXPECT_TRUE(props.xrRotationSnap());
  // Choosing the eye mode must not start anything, so the property stays 0. The session button
  // then turns the choice into mode 2, and a second click returns it to 0.
  headset.stereo->click();
  EXPECT_EQ(props.virtualReality(), 0);
  headset.sessionButton->click();
  EXPECT_EQ(props.virtualReality(), 2);
  EXPECT_EQ(headset.session->text(), "Stop VR Session");
  headset.sessionButton->click();
  EXPECT_EQ(props.virtualReality(), 0);
  // The slider's moves reach the setting as the spin box's do.
  ASSERT_NE(headset.resolutionSlider, nullptr);
  // Emitting the signal directly tests the connection to the setting without simulating a drag.
  // The slider's own value is not changed by this.
  Q_EMIT headset.resolutionSlider->valueChanged(0.5);
  EXPECT_FLOAT_EQ(props.xrResolutionMultiplier(), 0.5f);
}

}  // namespace
