/*
 * A click turns partial or unchecked into checked, and checked into unchecked.
 */
#include "gui/widgets/values/tristate_check_box.h"

TirselTristateCheckBox::TirselTristateCheckBox(QWidget* parent) : QCheckBox(parent) { setTristate(true); }

void TirselTristateCheckBox::nextCheckState() {
  if (!isEnabled()) return;
  setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
