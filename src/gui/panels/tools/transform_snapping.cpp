/*
 * Carries snapping switches from the dialog to the application properties and to the step of the
 * transform fields. A kind can be switched by its check box, through connectDialog, or by
 * applySnapping for all kinds at once, and both ways end in the same three setters. Each setter
 * stores the on/off flag, steps its fields and then stores the step as the snap value. Editing a
 * snap value takes a separate path that stores the number at once but steps the fields only while
 * the kind is ticked.
 */
#include "gui/panels/tools/transform_snapping.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>

#include <initializer_list>
#include <utility>
#include <vector>

#include "props/app_props.h"

namespace {

// The fields' step: the snap value while on, else the unsnapped step.
double snapStep(bool on, const QDoubleSpinBox* valueField) {
  // A missing value field gives 0.1 even while snapping is on, so callers need no null check of
  // their own.
  return on && valueField != nullptr ? valueField->value() : TransformSnapping::kUnsnappedStep;
}

// Takes whole axis triples, since one snap value may drive several of them: the translate value
// steps both the move and the pivot fields.
void stepFields(std::initializer_list<const std::array<QDoubleSpinBox*, 3>*> groups, double step) {
  for (const auto* group : groups) {
    for (QDoubleSpinBox* field : *group) {
      if (field != nullptr) field->setSingleStep(step);
    }
  }
}

// A missing check box counts as unticked.
bool snapChecked(const QAbstractButton* box) { return box != nullptr && box->isChecked(); }

}  // namespace

// The application keeps each snap value in single precision and hears of it
// only when that changes.
void TransformSnapping::setTranslateSnap(bool on) {
  props.setSnapTranslationEnabled(on);
  const double step = snapStep(on, controls.translateValue);
  stepFields({&controls.translateFields, &controls.pivotFields}, step);
  // Both sides are compared as float: 0.1 as a double differs from 0.1f, so a plain comparison
  // would report a change each time. Turning the snap off stores 0.1 here, while the spin box
  // keeps its own number, say 10, and supplies it again at the next switch on.
  if (props.snapTranslationValue() != static_cast<float>(step)) props.setSnapTranslationValue(static_cast<float>(step));
}

void TransformSnapping::setRotateSnap(bool on) {
  props.setSnapRotationEnabled(on);
  const double step = snapStep(on, controls.rotateValue);
  stepFields({&controls.rotateFields}, step);
  if (props.snapRotationValue() != static_cast<float>(step)) props.setSnapRotationValue(static_cast<float>(step));
}

void TransformSnapping::setScaleSnap(bool on) {
  props.setSnapScaleEnabled(on);
  const double step = snapStep(on, controls.scaleValue);
  stepFields({&controls.scaleFields}, step);
  if (props.snapScaleValue() != static_cast<float>(step)) props.setSnapScaleValue(static_cast<float>(step));
}

// Call once per set of widgets, as a second call would connect each handler twice. The handlers
// hold `this`, so the object must stay alive and in place while the widgets can still signal.
void TransformSnapping::connectDialog() {
  if (controls.vertex != nullptr)
    QObject::connect(controls.vertex, &QAbstractButton::toggled, &props, &AppProps::setSnapVertexEnabled);
  // Ticking a kind turns its snapping on at its step; unticking steps its
  // fields by 0.1 again.
  for (const auto& [kind, apply] : {std::pair{controls.translate, &TransformSnapping::setTranslateSnap},
                                    std::pair{controls.rotate, &TransformSnapping::setRotateSnap},
                                    std::pair{controls.scale, &TransformSnapping::setScaleSnap}})
    if (kind != nullptr)
      QObject::connect(kind, &QAbstractButton::toggled, kind, [this, apply = apply](bool on) { (this->*apply)(on); });
  const auto connectValue = [this](QDoubleSpinBox* valueField, const QAbstractButton* kind,
                                   std::initializer_list<const std::array<QDoubleSpinBox*, 3>*> groups,
                                   float (AppProps::*get)() const, void (AppProps::*set)(float)) {
    if (valueField == nullptr) return;
    // Copied: the list only lives for this call.
    const std::vector<const std::array<QDoubleSpinBox*, 3>*> stepped(groups);
    // The captures are copies because the handler runs long after connectValue has returned. The
    // member pointers pick which snap value of the properties it reads and writes.
    QObject::connect(valueField, &QDoubleSpinBox::valueChanged, valueField, [this, kind, stepped, get, set](double v) {
      if ((props.*get)() != static_cast<float>(v)) (props.*set)(static_cast<float>(v));
      // The new value is stored by now; with the kind unticked the fields keep their present step
      // and take up the value when it is ticked.
      if (!snapChecked(kind)) return;
      for (const auto* group : stepped) stepFields({group}, v);
    });
  };
  connectValue(controls.translateValue, controls.translate, {&controls.translateFields, &controls.pivotFields},
               &AppProps::snapTranslationValue, &AppProps::setSnapTranslationValue);
  connectValue(controls.rotateValue, controls.rotate, {&controls.rotateFields}, &AppProps::snapRotationValue,
               &AppProps::setSnapRotationValue);
  connectValue(controls.scaleValue, controls.scale, {&controls.scaleFields}, &AppProps::snapScaleValue,
               &AppProps::setSnapScaleValue);
}

void TransformSnapping::applySnapping(bool on) {
  if (!on && controls.dialog != nullptr && controls.dialog->isVisible()) controls.dialog->hide();
  // The ticks are read but not altered, so switching off and on again restores the same choice.
  // With Rotate alone ticked, `on` gives false, true, false for the three kinds.
  setTranslateSnap(on && snapChecked(controls.translate));
  setRotateSnap(on && snapChecked(controls.rotate));
  setScaleSnap(on && snapChecked(controls.scale));
  props.setSnapVertexEnabled(on && snapChecked(controls.vertex));
}
