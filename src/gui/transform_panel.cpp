#include "gui/transform_panel.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSignalBlocker>

#include <vector>

#include "gui/main_window_texts.h"

namespace {

void showPanelPart(QWidget* widget, bool shown) {
  if (widget != nullptr) widget->setVisible(shown);
}

void setBoxes(const std::array<QDoubleSpinBox*, 3>& boxes, const KUtils::Vector& value) {
  const std::array<float, 3> axes{value.x, value.y, value.z};
  for (size_t axis = 0; axis < boxes.size(); ++axis)
    if (boxes[axis] != nullptr) boxes[axis]->setValue(static_cast<double>(axes[axis]));
}

}  // namespace

void TransformPanelUpdate::update(int count, const KUtils::Vector& translate, const KUtils::Vector& rotate,
                                  const KUtils::Vector& scale, const KUtils::Vector& pivot, bool local) {
  std::vector<QDoubleSpinBox*> boxes;
  for (const TransformPanelWidgets::Group& group : widgets.groups)
    boxes.insert(boxes.end(), group.values.begin(), group.values.end());
  boxes.insert(boxes.end(), widgets.pivotValues.begin(), widgets.pivotValues.end());
  std::vector<QSignalBlocker> blocked;
  blocked.reserve(boxes.size());
  for (QDoubleSpinBox* box : boxes)
    if (box != nullptr) blocked.emplace_back(box);

  const bool selection = count > 0;
  const bool pivotShown = selection && widgets.pivotCheck != nullptr && widgets.pivotCheck->isChecked();
  for (const TransformPanelWidgets::Group& group : widgets.groups) {
    for (QWidget* part : group.values) showPanelPart(part, selection);
    for (QWidget* part : group.labels) showPanelPart(part, selection);
    showPanelPart(group.placeholder, !selection);
  }
  showPanelPart(widgets.emptySelection, !selection);
  showPanelPart(widgets.pivotRow, selection);
  showPanelPart(widgets.pivotCheck, selection);
  if (widgets.pivotCheck != nullptr && widgets.pivotCheck->isChecked()) {
    for (QWidget* part : widgets.pivotValues) showPanelPart(part, pivotShown);
    for (QWidget* part : widgets.pivotLabels) showPanelPart(part, pivotShown);
  }
  if (selection) {
    setBoxes(widgets.groups[0].values, translate);
    setBoxes(widgets.groups[1].values, rotate);
    setBoxes(widgets.groups[2].values, scale);
    setBoxes(widgets.pivotValues, pivot);
    const QString frame = count == 1 ? QStringLiteral("border: 1px solid transparent")
                                     : QStringLiteral("border: 1px solid ") + offsetFrame.name();
    for (QDoubleSpinBox* box : boxes)
      if (box != nullptr) box->setStyleSheet(frame);
  }

  if (local != lastLocal || (count > 1) != (lastCount > 1)) {
    QString suffix = local ? windowText("Local") : windowText("World");
    if (count > 1) suffix += windowText(" offset");
    const std::array<const char*, 3> titles{"Translate: ", "Rotate: ", "Scale: "};
    for (size_t i = 0; i < titles.size(); ++i)
      if (widgets.groups[i].box != nullptr) widgets.groups[i].box->setTitle(windowText(titles[i]) + suffix);
    if (widgets.pivotGroup != nullptr) widgets.pivotGroup->setTitle(windowText("Translate pivot: ") + suffix);
  }
  lastLocal = local;
  lastCount = count;
}
