/*
 * Builds the translate, rotate, scale and pivot dialogs on a plain window and drives their fields
 * and buttons, while a recorder writes down each edit as text. Input travels from a widget through
 * TransformToolDialogs to the recorder, and updates travel the other way and must record nothing.
 * Three hooks supply the local or world space, receive the place of a closed dialog and count size
 * adjustments. The snapping test adds TransformSnapping, which works on the very same field
 * widgets.
 */
#include "gui/panels/tools/transform_tool_dialogs.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLayout>

#include <memory>
#include <vector>

#include "gui/widgets/buttons/kit_buttons.h"
#include "gui_test_app.h"
#include "transform_edits_recorder.h"
#include "props/app_props.h"

namespace {

// Declaration order carries the set-up: the window exists before the widgets built on it, and
// `dialogs` comes last because it refers to the widgets and the recorder, and its hooks to the
// members before it.
class TransformToolDialogsTest : public gui_test::GuiTest {
 protected:
  // The dialogs are connected once for all tests. The window is shown so that a child dialog's own
  // hidden flag decides whether it is seen.
  TransformToolDialogsTest() : built(buildTransformToolDialogs(window)) {
    dialogs.connectDialogs();
    window.show();
  }
  QWidget& dialog(int which) { return *built.dialogs[static_cast<size_t>(which)]; }
  QDoubleSpinBox& field(int row, int axis) {
    return *built.fields.groups[static_cast<size_t>(row)].values[static_cast<size_t>(axis)];
  }

  QWidget window;
  TransformToolDialogWidgets built;
  gui_test::TransformEditsRecorder recorder;
  bool local = false;
  // Starts at a place no test moves a dialog to, so a hook that never ran cannot pass for one that
  // did.
  QPoint stored{-1, -1};
  int adjusted = 0;
  TransformToolDialogs dialogs{built, recorder,
                               TransformToolDialogs::Hooks{[this] { return local; },
                                                           [this](QPoint at) { stored = at; }, [this] { ++adjusted; }}};
};

TEST_F(TransformToolDialogsTest, TheDialogsStartHiddenWithTheirTitlesAndFields) {
  const std::vector<QString> titles{"Translate: World", "Rotate: World", "Scale: World"};
  for (size_t row = 0; row < titles.size(); ++row) {
    const TransformPanelWidgets::Group& group = built.fields.groups[row];
    EXPECT_EQ(group.box->title(), titles[row]);
    EXPECT_EQ(group.box->objectName(), "toolBox");
    EXPECT_EQ(group.box->layout()->contentsMargins(), QMargins(10, 35, 10, 10));
    // The kit's close button sits over the box's top right corner.
    ASSERT_NE(qobject_cast<TirselCloseButton*>(built.closeButtons[row]), nullptr);
    EXPECT_EQ(built.closeButtons[row]->objectName(), "closeButton");
    EXPECT_EQ(built.closeButtons[row]->parentWidget(), built.dialogs[row]);
    EXPECT_TRUE(built.dialogs[row]->isHidden());
    // Row 2 is the scale, whose neutral value is 1; translation and rotation start from 0.
    EXPECT_DOUBLE_EQ(group.values[0]->value(), row == 2 ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(group.values[2]->singleStep(), 0.1);
  }
  EXPECT_EQ(built.fields.pivotGroup->title(), "Translate pivot: World");
  for (QWidget* row : built.pivotAxisRows) EXPECT_TRUE(row->isHidden());
  // Compares addresses: the snapping part must hold the same widgets as the dialogs, or the steps
  // it sets would never reach the visible fields.
  EXPECT_EQ(built.snapping.translateFields[1], &field(0, 1));
  EXPECT_EQ(built.snapping.pivotFields[2], built.fields.pivotValues[2]);
  EXPECT_DOUBLE_EQ(built.snapping.rotateValue->value(), 15.0);
  EXPECT_TRUE(built.snapping.scale->isChecked());
  EXPECT_FALSE(built.snapping.vertex->isChecked());
}

// A typed value is one edit of its own; the pivot field's too.
TEST_F(TransformToolDialogsTest, ATypedValueIsOneEditOfTheSelection) {
  field(TransformFieldEditing::kRotateRow, 2).setValue(45.0);
  built.fields.pivotValues[0]->setValue(-2.5);
  // A scale of 0 is raised to 0.001, both in the recorded edit and in the field, so an object
  // cannot be flattened to nothing.
  field(TransformFieldEditing::kScaleRow, 1).setValue(0.0);
  // Calls read "value row axis number", with the pivot as row 3. Each change has its own begin and
  // finish, so three typed values make three separate edits.
  EXPECT_EQ(recorder.calls, (std::vector<QString>{"begin", "value 1 2 45", "finish", "begin", "value 3 0 -2.5",
                                                  "finish", "begin", "value 2 1 0.001", "finish"}));
  EXPECT_DOUBLE_EQ(field(TransformFieldEditing::kScaleRow, 1).value(), 0.001);
}

TEST_F(TransformToolDialogsTest, ThePivotButtonsMoveThePivotsToTheSelectionsBoxes) {
  struct PivotButtonCase {
    const char* name;
    QAbstractButton* button;
    bool zUp;
    bool local;
    const char* call;
  };
  const auto axis = [this](size_t a, size_t place) { return built.pivotAxisButtons[a][place]; };
  // Fractions run from 0 to 1 across the box, and -1 leaves an axis alone: Y minimum gives "-1 0
  // -1". Bottom centre puts 0 on the up axis, so zUp decides between "0.5 0.5 0" and "0.5 0 0.5".
  // Only the axis buttons follow the space hook; the others send world 0 in either space.
  const std::vector<PivotButtonCase> cases{
      {"bottom centre, Z up", built.pivotToBottomCenter, true, false, "pivots 0.5 0.5 0 mask 0 world 0"},
      {"bottom centre, Y up", built.pivotToBottomCenter, false, true, "pivots 0.5 0 0.5 mask 0 world 0"},
      {"centre", built.pivotToCenter, true, true, "pivots 0.5 0.5 0.5 mask 0 world 0"},
      {"reset", built.pivotReset, true, false, "pivots 0 0 0 mask 1 world 0"},
      {"Y minimum, world", axis(1, 0), true, false, "pivots -1 0 -1 mask 0 world 1"},
      {"X centre, local", axis(0, 1), true, true, "pivots 0.5 -1 -1 mask 0 world 0"},
      {"Z maximum, world", axis(2, 2), false, false, "pivots -1 -1 1 mask 0 world 1"},
  };
  for (const PivotButtonCase& c : cases) {
    recorder.calls.clear();
    recorder.zUp = c.zUp;
    local = c.local;
    // The counter runs on through the loop, so each case compares with its own start: one click,
    // one adjustment.
    const int before = adjusted;
    c.button->click();
    EXPECT_EQ(recorder.calls, std::vector<QString>{QString::fromLatin1(c.call)}) << c.name;
    EXPECT_EQ(adjusted, before + 1) << c.name;
  }
}

TEST_F(TransformToolDialogsTest, PivotMovementShowsTheAxisRowsInTheTallerDialog) {
  QWidget& pivot = dialog(TransformToolDialogWidgets::kPivotDialog);
  EXPECT_EQ(pivot.maximumHeight(), TransformToolDialogs::kPivotButtonsHeight);
  // A switch, not a one-off: the first click opens the taller form and the second returns to the
  // first height. Neither touches the selection, so the recorder stays empty.
  built.pivotMovement->click();
  EXPECT_EQ(pivot.maximumHeight(), TransformToolDialogs::kPivotRowsHeight);
  for (QWidget* row : built.pivotAxisRows) EXPECT_FALSE(row->isHidden());
  EXPECT_EQ(adjusted, 1);
  built.pivotMovement->click();
  EXPECT_EQ(pivot.maximumHeight(), TransformToolDialogs::kPivotButtonsHeight);
  for (QWidget* row : built.pivotAxisRows) EXPECT_TRUE(row->isHidden());
  EXPECT_TRUE(recorder.calls.empty());
}

// Closing a dialog keeps its place for the next one to open at.
TEST_F(TransformToolDialogsTest, ClosingADialogHidesItAndStoresItsPlace) {
  for (int which : {TransformToolDialogWidgets::kRotateDialog, TransformToolDialogWidgets::kPivotDialog}) {
    QWidget& shown = dialog(which);
    // Each dialog gets its own x, so a place left over from the previous pass cannot satisfy the
    // check.
    shown.move(40 + which, 60);
    shown.show();
    built.closeButtons[static_cast<size_t>(which)]->click();
    EXPECT_TRUE(shown.isHidden());
    EXPECT_EQ(stored, shown.pos());
  }
}

// Updates show the readout without reporting edits, titled by the space.
TEST_F(TransformToolDialogsTest, TheReadoutFillsTheFieldsWithoutEditing) {
  // Setting a spin box from code emits valueChanged just as typing does, so the update has to keep
  // its own changes from being reported as edits.
  dialogs.update(1, {1, 2, 3}, {0, 90, 0}, {1, 1, 2}, {0.5f, 0, 0}, true);
  EXPECT_DOUBLE_EQ(field(0, 2).value(), 3.0);
  EXPECT_DOUBLE_EQ(field(1, 1).value(), 90.0);
  EXPECT_DOUBLE_EQ(built.fields.pivotValues[0]->value(), 0.5);
  EXPECT_EQ(built.fields.groups[0].box->title(), "Translate: Local");
  EXPECT_TRUE(recorder.calls.empty());
}

// The snapping dialog steps the dialogs' fields while its kind is ticked.
TEST_F(TransformToolDialogsTest, TheSnapDialogStepsTheDialogFields) {
  AppProps props;
  TransformSnapping snapping(props, built.snapping);
  // Connected and applied before any value is changed, so the new translate step of 2.5 reaches
  // the fields at once, the pivot's included.
  snapping.connectDialog();
  snapping.applySnapping(true);
  built.snapping.translateValue->setValue(2.5);
  EXPECT_DOUBLE_EQ(field(0, 0).singleStep(), 2.5);
  EXPECT_DOUBLE_EQ(built.fields.pivotValues[1]->singleStep(), 2.5);
  // Rotation starts ticked, so one click turns it off. The new 30 is still stored in the
  // properties, but the rotation fields keep a different step.
  built.snapping.rotate->click();  // unticked
  built.snapping.rotateValue->setValue(30.0);
  EXPECT_FLOAT_EQ(props.snapRotationValue(), 30.0f);
  EXPECT_NE(field(1, 0).singleStep(), 30.0);
}

}  // namespace
