/*
 * Puts a size into spin boxes, a preset list and a check box. Both entry points go through one
 * spin box helper, which leaves a box alone when it already shows the value.
 */
#include "app/render/settings/resolution_controls.h"

#include <QSignalBlocker>
#include <QVariant>

namespace {

void showValue(QSpinBox* box, int value) {
  if (!box || box->value() == value) return;
  const QSignalBlocker blocker(box);
  box->setValue(value);
}

}  // namespace

void showRequestedResolution(const ResolutionControls& controls, QSize size) {
  showValue(controls.width, size.width());
  showValue(controls.height, size.height());
  QComboBox* preset = controls.preset;
  if (!preset) return;
  const int found = preset->findData(QVariant(size), Qt::UserRole);
  const QSignalBlocker blocker(preset);
  preset->setCurrentIndex(found >= 0 ? found : 0);
}

void showTimelineResolution(const ResolutionControls& controls, QSize size) {
  const bool set = size.width() != 0 && size.height() != 0;
  if (QCheckBox* box = controls.timeline) {
    const QSignalBlocker blocker(box);
    box->setChecked(set);
  }
  // Unchecking leaves the last width, height and aspect showing, and this return keeps a zero
  // height out of the division below; 1920 x 1080 gives about 1.778.
  if (!set) return;
  showValue(controls.timelineWidth, size.width());
  showValue(controls.timelineHeight, size.height());
  if (QDoubleSpinBox* aspect = controls.timelineAspect) {
    const QSignalBlocker blocker(aspect);
    aspect->setValue(static_cast<double>(size.width()) / size.height());
  }
}
