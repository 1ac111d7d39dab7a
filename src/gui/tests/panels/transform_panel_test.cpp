/*
 * Checks the transform panel in both directions. The first fixture pushes a selection's values
 * into hand-made widgets through TransformPanelUpdate and reads back titles, frames and
 * visibility. The second takes the panel from buildTransformPanel, changes its fields and compares
 * the calls TransformPanelEdits makes on a recorder, where an edit is a begin, its values and a
 * finish. Both show their page first, because isVisible is false for children of a hidden widget.
 */
#include "gui/transform_panel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <memory>
#include <vector>

#include "gui_test_app.h"
#include "transform_edits_recorder.h"

namespace {

// The panel of plain widgets; every box counts its change signals.
class TransformPanelTest : public gui_test::GuiTest {
 protected:
  // Fills every pointer in the widget set before TransformPanelUpdate receives it. The frame
  // colour passed at the end is the one the tests later look for in the style sheets.
  TransformPanelTest() {
    panel.resize(300, 400);
    for (TransformPanelWidgets::Group& group : widgets.groups) {
      group.box = new QGroupBox(&panel);
      for (size_t axis = 0; axis < 3; ++axis) {
        group.values[axis] = valueBox(group.box);
        group.labels[axis] = new QLabel(QStringLiteral("X"), group.box);
      }
      group.placeholder = new QLabel(QStringLiteral("-"), group.box);
    }
    widgets.pivotGroup = new QGroupBox(&panel);
    widgets.pivotRow = new QWidget(widgets.pivotGroup);
    widgets.pivotCheck = new QCheckBox(widgets.pivotGroup);
    for (size_t axis = 0; axis < 3; ++axis) {
      widgets.pivotValues[axis] = valueBox(widgets.pivotGroup);
      widgets.pivotLabels[axis] = new QLabel(QStringLiteral("X"), widgets.pivotGroup);
    }
    widgets.emptySelection = new QLabel(QStringLiteral("Nothing selected"), &panel);
    panel.show();
    panelUpdate = std::make_unique<TransformPanelUpdate>(widgets, QColor(QStringLiteral("#2a82da")));
  }

  // A new QDoubleSpinBox accepts only 0 to 99.99, so the range is widened to keep negative and
  // large values from being clamped. The signal is connected last, so the setup itself counts as
  // no edit.
  QDoubleSpinBox* valueBox(QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(-1000.0, 1000.0);
    QObject::connect(box, &QDoubleSpinBox::valueChanged, [this] { ++edits; });
    return box;
  }
  QString translateTitle() const { return widgets.groups[0].box->title(); }

  // Declared before the panel, so it outlives every signal its boxes send.
  int edits = 0;
  QWidget panel;
  TransformPanelWidgets widgets;
  std::unique_ptr<TransformPanelUpdate> panelUpdate;
  const KUtils::Vector position{1.0f, 2.0f, 3.0f};
  const KUtils::Vector angles{0.0f, 90.0f, 0.0f};
  const KUtils::Vector sizes{1.0f, 1.0f, 2.0f};
  const KUtils::Vector pivot{0.5f, 0.0f, 0.0f};
};

// The three vectors land in rows 0, 1 and 2 and the pivot in its own boxes; for example, the
// angles' 90 on the middle axis shows in row 1, box 1.
TEST_F(TransformPanelTest, OneObjectShowsItsValuesWithoutEditing) {
  panelUpdate->update(1, position, angles, sizes, pivot, false);
  EXPECT_DOUBLE_EQ(widgets.groups[0].values[2]->value(), 3.0);
  EXPECT_DOUBLE_EQ(widgets.groups[1].values[1]->value(), 90.0);
  EXPECT_DOUBLE_EQ(widgets.groups[2].values[2]->value(), 2.0);
  EXPECT_DOUBLE_EQ(widgets.pivotValues[0]->value(), 0.5);
  // Setting a spin box to a new value normally emits valueChanged, so a count of 0 means the
  // update filled the boxes without their listeners hearing it. Otherwise showing a selection
  // would look like the user editing it.
  EXPECT_EQ(edits, 0);
  EXPECT_TRUE(widgets.groups[0].values[0]->isVisible());
  EXPECT_FALSE(widgets.groups[0].placeholder->isVisible());
  EXPECT_FALSE(widgets.emptySelection->isVisible());
  EXPECT_TRUE(widgets.pivotCheck->isVisible());
  // The frame is 1px wide with one object and with several; only its colour changes.
  EXPECT_EQ(widgets.groups[0].values[0]->styleSheet(), "border: 1px solid transparent");
}

// Goes from one object to two and back, so the offset titles and coloured frames must be undone as
// well as applied.
TEST_F(TransformPanelTest, SeveralObjectsFrameTheBoxesAndNameOffsets) {
  panelUpdate->update(1, position, angles, sizes, pivot, false);
  panelUpdate->update(2, position, angles, sizes, pivot, false);
  EXPECT_EQ(translateTitle(), "Translate: World offset");
  EXPECT_EQ(widgets.groups[2].box->title(), "Scale: World offset");
  EXPECT_EQ(widgets.pivotGroup->title(), "Translate pivot: World offset");
  EXPECT_EQ(widgets.pivotValues[2]->styleSheet(), "border: 1px solid #2a82da");

  panelUpdate->update(1, position, angles, sizes, pivot, false);
  EXPECT_EQ(translateTitle(), "Translate: World");
  EXPECT_EQ(widgets.groups[1].values[0]->styleSheet(), "border: 1px solid transparent");
}

// The pivot box is ticked first so that its values are visible and the empty selection has
// something to hide.
TEST_F(TransformPanelTest, NoSelectionShowsThePlaceholdersAndStillRenamesForLocalSpace) {
  widgets.pivotCheck->setChecked(true);
  panelUpdate->update(1, position, angles, sizes, pivot, false);
  EXPECT_TRUE(widgets.pivotValues[1]->isVisible());

  // With a count of 0 the values passed in don't show, but the local flag still changes the
  // titles.
  panelUpdate->update(0, position, angles, sizes, pivot, true);
  EXPECT_EQ(translateTitle(), "Translate: Local");
  EXPECT_EQ(widgets.groups[1].box->title(), "Rotate: Local");
  EXPECT_FALSE(widgets.groups[1].values[0]->isVisible());
  EXPECT_FALSE(widgets.groups[1].labels[0]->isVisible());
  EXPECT_TRUE(widgets.groups[1].placeholder->isVisible());
  EXPECT_TRUE(widgets.emptySelection->isVisible());
  EXPECT_FALSE(widgets.pivotCheck->isVisible());
  // The check box is still ticked here, so an empty selection outweighs it.
  EXPECT_FALSE(widgets.pivotValues[1]->isVisible());
  EXPECT_FALSE(widgets.pivotLabels[1]->isVisible());
}

// The built panel with its edits connected to a recorder. The recorder keeps calls as text, such
// as "value 1 2 -30" for row 1, axis 2, value -30.
class TransformPanelEditsTest : public gui_test::GuiTest {
 protected:
  // The page is declared first, so it exists when the panel is built into it. The fields are
  // connected in the body, once the recorder and the edits are constructed too.
  TransformPanelEditsTest() : widgets(buildTransformPanel(*page)) {
    edits.connectFields();
    page->show();
  }
  // The fields go first: their signals reach the edits and the recorder.
  ~TransformPanelEditsTest() override { page.reset(); }
  // The pivot row has boxes of its own outside the groups, so it can't be used as an index into
  // them as the other three rows can.
  QDoubleSpinBox& field(int row, int axis) {
    const auto slot = static_cast<size_t>(axis);
    return row == TransformFieldEditing::kPivotRow ? *widgets.pivotValues[slot]
                                                   : *widgets.groups[static_cast<size_t>(row)].values[slot];
  }

  std::unique_ptr<QWidget> page = std::make_unique<QWidget>();
  TransformPanelWidgets widgets;
  gui_test::TransformEditsRecorder recorder;
  bool local = false;
  // The lambda reads the flag each time it is called, so a test can switch to local space after
  // construction.
  TransformPanelEdits edits{widgets, recorder, [this] { return local; }};
};

// A value set outside a spin opens and closes its own edit.
TEST_F(TransformPanelEditsTest, ATypedValueIsOneEditOfItsRowAndAxis) {
  struct TypedFieldCase {
    int row;
    int axis;
    double typed;
    QString value;
    double shown;
  };
  const std::vector<TypedFieldCase> cases{
      {TransformFieldEditing::kTranslateRow, 0, 4.5, "value 0 0 4.5", 4.5},
      {TransformFieldEditing::kRotateRow, 2, -30.0, "value 1 2 -30", -30.0},
      // A scale of 0 is applied and shown as 0.001.
      {TransformFieldEditing::kScaleRow, 1, 0.0, "value 2 1 0.001", 0.001},
      {TransformFieldEditing::kPivotRow, 1, 2.0, "value 3 1 2", 2.0},
  };
  for (const TypedFieldCase& typed : cases) {
    SCOPED_TRACE(typed.value.toStdString());
    recorder.calls.clear();
    field(typed.row, typed.axis).setValue(typed.typed);
    // The exact list also covers the scale case: putting 0.001 back into the field after a typed 0
    // must not record a second edit.
    EXPECT_EQ(recorder.calls, (std::vector<QString>{"begin", typed.value, "finish"}));
    EXPECT_DOUBLE_EQ(field(typed.row, typed.axis).value(), typed.shown);
  }
}

// Between start and stop each change adds only a value, so two steps share one begin and one
// finish.
TEST_F(TransformPanelEditsTest, ASpinIsOneEditFromItsStartToItsStop) {
  QDoubleSpinBox& x = field(TransformFieldEditing::kTranslateRow, 0);
  edits.startSpinning(x);
  x.setValue(0.1);
  x.setValue(0.2);
  // Another field's stop does not end this spin.
  edits.stopSpinning(field(TransformFieldEditing::kTranslateRow, 1), TransformFieldEditing::kTranslateRow);
  edits.stopSpinning(x, TransformFieldEditing::kTranslateRow);
  EXPECT_EQ(recorder.calls, (std::vector<QString>{"begin", "value 0 0 0.1", "value 0 0 0.2", "finish"}));
}

// The left button held on a field's arrows is a spin; a press on its text
// or one that steps nothing is no edit.
TEST_F(TransformPanelEditsTest, TheButtonHeldOnAFieldsArrowsIsOneSpin) {
  QDoubleSpinBox& y = field(TransformFieldEditing::kTranslateRow, 1);
  y.resize(120, 30);
  const auto mouse = [](QWidget& target, QEvent::Type type, QPoint at) {
    // The event goes straight to the field, so no real pointer is needed. On release the set of
    // held buttons is already empty, as Qt reports it.
    QMouseEvent event(type, at, target.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &event);
  };
  // The up arrow, at the top of the right end.
  const QPoint up(y.width() - 4, 4);
  mouse(y, QEvent::MouseButtonPress, up);
  // Steps the held arrow repeats.
  y.setValue(y.value() + 0.1);
  y.setValue(y.value() + 0.1);
  mouse(y, QEvent::MouseButtonRelease, up);
  ASSERT_FALSE(recorder.calls.empty());
  EXPECT_EQ(recorder.calls.front(), "begin");
  EXPECT_EQ(recorder.calls.back(), "finish");
  // The press may itself step the field, so the number of values is left open and only the single
  // begin and finish are fixed.
  EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), QStringLiteral("begin")), 1);
  EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), QStringLiteral("finish")), 1);

  recorder.calls.clear();
  // A spin with no step in it records its begin alone, with no value and no finish.
  edits.startSpinning(y);
  edits.stopSpinning(y, TransformFieldEditing::kTranslateRow);
  EXPECT_EQ(recorder.calls, std::vector<QString>{"begin"});
}

// In local space a field holds an offset that is used up once applied: scale returns to 1 and
// translate to 0.
TEST_F(TransformPanelEditsTest, InLocalSpaceAnEditedFieldReturnsToItsResetValue) {
  local = true;
  field(TransformFieldEditing::kScaleRow, 0).setValue(2.0);
  field(TransformFieldEditing::kTranslateRow, 2).setValue(3.0);
  field(TransformFieldEditing::kPivotRow, 0).setValue(0.5);
  EXPECT_DOUBLE_EQ(field(TransformFieldEditing::kScaleRow, 0).value(), 1.0);
  EXPECT_DOUBLE_EQ(field(TransformFieldEditing::kTranslateRow, 2).value(), 0.0);
  // The pivot shows where the pivot is, in local space too.
  EXPECT_DOUBLE_EQ(field(TransformFieldEditing::kPivotRow, 0).value(), 0.5);
  // Three edits of three calls each; putting the reset values back must add none.
  EXPECT_EQ(recorder.calls.size(), 9U);
}

TEST_F(TransformPanelEditsTest, TheBuiltPanelStartsEmptyInWorldSpace) {
  EXPECT_EQ(widgets.groups[0].box->title(), "Translate: World");
  EXPECT_EQ(widgets.pivotGroup->title(), "Translate pivot: World");
  EXPECT_TRUE(widgets.emptySelection->isVisible());
  EXPECT_FALSE(widgets.groups[2].values[0]->isVisible());
  // Pushes one object through the real panel while its fields are connected to the edits. The
  // recorder staying empty shows that the update is not taken for typing.
  TransformPanelUpdate(widgets, QColor(Qt::blue)).update(1, {1, 2, 3}, {}, {1, 1, 1}, {}, false);
  EXPECT_TRUE(widgets.groups[2].values[0]->isVisible());
  EXPECT_DOUBLE_EQ(field(TransformFieldEditing::kTranslateRow, 1).value(), 2.0);
  EXPECT_TRUE(recorder.calls.empty());
  // The pivot boxes show once the check box is ticked.
  EXPECT_FALSE(widgets.pivotValues[0]->isVisible());
  // Ticking alone reveals the pivot boxes, with no further update call.
  widgets.pivotCheck->setChecked(true);
  EXPECT_TRUE(widgets.pivotValues[0]->isVisible());
}

}  // namespace
