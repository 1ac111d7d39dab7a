/*
 * Applies the dark title bar at construction and again before each open().
 */
#include "gui/widgets/windows/dark_dialog.h"

#include "gui/widgets/theme/dark_title_bar.h"

TirselDarkDialog::TirselDarkDialog(QWidget* parent) : QDialog(parent) { enableDarkTitleBar(*this); }

void TirselDarkDialog::open() {
  enableDarkTitleBar(*this);
  QDialog::open();
}
