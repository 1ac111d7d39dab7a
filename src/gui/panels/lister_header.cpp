/*
 * Turns edits of a search field and a set of type boxes into calls of one filter callback. The
 * choice is not stored: `state` reads the widgets afresh for each call. Code that sets several
 * boxes blocks their signals and leaves the single `filter` call to its caller or its own end. The
 * connections capture `this`, so the header has to live as long as the widgets can emit.
 */
#include "gui/panels/lister_header.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

ListerHeader::ListerHeader(const ListerHeaderWidgets& widgets_, Filter filter_, CtrlHeld ctrlHeld_)
    : widgets(widgets_), filter(std::move(filter_)), ctrlHeld(std::move(ctrlHeld_)) {
  if (!ctrlHeld) ctrlHeld = [] { return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier); };
  if (QLineEdit* search = widgets.search; search != nullptr) {
    QObject::connect(search, &QLineEdit::textChanged, search, [this] { filter(state()); });
    if (widgets.clear != nullptr) QObject::connect(widgets.clear, &QAction::triggered, search, &QLineEdit::clear);
  }
  if (QToolButton* button = widgets.filterButton; button != nullptr) {
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(button, &QWidget::customContextMenuRequested, button, [this] {
      showAllTypes();
      filter(state());
    });
  }
  for (QCheckBox* box : widgets.types)
    QObject::connect(box, &QCheckBox::toggled, box, [this, box](bool checked) { onTypeToggled(box, checked); });
}

ListerFilter ListerHeader::state() const {
  ListerFilter state;
  for (const QCheckBox* box : widgets.types) state.shown.push_back(box->isChecked());
  // With no type boxes this is true, so an empty list counts as all types.
  state.allTypes = std::all_of(state.shown.begin(), state.shown.end(), [](bool shown) { return shown; });
  if (widgets.search != nullptr) state.search = widgets.search->text();
  return state;
}

// The clicked box has already changed when this runs. With A, B and C on, Ctrl+click on B turns it
// off while others are on, so only B ends up on. A second one leaves none on, so all come back.
void ListerHeader::onTypeToggled(QCheckBox* clicked, bool checked) {
  if (ctrlHeld()) {
    const bool othersChecked = std::any_of(widgets.types.begin(), widgets.types.end(),
                                           [clicked](const QCheckBox* box) { return box != clicked && box->isChecked(); });
    if (checked || othersChecked) {
      for (QCheckBox* box : widgets.types) {
        // Without the blocker each change would re-enter `onTypeToggled` and filter again.
        const QSignalBlocker blocked(box);
        box->setChecked(box == clicked);
      }
    } else {
      showAllTypes();
    }
  }
  filter(state());
}

void ListerHeader::showAllTypes() {
  for (QCheckBox* box : widgets.types) {
    const QSignalBlocker blocked(box);
    box->setChecked(true);
  }
}
