/*
 * Hooks exclusive actions to `triggered`, which setChecked() does not emit, so a check made by
 * code leaves the other members as they are.
 */
#include "gui/widgets/buttons/tool_group.h"

#include <QAction>
#include <QSignalBlocker>

void ToolGroup::addAction(QAction* action, bool exclusive) {
  // An independent action is remembered by its position, so entries must not move within
  // `actions`.
  actions.append(action);
  if (exclusive)
    connect(action, &QAction::triggered, this, &ToolGroup::onTrigger);
  else
    independent.insert(static_cast<int>(actions.size() - 1));
}

void ToolGroup::onTrigger(bool checked) {
  auto* chosen = qobject_cast<QAction*>(sender());
  if (!checked || chosen == nullptr) return;
  for (qsizetype index = 0; index < actions.size(); ++index) {
    QAction* other = actions[index];
    if (other == chosen || !other->isChecked() || independent.contains(static_cast<int>(index))) continue;
    const QSignalBlocker quiet(other);
    other->setChecked(false);
  }
}
