/*
 * Checks how the snapping dialog's check boxes and values reach two places: the app properties and
 * the arrow step of the transform fields. A kind that snaps steps its fields by its snap value,
 * and one switched off steps them by 0.1; translate drives the pivot fields too. Tests call
 * TransformSnapping directly, except the last, which connects the dialog and works through its
 * widgets.
 */
#include "gui/panels/tools/transform_snapping.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QObject>

#include <memory>
#include <vector>

#include "gui_test_app.h"
#include "props/app_props.h"

namespace {

// The snapping dialog and the twelve transform fields, as plain widgets.
class TransformSnappingTest : public gui_test::GuiTest {
 protected:
  // The controls are complete before TransformSnapping is made from them. The snap values 0.25, 15
  // and 0.5 all differ, so a mix-up between kinds would show.
  TransformSnappingTest() {
    controls.dialog = &dialog;
    controls.translate = box("Translate");
    controls.rotate = box("Rotate");
    controls.scale = box("Scale");
    controls.vertex = box("Vertex");
    controls.translateValue = valueField(0.25);
    controls.rotateValue = valueField(15.0);
    controls.scaleValue = valueField(0.5);
    // Walks the arrays by address and their slots by reference, so the new fields are stored in
    // the controls themselves.
    for (auto* group : {&controls.translateFields, &controls.pivotFields, &controls.rotateFields, &controls.scaleFields})
      for (QDoubleSpinBox*& field : *group) field = valueField(0.0);
    snapping = std::make_unique<TransformSnapping>(props, controls);
  }

  QCheckBox* box(const char* text) { return new QCheckBox(QString::fromLatin1(text), &dialog); }
  QDoubleSpinBox* valueField(double value) {
    auto* field = new QDoubleSpinBox(&dialog);
    field->setRange(-1000.0, 1000.0);
    // With the default two decimals the box would round 0.1000000001 to 0.1, and the single
    // precision test would have nothing to tell apart. It is set before the value, which is
    // rounded as it is stored.
    field->setDecimals(12);
    field->setValue(value);
    return field;
  }
  static void expectSteps(const std::array<QDoubleSpinBox*, 3>& fields, double step, const char* group) {
    for (const QDoubleSpinBox* field : fields) EXPECT_DOUBLE_EQ(field->singleStep(), step) << group;
  }

  // Declared first and so destroyed last: the widgets it owns are still there when the snapping
  // object goes.
  QWidget dialog;
  SnappingControls controls;
  AppProps props;
  std::unique_ptr<TransformSnapping> snapping;
};

TEST_F(TransformSnappingTest, EachKindStepsItsOwnFieldsByItsSnapValue) {
  snapping->setTranslateSnap(true);
  EXPECT_TRUE(props.snapTranslationEnabled());
  EXPECT_FLOAT_EQ(props.snapTranslationValue(), 0.25f);
  expectSteps(controls.translateFields, 0.25, "translate");
  expectSteps(controls.pivotFields, 0.25, "pivot");
  // 1.0 is the step a new QDoubleSpinBox starts with, so it marks fields that no call has reached
  // yet.
  expectSteps(controls.rotateFields, 1.0, "rotate untouched");

  snapping->setRotateSnap(true);
  EXPECT_TRUE(props.snapRotationEnabled());
  EXPECT_FLOAT_EQ(props.snapRotationValue(), 15.0f);
  expectSteps(controls.rotateFields, 15.0, "rotate");

  snapping->setScaleSnap(true);
  EXPECT_TRUE(props.snapScaleEnabled());
  EXPECT_FLOAT_EQ(props.snapScaleValue(), 0.5f);
  expectSteps(controls.scaleFields, 0.5, "scale");
  expectSteps(controls.translateFields, 0.25, "translate kept");
}

TEST_F(TransformSnappingTest, SnappingOnFollowsTheCheckBoxes) {
  controls.translate->setChecked(true);
  controls.vertex->setChecked(true);
  // Turning snapping on sets every kind, ticked or not. Rotate is unticked, so its step and its
  // property become 0.1 and the 15 in its value box is not used.
  snapping->applySnapping(true);
  EXPECT_TRUE(props.snapTranslationEnabled());
  EXPECT_FALSE(props.snapRotationEnabled());
  EXPECT_FALSE(props.snapScaleEnabled());
  EXPECT_TRUE(props.snapVertexEnabled());
  expectSteps(controls.translateFields, 0.25, "translate");
  expectSteps(controls.rotateFields, 0.1, "rotate");
  EXPECT_FLOAT_EQ(props.snapRotationValue(), 0.1f);
}

TEST_F(TransformSnappingTest, SnappingOffResetsEveryStepAndClosesTheDialog) {
  for (QAbstractButton* box : {controls.translate, controls.rotate, controls.scale, controls.vertex})
    box->setChecked(true);
  snapping->applySnapping(true);
  // Shown only now, so that its being hidden below comes from switching snapping off.
  dialog.show();

  snapping->applySnapping(false);
  EXPECT_FALSE(dialog.isVisible());
  for (const auto* group : {&controls.translateFields, &controls.pivotFields, &controls.rotateFields, &controls.scaleFields})
    expectSteps(*group, 0.1, "after off");
  EXPECT_FALSE(props.snapTranslationEnabled() || props.snapRotationEnabled() || props.snapScaleEnabled() ||
               props.snapVertexEnabled());
  EXPECT_FLOAT_EQ(props.snapTranslationValue(), 0.1f);
  EXPECT_FLOAT_EQ(props.snapRotationValue(), 0.1f);
  EXPECT_FLOAT_EQ(props.snapScaleValue(), 0.1f);
  // The check boxes keep what the user chose for the next time.
  EXPECT_TRUE(controls.translate->isChecked());
}

// Starts with an unsnapped call, which brings the property to 0.1 before the listener is
// connected; that first write is not counted.
TEST_F(TransformSnappingTest, AValueIsWrittenOnlyWhenItsSinglePrecisionChanges) {
  snapping->setTranslateSnap(false);
  std::vector<float> changes;
  const QObject scope;  // ends the connection below with the local it writes
  QObject::connect(&props, &AppProps::snapTranslationValueChanged, &scope,
                   [&changes](float value) { changes.push_back(value); });
  // Differs from 0.1 only below single precision.
  controls.translateValue->setValue(0.1000000001);
  // 0.1000000001 and 0.1 become the same float, as neighbouring floats there are about
  // 0.0000000075 apart. Neither switching on nor off may therefore emit a change.
  snapping->setTranslateSnap(true);
  snapping->setTranslateSnap(false);
  EXPECT_TRUE(changes.empty());
  expectSteps(controls.translateFields, 0.1, "unsnapped");

  controls.translateValue->setValue(2.0);
  snapping->setTranslateSnap(true);
  // A real change from 0.1 to 2 is reported exactly once.
  EXPECT_EQ(changes, std::vector<float>{2.0f});
}

// Once the dialog is connected, a changed value is written to its property whether or not its kind
// is ticked, but only a ticked kind passes it on as a step.
TEST_F(TransformSnappingTest, SnapValuesStepOnlyTheTickedKinds) {
  snapping->connectDialog();
  controls.rotate->setChecked(true);
  controls.rotateValue->setValue(45.0);
  EXPECT_FLOAT_EQ(props.snapRotationValue(), 45.0f);
  expectSteps(controls.rotateFields, 45.0, "rotate ticked");

  controls.translateValue->setValue(2.0);
  EXPECT_FLOAT_EQ(props.snapTranslationValue(), 2.0f);
  // The property is already 2 here, yet the fields keep their initial step of 1 because translate
  // is unticked.
  expectSteps(controls.translateFields, 1.0, "translate unticked");
  expectSteps(controls.pivotFields, 1.0, "pivot unticked");

  // Vertex snapping has no value or fields, so its tick shows only in the property.
  controls.vertex->setChecked(true);
  EXPECT_TRUE(props.snapVertexEnabled());
}

}  // namespace
