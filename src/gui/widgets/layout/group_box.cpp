/*
 * Swaps a box between titled and untitled margins, holding the title aside meanwhile.
 */
#include "gui/widgets/layout/group_box.h"

#include <QMouseEvent>

namespace {

constexpr QMargins kTitledMargins(10, 35, 10, 10);
constexpr QMargins kUntitledMargins(19, 0, 0, 0);

}  // namespace

TirselGroupBoxLayout::TirselGroupBoxLayout(QWidget* parent) : QGridLayout(parent) {
  setContentsMargins(kTitledMargins);
}

TirselGroupBox::TirselGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent), savedTitle(title) {}

void TirselGroupBox::setTitleVisible(bool visible) {
  if (visible) {
    setTitle(savedTitle);
  } else {
    // Filled only while empty, so hiding twice does not replace the saved title with the blank
    // one. Without a layout, only the title changes.
    if (savedTitle.isEmpty()) savedTitle = title();
    setTitle(QString());
  }
  if (QLayout* grid = layout()) grid->setContentsMargins(visible ? kTitledMargins : kUntitledMargins);
}

void TirselGroupBox::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }
