/*
 * Offers a popup with one choice of method and one of direction, and shows the result as the
 * button's icon. The checked actions are the only record of the choice: currentSort reads them,
 * and refreshSort derives the icon from it and then calls the callback if asked. User choices and
 * resets both end in refreshSort.
 */
#include "gui/widgets/buttons/sort_tool_button.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QSignalBlocker>

namespace {

// Method 1 is by name and 2 the custom order, whose icon is the same in both directions; other
// values count as by creation.
const char* sortIcon(SortChoice choice) {
  switch (choice.method) {
    case 1:
      return choice.descending ? ":/res/icons/sort_name_descending.svg" : ":/res/icons/sort_name_ascending.svg";
    case 2:
      return ":/res/icons/user_icon.svg";
    default:
      return choice.descending ? ":/res/icons/sort_creation_descending.svg" : ":/res/icons/sort_creation_ascending.svg";
  }
}

}  // namespace

TirselSortToolButton::TirselSortToolButton(std::function<void()> onChanged_, bool customOrder, QWidget* parent)
    : QToolButton(parent), onChanged(std::move(onChanged_)) {
  setPopupMode(QToolButton::InstantPopup);
  setToolTip(tr("Pick a sorting method.\nRight click to reset it."));
  // Action groups are exclusive by default, so two groups keep one method and one direction
  // checked independently.
  methodGroup = new QActionGroup(this);
  orderGroup = new QActionGroup(this);
  const auto entry = [this](QActionGroup* group, const QString& text) {
    QAction* action = group->addAction(text);
    action->setCheckable(true);
    // With instant popup and no menu set, the button shows its own actions as the menu.
    addAction(action);
    return action;
  };
  if (customOrder) customOrderAction = entry(methodGroup, tr("Custom Order"));
  byNameAction = entry(methodGroup, tr("Sort by name"));
  byCreationAction = entry(methodGroup, tr("Sort by creation"));
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  ascendingAction = entry(orderGroup, tr("Ascending"));
  descendingAction = entry(orderGroup, tr("Descending"));
  (customOrderAction != nullptr ? customOrderAction : byCreationAction)->setChecked(true);
  ascendingAction->setChecked(true);
  // Sets the first icon without calling the callback, as the owner may still be under
  // construction.
  refreshSort(false);

  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this] { resetSort(true); });
  // The groups' triggered signal reports activated entries, not setChecked calls, so changes made
  // in code must call refreshSort themselves.
  for (QActionGroup* group : {methodGroup, orderGroup})
    connect(group, &QActionGroup::triggered, this, [this] { refreshSort(true); });
}

SortChoice TirselSortToolButton::currentSort() const {
  SortChoice choice;
  if (byNameAction->isChecked())
    choice.method = 1;
  else if (customOrderAction != nullptr && customOrderAction->isChecked())
    choice.method = 2;
  choice.descending = descendingAction->isChecked();
  return choice;
}

void TirselSortToolButton::refreshSort(bool notify) {
  if (customOrderAction != nullptr) {
    const QSignalBlocker quiet(orderGroup);
    // A direction has no use in a custom order, so both entries are greyed out while it is chosen.
    orderGroup->setEnabled(!customOrderAction->isChecked());
  }
  const QString icon = QString::fromLatin1(sortIcon(currentSort()));
  setIcon(QIcon(icon));
  setProperty("iconPath", icon);
  if (notify && onChanged) onChanged();
}

void TirselSortToolButton::resetSort(bool notify) {
  {
    // Both groups stay silent while the checks change, so a reset calls the callback at most once,
    // from refreshSort below.
    const QSignalBlocker quietMethods(methodGroup);
    const QSignalBlocker quietOrder(orderGroup);
    if (customOrderAction != nullptr) {
      customOrderAction->setChecked(true);
    } else {
      byCreationAction->setChecked(true);
      ascendingAction->setChecked(true);
    }
  }
  refreshSort(notify);
}
